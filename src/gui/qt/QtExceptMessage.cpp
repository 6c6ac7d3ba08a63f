#include "gui/ExceptMessage.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <filesystem>

#include "gui/Controls.h"
#include "gui/Dialogs.h"
#include "gui/HintBox.h"
#include "gui/RunHandler.h"
#include "gui/ScreenCapture.h"
#include "report/ReportText.h"
#include "support/SupportGraphics.h"
#include "support/SupportMsg.h"
#include "table/Exception.h"

namespace rv {

TFormExceptMessage* FormExceptMessage = nullptr;

namespace {

// The form's client area; the window around it is 429 x 444 on the system it
// was drawn for.
constexpr int kClientWidth = 421;
constexpr int kClientHeight = 417;

QFrame* Panel(QWidget* parent, const char* name, PanelBevel bevel) {
  return MakePanel(parent, name, QRect(), bevel);
}

QFont Bold(QFont font) {
  font.setBold(true);
  return font;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, const QRect& where) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(where);
  button->setFont(Bold(button->font()));
  return button;
}

bool IsFile(const std::string& path) {
  std::error_code ignored;
  return !path.empty() && std::filesystem::is_regular_file(path, ignored);
}

}  // namespace

QStringList AiutoLines() {
  return {
      QStringLiteral(
          "Si è verificato un errore inatteso nell'applicazione. L'errore rappresenta una "
          "anomalia del programma che può derivare da incongruenze ed omissioni nel codice, "
          "manomissioni volontarie o involantarie dei file di supporto o da confilitti non "
          "previsti con il sistema ospitante."),
      QString(),
      QStringLiteral(
          "<b>Assistenza:</b> Ai fini di garantire una più rapida comprensione ed analisi del "
          "problema verificatosi è possibile salvare le informazioni dell'errore in un file di "
          "testo tramite il pulsante <b>Salva</b> e inviarlo via mail all'assistenza Sorvelta.  "
          "Se la connessione internet è attiva, è possibile inviare direttamente il messaggio di "
          "errore premendo il pulsante <b>Invia</b>."),
  };
}

TMinModal::TMinModal(QWidget* window) : QObject(window), m_window(window) {
  setObjectName("MinModal");
  window->installEventFilter(this);
}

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

