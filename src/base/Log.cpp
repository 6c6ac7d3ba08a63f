/*
 * Writes timestamped entries to a log file whose path is fixed at construction. Each write builds
 * its entries with Entry, and Append then opens the file for appending, writes and closes it,
 * raising EInOutError with the system's error code on any failure. The stamp is taken afresh at
 * each write.
 */
#include "base/Log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/Exception.h"
#include "base/SupportFiles.h"
#include "platform/File.h"

namespace rv {

namespace {

// One entry: stamp, ": ", text with every bare LF turned into CR LF, CR LF.
std::string Entry(const std::string& stamp, const std::string& text) {
  std::string out;
  out.reserve(stamp.size() + text.size() + 8);
  out += stamp;
  out += ": ";
  for (size_t i = 0; i < text.size(); ++i) {
    // A LF already preceded by CR is left alone, so "a\r\nb" stays as it is while "a\nb" becomes
    // "a\r\nb". A text that starts with LF gets a CR too.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  out += "\r\n";
  return out;
}

void Append(const std::string& file, const std::string& bytes) {
  platform::File out(file, platform::File::Mode::kAppend);
  if (!out.IsOpen()) {
    Raise<EInOutError>("Cannot open log file " + file + ": " + std::strerror(out.OpenError()),
                       out.OpenError());
  }
  const bool written = out.Write(bytes.data(), bytes.size());
  // Close runs even after a failed write, so the file is not left open. Either failure raises the
  // same error with the file's error code.
  const bool closed = out.Close();
  if (!written || !closed) {
    Raise<EInOutError>("Cannot write log file " + file + ": " + std::strerror(out.Error()),
                       out.Error());
  }
}

}  // namespace

TLog::TLog(const std::string& folder) {
  SetPath(folder, "Log_" + DatedName(LocalToday(), true) + ".log");
}

void TLog::SetPath(const std::string& folder, const std::string& fileName) {
  ForceDirectories(folder);
  m_fileName = folder + kPathSeparator + fileName;
}

std::string TLog::TimeStamp() {
  const std::tm local = platform::Platform::Default().LocalTime(std::time(nullptr));
  char text[32];
  std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
  return text;
}

void TLog::WriteLine(const std::string& text) const {
  Append(m_fileName, Entry(TimeStamp(), text));
}

void TLog::WriteLines(const std::vector<std::string>& lines) const {
  const std::string stamp = TimeStamp();
  std::string bytes;
  for (const auto& line : lines) bytes += Entry(stamp, line);
  Append(m_fileName, bytes);
}

}  // namespace rv
