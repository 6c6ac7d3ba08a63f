/*
 * Builds the Qt main window as a thin MainView over TFormVaVazaduMain. The constructor creates
 * every control at the place the shared layout names and then makes the model over this view. Each
 * user event (button click, radio click, show from code, close request) goes to a model handler
 * through RunHandler. The model reads and writes the controls through the MainControl-keyed
 * methods, which map each enum value to one widget. QtInstallationPath reads the installation path
 * setting through QSettings and tells a string value apart from a value of any other type and from
 * a missing key.
 */
#include "gui/qt/QtVaVazaduMain.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QToolButton>
#include <algorithm>

#include "gui/Layout.h"
#include "gui/RunHandler.h"
#include "gui/Texts.h"
#include "gui/qt/QtControls.h"

namespace rv {

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// Converts the layout's rectangle for `name` into a QRect with the same position and size.
QRect Place(const char* name) {
  const layout::Rect r = layout::MainPlace(name);
  return {r.x, r.y, r.width, r.height};
}

}  // namespace

InstallationPathValue QtInstallationPath::Read() {
  const QSettings settings(QStringLiteral("Sorvelta"), QStringLiteral("Quorvantelle"));
  const QString key = QString::fromUtf8(kInstallationPathValue);
  // A missing key returns the default InstallationPathValue, without reading any value.
  if (!settings.contains(key)) return {};
  // A string is what Qt gives for REG_SZ and REG_EXPAND_SZ (not expanded) and
  // for a plain INI value (quote it when it holds a comma). Anything else is
  // not one: a DWORD or QWORD, multi-string or binary value; in an INI file a
  // comma-separated list, an @ByteArray(...), @Variant(...) or other @-typed
  // value, or @Invalid().
  const QVariant value = settings.value(key);
  // The type is checked rather than calling toString, so a number or a list is never turned into
  // text that could pass for a path.
  if (value.typeId() != QMetaType::QString) return {InstallationPathValue::Kind::kOtherType, {}};
  // toStdString gives the path as UTF-8.
  return {InstallationPathValue::Kind::kString, value.toString().toStdString()};
}

QtFormVaVazaduMain::QtFormVaVazaduMain(InstallationPathReader& settings, ModelFactory model,
                                       QWidget* parent)
    : QWidget(parent) {
  setObjectName("FormVaVazaduMain");
  setWindowTitle(Q(texts::kMainTitle));
  // A dialog border: fixed size, no maximise box; it can be minimised while a
  // run goes on.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFont(FormFont());
  // The client size is fixed to the layout's constants, so no control is ever re-placed after
  // this.
  setFixedSize(layout::kMainClientWidth, layout::kMainClientHeight);
  CreateControls();
  // The model is made after CreateControls, so every control pointer is already set when the model
  // gets this view.
  m_model = model ? model(*this, settings) : std::make_unique<TFormVaVazaduMain>(*this, settings);
}

// The model is destroyed here, before m_ui and before the QWidget base deletes the child controls.
QtFormVaVazaduMain::~QtFormVaVazaduMain() { m_model.reset(); }  // waits for a run