TFormExceptMessage::TFormExceptMessage(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName("FormExceptMessage");
  setWindowTitle(QStringLiteral("Errore nell'applicazione"));
  setFont(FormFont());
  resize(kClientWidth, kClientHeight);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  PnlInfo = Panel(this, "PnlInfo", PanelBevel::kRaisedInLoweredOut);
  PnlInfo->setFixedHeight(160);
  BrdInfo = new QWidget(PnlInfo);
  BrdInfo->setObjectName("BrdInfo");
  (new QVBoxLayout(PnlInfo))->setContentsMargins(0, 0, 0, 0);
  PnlInfo->layout()->addWidget(BrdInfo);
  Aiuto = new THintBox(BrdInfo);
  Aiuto->setObjectName("Aiuto");
  Aiuto->Lines() = AiutoLines();
  auto* border = new QVBoxLayout(BrdInfo);
  border->setContentsMargins(3, 3, 3, 3);
  border->addWidget(Aiuto);

  Panel3 = Panel(this, "Panel3", PanelBevel::kNone);
  auto* middle = new QVBoxLayout(Panel3);
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  TitoloErrore = new QLabel(QStringLiteral(" Info errore"), Panel3);
  TitoloErrore->setObjectName("TitoloErrore");
  TitoloErrore->setFrameStyle(QFrame::Box | QFrame::Sunken);
  TitoloErrore->setFixedHeight(21);
  TitoloErrore->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  TitoloErrore->setFont(Bold(font()));
  MemoErrore = new QPlainTextEdit(Panel3);
  MemoErrore->setObjectName("MemoErrore");
  MemoErrore->setReadOnly(true);
  MemoErrore->setLineWrapMode(QPlainTextEdit::NoWrap);
  MemoErrore->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Panel2 = Panel(Panel3, "Panel2", PanelBevel::kRaisedInLoweredOut);
  Panel2->setFixedHeight(52);
  middle->addWidget(TitoloErrore);
  middle->addWidget(MemoErrore, 1);
  middle->addWidget(Panel2);

  PnlImmagine = new QWidget(Panel2);
  PnlImmagine->setObjectName("PnlImmagine");
  (new QVBoxLayout(Panel2))->setContentsMargins(0, 0, 0, 0);
  Panel2->layout()->addWidget(PnlImmagine);
  ChkAllegaImmagine = new QCheckBox(QStringLiteral("Non allegare immagine"), PnlImmagine);
  ChkAllegaImmagine->setObjectName("ChkAllegaImmagine");
  // Wider than drawn when the caption needs it, so that it is never cut.
  ChkAllegaImmagine->setGeometry(5, 3, std::max(131, ChkAllegaImmagine->sizeHint().width()), 17);
  EditS_FileImmagine = new QLineEdit(PnlImmagine);
  EditS_FileImmagine->setObjectName("EditS_FileImmagine");
  EditS_FileImmagine->setGeometry(5, 23, 384, 21);
  EditS_FileImmagine->setReadOnly(true);
  QPalette face = EditS_FileImmagine->palette();
  face.setColor(QPalette::Base, face.color(QPalette::Button));
  EditS_FileImmagine->setPalette(face);
  EditS_FileImmagine->installEventFilter(this);
  BtnMostraImmagine = new QToolButton(PnlImmagine);
  BtnMostraImmagine->setObjectName("BtnMostraImmagine");
  BtnMostraImmagine->setText(QStringLiteral("..."));
  BtnMostraImmagine->setGeometry(392, 23, 21, 21);
  BtnMostraImmagine->setFocusPolicy(Qt::NoFocus);  // a speed button takes no focus
  PnlImmagine->installEventFilter(this);

  BarraPulsanti = new QWidget(this);
  BarraPulsanti->setObjectName("BarraPulsanti");
  BarraPulsanti->setFixedHeight(33);
  Panel1 = new QWidget(BarraPulsanti);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedWidth(305);
  auto* bar = new QHBoxLayout(BarraPulsanti);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->addStretch(1);
  bar->addWidget(Panel1);
  BtnChiudi = Button(Panel1, "BtnChiudi", QStringLiteral("Chiudi"), QRect(2, 2, 98, 30));
  BtnInvia = Button(Panel1, "BtnInvia", QStringLiteral("Invia"), QRect(104, 2, 98, 29));
  BtnSalva = Button(Panel1, "BtnSalva", QStringLiteral("Salva"), QRect(206, 2, 98, 29));

  // Outermost first, as the form stacks them: the button bar is taken from the
  // bottom before the middle panel fills what is left.
  root->addWidget(PnlInfo);
  root->addWidget(Panel3, 1);
  root->addWidget(BarraPulsanti);

  setTabOrder(BtnChiudi, BtnInvia);
  setTabOrder(BtnInvia, BtnSalva);
  setTabOrder(BtnSalva, MemoErrore);
  setTabOrder(MemoErrore, ChkAllegaImmagine);
  setTabOrder(ChkAllegaImmagine, EditS_FileImmagine);

  ScreenCapture = new TScreenCapture(this);
  ScreenCapture->Auto = false;
  ScreenCapture->Minimize = false;
  MinModal = new TMinModal(this);

  connect(BtnChiudi, &QPushButton::clicked, this,
          [this] { RunHandler([this] { BtnChiudiClick(); }); });
  connect(BtnSalva, &QPushButton::clicked, this,
          [this] { RunHandler([this] { BtnSalvaClick(); }); });
  connect(BtnInvia, &QPushButton::clicked, this,
          [this] { RunHandler([this] { BtnInviaClick(); }); });
  connect(BtnMostraImmagine, &QToolButton::clicked, this,
          [this] { RunHandler([this] { BtnMostraImmagineClick(); }); });
}

TFormExceptMessage::~TFormExceptMessage() {
  if (FormExceptMessage == this) FormExceptMessage = nullptr;
}

bool TFormExceptMessage::DeleteReportFiles() { return rv::DeleteReportFiles(); }

std::string TFormExceptMessage::CaptureScreenImage() {
  const QImage picture = ScreenCapture->CaptureDesktop();
  const std::string folder = ReportFolder();
  const std::string bmp = folder + kReportBmpFile;
  const std::string png = folder + kReportPngFile;
  if (!picture.save(QString::fromStdString(bmp), "BMP"))
    Raise<EFCreateError>(FormatText("Cannot create file %s", {bmp}));
  const std::string path = ConvertBmpToPng(bmp, png) ? png : bmp;
  EditS_FileImmagine->setText(QString::fromStdString(path));
  return path;
}

