// Helpers of the Qt tests: a scratch home for the whole process, so nothing a
// test does reaches the real user's folders and settings.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>

namespace rv::test {

// Points HOME and the XDG folders at a fresh temporary folder. Call from the
// test class's static initMain(), before the application object exists.
inline void UseScratchHome() {
  static QTemporaryDir scratch;  // removed when the process ends
  const QString root = scratch.path();
  const struct {
    const char* variable;
    const char* folder;
  } folders[] = {{"HOME", "home"},
                 {"XDG_DATA_HOME", "data"},
                 {"XDG_DATA_DIRS", "shared"},
                 {"XDG_CONFIG_HOME", "config"},
                 {"XDG_RUNTIME_DIR", "runtime"}};
  for (const auto& f : folders) {
    const QString path = root + "/" + f.folder;
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv(f.variable, path.toLocal8Bit());
  }
}

inline QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(bytes), bytes.size());
}

// Copies a folder tree (files and folders only).
inline bool CopyTree(const QString& from, const QString& to) {
  QDir source(from);
  if (!QDir().mkpath(to)) return false;
  for (const QFileInfo& entry :
       source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    const QString target = to + "/" + entry.fileName();
    if (entry.isDir()) {
      if (!CopyTree(entry.filePath(), target)) return false;
    } else if (!QFile::copy(entry.filePath(), target)) {
      return false;
    }
  }
  return true;
}

}  // namespace rv::test
