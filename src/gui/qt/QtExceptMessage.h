// TFormExceptMessage: the error report window. It shows the help text, the
// report lines and the path of a screenshot of the desktop, and saves or sends
// the report archive "Excp.exc" (the screenshot and the text).
//
// The reporter (support/SharedModule.h) makes a new window for every report of
// level 0 or below through ShowReportWindow, runs its ShowReport and returns
// when the user has closed it; the window frees itself then. The instance made
// at start-up stays hidden and is never used for a report.
//
// Thread rule: GUI thread only. Event handlers never let an exception out.
#pragma once

#include <QDialog>
#include <QStringList>
#include <string>
#include <vector>

#include "report/Zip.h"
#include "support/SharedModule.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace rv {

class THintBox;
class TScreenCapture;

// The three source lines of the help text (the second one empty).
QStringList AiutoLines();

// Minimising the watched window minimises the whole application instead, and
// each activation of the window shows the application again. Lives as a child
// of the window; the window's own handling is back once it is gone.
class TMinModal : public QObject {
  Q_OBJECT

 public:
  explicit TMinModal(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* m_window;
};

class TFormExceptMessage : public QDialog {
  Q_OBJECT

 public:
  explicit TFormExceptMessage(QWidget* parent = nullptr);
  ~TFormExceptMessage() override;

  // Controls, named as the form names them; owned by the window.
  QFrame* PnlInfo;
  QWidget* BrdInfo;
  THintBox* Aiuto;
  QFrame* Panel3;
  QLabel* TitoloErrore;
  QPlainTextEdit* MemoErrore;
  QFrame* Panel2;
  QWidget* PnlImmagine;
  QCheckBox* ChkAllegaImmagine;
  QLineEdit* EditS_FileImmagine;
  QToolButton* BtnMostraImmagine;
  QWidget* BarraPulsanti;
  QWidget* Panel1;
  QPushButton* BtnChiudi;
  QPushButton* BtnInvia;
  QPushButton* BtnSalva;

  // Non-visual parts.
  TScreenCapture* ScreenCapture;  // no clipboard, no minimising
  TZip Zip;
  TMinModal* MinModal;

  std::string ImagePath;  // the screenshot shown: PNG, or BMP if conversion failed
  TReportSender* ReportSenderRef = nullptr;  // null in this program

  // Deletes the previous report files, writes the report (file, memo, log),
  // captures the desktop and shows the window modally. Returns when the window
  // has been closed; the window no longer exists then. A failed capture or BMP
  // save throws before the window is shown.
  void ShowReport(const TReportRequest& request, const std::string& extended);

  bool DeleteReportFiles();
  // The desktop as "ExcpScreen.bmp", converted to "ExcpScreen.png"; returns the
  // PNG's path, or the BMP's when the conversion failed, and shows it.
  std::string CaptureScreenImage();
  // Builds "Excp.exc" from the screenshot (unless "Non allegare immagine" is
  // ticked) and the text, those of them that exist; returns its path.
  std::string MakeReportArchive();

  // Event handlers.
  void FormClose();
  void BtnChiudiClick();
  void BtnSalvaClick();
  void BtnInviaClick();
  void PnlImmagineResize();
  void BtnMostraImmagineClick();
  void EditS_FileImmagineDblClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<std::string> m_lines;  // the report lines shown in the memo
};

// The report window made at start-up, and while a report is shown the window
// of that report (null before and after the program's run).
extern TFormExceptMessage* FormExceptMessage;

// The reporter's window side in the program (install with SetReportWindow):
// a new TFormExceptMessage runs the report, on the GUI thread also when the
// report comes from another one. A window that cannot be made is shown by the
// default error display and ends the report.
void ShowReportWindow(const TReportRequest& request, const std::string& extended,
                      TReportSender* sender);

}  // namespace rv
