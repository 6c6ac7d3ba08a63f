// TFormExceptMessage: what the error report window decides, for both front
// ends. It shows the help text, the report lines and the path of a screenshot
// of the desktop, and saves or sends the report archive "Excp.exc" (the
// screenshot and the text).
//
// The reporter (base/SharedModule.h) makes a new window for every report of
// level 0 or below (MakeReportWindowRunner), runs its ShowReport and returns
// when the user has closed it; the window is freed then.
//
// Thread rule: UI thread only. Front ends call the handlers through RunHandler.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/SharedModule.h"
#include "gui/Dialogs.h"
#include "gui/ScreenCapture.h"
#include "gui/UiThread.h"
#include "platform/Seam.h"
#include "report/Zip.h"

namespace rv {

// The report window as the layer sees it.
class ReportView {
 public:
  virtual ~ReportView() = default;
  virtual void SetMemoLines(const std::vector<std::string>& lines) = 0;
  virtual void SetImagePath(const std::string& path) = 0;
  // "Non allegare immagine" is ticked.
  virtual bool ImageExcluded() const = 0;
  // Shows the window modally (centred); returns when it has been closed.
  virtual void ShowModal() = 0;
  virtual void Close() = 0;
};

// Which help text a report window shows: the program's anomaly (the help
// every report has), or a failure of the machine the user was told about.
enum class ReportHelp { kProgramFault, kMachineFailure };

// The help of the report windows made now: the program's anomaly, unless a
// Scoped puts another in place (the window of a stopped run's report does).
extern Seam<const ReportHelp> ReportHelpSeam;

class TFormExceptMessage {
 public:
  TFormExceptMessage(ReportView& view, DesktopGrabber& grabber);

  // The help text's lines (with the panel's mark-up), chosen when the window
  // was made (ReportHelpSeam).
  const std::vector<std::string>& HelpLines() const { return m_help; }

  TScreenCapture ScreenCapture;  // no clipboard, no minimising
  TZip Zip;
  std::string ImagePath;  // the screenshot shown: PNG, or BMP if conversion failed
  TReportSender* ReportSenderRef = nullptr;  // null in this program
  // Where "Invia" addresses its message: the support address an
  // administrator set (the front end reads it); "" lets the user type it.
  std::string SupportAddress;

  // Deletes the previous report files, writes the report (file, memo, log),
  // captures the desktop and shows the window modally. Returns when the window
  // has been closed. A failed capture or BMP save throws before it is shown.
  void ShowReport(const TReportRequest& request, const std::string& extended);

  bool DeleteReportFiles();
  // The desktop as "ExcpScreen.bmp", converted to "ExcpScreen.png"; returns the
  // PNG's path, or the BMP's when the conversion failed, and shows it.
  std::string CaptureScreenImage();
  // Builds "Excp.exc" from the screenshot (unless "Non allegare immagine" is
  // ticked) and the text, those of them that exist; returns its path.
  std::string MakeReportArchive();

  // Event handlers. Closing needs none: the front end frees the window once
  // its modal loop has ended, however it was closed.
  void BtnChiudiClick();
  // Asks for a name (proposing "Excp.exc", report archives filter; the
  // extension is added when left out), then copies the archive there and says
  // where it wrote (or why it could not).
  void BtnSalvaClick();
  // Builds the archive and gives it to the sender; without one, opens a new
  // message in the user's mail program, to SupportAddress, with the archive
  // attached and the report in its body. Without a mail program, a box tells
  // where the archive was written, to attach it to a mail.
  void BtnInviaClick();
  // The message "Invia" opens, for the archive at `archive`.
  MailMessage ReportMail(const std::string& archive) const;
  // Opens the screenshot with the desktop's viewer; without one, a box shows
  // its path.
  void BtnMostraImmagineClick();
  void EditS_FileImmagineDblClick() { BtnMostraImmagineClick(); }

  const std::vector<std::string>& Lines() const { return m_lines; }

 private:
  ReportView& m_view;
  std::vector<std::string> m_lines;  // the report lines shown in the memo
  std::vector<std::string> m_help;   // the help text's lines
};

// Makes, shows and frees one report window on the UI thread: the front end's
// part of a report.
using ReportWindowFactory = std::function<void(const TReportRequest& request,
                                               const std::string& extended, TReportSender* sender)>;
// The reporter's window side (for ReportWindowSeam): each report runs
// `showWindow` on the UI thread, also when it comes from another thread (that
// thread waits, and a failure of the report goes back to it). A window that
// cannot be made is shown by the default error display and ends the report.
ReportWindowRunner MakeReportWindowRunner(UiThread& ui, ReportWindowFactory showWindow);

}  // namespace rv
