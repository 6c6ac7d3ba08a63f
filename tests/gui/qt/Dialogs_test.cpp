// Message boxes of the Qt front end: the Windows style word on QMessageBox
// with the layer's Italian buttons, the answers as Windows button identifiers,
// and boxes asked for by a worker thread shown on the GUI thread.
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <functional>

#include "GuiTestSupport.h"
#include "base/SupportMsg.h"
#include "gui/Dialogs.h"
#include "gui/qt/QtDialogs.h"

namespace rv {

namespace {

int AnswerOf(const QAbstractButton* button) {
  return button ? button->property("answer").toInt() : -1;
}

// The captions of the buttons that answer, in the order they were added.
QStringList Captions(const QMessageBox& box) {
  QStringList captions;
  for (QAbstractButton* button : box.buttons())
    if (button->property("answer").isValid()) captions << button->text();
  return captions;
}

QAbstractButton* ButtonCaptioned(const QMessageBox& box, const QString& caption) {
  for (QAbstractButton* button : box.buttons())
    if (button->text() == caption) return button;
  return nullptr;
}

// Runs `act` on the first modal box once it is open.
void WhenABoxOpens(std::function<void(QMessageBox&)> act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(*box);
    }
  });
  timer->start();
}

}  // namespace

class TestDialogs : public QObject {
  Q_OBJECT

 public:
  static void initMain() { test::UseScratchHome(); }

 private slots:
  void boxFollowsTheStyleWord_data();
  void boxFollowsTheStyleWord();
  void extraButtonsAndDetails();
  void shownBoxAnswersWithTheWindowsIdentifier();
  void presenterShowsAWorkerThreadsBoxOnTheGuiThread();
  void mailGoesToXdgEmail();
};

void TestDialogs::boxFollowsTheStyleWord_data() {
  using B = QMessageBox;
  QTest::addColumn<uint>("flags");
  QTest::addColumn<QStringList>("captions");
  QTest::addColumn<int>("defaultId");
  QTest::addColumn<int>("escapeId");
  QTest::addColumn<int>("icon");
  QTest::newRow("ok, error") << uint(kMbOk | kMbIconError) << QStringList{"OK"} << kIdOk << kIdOk
                             << int(B::Critical);
  QTest::newRow("ok/cancel, no icon")
      << uint(kMbOkCancel) << QStringList{"OK", "Annulla"} << kIdOk << kIdCancel << int(B::NoIcon);
  QTest::newRow("abort/retry/ignore, warning")
      << uint(kMbAbortRetryIgnore | kMbIconWarning)
      << QStringList{"Interrompi", "Riprova", "Ignora"} << kIdAbort << kIdAbort << int(B::Warning);
  QTest::newRow("yes/no/cancel, question")
      << uint(kMbYesNoCancel | kMbIconQuestion) << QStringList{"&S\u00ec", "&No", "Annulla"}
      << kIdYes << kIdCancel << int(B::Question);
  QTest::newRow("yes/no, question")
      << uint(kMbYesNo | kMbIconQuestion) << QStringList{"&S\u00ec", "&No"} << kIdYes << kIdNo
      << int(B::Question);
  QTest::newRow("retry/cancel, information")
      << uint(kMbRetryCancel | kMbIconInformation) << QStringList{"Riprova", "Annulla"} << kIdRetry
      << kIdCancel << int(B::Information);
  QTest::newRow("unknown bits") << uint(0x00040F07u) << QStringList{"OK"} << kIdOk << kIdOk
                                << int(B::NoIcon);
}

void TestDialogs::boxFollowsTheStyleWord() {
  QFETCH(uint, flags);
  QFETCH(QStringList, captions);
  QFETCH(int, defaultId);
  QFETCH(int, escapeId);
  QFETCH(int, icon);
  QMessageBox box;
  SetUpMessageBox(box, {"Testo", "Titolo", flags, {}, {}});
  QCOMPARE(box.windowTitle(), QString("Titolo"));
  QCOMPARE(box.text(), QString("Testo"));
  QCOMPARE(int(box.icon()), icon);
  // The style decides the order on the screen; the set is what counts here.
  QStringList shown = Captions(box);
  shown.sort();
  captions.sort();
  QCOMPARE(shown, captions);
  QCOMPARE(AnswerOf(box.defaultButton()), defaultId);
  QCOMPARE(AnswerOf(box.escapeButton()), escapeId);
  QVERIFY(box.detailedText().isEmpty());
}

// The stop box: the report button first, then the standard one; the details
// behind an Italian button.
void TestDialogs::extraButtonsAndDetails() {
  QMessageBox box;
  SetUpMessageBox(box, {"Testo",
                        "Titolo",
                        kMbOk | kMbIconError,
                        "dettagli",
                        {{kIdReport, "Crea rapporto per l'assistenza"}}});
  QStringList shown = Captions(box);
  shown.sort();
  QCOMPARE(shown, QStringList({"Crea rapporto per l'assistenza", "OK"}));
  QCOMPARE(AnswerOf(box.defaultButton()), kIdOk);
  QCOMPARE(box.detailedText(), QString("dettagli"));
  QAbstractButton* details = ButtonCaptioned(box, "Mostra dettagli...");
  QVERIFY(details);
  box.show();
  details->click();
  QTRY_COMPARE(details->text(), QString("Nascondi dettagli..."));
  details->click();
  QTRY_COMPARE(details->text(), QString("Mostra dettagli..."));
}

