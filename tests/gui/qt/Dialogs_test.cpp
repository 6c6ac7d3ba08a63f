// Message boxes: the Windows style word on QMessageBox, the answers as Windows
// button identifiers, and the script that answers them in tests.
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <functional>

#include "GuiTestSupport.h"
#include "gui/Dialogs.h"
#include "support/SupportMsg.h"

namespace rv {

namespace {

using Buttons = QList<QMessageBox::StandardButton>;

Buttons StandardButtonsOf(const QMessageBox& box) {
  Buttons buttons;
  for (QAbstractButton* button : box.buttons()) buttons << box.standardButton(button);
  std::sort(buttons.begin(), buttons.end());
  return buttons;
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
  void shownBoxAnswersWithTheWindowsIdentifier();
  void scriptAnswersInOrderThenCancels();
  void presenterShowsAWorkerThreadsBoxOnTheGuiThread();
};

void TestDialogs::boxFollowsTheStyleWord_data() {
  using B = QMessageBox;
  QTest::addColumn<uint>("flags");
  QTest::addColumn<Buttons>("buttons");  // sorted
  QTest::addColumn<QStringList>("captions");
  QTest::addColumn<int>("defaultId");
  QTest::addColumn<int>("escapeId");
  QTest::addColumn<int>("icon");
  QTest::newRow("ok, error") << uint(kMbOk | kMbIconError) << Buttons{B::Ok} << QStringList{"OK"}
                             << kIdOk << kIdOk << int(B::Critical);
  QTest::newRow("ok/cancel, no icon")
      << uint(kMbOkCancel) << Buttons{B::Ok, B::Cancel} << QStringList{"OK", "Annulla"} << kIdOk
      << kIdCancel << int(B::NoIcon);
  QTest::newRow("abort/retry/ignore, warning")
      << uint(kMbAbortRetryIgnore | kMbIconWarning) << Buttons{B::Abort, B::Retry, B::Ignore}
      << QStringList{"Interrompi", "Riprova", "Ignora"} << kIdAbort << kIdAbort << int(B::Warning);
  QTest::newRow("yes/no/cancel, question")
      << uint(kMbYesNoCancel | kMbIconQuestion) << Buttons{B::Yes, B::No, B::Cancel}
      << QStringList{"S\u00ec", "No", "Annulla"} << kIdYes << kIdCancel << int(B::Question);
  QTest::newRow("yes/no, question")
      << uint(kMbYesNo | kMbIconQuestion) << Buttons{B::Yes, B::No} << QStringList{"S\u00ec", "No"}
      << kIdYes << kIdNo << int(B::Question);
  QTest::newRow("retry/cancel, information")
      << uint(kMbRetryCancel | kMbIconInformation) << Buttons{B::Retry, B::Cancel}
      << QStringList{"Riprova", "Annulla"} << kIdRetry << kIdCancel << int(B::Information);
  QTest::newRow("unknown bits") << uint(0x00040F07u) << Buttons{B::Ok} << QStringList{"OK"} << kIdOk
                                << kIdOk << int(B::NoIcon);
}

void TestDialogs::boxFollowsTheStyleWord() {
  QFETCH(uint, flags);
  QFETCH(Buttons, buttons);
  QFETCH(QStringList, captions);
  QFETCH(int, defaultId);
  QFETCH(int, escapeId);
  QFETCH(int, icon);
  QMessageBox box;
  SetUpMessageBox(box, {"Testo", "Titolo", flags, {}});
  QCOMPARE(box.windowTitle(), QString("Titolo"));
  QCOMPARE(box.text(), QString("Testo"));
  QCOMPARE(int(box.icon()), icon);
  QCOMPARE(StandardButtonsOf(box), buttons);
  QStringList shown;
  for (QMessageBox::StandardButton id : buttons) shown << box.button(id)->text();
  QCOMPARE(shown, captions);
  QCOMPARE(ButtonId(box.standardButton(box.defaultButton())), defaultId);
  QCOMPARE(ButtonId(box.standardButton(box.escapeButton())), escapeId);
  QCOMPARE(CancelAnswer(flags), escapeId);
  QVERIFY(box.detailedText().isEmpty());
}

void TestDialogs::shownBoxAnswersWithTheWindowsIdentifier() {
  WhenABoxOpens([](QMessageBox& box) {
    QCOMPARE(box.windowTitle(), QString("Conferma operazione"));
    QCOMPARE(box.detailedText(), QString("riga 1\nriga 2"));
    box.button(QMessageBox::No)->click();
  });
  QCOMPARE(ShowBox(nullptr, {"Procedere?", "Conferma operazione", kMbYesNo | kMbIconQuestion,
                             "riga 1\nriga 2"}),
           kIdNo);

  WhenABoxOpens([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
  QCOMPARE(ShowBox(nullptr, {"Procedere?", "Conferma operazione", kMbYesNo, {}}), kIdNo);

  WhenABoxOpens([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
  QCOMPARE(ShowBox(nullptr, {"Riprovare?", "Copia", kMbRetryCancel, {}}), kIdRetry);
}

void TestDialogs::scriptAnswersInOrderThenCancels() {
  DialogScript script;
  script.SetNextAnswer(kIdYes);
  script.SetNextAnswer(kIdIgnore);
  QCOMPARE(ShowBox(nullptr, {"a", "A", kMbYesNo, {}}), kIdYes);
  QCOMPARE(ShowBox(nullptr, {"b", "B", kMbAbortRetryIgnore, "dettagli"}), kIdIgnore);
  QCOMPARE(ShowBox(nullptr, {"c", "C", kMbYesNoCancel, {}}), kIdCancel);
  QCOMPARE(ShowBox(nullptr, {"d", "D", kMbOk, {}}), kIdOk);
  QCOMPARE(script.Boxes().size(), size_t{4});
  QCOMPARE(script.Boxes()[1].details, std::string("dettagli"));
  QCOMPARE(script.Boxes()[2].answer, kIdCancel);
  QVERIFY(AskForFolder(nullptr, "Cartella", "/tmp", FolderDialogKind::kQt).isEmpty());
  {
    DialogScript inner;
    QCOMPARE(DialogScript::Active(), &inner);
  }
  QCOMPARE(DialogScript::Active(), &script);
}

// A box the core asks for on another thread is shown (here: answered) on the
// GUI thread, and the worker gets the answer.
void TestDialogs::presenterShowsAWorkerThreadsBoxOnTheGuiThread() {
  QtMessagePresenter presenter;
  ScopedMessagePresenter scope(presenter);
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

}  // namespace rv

QTEST_MAIN(rv::TestDialogs)
#include "Dialogs_test.moc"
