/*
 * Qt view of the error report window. QtFormExceptMessage builds the controls, places them from
 * layout::ReportLayout at each resize, and forwards every button click and the image field's
 * double-click to its TFormExceptMessage model through RunHandler, so a handler's exception gets
 * the default error display. The model writes back through SetMemoLines and SetImagePath and reads
 * ImageExcluded. TMinModal makes the other visible top-level windows follow this dialog when it is
 * minimized and reactivated. QtReportWindowRunner builds one form per report, gives its model the
 * sender and the support address, then calls ShowReport.
 */
#include "gui/qt/QtExceptMessage.h"

#include "gui/qt/QtDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>

#include "base/SupportMsg.h"
#include "gui/Layout.h"
#include "gui/RunHandler.h"
#include "gui/Texts.h"
#include "gui/qt/QtControls.h"
#include "gui/qt/QtHintBox.h"

namespace rv {

namespace {

// Texts constants are UTF-8.
QString Text(const char* text) { return QString::fromUtf8(text); }

// Converts a layout rectangle to a QRect of the same left, top, width and height.
QRect Q(const layout::Rect& r) { return {r.x, r.y, r.width, r.height}; }

QFont Bold(QFont font) {
  font.setBold(true);
  return font;
}

// Each of the form's push buttons has a bold caption.
QPushButton* Button(QWidget* parent, const char* name, const char* text) {
  auto* button = new QPushButton(Text(text), parent);
  button->setObjectName(name);
  button->setFont(Bold(button->font()));
  return button;
}

}  // namespace

// The window owns the filter, so it goes with the window.
TMinModal::TMinModal(QWidget* window) : QObject(window), m_window(window) {
  setObjectName("MinModal");
  window->installEventFilter(this);
}

// Never consumes an event. Minimizing the watched window minimizes every other visible top-level
// window, and activating it restores every visible one that is minimized.
bool TMinModal::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_window) return false;
  if (event->type() == QEvent::WindowStateChange && m_window->isMinimized()) {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window != m_window && window->isVisible() && !window->isMinimized())
        window->showMinimized();
  } else if (event->type() == QEvent::WindowActivate) {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window != m_window && window->isVisible() && window->isMinimized()) window->showNormal();
  }
  return false;
}