void TestDialogs::shownBoxAnswersWithTheWindowsIdentifier() {
  QtDialogs dialogs;
  WhenABoxOpens([](QMessageBox& box) {
    QCOMPARE(box.windowTitle(), QString("Conferma operazione"));
    QCOMPARE(box.detailedText(), QString("riga 1\nriga 2"));
    ButtonCaptioned(box, "&No")->click();
  });
  QCOMPARE(
      dialogs.ShowBox(
          {"Procedere?", "Conferma operazione", kMbYesNo | kMbIconQuestion, "riga 1\nriga 2", {}}),
      kIdNo);

  WhenABoxOpens([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
  QCOMPARE(dialogs.ShowBox({"Procedere?", "Conferma operazione", kMbYesNo, {}, {}}), kIdNo);

  WhenABoxOpens([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
  QCOMPARE(dialogs.ShowBox({"Riprovare?", "Copia", kMbRetryCancel, {}, {}}), kIdRetry);

  // The letters of the question's buttons answer it, without Alt.
  WhenABoxOpens([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_N); });
  QCOMPARE(dialogs.ShowBox({"Procedere?", "Conferma operazione", kMbYesNo, {}, {}}), kIdNo);
  WhenABoxOpens([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_S); });
  QCOMPARE(dialogs.ShowBox({"Procedere?", "Conferma operazione", kMbYesNo, {}, {}}), kIdYes);

  // A box that names its default button: Enter presses it.
  WhenABoxOpens([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
  MessageBoxContent doubtful{"Procedere?", "Conferma operazione", kMbYesNo, {}, {}};
  doubtful.defaultButton = kIdNo;
  QCOMPARE(dialogs.ShowBox(doubtful), kIdNo);

  WhenABoxOpens(
      [](QMessageBox& box) { ButtonCaptioned(box, "Crea rapporto per l'assistenza")->click(); });
  QCOMPARE(dialogs.ShowBox({"Interrotta",
                            "Preparazione interrotta",
                            kMbOk | kMbIconError,
                            {},
                            {{kIdReport, "Crea rapporto per l'assistenza"}}}),
           kIdReport);
}

// A box the core asks for on another thread is shown (here: answered) on the
// GUI thread, and the worker gets the answer.
void TestDialogs::presenterShowsAWorkerThreadsBoxOnTheGuiThread() {
  QtUiThread ui;
  DialogsMessagePresenter presenter(ui);
  Scoped scope(MessageBoxSeam, presenter);
  DialogScript script;
  script.SetNextAnswer(kIdRetry);
  QThread* boxThread = nullptr;
  script.onBox = [&boxThread](const MessageBoxContent&) { boxThread = QThread::currentThread(); };
  std::atomic<int> answer{-1};
  QThread* worker = QThread::create(
      [&answer] { answer = ShowMessageBox("Copia fallita", "Copia", kMbRetryCancel); });
  worker->start();
  QTRY_COMPARE(answer.load(), kIdRetry);
  QVERIFY(worker->wait(5000));
  delete worker;
  QCOMPARE(boxThread, QThread::currentThread());
  QCOMPARE(script.Boxes().size(), size_t{1});
  QCOMPARE(script.Boxes()[0].caption, std::string("Copia"));
}

// "Invia" on Linux: xdg-email gets the message (a fake in its place here),
// and its exit status says whether a mail program took it.
void TestDialogs::mailGoesToXdgEmail() {
  QtDialogs dialogs;
  QString program;
  QStringList arguments;
  int status = 0;
  dialogs.runProgram = [&](const QString& run, const QStringList& with) {
    program = run;
    arguments = with;
    return status;
  };
  QVERIFY(dialogs.ComposeMail({"assistenza@sorvelta.example", "Rapporto di errore \u00e8",
                               "riga 1\nriga 2", "/home/u/.local/share/ruviziziv/Debug/Excp.exc"}));
  QCOMPARE(program, QString("xdg-email"));
  QCOMPARE(arguments, QStringList({"--utf8", "--subject", "Rapporto di errore \u00e8", "--body",
                                   "riga 1\nriga 2", "--attach",
                                   "/home/u/.local/share/ruviziziv/Debug/Excp.exc",
                                   "assistenza@sorvelta.example"}));
  // No address: the user types it. No mail program (status 3): false.
  status = 3;
  QVERIFY(!dialogs.ComposeMail({"", "Oggetto", "Testo", "/tmp/Excp.exc"}));
  QCOMPARE(arguments, QStringList({"--utf8", "--subject", "Oggetto", "--body", "Testo", "--attach",
                                   "/tmp/Excp.exc"}));

  // The real runner: the program's exit status, -1 when it cannot be started.
  QTemporaryDir dir;
  const QString script = dir.filePath("xdg-email");
  test::WriteAll(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.args\"\nexit 3\n");
  QFile::setPermissions(script,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QCOMPARE(RunMailProgram(script, {"--subject", "a b", "c"}), 3);
  QCOMPARE(test::ReadAll(script + ".args"), QByteArray("--subject|a b|c|"));
  QCOMPARE(RunMailProgram(dir.filePath("nessuno"), {}), -1);
}

}  // namespace rv

QTEST_MAIN(rv::TestDialogs)
#include "Dialogs_test.moc"
