/*
 * Drives the error report window through a ReportView. The constructor picks the help lines once,
 * from what ReportHelpSeam gives at that moment. ShowReport clears earlier report files, stores
 * the report lines in m_lines and the memo, saves a desktop capture into ImagePath, then blocks in
 * ShowModal while the button handlers run. Salva and Invia build the archive from Zip and
 * ImagePath at each click. MakeReportWindowRunner wraps a window factory so that each report runs
 * on the UI thread and its exception reaches the calling thread.
 */
#include "gui/ExceptMessage.h"

#include <exception>
#include <iterator>
#include <utility>

#include "base/SupportFiles.h"
#include "base/SupportMsg.h"
#include "gui/Dialogs.h"
#include "gui/Texts.h"
#include "image/SupportGraphics.h"
#include "platform/Path.h"
#include "platform/Platform.h"
#include "report/ReportArchive.h"
#include "report/ReportText.h"

namespace rv {

namespace {

// Returns a function-local static, so the reference the seam hands out stays valid for the whole
// run.
const ReportHelp& ProgramFaultHelp() {
  static constexpr ReportHelp kHelp = ReportHelp::kProgramFault;
  return kHelp;
}

}  // namespace

// constinit makes this a constant initialization, so the seam already points at ProgramFaultHelp
// before any dynamic initializer could build a window.
constinit Seam<const ReportHelp> ReportHelpSeam{&ProgramFaultHelp};

TFormExceptMessage::TFormExceptMessage(ReportView& view, DesktopGrabber& grabber)
    : ScreenCapture(grabber), m_view(view) {
  ScreenCapture.Auto = false;
  ScreenCapture.Minimize = false;
  // Read only here: a later change of the seam leaves the help of a window that already exists
  // unchanged.
  if (ReportHelpSeam.Get() == ReportHelp::kMachineFailure) {
    m_help.assign(std::begin(texts::kAiutoMachineLines), std::end(texts::kAiutoMachineLines));
  } else {
    m_help.assign(std::begin(texts::kAiutoLines), std::end(texts::kAiutoLines));
  }
}

bool TFormExceptMessage::DeleteReportFiles() { return rv::DeleteReportFiles(); }

std::string TFormExceptMessage::CaptureScreenImage() {
  const DesktopImage picture = ScreenCapture.CaptureDesktop();
  const std::string folder = ReportFolder();
  const std::string bmp = folder + kReportBmpFile;
  const std::string png = folder + kReportPngFile;
  SaveBitmapFile(picture, bmp);
  // When the conversion fails the BMP path is used instead; nothing here removes the BMP.
  const std::string path = ConvertBmpToPng(bmp, png) ? png : bmp;
  // The view gets the display form of the path, while the raw path returned here is what the
  // archive and the viewer use.
  m_view.SetImagePath(platform::DisplayPath(path));
  return path;
}

// The checkbox is read at each call, so ticking it after the window opened still keeps the image
// out of the next archive; an empty path is passed in place of ImagePath.
std::string TFormExceptMessage::MakeReportArchive() {
  // The writer shows its own problems.
  return BuildReportArchive(Zip, m_view.ImageExcluded() ? std::string() : ImagePath).path;
}

void TFormExceptMessage::ShowReport(const TReportRequest& request, const std::string& extended) {
  // Its result is not checked; the report is written either way.
  DeleteReportFiles();
  // Kept for the memo, the mail body and the sender.
  m_lines = WriteReport(request, extended);
  m_view.SetMemoLines(m_lines);
  ImagePath = CaptureScreenImage();  // the window is not on the screen yet
  m_view.ShowModal();
}

void TFormExceptMessage::BtnChiudiClick() { m_view.Close(); }

void TFormExceptMessage::BtnSalvaClick() {
  SaveFileRequest request;
  request.caption = texts::kSaveReportCaption;
  request.initialName = kReportArchiveFile;
  request.filterName = texts::kSaveReportFilter;
  request.filterPattern = texts::kSaveReportPattern;
  request.defaultExtension = texts::kSaveReportExtension;
  const std::string chosen = CurrentDialogs().AskForSaveFileName(request);
  // An empty name means the dialog was cancelled; no archive is built then.
  if (chosen.empty()) return;
  const std::string name = WithDefaultExtension(chosen, request.defaultExtension);
  const std::string archive = MakeReportArchive();
  // Replaces an existing file without asking, never leaving it half written.
  // Choosing the archive itself copies nothing.
  int error = 0;
  const bool saved = SaveReportArchiveAs(archive, name, error);
  MessageBoxContent box;
  box.caption = texts::kProgramName;
  if (saved) {
    box.flags = kMbOk | kMbIconInformation;
    box.text = ReportSavedText(name);
  } else {
    // The cause text is derived from `error` even when it is 0; system details are added only for
    // a nonzero code.
    const std::string cause = platform::ErrorCauseText(platform::ErrorCauseOf(error));
    box.flags = kMbOk | kMbIconWarning;
    box.text = ReportNotSavedText(name, cause, archive);
    if (error != 0) box.details = platform::SystemErrorText(error);
  }
  CurrentDialogs().ShowBox(box);
}

MailMessage TFormExceptMessage::ReportMail(const std::string& archive) const {
  MailMessage mail;
  mail.to = SupportAddress;
  mail.subject = ReportMailSubject();
  mail.body = ReportMailIntroduction();
  // Each line follows a newline: lines "a" and "b" give the introduction followed by "\na\nb".
  for (const std::string& line : m_lines) mail.body += "\n" + line;
  mail.attachment = archive;
  return mail;
}

void TFormExceptMessage::BtnInviaClick() {
  const std::string archive = MakeReportArchive();
  // A sender, when set, takes the report in place of any mail program or message box.
  if (ReportSenderRef) {
    ReportSenderRef->Send(m_lines, {archive});
    return;
  }
  if (CurrentDialogs().ComposeMail(ReportMail(archive))) return;
  // No mail program: say where the archive is, to attach it to a mail.
  MessageBoxContent box;
  box.caption = texts::kProgramName;
  box.flags = kMbOk | kMbIconInformation;
  box.text = ReportToAttachText(archive);
  CurrentDialogs().ShowBox(box);
}

void TFormExceptMessage::BtnMostraImmagineClick() {
  // Empty only until ShowReport has stored a capture.
  if (ImagePath.empty()) return;
  if (CurrentDialogs().OpenDocument(ImagePath)) return;
  MessageBoxContent box;
  box.caption = texts::kProgramName;
  box.flags = kMbOk | kMbIconInformation;
  box.text = NoImageViewerText(ImagePath);
  CurrentDialogs().ShowBox(box);
}

ReportWindowRunner MakeReportWindowRunner(UiThread& ui, ReportWindowFactory showWindow) {
  // ui is captured by reference, so the UiThread must outlive the returned runner; the factory is
  // moved into the closure.
  return [&ui, showWindow = std::move(showWindow)](
             const TReportRequest& request, const std::string& extended, TReportSender* sender) {
    // A failure of the report goes back to the reporting thread.
    std::exception_ptr failure;
    // The [&] capture of `failure` relies on Invoke having run the task before it returns, which
    // the waiting of the calling thread provides.
    ui.Invoke([&] {
      try {
        showWindow(request, extended, sender);
      } catch (...) {
        failure = std::current_exception();
      }
    });
    // Rethrown on the thread that asked for the report, after the task on the UI thread has ended.
    if (failure) std::rethrow_exception(failure);
  };
}

}  // namespace rv