std::string TFormExceptMessage::MakeReportArchive() {
  const std::string folder = ReportFolder();
  const std::string archive = folder + kReportArchiveFile;
  const std::string text = folder + kReportTextFile;
  Zip.ArcName = archive;
  Zip.Files.clear();
  if (IsFile(ImagePath) && !ChkAllegaImmagine->isChecked()) Zip.Files.push_back(ImagePath);
  if (IsFile(text)) Zip.Files.push_back(text);
  Zip.Overwrite = true;
  Zip.BuildArchive();  // the writer shows its own problems
  return archive;
}

void TFormExceptMessage::ShowReport(const TReportRequest& request, const std::string& extended) {
  DeleteReportFiles();
  m_lines = WriteReport(request, extended);
  QStringList memo;
  for (const std::string& line : m_lines) memo << QString::fromStdString(line);
  MemoErrore->setPlainText(memo.join('\n'));
  ImagePath = CaptureScreenImage();  // the window is not on the screen yet
  // exec() frees a window marked so when its loop ends, however it is closed.
  setAttribute(Qt::WA_DeleteOnClose);
  exec();
}

void TFormExceptMessage::FormClose() {
  // Only a report window frees itself: the hidden one is owned by the program.
  if (!m_lines.empty()) setAttribute(Qt::WA_DeleteOnClose);
}

void TFormExceptMessage::BtnChiudiClick() { close(); }

void TFormExceptMessage::BtnSalvaClick() {
  const QString name = AskForSaveFileName(this, QString(), QString(), QString());
  if (name.isEmpty()) return;
  const std::string archive = MakeReportArchive();
  // Replaces an existing file without asking; a failed copy is not reported.
  // Choosing the archive itself copies nothing (the copy refuses one file).
  std::error_code ignored;
  std::filesystem::copy_file(archive, name.toStdString(),
                             std::filesystem::copy_options::overwrite_existing, ignored);
}

void TFormExceptMessage::BtnInviaClick() {
  const std::string archive = MakeReportArchive();
  if (!ReportSenderRef) return;
  ReportSenderRef->Send(m_lines, {archive});
}

void TFormExceptMessage::PnlImmagineResize() {
  EditS_FileImmagine->resize(PnlImmagine->width() - 33, EditS_FileImmagine->height());
  BtnMostraImmagine->move(EditS_FileImmagine->x() + EditS_FileImmagine->width() + 3,
                          BtnMostraImmagine->y());
}

void TFormExceptMessage::BtnMostraImmagineClick() {
  const QString path = EditS_FileImmagine->text();
  if (path.isEmpty()) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));  // the desktop's viewer; result ignored
}

void TFormExceptMessage::EditS_FileImmagineDblClick() { BtnMostraImmagineClick(); }

void TFormExceptMessage::closeEvent(QCloseEvent* event) {
  RunHandler([this] { FormClose(); });
  QDialog::closeEvent(event);
}

void TFormExceptMessage::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  if (const QScreen* screen = this->screen())
    move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

bool TFormExceptMessage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PnlImmagine && event->type() == QEvent::Resize)
    RunHandler([this] { PnlImmagineResize(); });
  if (watched == EditS_FileImmagine && event->type() == QEvent::MouseButtonDblClick)
    RunHandler([this] { EditS_FileImmagineDblClick(); });
  return QDialog::eventFilter(watched, event);
}

void ShowReportWindow(const TReportRequest& request, const std::string& extended,
                      TReportSender* sender) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() != app->thread()) {
    // A report from a worker thread is shown by the GUI thread; a failure of
    // the report goes back to the reporting thread.
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        app,
        [&] {
          try {
            ShowReportWindow(request, extended, sender);
          } catch (...) {
            failure = std::current_exception();
          }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
    return;
  }
  QPointer<TFormExceptMessage> form;
  try {
    form = new TFormExceptMessage();
  } catch (const std::exception& error) {
    ShowException(error.what());
    return;
  }
  TFormExceptMessage* const previous = FormExceptMessage;
  FormExceptMessage = form;
  struct Restore {
    QPointer<TFormExceptMessage>& form;
    TFormExceptMessage* previous;
    ~Restore() {
      delete form.data();  // still there only when the report ended before its loop
      FormExceptMessage = previous;
    }
  } restore{form, previous};
  form->ReportSenderRef = sender;
  form->ShowReport(request, extended);
}

}  // namespace rv