void QtFormVaVazaduMain::CreateControls() {
  Panel1 = MakePanel(this, "Panel1", Place("Panel1"), PanelBevel::kNone);
  Panel2 = MakePanel(this, "Panel2", Place("Panel2"), PanelBevel::kRaisedInLoweredOut);
  Panel3 = MakePanel(Panel1, "Panel3", Place("Panel3"), PanelBevel::kNone);

  BtnAggiorna = new QPushButton(Q(texts::kBtnAggiornaKey), Panel3);
  BtnAggiorna->setObjectName("BtnAggiorna");
  BtnAggiorna->setGeometry(Place("BtnAggiorna"));
  // The button's own font is copied and made bold, so its family and size stay those of the form
  // font.
  QFont bold = BtnAggiorna->font();
  bold.setBold(true);
  BtnAggiorna->setFont(bold);

  EditS_PercorsoOrigine = new TDirectoryEdit(FolderDialogKind::kNative, Panel2);
  EditS_PercorsoOrigine->setObjectName("EditS_PercorsoOrigine");
  EditS_PercorsoOrigine->setGeometry(Place("EditS_PercorsoOrigine"));
  EditS_PercorsoOrigine->SetDialogCaption(Q(texts::kBrowseOrigineCaption));

  Label1 = new QLabel(Q(texts::kLabelOrigineKey), Panel2);
  // With a buddy set, a mnemonic in the label's text moves the focus to the origin field.
  Label1->setBuddy(EditS_PercorsoOrigine);
  Label1->setObjectName("Label1");
  Label1->move(Place("Label1").topLeft());
  // Only the top-left corner comes from the layout; adjustSize fits the label to its text.
  Label1->adjustSize();

  Panel4 = MakePanel(this, "Panel4", Place("Panel4"), PanelBevel::kRaisedInLoweredOut);
  Progresso = new QProgressBar(Panel4);
  Progresso->setObjectName("Progresso");
  Progresso->setGeometry(Place("Progresso"));
  // The range 0 to 100 matches the percent that SetProgress passes straight to setValue.
  Progresso->setRange(0, 100);
  Progresso->setValue(0);
  Progresso->setTextVisible(false);

  Check_Installazione = new TRadioGroup(this);
  Check_Installazione->setObjectName("Check_Installazione");
  Check_Installazione->setTitle(Q(texts::kGroupInstallazione));
  Check_Installazione->setGeometry(Place("Check_Installazione"));
  Check_Installazione->SetItems(
      {Q(texts::kItemUtenteKey), Q(texts::kItemTuttiKey), Q(texts::kItemPersonalizzatoKey)});
  // The first item is checked at start.
  Check_Installazione->SetItemIndex(0);

  // Over the radio group, beside its third item.
  EditS_PercorsoPersonalizzato = new TDirectoryEdit(FolderDialogKind::kOwn, this);
  EditS_PercorsoPersonalizzato->setObjectName("EditS_PercorsoPersonalizzato");
  EditS_PercorsoPersonalizzato->setGeometry(Place("EditS_PercorsoPersonalizzato"));
  EditS_PercorsoPersonalizzato->SetDialogCaption(Q(texts::kBrowsePersonalizzatoCaption));
  // Raised so that the radio group, a sibling covering the same area, never lies over the field.
  EditS_PercorsoPersonalizzato->raise();

  Panel5 = MakePanel(this, "Panel5", Place("Panel5"), PanelBevel::kRaisedInLoweredOut);
  Label2 = new QLabel(Q(texts::kLabelDenominazioneKey), Panel5);
  Label2->setObjectName("Label2");
  Label2->move(Place("Label2").topLeft());
  Label2->adjustSize();
  EditS_DenominazioneBreve = new QLineEdit(Panel5);
  EditS_DenominazioneBreve->setObjectName("EditS_DenominazioneBreve");
  EditS_DenominazioneBreve->setGeometry(Place("EditS_DenominazioneBreve"));
  // The short name's length is capped at the layout's limit while the user types.
  EditS_DenominazioneBreve->setMaxLength(layout::kShortNameMaxLength);
  Label2->setBuddy(EditS_DenominazioneBreve);

  LabelProgresso = new QLabel(Panel1);
  LabelProgresso->setObjectName("LabelProgresso");
  LabelProgresso->setGeometry(Place("LabelProgresso"));
  LabelCartella = new QLabel(Panel1);
  LabelCartella->setObjectName("LabelCartella");
  LabelCartella->setGeometry(Place("LabelCartella"));
  // Plain text, so a status or folder holding < or & is shown as it is and not read as rich text.
  for (QLabel* label : {LabelProgresso, LabelCartella}) label->setTextFormat(Qt::PlainText);

  // Tab order: the button's panel first, then the top panel, the radio group,
  // the custom folder and the short name's panel.
  QWidget::setTabOrder(BtnAggiorna, EditS_PercorsoOrigine);
  QWidget::setTabOrder(EditS_PercorsoOrigine, EditS_PercorsoOrigine->Button());
  QWidget* previous = EditS_PercorsoOrigine->Button();
  // Each radio item gets its own place in the tab chain, in item order, from the origin field's
  // button to the custom folder.
  for (int i = 0; i < Check_Installazione->Items().size(); ++i) {
    QWidget::setTabOrder(previous, Check_Installazione->Button(i));
    previous = Check_Installazione->Button(i);
  }
  QWidget::setTabOrder(previous, EditS_PercorsoPersonalizzato);
  QWidget::setTabOrder(EditS_PercorsoPersonalizzato, EditS_PercorsoPersonalizzato->Button());
  QWidget::setTabOrder(EditS_PercorsoPersonalizzato->Button(), EditS_DenominazioneBreve);
  // The update button holds the initial focus.
  BtnAggiorna->setFocus();

  // Like every other event of the window, each signal reaches the model only through RunHandler.
  connect(BtnAggiorna, &QPushButton::clicked, this,
          [this] { RunHandler([this] { m_model->BtnAggiornaClick(); }); });
  connect(Check_Installazione, &TRadioGroup::Click, this,
          [this] { RunHandler([this] { m_model->Check_InstallazioneClick(); }); });
}

