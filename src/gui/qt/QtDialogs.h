// The Qt front end's boxes, dialogs and UI thread: QMessageBox with the
// layer's Italian buttons, QFileDialog, QDesktopServices, queued calls.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include "gui/Dialogs.h"
#include "gui/UiThread.h"

namespace rv {

class QtDialogs : public Dialogs {
 public:
  int ShowBox(const MessageBoxContent& content) override;
  std::string AskForFolder(const FolderRequest& request) override;
  std::string AskForSaveFileName(const SaveFileRequest& request) override;
  bool OpenDocument(const std::string& path) override;
};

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
