// The report window driven through its real widgets: a level 0 report from a
// real thrown exception, the archive buttons, and the window's behaviour.
// Boxes and the save dialog are answered ahead of time through DialogScript.
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "GuiTestSupport.h"
#include "base/Exception.h"
#include "base/SharedModule.h"
#include "base/SupportMsg.h"
#include "gui/Dialogs.h"
#include "gui/ExceptMessage.h"
#include "gui/Layout.h"
#include "gui/Texts.h"
#include "gui/qt/QtDialogs.h"
#include "gui/qt/QtExceptMessage.h"
#include "gui/qt/QtHintBox.h"
#include "report/ReportText.h"

namespace rv {
namespace {

constexpr int kThrowLine = __LINE__ + 1;
[[noreturn]] void ThrowDiskFull() { Raise<EInOutError>("Disk full"); }

// Names are appended to ReportFolder() by plain string concatenation, so Debug("") yields the
// folder itself, which init() wipes and the log check lists.
QString Debug(const char* name) { return QString::fromStdString(ReportFolder()) + name; }

// Runs `action` on the report window once it is shown modally, then closes
// the window if the action left it open.
void WhileShown(std::function<void(QtFormExceptMessage&)> action) {
  // Parented to the application rather than owned by the caller, because WhileShown returns before
  // the report is raised; the 5 ms poll then fires inside the report window's modal loop.
  auto* poll = new QTimer(QApplication::instance());
  QObject::connect(poll, &QTimer::timeout, [poll, action] {
    // A QPointer, because the window can free itself when the action closes it; the check after
    // the action then sees null instead of a dangling pointer.
    QPointer<QtFormExceptMessage> form =
        qobject_cast<QtFormExceptMessage*>(QApplication::activeModalWidget());
    // Any other modal widget, such as a message box, is skipped and polling continues.
    if (!form) return;
    // Stopping before the action matters: the action clicks buttons that open scripted dialogs and
    // may spin nested event loops, and a running timer would fire the action again.
    poll->stop();
    poll->deleteLater();
    action(*form);
    // Closing through Chiudi ends the modal run so ReportException returns; without it the test
    // would wait forever.
    if (form) form->BtnChiudi->click();
  });
  poll->start(5);
}

// Lists and extracts an archive with a tool; fails the test if it complains.
QStringList Entries(const QString& archive) {
  QProcess unzip;
  // -Z1 lists one entry name per line; an empty output gives an empty list, which fails the
  // comparisons that use it.
  unzip.start("unzip", {"-Z1", archive});
  unzip.waitForFinished();
  return QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

QByteArray Extracted(const QString& tool, const QString& archive, const QString& name) {
  QTemporaryDir out;
  QProcess process;
  if (tool == "unzip")
    process.start("unzip", {"-o", "-q", archive, "-d", out.path()});
  else
    process.start("7z", {"x", "-y", "-bd", "-o" + out.path(), archive});
  process.waitForFinished();
  // On a non-zero exit the tool's output, prefixed with "failed: ", is returned, so the failing
  // QCOMPARE prints the complaint.
  if (process.exitCode() != 0) return "failed: " + process.readAll();
  // The file is read before returning because the QTemporaryDir removes the extracted tree when it
  // goes out of scope.
  return test::ReadAll(out.filePath(name));
}

// Stands in for the desktop's viewer: file URLs opened go here.
class Viewer : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;
 public slots:
  // Must be a slot: QDesktopServices calls it by the name "open".
  void open(const QUrl& url) { opened << url; }
};

// Records each Send call and returns true every time.
struct RecordingSender : TReportSender {
  bool Send(const std::vector<std::string>& lines,
            const std::vector<std::string>& attachments) override {
    sent.push_back({lines, attachments});
    return true;
  }
  // Each entry is one call: first the report lines, then the attachment paths.
  std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> sent;
};

}  // namespace

class TestReportWindow : public QObject {
  Q_OBJECT

