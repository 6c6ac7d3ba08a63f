// The Qt front end's boxes, dialogs and UI thread: QMessageBox with the
// layer's Italian buttons, QFileDialog, QDesktopServices, queued calls.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "gui/Dialogs.h"
#include "gui/UiThread.h"

namespace rv {

class QtDialogs : public Dialogs {
 public:
  int ShowBox(const MessageBoxContent& content) override;
  std::string AskForFolder(const FolderRequest& request) override;
  std::string AskForSaveFileName(const SaveFileRequest& request) override;
  bool OpenDocument(const std::string& path) override;
  // A new message through xdg-email (xdg-utils), which hands it to the
  // desktop's mail program: --subject, --body, --attach and the address.
  bool ComposeMail(const MailMessage& message) override;

  // Runs a program with its arguments and returns its exit status, or -1 when
  // it cannot be started. By default RunMailProgram; tests put their own here.
  std::function<int(const QString& program, const QStringList& arguments)> runProgram;
};

// xdg-email's arguments for a message.
QStringList XdgEmailArguments(const MailMessage& message);

// Starts `program` and waits a while for its exit status; a program still
// running then (a mail program it started in its place) counts as a success
// and is left running. -1 when it cannot be started.
int RunMailProgram(const QString& program, const QStringList& arguments);

// The support address "Invia" writes to: SupportEmail of
// QSettings("Sorvelta", "RuViziziv") ($XDG_CONFIG_HOME/Sorvelta/RuViziziv.conf,
// or an administrator's in $XDG_CONFIG_DIRS, /etc/xdg); "" when none is set.
std::string QtSupportAddress();

// Sets `box` up for `content`: texts, the extra and the standard buttons with
// their Italian captions (the first standard one default), escape button and
// icon. Each button carries its answer in the property "answer".
void SetUpMessageBox(QMessageBox& box, const MessageBoxContent& content);

// The thread that runs the QApplication. Tasks posted to it run from its
// event loop; those still queued when the object goes are dropped.
class QtUiThread : public UiThread {
 public:
  QtUiThread();
  ~QtUiThread() override;
  bool IsUiThread() const override;
  void Post(std::function<void()> task) override;

 private:
  QPointer<QObject> m_context;  // lives on the UI thread; tasks run in its name
};

}  // namespace rv
