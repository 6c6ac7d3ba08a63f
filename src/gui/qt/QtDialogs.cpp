#include "gui/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QThread>
#include <utility>

namespace rv {

namespace {

DialogScript* g_script = nullptr;  // GUI thread only

QString Text(const std::string& text) { return QString::fromStdString(text); }

struct ButtonSet {
  std::vector<QMessageBox::StandardButton> buttons;  // in the order Windows shows them
  QMessageBox::StandardButton escape;
};

ButtonSet ButtonsOf(uint32_t flags) {
  using B = QMessageBox;
  switch (flags & kMbButtonMask) {
    case kMbOkCancel:
      return {{B::Ok, B::Cancel}, B::Cancel};
    case kMbAbortRetryIgnore:
      return {{B::Abort, B::Retry, B::Ignore}, B::Abort};
    case kMbYesNoCancel:
      return {{B::Yes, B::No, B::Cancel}, B::Cancel};
    case kMbYesNo:
      return {{B::Yes, B::No}, B::No};
    case kMbRetryCancel:
      return {{B::Retry, B::Cancel}, B::Cancel};
    default:  // kMbOk and the styles we do not know
      return {{B::Ok}, B::Ok};
  }
}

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

// The captions of an Italian Windows, whatever Qt translations are installed.
QString ButtonCaption(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Cancel:
      return QStringLiteral("Annulla");
    case QMessageBox::Abort:
      return QStringLiteral("Interrompi");
    case QMessageBox::Retry:
      return QStringLiteral("Riprova");
    case QMessageBox::Ignore:
      return QStringLiteral("Ignora");
    case QMessageBox::Yes:
      return QStringLiteral("S\u00ec");
    case QMessageBox::No:
      return QStringLiteral("No");
    default:
      return QStringLiteral("OK");
  }
}

}  // namespace

int ButtonId(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok:
      return kIdOk;
    case QMessageBox::Cancel:
      return kIdCancel;
    case QMessageBox::Abort:
      return kIdAbort;
    case QMessageBox::Retry:
      return kIdRetry;
    case QMessageBox::Ignore:
      return kIdIgnore;
    case QMessageBox::Yes:
      return kIdYes;
    case QMessageBox::No:
      return kIdNo;
    default:
      return 0;
  }
}

int CancelAnswer(uint32_t flags) { return ButtonId(ButtonsOf(flags).escape); }

void SetUpMessageBox(QMessageBox& box, const MessageBoxContent& content) {
  box.setWindowTitle(Text(content.caption));
  box.setText(Text(content.text));
  box.setTextFormat(Qt::PlainText);
  box.setIcon(IconOf(content.flags));
  const ButtonSet set = ButtonsOf(content.flags);
  for (const QMessageBox::StandardButton id : set.buttons) {
    box.addButton(id)->setText(ButtonCaption(id));
  }
  box.setDefaultButton(set.buttons.front());
  box.setEscapeButton(box.button(set.escape));
  if (!content.details.empty()) box.setDetailedText(Text(content.details));
}

int ShowBox(QWidget* parent, const MessageBoxContent& content) {
  if (DialogScript* script = DialogScript::Active()) return script->Answer(content);
  QMessageBox box(parent ? parent : QApplication::activeWindow());
  SetUpMessageBox(box, content);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // Closed without a button (the window manager's close): the cancel answer.
  if (!clicked) return CancelAnswer(content.flags);
  return ButtonId(box.standardButton(clicked));
}

QString AskForFolder(QWidget* parent, const QString& caption, const QString& start,
                     FolderDialogKind kind) {
  if (DialogScript* script = DialogScript::Active()) {
    DialogScript::FileDialog dialog;
    dialog.kind = kind == FolderDialogKind::kNative ? DialogScript::FileDialog::Kind::kNativeFolder
                                                    : DialogScript::FileDialog::Kind::kQtFolder;
    dialog.caption = caption;
    dialog.start = start;
    return script->Answer(std::move(dialog));
  }
  QFileDialog::Options options = QFileDialog::ShowDirsOnly;
  if (kind == FolderDialogKind::kQt) options |= QFileDialog::DontUseNativeDialog;
  return QFileDialog::getExistingDirectory(parent, caption, start, options);
}

QString AskForSaveFileName(QWidget* parent, const QString& caption, const QString& start,
                           const QString& filter) {
  if (DialogScript* script = DialogScript::Active()) {
    DialogScript::FileDialog dialog;
    dialog.kind = DialogScript::FileDialog::Kind::kSaveFile;
    dialog.caption = caption;
    dialog.start = start;
    dialog.filter = filter;
    return script->Answer(std::move(dialog));
  }
  return QFileDialog::getSaveFileName(parent, caption, start, filter);
}

int QtMessagePresenter::ShowMessageBox(const std::string& text, const std::string& caption,
                                       uint32_t flags) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return 0;
  const MessageBoxContent content{text, caption, flags, {}};
  if (QThread::currentThread() == app->thread()) return ShowBox(nullptr, content);
  // A box asked for by a worker thread is shown by the GUI thread.
  int answer = 0;
  QMetaObject::invokeMethod(
      app, [&answer, &content] { answer = ShowBox(nullptr, content); },
      Qt::BlockingQueuedConnection);
  return answer;
}

DialogScript::DialogScript() : m_previous(g_script) { g_script = this; }

DialogScript::~DialogScript() { g_script = m_previous; }

DialogScript* DialogScript::Active() { return g_script; }

int DialogScript::Answer(const MessageBoxContent& content) {
  if (onBox) onBox(content);
  Box box;
  static_cast<MessageBoxContent&>(box) = content;
  if (m_answers.empty()) {
    box.answer = CancelAnswer(content.flags);
  } else {
    box.answer = m_answers.front();
    m_answers.pop_front();
  }
  m_boxes.push_back(box);
  return box.answer;
}

QString DialogScript::Answer(FileDialog dialog) {
  if (!m_paths.empty()) {
    dialog.answer = m_paths.front();
    m_paths.pop_front();
  }
  m_dialogs.push_back(dialog);
  return dialog.answer;
}

}  // namespace rv