 public:
  static void initMain() { test::UseScratchHome(); }

 private slots:
  // Runs before every test: the empty report folder makes "exactly one log" checkable, and a new
  // DialogScript starts the box and file-dialog counts at zero.
  void init() {
    QDir(Debug("")).removeRecursively();
    m_script = std::make_unique<DialogScript>();
  }
  void cleanup() { m_script.reset(); }

  void controlsAreWhereTheFormPutsThem();
  void levelZeroReportShowsTheWindowAndWritesTheFiles();
  void salvaAndInviaBuildTheArchive();
  void secondReportStartsFromANewWindow();
  void imageOpensInTheDesktopViewer();
  void minimisingMinimisesTheApplication();
  void reportFromAWorkerThreadIsShownByTheGuiThread();
  void pictureForReaders();

 private:
  // Members are built in declaration order: m_ui exists before m_presenter takes it, and
  // m_presenter before the scope that installs it in MessageBoxSeam; destruction runs in reverse.
  std::unique_ptr<DialogScript> m_script;
  QtUiThread m_ui;
  DialogsMessagePresenter m_presenter{m_ui};
  Scoped<MessagePresenter> m_presenterScope{MessageBoxSeam, m_presenter};
  Scoped<const ReportWindowRunner> m_reporter{ReportWindowSeam, QtReportWindowRunner(m_ui)};
};

void TestReportWindow::controlsAreWhereTheFormPutsThem() {
  QtFormExceptMessage form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(form.windowTitle(), QString("Errore nell'applicazione"));
  const QPoint centre = form.screen()->geometry().center();
  // Centred on its screen within 2 pixels on each axis.
  QVERIFY(qAbs(form.geometry().center().x() - centre.x()) <= 2);  // centred
  QVERIFY(qAbs(form.geometry().center().y() - centre.y()) <= 2);

  // Every control where the layer's layout puts it, the image row as the
  // form draws it: the path 384 wide, the "..." button 3 pixels to its right.
  const auto places = layout::ReportLayout(form.width(), form.height());
  const auto Q = [](const layout::Rect& r) { return QRect(r.x, r.y, r.width, r.height); };
  // The fixed size is the same one pictureForReaders expects from the grabbed image.
  QCOMPARE(form.size(), QSize(421, 417));
  const struct {
    QWidget* control;
    QRect geometry;
  } placed[] = {
      {form.PnlInfo, Q(places.PnlInfo)},
      {form.Aiuto, Q(places.Aiuto)},
      {form.TitoloErrore, Q(places.TitoloErrore)},
      {form.MemoErrore, Q(places.MemoErrore)},
      {form.Panel2, Q(places.Panel2)},
      {form.EditS_FileImmagine, Q(places.EditS_FileImmagine)},
      {form.BtnMostraImmagine, Q(places.BtnMostraImmagine)},
      {form.BtnChiudi, Q(places.BtnChiudi)},
      {form.BtnInvia, Q(places.BtnInvia)},
      {form.BtnSalva, Q(places.BtnSalva)},
  };
  for (const auto& p : placed) QCOMPARE(p.control->geometry(), p.geometry);
  QCOMPARE(form.EditS_FileImmagine->width(), 384);
  // QRect::right() is x + width - 1, so this is the gap: a path at x 8 and width 384 has right
  // 391, and a button at 395 gives 395 - 391 - 1 = 3.
  QCOMPARE(form.BtnMostraImmagine->x() - form.EditS_FileImmagine->geometry().right() - 1, 3);
  // The right edge plus one is the button's end; the further one is the pixel of margin to the
  // form's edge.
  QCOMPARE(form.BtnSalva->geometry().right() + 1 + 1, form.width());  // right-aligned panel
  QVERIFY(form.ChkAllegaImmagine->width() >= 131);
  QCOMPARE(form.PnlInfo->height(), 160);
  QCOMPARE(form.TitoloErrore->height(), 21);
  QCOMPARE(form.Panel2->height(), 52);
  QCOMPARE(form.Aiuto->Box().Lines(),
           std::vector<std::string>(std::begin(texts::kAiutoLines), std::end(texts::kAiutoLines)));
  QVERIFY(form.Aiuto->Box().Lines()[2].find("all'assistenza Sorvelta.  Se la") !=
          std::string::npos);

  QCOMPARE(form.TitoloErrore->text(), QString(" Info errore"));
  QCOMPARE(form.ChkAllegaImmagine->text(), QString("Non allegare immagine"));
  QVERIFY(!form.ChkAllegaImmagine->isChecked());
  QCOMPARE(form.BtnMostraImmagine->text(), QString("..."));
  for (QWidget* bold :
       {static_cast<QWidget*>(form.TitoloErrore), static_cast<QWidget*>(form.BtnChiudi),
        static_cast<QWidget*>(form.BtnInvia), static_cast<QWidget*>(form.BtnSalva)})
    QVERIFY(bold->font().bold());
  QVERIFY(form.MemoErrore->isReadOnly());
  QCOMPARE(form.MemoErrore->lineWrapMode(), QPlainTextEdit::NoWrap);
  QVERIFY(form.EditS_FileImmagine->isReadOnly());
  // Every caption fits its control.
  const QFontMetrics bold(form.BtnChiudi->font());
  for (QPushButton* button : {form.BtnChiudi, form.BtnInvia, form.BtnSalva})
    QVERIFY(bold.horizontalAdvance(button->text()) < button->width() - 8);
  QVERIFY(form.ChkAllegaImmagine->sizeHint().width() <= form.ChkAllegaImmagine->width());
  QVERIFY(form.TitoloErrore->sizeHint().height() <= 21);

  // Tab order: the buttons, then the memo, the check box and the path.
  QWidget* expected[] = {form.BtnChiudi,  form.BtnInvia,          form.BtnSalva,
                         form.MemoErrore, form.ChkAllegaImmagine, form.EditS_FileImmagine};
  // Key focus moves only inside the active window, so the form is activated and awaited before the
  // Tab walk.
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  form.BtnChiudi->setFocus();
  for (QWidget* next : expected) {
    QCOMPARE(QApplication::focusWidget(), next);
    // Each Tab must land on the next widget in expected, checked at the top of the following
    // iteration.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }

  // Resizing keeps the "..." button beside the path.
  form.resize(form.width() + 120, form.height() + 40);
  // QTRY because the layout is applied after the resize event; the path takes all 120 extra
  // pixels.
  QTRY_COMPARE(form.EditS_FileImmagine->width(), 384 + 120);
  QCOMPARE(form.BtnMostraImmagine->x(), form.EditS_FileImmagine->geometry().right() + 1 + 3);
}

void TestReportWindow::levelZeroReportShowsTheWindowAndWritesTheFiles() {
  const Scoped title(ApplicationTitleSeam, std::string("ruviziziv"));
  QStringList memo;
  QString image;
  bool visible = false;
  QPointer<QtFormExceptMessage> shown;
  // Values are copied out during the action because the window is freed before ReportException
  // returns.
  WhileShown([&](QtFormExceptMessage& form) {
    shown = &form;
    visible = form.isVisible() && form.isModal();
    memo = form.MemoErrore->toPlainText().split('\n');
    image = form.EditS_FileImmagine->text();
    QVERIFY(m_script->Boxes().empty());  // the box comes after the window
  });
  int catchLine = 0;
  try {
    ThrowDiskFull();
  } catch (const Exception& error) {
    // The line of this statement, which the message box caption must carry.
    catchLine = __LINE__;
    ReportException(
        MakeReportRequest("Archivio danneggiato", error, "Prova", catchLine, __FILE__, 0));
  }
  QVERIFY(visible);
  QVERIFY(!shown);  // the window freed itself

  // The memo shows the lines of the text file; line 6 holds its own line feed.
  const QString text = QString::fromUtf8(test::ReadAll(Debug(kReportTextFile)));
  // The text file ends its lines with CRLF, the last included; e.g. "a\r\nb\r\n" chopped and
  // converted splits to ["a","b"].
  QVERIFY(text.endsWith("\r\n"));
  QCOMPARE(memo, text.chopped(2).replace("\r\n", "\n").split('\n'));
  QCOMPARE(memo.size(), 12);  // 11 lines, one of them in two parts
  QCOMPARE(memo[0], QString("Errore livello 0 in ruviziziv(RuViziziv)"));
  QCOMPARE(memo[2], QString("Messaggio visualizzato: 'Archivio danneggiato'."));
  QVERIFY(memo[5].startsWith(
      "Eccezione estesa: 'Exception EInOutError in module ExceptMessage_test at "));
  QCOMPARE(memo[6], QString("Disk full.'."));
  QVERIFY(memo[7].endsWith(QString("ExceptMessage_test.cpp, riga %1.").arg(kThrowLine)));
  QVERIFY(memo[11].startsWith("Map: "));
  // The path field shows the PNG path normalised by cleanPath.
  QCOMPARE(image, QDir::cleanPath(Debug(kReportPngFile)));
  QVERIFY(QImage(Debug(kReportBmpFile)).size() == QImage(Debug(kReportPngFile)).size());
  QVERIFY(!QImage(Debug(kReportPngFile)).isNull());

  // Exactly one log, which holds only because init() emptied the folder.
  QStringList logs = QDir(Debug("")).entryList({"Log_*.log"});
  QCOMPARE(logs.size(), 1);
  QVERIFY(QString::fromUtf8(test::ReadAll(Debug("") + logs[0]))
              .contains(": Messaggio visualizzato: 'Archivio danneggiato'.\r\n"));

  QCOMPARE(m_script->Boxes().size(), size_t{1});
  const DialogScript::Box& box = m_script->Boxes()[0];
  // The caption joins the window title with the catching file and line.
  QCOMPARE(QString::fromStdString(box.caption),
           QString("Errore nell'applicazione - (%1,%2)").arg(__FILE__).arg(catchLine));
  QCOMPARE(box.text, std::string("Archivio danneggiato"));
  QCOMPARE(box.flags, kMbIconError);
}

void TestReportWindow::salvaAndInviaBuildTheArchive() {
  RecordingSender sender;
  // The optional lets the sender scope end right after the report at a chosen point, while sender
  // itself lives on for the checks.
  std::optional<Scoped<TReportSender>> senderScope(std::in_place, ReportSenderSeam, sender);
  QTemporaryDir saved;
  const QString copy = saved.filePath("rapporto"), other = saved.filePath("altro.zip");
  QStringList salva, invia, withoutText;
  QByteArray beforeCancel, afterCancel, text;
  WhileShown([&](QtFormExceptMessage& form) {
    // Answers the next save dialog with a name that has no extension.
    m_script->SetNextPath(copy.toStdString());
    form.BtnSalva->click();
    salva = Entries(Debug(kReportArchiveFile));
    text = test::ReadAll(Debug(kReportTextFile));
    // The archive's extension is added to a name typed without one.
    QCOMPARE(test::ReadAll(copy + ".exc"), test::ReadAll(Debug(kReportArchiveFile)));

    // Cancelled: nothing is built, the earlier archive stays as it was.
    beforeCancel = test::ReadAll(Debug(kReportArchiveFile));
    // No SetNextPath precedes the next Salva; toggling the image box first means any rebuilt
    // archive would lack the PNG and differ.
    form.ChkAllegaImmagine->click();  // a new archive would differ
    form.BtnSalva->click();
    afterCancel = test::ReadAll(Debug(kReportArchiveFile));

    // With the image excluded, Invia's archive holds only the text file, and the sender gets one
    // call.
    form.BtnInvia->click();
    invia = Entries(Debug(kReportArchiveFile));

    // Image attached again while the text file is gone, so this archive holds only the PNG.
    form.ChkAllegaImmagine->click();
    QFile::remove(Debug(kReportTextFile));  // deleted by hand while the window is open
    m_script->SetNextPath(other.toStdString());
    form.BtnSalva->click();
    withoutText = Entries(other);
  });
  try {
    ThrowDiskFull();
  } catch (const Exception& error) {
    ReportException(MakeReportRequest("", error, "Prova", 1, "mod", -1));
  }
  senderScope.reset();

  QCOMPARE(salva, (QStringList{"ExcpScreen.png", "ExcpText.txt"}));
  QCOMPARE(afterCancel, beforeCancel);
  QCOMPARE(invia, QStringList{"ExcpText.txt"});
  QCOMPARE(withoutText, QStringList{"ExcpScreen.png"});
  // Three save dialogs: the two Salva that wrote and the one in between.
  QCOMPARE(m_script->FileDialogs().size(), size_t{3});
  const SaveFileRequest& asked = m_script->FileDialogs()[0].save;
  QCOMPARE(m_script->FileDialogs()[0].kind, DialogScript::FileDialog::Kind::kSaveFile);
  QCOMPARE(asked.initialName, std::string("Excp.exc"));
  QCOMPARE(asked.filterName, std::string("Archivio del rapporto (*.exc)"));
  // Each "Salva" says where it wrote.
  QCOMPARE(m_script->Boxes().size(), size_t{2});
  for (const DialogScript::Box& box : m_script->Boxes()) {
    QVERIFY2(box.text.starts_with("Il rapporto per l'assistenza \u00e8 stato salvato nel file:"),
             box.text.c_str());
  }
  QVERIFY(m_script->Boxes()[0].text.ends_with((copy + ".exc").toStdString()));
  // The sender gets the report lines and the archive.
  QCOMPARE(sender.sent.size(), size_t{1});
  QCOMPARE(sender.sent[0].second, std::vector<std::string>{ReportFolder() + kReportArchiveFile});
  // Eleven lines, the same count as the report text file.
  QCOMPARE(sender.sent[0].first.size(), size_t{11});
  QCOMPARE(sender.sent[0].first[0],
           std::string("Errore livello -1 in ") + ApplicationTitle() + "(RuViziziv)");

  // Real tools extract what Salva saved to the same bytes.
  QVERIFY(text.startsWith("Errore livello -1 in "));
  // Both unzip and 7z must extract byte-identical files from the same saved archive.
  for (const QString tool : {"unzip", "7z"}) {
    QCOMPARE(Extracted(tool, copy + ".exc", "ExcpScreen.png"),
             test::ReadAll(Debug(kReportPngFile)));
    QCOMPARE(Extracted(tool, copy + ".exc", "ExcpText.txt"), text);
  }
}

void TestReportWindow::secondReportStartsFromANewWindow() {
  std::vector<QPointer<QtFormExceptMessage>> windows;
  QStringList memos;
  for (const char* message : {"Primo", "Secondo"}) {
    // A new WhileShown per report, because each poll timer stops and deletes itself after its
    // first match.
    WhileShown([&](QtFormExceptMessage& form) {
      windows.emplace_back(&form);
      memos << form.MemoErrore->toPlainText();
    });
    try {
      Raise<EConvertError>(message);
    } catch (const Exception& error) {
      ReportException(MakeReportRequest("", error, "Prova", 1, "mod", 0));
    }
    // Equal sizes show the action ran exactly once per report.
    QCOMPARE(windows.size(), static_cast<size_t>(memos.size()));
    QVERIFY(windows.back().isNull());  // freed when closed, before the next report
  }
  QCOMPARE(memos.size(), 2);
  QVERIFY(memos[0].contains("'Primo'"));
  QVERIFY(memos[1].contains("'Secondo'"));
  // No text from the first report in the second memo: each report fills a fresh window.
  QVERIFY(!memos[1].contains("Primo"));
  QVERIFY(QString::fromUtf8(test::ReadAll(Debug(kReportTextFile))).contains("'Secondo'"));
}

// "..." and a double click open the screenshot through the dialogs seam; the
// Qt dialogs hand it to the desktop's viewer.
void TestReportWindow::imageOpensInTheDesktopViewer() {
  QtFormExceptMessage form;
  form.show();
  form.BtnMostraImmagine->click();  // no screenshot yet: nothing is opened
  // Once ImagePath is set, both the "..." click and the double click open it, giving two entries.
  form.Model().ImagePath = "/tmp/ExcpScreen.png";
  form.BtnMostraImmagine->click();
  QTest::mouseDClick(form.EditS_FileImmagine, Qt::LeftButton);
  QCOMPARE(m_script->OpenedDocuments(),
           (std::vector<std::string>{"/tmp/ExcpScreen.png", "/tmp/ExcpScreen.png"}));

  Viewer viewer;
  // File URLs now go to viewer.open; unsetting afterwards restores the desktop's handler for later
  // tests.
  QDesktopServices::setUrlHandler("file", &viewer, "open");
  QVERIFY(QtDialogs().OpenDocument("/tmp/ExcpScreen.png"));
  QDesktopServices::unsetUrlHandler("file");
  QCOMPARE(viewer.opened, QList<QUrl>{QUrl::fromLocalFile("/tmp/ExcpScreen.png")});
}

void TestReportWindow::minimisingMinimisesTheApplication() {
  QWidget main;
  main.resize(200, 100);
  main.show();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  QtFormExceptMessage form;
  form.show();
  form.setWindowState(Qt::WindowMinimized);
  // Minimising the report form takes the main window down with it.
  QVERIFY(main.isMinimized());
  QEvent activate(QEvent::WindowActivate);
  // A WindowActivate sent to the form must restore the main window.
  QApplication::sendEvent(&form, &activate);
  QVERIFY(!main.isMinimized());
}

void TestReportWindow::reportFromAWorkerThreadIsShownByTheGuiThread() {
  QThread* shownOn = nullptr;
  WhileShown([&](QtFormExceptMessage& form) { shownOn = form.thread(); });
  std::atomic<bool> done{false};
  // A plain std::thread, not a QThread, raises and reports the exception.
  std::thread worker([&] {
    try {
      ThrowDiskFull();
    } catch (const Exception& error) {
      ReportException(MakeReportRequest("", error, "Prova", 1, "mod", 0));
    }
    done = true;
  });
  // QTRY keeps the GUI event loop running, so the worker's request can be served there; the 30 s
  // limit covers writing the files and screenshot.
  QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
  worker.join();
  // The form must belong to the application's own thread, not to the worker.
  QCOMPARE(shownOn, QApplication::instance()->thread());
}

// The picture in docs/: scripts/screenshot-report-window.sh runs this under
// Xvfb with RV_SCREENSHOT naming the file to write.
void TestReportWindow::pictureForReaders() {
  const Scoped title(ApplicationTitleSeam, std::string("ruviziziv"));
  QImage picture;
  WhileShown([&](QtFormExceptMessage& form) {
    // Gives the window system time to paint before grab().
    QTest::qWait(100);  // let the window system draw it
    picture = form.grab().toImage();
  });
  try {
    ThrowDiskFull();
  } catch (const Exception& error) {
    ReportException(MakeReportRequest("", error, "CaricaTabelle", 412, "SupportDB.cpp", 0));
  }
  QCOMPARE(picture.size(), QSize(421, 417));
  const QString target = qEnvironmentVariable("RV_SCREENSHOT");
  // The file is written only when RV_SCREENSHOT is set; otherwise only the size is checked.
  if (!target.isEmpty()) QVERIFY(picture.save(target, "PNG"));
}

}  // namespace rv

QTEST_MAIN(rv::TestReportWindow)
#include "ExceptMessage_test.moc"
