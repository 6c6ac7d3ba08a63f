/*
 * Implements the Qt front end's boxes, file dialogs, document opening, mail and UI thread.
 * SetUpMessageBox tags every button it adds with its numeric answer in the "answer" property, and
 * ShowBox reads that property back from the clicked button, so the two must keep using the same
 * property name. Folder and save-file requests go to QFileDialog, and documents go to
 * QDesktopServices. Mail goes to xdg-email through runProgram, or RunMailProgram when that is
 * empty. QtUiThread posts tasks as queued calls in the name of a QObject it owns, so they run from
 * the event loop of the thread that created it.
 */
#include "gui/qt/QtDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QThread>
#include <QUrl>
#include <QVariant>

#include "gui/Texts.h"

namespace rv {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Only the icon bits of the flags count; any icon value not listed here gives a box without an
// icon.
QMessageBox::Icon IconOf(uint32_t flags) {
  switch (flags & kMbIconMask) {
    case kMbIconError:
      return QMessageBox::Critical;
    case kMbIconQuestion:
      return QMessageBox::Question;
    case kMbIconWarning:
      return QMessageBox::Warning;
    case kMbIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// The role decides where Qt places the button among the others; an id other than these five
// becomes an action button.
QMessageBox::ButtonRole RoleOf(int id) {
  switch (id) {
    case kIdOk:
    case kIdYes:
      return QMessageBox::AcceptRole;
    case kIdNo:
      return QMessageBox::NoRole;
    case kIdCancel:
    case kIdAbort:
      return QMessageBox::RejectRole;
    default:
      return QMessageBox::ActionRole;
  }
}

// Each button SetUpMessageBox adds stores its answer id under this name; a button without it, such
// as Qt's own details button, answers nothing.
constexpr char kAnswer[] = "answer";

}  // namespace

void SetUpMessageBox(QMessageBox& box, const MessageBoxContent& content) {
  box.setWindowTitle(Text(content.caption));
  box.setText(Text(content.text));
  box.setTextFormat(Qt::PlainText);
  box.setIcon(IconOf(content.flags));
  // Extra buttons go in first, as action buttons; whichever button, extra or standard, has the
  // DefaultAnswer id becomes the default.
  const int defaultAnswer = DefaultAnswer(content);
  for (const ExtraButton& extra : content.extraButtons) {
    QPushButton* button = box.addButton(Text(extra.caption), QMessageBox::ActionRole);
    button->setProperty(kAnswer, extra.id);
    if (extra.id == defaultAnswer) box.setDefaultButton(button);
  }
  const BoxButtons set = ButtonsOf(content.flags);
  for (const BoxButton& standard : set.buttons) {
    QPushButton* button = box.addButton(QString::fromUtf8(standard.caption), RoleOf(standard.id));
    button->setProperty(kAnswer, standard.id);
    if (standard.id == defaultAnswer) box.setDefaultButton(button);
    if (standard.id == set.escape) box.setEscapeButton(button);
  }
  if (!content.details.empty()) {
    box.setDetailedText(Text(content.details));
    // Qt names the details button in English unless its translation is
    // installed: ours says it in Italian, also after each toggle (queued, so
    // that it comes after Qt's own renaming).
    for (QAbstractButton* button : box.buttons()) {
      // Leaves only Qt's own details toggle: it is an action button, but it does not carry an
      // answer, unlike the extra buttons.
      if (box.buttonRole(button) != QMessageBox::ActionRole || button->property(kAnswer).isValid())
        continue;
      // Wide enough for the longer of its two names (Qt sizes it for its own).
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = QString::fromUtf8(texts::kHideDetails);
      const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, option.text);
      button->setMinimumWidth(
          button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button).width());
      button->setText(QString::fromUtf8(texts::kShowDetails));
      QObject::connect(
          button, &QAbstractButton::clicked, button,
          [button] {
            // The property starts unset, so toBool gives false: the first click records "shown"
            // and switches to the hide caption, and each later click flips both back.
            const bool shown = button->property("detailsShown").toBool();
            button->setProperty("detailsShown", !shown);
            button->setText(QString::fromUtf8(shown ? texts::kShowDetails : texts::kHideDetails));
          },
          Qt::QueuedConnection);
    }
  }
}