QLineEdit* QtFormVaVazaduMain::Edit(MainControl edit) const {
  switch (edit) {
    case MainControl::kPercorsoOrigine:
      return EditS_PercorsoOrigine;
    case MainControl::kPercorsoPersonalizzato:
      return EditS_PercorsoPersonalizzato;
    case MainControl::kDenominazioneBreve:
      return EditS_DenominazioneBreve;
    // kAggiorna and kInstallazione, and any other value, give null, which lets callers tell an
    // edit from the other controls.
    default:
      return nullptr;
  }
}

std::string QtFormVaVazaduMain::Text(MainControl edit) const {
  const QLineEdit* field = Edit(edit);
  // A control that is not an edit reads as an empty string.
  return field ? field->text().toStdString() : std::string();
}

void QtFormVaVazaduMain::SetText(MainControl edit, const std::string& text) {
  // Setting text on a control that is not an edit does nothing.
  if (QLineEdit* field = Edit(edit)) field->setText(QString::fromStdString(text));
}

int QtFormVaVazaduMain::ItemIndex() const { return Check_Installazione->ItemIndex(); }

void QtFormVaVazaduMain::SetEnabled(MainControl control, bool enabled) {
  // Edit gives null for the button and the radio group; the two lines below pick those widgets by
  // name.
  QWidget* widget = Edit(control);
  if (control == MainControl::kAggiorna) widget = BtnAggiorna;
  if (control == MainControl::kInstallazione) widget = Check_Installazione;
  widget->setEnabled(enabled);
}

void QtFormVaVazaduMain::SetFocus(MainControl control) {
  if (QLineEdit* field = Edit(control)) {
    field->setFocus(Qt::OtherFocusReason);
    // The text is selected so that typing replaces it.
    field->selectAll();
  } else if (control == MainControl::kAggiorna) {
    BtnAggiorna->setFocus(Qt::OtherFocusReason);
  } else if (control == MainControl::kInstallazione) {
    // The focus goes to the checked radio button; when no item is checked (index -1), std::max
    // picks button 0.
    Check_Installazione->Button(std::max(ItemIndex(), 0))->setFocus(Qt::OtherFocusReason);
  }
}

void QtFormVaVazaduMain::SetProgress(int percent) { Progresso->setValue(percent); }

void QtFormVaVazaduMain::SetProgressText(const std::string& status, const std::string& folder) {
  // Shortened as the Win32 window does: the status at its end, the folder in
  // its middle (its start and its last part stay).
  const QFontMetrics metrics(LabelProgresso->font());
  LabelProgresso->setText(
      metrics.elidedText(QString::fromStdString(status), Qt::ElideRight, LabelProgresso->width()));
  LabelCartella->setText(
      metrics.elidedText(QString::fromStdString(folder), Qt::ElideMiddle, LabelCartella->width()));
  // The tooltips hold the full texts that the labels may have shortened.
  LabelProgresso->setToolTip(QString::fromStdString(status));
  LabelCartella->setToolTip(QString::fromStdString(folder));
}

void QtFormVaVazaduMain::SetBusy(bool busy) {
  if (busy) {
    setCursor(Qt::BusyCursor);
  } else {
    unsetCursor();
  }
}

void QtFormVaVazaduMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;  // the window system's, not a show()
  // Centred on its screen at each show from code. A 400x300 window on a 1920x1080 screen at the
  // origin: the centre is (959, 539), so the window moves to (759, 389).
  if (const QScreen* screen = this->screen()) {
    move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
  }
  // The model's FormShow runs only after the window has been placed.
  RunHandler([this] { m_model->FormShow(); });
}

void QtFormVaVazaduMain::closeEvent(QCloseEvent* event) {
  // mayClose starts true, so if the handler never reaches the assignment the window closes.
  bool mayClose = true;
  RunHandler([&] { mayClose = m_model->CloseQuery(); });
  if (mayClose) {
    event->accept();
  } else {
    // Ignoring the event keeps the window open when the model's CloseQuery refuses.
    event->ignore();
  }
}

}  // namespace rv