QtFormExceptMessage::QtFormExceptMessage(std::unique_ptr<DesktopGrabber> grabber, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_grabber(grabber ? std::move(grabber) : std::make_unique<QtDesktopGrabber>()) {
  setObjectName("FormExceptMessage");
  setWindowTitle(Text(texts::kReportTitle));
  setFont(FormFont());

  // Outermost first, as the form stacks them; each is placed by PlaceControls.
  PnlInfo = MakePanel(this, "PnlInfo", QRect(), PanelBevel::kRaisedInLoweredOut);
  Aiuto = new QtHintBox(this);
  Aiuto->setObjectName("Aiuto");
  Panel3 = MakePanel(this, "Panel3", QRect(), PanelBevel::kNone);
  TitoloErrore = new QLabel(Text(texts::kTitoloErrore), this);
  TitoloErrore->setObjectName("TitoloErrore");
  TitoloErrore->setFrameStyle(QFrame::Box | QFrame::Sunken);
  TitoloErrore->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  TitoloErrore->setFont(Bold(font()));
  MemoErrore = new QPlainTextEdit(this);
  MemoErrore->setObjectName("MemoErrore");
  MemoErrore->setReadOnly(true);
  MemoErrore->setLineWrapMode(QPlainTextEdit::NoWrap);
  MemoErrore->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Panel2 = MakePanel(this, "Panel2", QRect(), PanelBevel::kRaisedInLoweredOut);
  ChkAllegaImmagine = new QCheckBox(Text(texts::kChkAllegaImmagine), this);
  ChkAllegaImmagine->setObjectName("ChkAllegaImmagine");
  EditS_FileImmagine = new QLineEdit(this);
  EditS_FileImmagine->setObjectName("EditS_FileImmagine");
  EditS_FileImmagine->setReadOnly(true);
  QPalette face = EditS_FileImmagine->palette();
  face.setColor(QPalette::Base, face.color(QPalette::Button));
  EditS_FileImmagine->setPalette(face);
  EditS_FileImmagine->installEventFilter(this);
  BtnMostraImmagine = new QToolButton(this);
  BtnMostraImmagine->setObjectName("BtnMostraImmagine");
  BtnMostraImmagine->setText(Text(texts::kBtnMostraImmagine));
  BtnMostraImmagine->setFocusPolicy(Qt::NoFocus);  // a speed button takes no focus
  BtnChiudi = Button(this, "BtnChiudi", texts::kBtnChiudi);
  BtnInvia = Button(this, "BtnInvia", texts::kBtnInvia);
  BtnSalva = Button(this, "BtnSalva", texts::kBtnSalva);
  // Panels go to the bottom of the stacking order so that the controls placed over them stay
  // visible.
  for (QWidget* panel : {static_cast<QWidget*>(PnlInfo), static_cast<QWidget*>(Panel3),
                         static_cast<QWidget*>(Panel2)})
    panel->lower();

  // Tab runs Chiudi, Invia, Salva, the memo, the check box and the image field; the speed button
  // takes no focus.
  setTabOrder(BtnChiudi, BtnInvia);
  setTabOrder(BtnInvia, BtnSalva);
  setTabOrder(BtnSalva, MemoErrore);
  setTabOrder(MemoErrore, ChkAllegaImmagine);
  setTabOrder(ChkAllegaImmagine, EditS_FileImmagine);

  // The model is made after every control exists, since it works through this view; its help lines
  // fill the hint box.
  m_model = std::make_unique<TFormExceptMessage>(*this, *m_grabber);
  Aiuto->Box().Lines() = m_model->HelpLines();
  MinModal = new TMinModal(this);
  // The controls are placed here for the designed size, and resizeEvent places them again at each
  // later change.
  resize(layout::kReportClientWidth, layout::kReportClientHeight);
  PlaceControls();

  connect(BtnChiudi, &QPushButton::clicked, this,
          [this] { RunHandler([this] { m_model->BtnChiudiClick(); }); });
  connect(BtnSalva, &QPushButton::clicked, this,
          [this] { RunHandler([this] { m_model->BtnSalvaClick(); }); });
  connect(BtnInvia, &QPushButton::clicked, this,
          [this] { RunHandler([this] { m_model->BtnInviaClick(); }); });
  connect(BtnMostraImmagine, &QToolButton::clicked, this,
          [this] { RunHandler([this] { m_model->BtnMostraImmagineClick(); }); });
}

QtFormExceptMessage::~QtFormExceptMessage() = default;

void QtFormExceptMessage::PlaceControls() {
  const layout::ReportPlaces p = layout::ReportLayout(width(), height());
  PnlInfo->setGeometry(Q(p.PnlInfo));
  Aiuto->setGeometry(Q(p.Aiuto));
  Panel3->setGeometry(Q(p.Panel3));
  TitoloErrore->setGeometry(Q(p.TitoloErrore));
  MemoErrore->setGeometry(Q(p.MemoErrore));
  Panel2->setGeometry(Q(p.Panel2));
  // Wider than drawn when the caption needs it, so that it is never cut.
  QRect check = Q(p.ChkAllegaImmagine);
  // Example: if the layout gives 100 pixels and the caption needs 120, the check box gets 120.
  check.setWidth(std::max(check.width(), ChkAllegaImmagine->sizeHint().width()));
  ChkAllegaImmagine->setGeometry(check);
  EditS_FileImmagine->setGeometry(Q(p.EditS_FileImmagine));
  BtnMostraImmagine->setGeometry(Q(p.BtnMostraImmagine));
  BtnChiudi->setGeometry(Q(p.BtnChiudi));
  BtnInvia->setGeometry(Q(p.BtnInvia));
  BtnSalva->setGeometry(Q(p.BtnSalva));
}

void QtFormExceptMessage::SetMemoLines(const std::vector<std::string>& lines) {
  QStringList memo;
  for (const std::string& line : lines) memo << QString::fromStdString(line);
  // Lines are joined with '\n', so an empty vector gives an empty memo.
  MemoErrore->setPlainText(memo.join('\n'));
}

void QtFormExceptMessage::SetImagePath(const std::string& path) {
  EditS_FileImmagine->setText(QString::fromStdString(path));
}

// The model reads a checked box as the image being excluded.
bool QtFormExceptMessage::ImageExcluded() const { return ChkAllegaImmagine->isChecked(); }

// Modal: returns only once the dialog is closed.
void QtFormExceptMessage::ShowModal() { exec(); }

void QtFormExceptMessage::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  PlaceControls();
}

void QtFormExceptMessage::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous shows, such as a restore by the window system, are skipped; a show by the program
  // centres the dialog on its screen.
  if (event->spontaneous()) return;
  if (const QScreen* screen = this->screen())
    move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

bool QtFormExceptMessage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EditS_FileImmagine && event->type() == QEvent::MouseButtonDblClick)
    RunHandler([this] { m_model->EditS_FileImmagineDblClick(); });
  return QDialog::eventFilter(watched, event);
}

ReportWindowRunner QtReportWindowRunner(UiThread& ui) {
  // Each report gets a new form, which is destroyed when this function returns.
  return MakeReportWindowRunner(
      ui, [](const TReportRequest& request, const std::string& extended, TReportSender* sender) {
        std::unique_ptr<QtFormExceptMessage> form;
        // If the form cannot be built, the error's message is shown instead of the report.
        try {
          form = std::make_unique<QtFormExceptMessage>();
        } catch (const std::exception& error) {
          ShowException(error.what());
          return;
        }
        // The sender and the support address are set before ShowReport.
        form->Model().ReportSenderRef = sender;
        form->Model().SupportAddress = QtSupportAddress();
        form->Model().ShowReport(request, extended);
      });
}

}  // namespace rv