int QtDialogs::ShowBox(const MessageBoxContent& content) {
  // Parented to the active window, if any; exec blocks until the box is closed.
  QMessageBox box(QApplication::activeWindow());
  SetUpMessageBox(box, content);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // Closed without a button (the window manager's close): the cancel answer.
  if (!clicked || !clicked->property(kAnswer).isValid()) return CancelAnswer(content.flags);
  return clicked->property(kAnswer).toInt();
}

std::string QtDialogs::AskForFolder(const FolderRequest& request) {
  // kOwn forces Qt's own dialog instead of the platform's; a cancelled dialog gives an empty
  // string, which Browse then ignores.
  QFileDialog::Options options = QFileDialog::ShowDirsOnly;
  if (request.kind == FolderDialogKind::kOwn) options |= QFileDialog::DontUseNativeDialog;
  return QFileDialog::getExistingDirectory(QApplication::activeWindow(), Text(request.caption),
                                           Text(request.start), options)
      .toStdString();
}

std::string QtDialogs::AskForSaveFileName(const SaveFileRequest& request) {
  QFileDialog dialog(QApplication::activeWindow(), Text(request.caption));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!request.filterName.empty()) dialog.setNameFilter(Text(request.filterName));
  if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(Text(request.defaultExtension));
  if (!request.initialName.empty()) dialog.selectFile(Text(request.initialName));
  // A rejected dialog, or one with nothing selected, returns an empty string.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

bool QtDialogs::OpenDocument(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(Text(path)));
}

// Options come first and the address last, as xdg-email's positional argument; an empty attachment
// or address is left out.
QStringList XdgEmailArguments(const MailMessage& message) {
  QStringList arguments = {"--utf8", "--subject", Text(message.subject), "--body",
                           Text(message.body)};
  if (!message.attachment.empty()) arguments << "--attach" << Text(message.attachment);
  if (!message.to.empty()) arguments << Text(message.to);
  return arguments;
}

int RunMailProgram(const QString& program, const QStringList& arguments) {
  // Left to end by itself when it outlives the wait: the object then deletes
  // itself (a QProcess that goes kills its program).
  auto* process = new QProcess;
  QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
  process->start(program, arguments);
  // The program did not start within five seconds: the object is deleted here and the answer is
  // -1.
  if (!process->waitForStarted(5000)) {
    delete process;
    return -1;
  }
  // Still running after five seconds: this counts as success, and deleteLater frees the object
  // once it emits finished.
  if (!process->waitForFinished(5000)) return 0;
  // A crash counts as -1; a normal exit gives the program's own status.
  return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

bool QtDialogs::ComposeMail(const MailMessage& message) {
  // A function set by a test replaces the real run.
  const auto run = runProgram ? runProgram : &RunMailProgram;
  // 0: the mail program has the message (xdg-email's other statuses: no tool
  // for it, a file that cannot be attached, ...).
  return run(QStringLiteral("xdg-email"), XdgEmailArguments(message)) == 0;
}

std::string QtSupportAddress() {
  // Read again on each call; trimmed, so blank or unset gives an empty string.
  const QSettings settings(QStringLiteral("Sorvelta"), QStringLiteral("RuViziziv"));
  return settings.value(QStringLiteral("SupportEmail")).toString().trimmed().toStdString();
}

// The context lives on the thread that builds this object, and that thread runs the posted tasks.
QtUiThread::QtUiThread() : m_context(new QObject) {}

// Deleting the context drops the tasks still queued for it.
QtUiThread::~QtUiThread() { delete m_context.data(); }

bool QtUiThread::IsUiThread() const {
  const QCoreApplication* app = QCoreApplication::instance();
  // With no QCoreApplication, no thread counts as the UI thread.
  return app && QThread::currentThread() == app->thread();
}

void QtUiThread::Post(std::function<void()> task) {
  QObject* context = m_context.data();
  // The QPointer is null once the context is gone, and the task is then dropped.
  if (!context) return;
  // A queued call in the context's name: dropped when the context is gone.
  QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
}

}  // namespace rv
