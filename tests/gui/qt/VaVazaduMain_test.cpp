// The main window, driven through its real widgets. Boxes and folder dialogs
// are answered ahead of time through DialogScript.
#include <QAbstractButton>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QToolButton>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <semaphore>

#include "GuiTestSupport.h"
#include "base/SupportMsg.h"
#include "gui/Dialogs.h"
#include "gui/Layout.h"
#include "gui/Texts.h"
#include "gui/VaVazaduMain.h"
#include "gui/qt/QtControls.h"
#include "gui/qt/QtDialogs.h"
#include "gui/qt/QtVaVazaduMain.h"
#include "platform/PlatformWrapper.h"

namespace rv {
namespace {

using test::CopyTree;
using test::WriteAll;

// A model whose run is paced by the test: the plan comes at once, the run
// reports the progress given, then waits until the test lets it finish with
// `result`.
class PacedModel : public TFormVaVazaduMain {
 public:
  using TFormVaVazaduMain::TFormVaVazaduMain;
  // Releasing here lets a run still waiting at the gate return before the model goes away, so a
  // test that ends mid-run does not leave that wait open.
  ~PacedModel() override { Release(); }
  // The exchange makes Release idempotent: only the first call releases the semaphore, because a
  // binary_semaphore must never be released past its maximum of one. Tests call it, and so does
  // the destructor.
  void Release() {
    if (!m_released.exchange(true)) m_gate.release();
  }
  // Reported in order through the progress callback, all before the run blocks at the gate.
  std::vector<CopyProgress> steps;
  // What the real run returns once released; tests set error or stop here to end the run as
  // stopped instead of successful.
  PreparationSummary result;
  // Counts only real runs, not plans, so a test can show that no run started. It is atomic because
  // the test reads it while a run may be under way.
  std::atomic<int> calls{0};
  // A copy of the request the last real run received.
  PreparationRequest request;

 protected:
  // Called with dryRun true to make the plan behind the confirmation question, then with dryRun
  // false for the run itself. The plan returns at once; the run counts itself, keeps the request,
  // reports the steps and then waits for Release.
  PreparationSummary Esegui(const PreparationRequest& asked, bool dryRun,
                            const ProgressCallback& progress) override {
    if (dryRun) {
      PreparationSummary plan;
      plan.dryRun = true;
      // A fixed root with sharedFound set, so the plan always counts as found and the question is
      // asked. The short name is echoed back from the request.
      plan.root = "/srv/nuova/AppData/";
      plan.sharedFound = true;
      plan.shortName = asked.denominazioneBreve;
      return plan;
    }
    // Counted before blocking, so a test can see the call while the run still waits.
    ++calls;
    request = asked;
    for (const CopyProgress& step : steps) progress(step);
    // Blocks until Release; because the gate starts at zero, nothing returns before the test lets
    // it.
    m_gate.acquire();
    return result;
  }

 private:
  // Starts at zero, so the first acquire waits for the first release.
  std::binary_semaphore m_gate{0};
  // Set by the first Release, so every later call does nothing.
  std::atomic<bool> m_released{false};
};

// The Qt window with a paced model.
struct PacedWindow {
  // Declared before window, so it is built first and destroyed last; the window holds a reference
  // to it.
  QtInstallationPath settings;
  // A non-owning pointer filled in by the factory below; the window keeps the model it made.
  PacedModel* model = nullptr;
  // The window calls this factory to build its model, and the lambda keeps a pointer to the
  // result. It captures this, so a PacedWindow is only used where it was made.
  QtFormVaVazaduMain window{settings, [this](MainView& view, InstallationPathReader& reader) {
                              auto made = std::make_unique<PacedModel>(view, reader);
                              model = made.get();
                              return made;
                            }};
};

// The Qt window as the program makes it.
struct RealWindow {
  // Declared before window for the same reason as in PacedWindow: the window refers to it.
  QtInstallationPath settings;
  QtFormVaVazaduMain window{settings};
};

// The settings file the window reads its old installation path from, placed under the scratch
// config folder that UseScratchHome set up.
QString SettingsFile() {
  return qEnvironmentVariable("XDG_CONFIG_HOME") + "/Sorvelta/Quorvantelle.conf";
}

}  // namespace

class TestMainWindow : public QObject {
  Q_OBJECT

 public:
  // QTest calls initMain before it creates the application object, so the scratch HOME and XDG
  // variables are already set when Qt first looks up folders.
  static void initMain() { test::UseScratchHome(); }

 private slots:
  // Every window comes with an old installation's folder that exists (the
  // window refuses one that does not).
  void init() {
    // Runs before each test function. It rewrites the settings with the shared temporary folder as
    // the old installation, so the window starts from an origin that exists.
    WriteAll(SettingsFile(), "[General]\nInstallationPath=" + m_dir.path().toUtf8() + "\n");
    // A new script for each test: no boxes recorded and no answers left over from the previous
    // test.
    m_script = std::make_unique<DialogScript>();
  }
  // Drops the script after each test, together with any answers it did not use.
  void cleanup() { m_script.reset(); }

  void controlsAreWhereTheFormPutsThem();
  void captionsFitTheirPlaces();
  void tabOrderFollowsTheForm();
  void customFolderFollowsTheRadioGroup();
  void browseButtonsAskTheirOwnDialogs();
  void questionNamesTheSelectedItem_data();
  void questionNamesTheSelectedItem();
  void originIsReadFromTheSettings_data();
  void originIsReadFromTheSettings();
  void progressFollowsTheRunAndTheWindowWaitsForIt();
  void wholeRunFromTheWindow();
  void failedCopyEndsWithAWarning();
  void damagedTableStopsBeforeTheRun();
  void stoppedRunOffersTheReport();
  void shortNameFieldTakesThirtyTwoCharacters();
  void unsafeShortNameIsRefusedBeforeAnything();
  void screenshot();
  void boxScreenshots();

 private:
  // Points the window at `old`, with type "Personalizzato" into `target`.
  static void FillCustomRun(QtFormVaVazaduMain& window, const QString& old, const QString& target);
  // Presses the button, answers Yes and waits for the run's end; `status` is
  // what the window reported (-1 when it never ended).
  void RunToEnd(QtFormVaVazaduMain& window, int& status);

  // Answers the boxes and folder dialogs in the order the answers were queued, and records what
  // was shown.
  std::unique_ptr<DialogScript> m_script;
  // One temporary folder for the whole test object; tests keep apart by using their own
  // subfolders, such as whole/ and failed/.
  QTemporaryDir m_dir;
  // The core's boxes (the default error display) through the dialogs, as the
  // program has them.
  QtUiThread m_ui;
  // Built after m_ui because members are initialised in declaration order, and it is given m_ui.
  DialogsMessagePresenter m_presenter{m_ui};
  // Declared last, so m_presenter exists before it is put into MessageBoxSeam for the core's
  // boxes.
  Scoped<MessagePresenter> m_presenterScope{MessageBoxSeam, m_presenter};
};

void TestMainWindow::FillCustomRun(QtFormVaVazaduMain& window, const QString& old,
                                   const QString& target) {
  // Set directly, without the browse dialog.
  window.EditS_PercorsoOrigine->setText(old);
  // Item 2 is "Personalizzato". It is chosen before the folder is typed, because switching items
  // clears the custom field.
  window.Check_Installazione->Button(2)->click();
  window.EditS_PercorsoPersonalizzato->setText(target);
}

void TestMainWindow::RunToEnd(QtFormVaVazaduMain& window, int& status) {
  // -1 marks "not ended yet" for the wait below; the runs in these tests end with 0 (success), 1
  // (problems) or 2 (stopped).
  status = -1;
  // Queued before the click, so the confirmation question finds its answer waiting.
  m_script->SetNextAnswer(kIdYes);
  // Captures status by reference; the caller's variable must outlive the run.
  window.Model().onRunEnded = [&status](RunStatus ended) { status = static_cast<int>(ended); };
  QTest::mouseClick(window.BtnAggiorna, Qt::LeftButton);
  // Polls while the event loop runs, for up to 30 seconds, because a real copy can take a while.
  QTRY_VERIFY_WITH_TIMEOUT(status != -1, 30000);
}

void TestMainWindow::controlsAreWhereTheFormPutsThem() {
  RealWindow real;
  QtFormVaVazaduMain& window = real.window;
  // The fixed caption, checked exactly.
  QCOMPARE(window.windowTitle(), QString("Preparazione aggiornamento Quorvantelle 3.3"));
  // A fixed size, and minimum equal to maximum, means the window cannot be resized.
  QCOMPARE(window.size(), QSize(462, 271));
  QCOMPARE(window.minimumSize(), window.maximumSize());
  // It can be minimised (during a run, say), not maximised.
  QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
  // A pixel-sized font within 8 to 11 pixels, which the fixed geometry below is laid out for.
  QVERIFY(window.font().pixelSize() >= 8 && window.font().pixelSize() <= 11);

  // Each control is found by objectName, its parent is checked by name, and its geometry is
  // compared. Labels have an empty size in the table, so only their position is checked, since
  // their width follows the font.
  const struct {
    const char* name;
    const char* parent;
    QRect geometry;  // an empty size: only the position is fixed
  } controls[] = {
      {"Panel1", "FormVaVazaduMain", {0, 235, 462, 36}},
      {"Panel2", "FormVaVazaduMain", {0, 0, 462, 47}},
      {"Panel3", "Panel1", {346, 0, 116, 36}},
      {"BtnAggiorna", "Panel3", {2, 3, 112, 32}},
      {"EditS_PercorsoOrigine", "Panel2", {164, 12, 288, 21}},
      {"Label1", "Panel2", {9, 15, 0, 0}},
      {"Panel4", "FormVaVazaduMain", {0, 194, 462, 41}},
      {"Progresso", "Panel4", {10, 9, 444, 23}},
      {"Check_Installazione", "FormVaVazaduMain", {0, 47, 462, 106}},
      {"EditS_PercorsoPersonalizzato", "FormVaVazaduMain", {110, 123, 343, 21}},
      {"Panel5", "FormVaVazaduMain", {0, 153, 462, 41}},
      {"Label2", "Panel5", {10, 13, 0, 0}},
      {"EditS_DenominazioneBreve", "Panel5", {164, 10, 288, 21}},
      {"LabelProgresso", "Panel1", {10, 4, 332, 14}},
      {"LabelCartella", "Panel1", {10, 19, 332, 14}},
  };
  // QVERIFY2 names the missing control when findChild returns null, before the dereferences below.
  for (const auto& c : controls) {
    auto* widget = window.findChild<QWidget*>(c.name);
    QVERIFY2(widget, c.name);
    QCOMPARE(widget->parentWidget()->objectName(), QString(c.parent));
    // QRect is empty when width or height is zero; for example {9, 15, 0, 0} compares only pos()
    // against (9, 15).
    if (c.geometry.isEmpty()) {
      QCOMPARE(widget->pos(), c.geometry.topLeft());
    } else {
      QCOMPARE(widget->geometry(), c.geometry);
    }
  }
  // The panels' frames; the three bottom panels stack up from the bottom edge.
  QCOMPARE(window.Panel1->frameShape(), QFrame::NoFrame);
  QCOMPARE(window.Panel3->frameShape(), QFrame::NoFrame);
  for (QFrame* panel : {window.Panel2, window.Panel4, window.Panel5}) {
    QCOMPARE(panel->frameShape(), QFrame::Box);
    QCOMPARE(panel->frameShadow(), QFrame::Sunken);
  }
  // QRect::bottom() is y + height - 1, so one is added. Panel4 at y 194 with height 41 has bottom
  // 234, and 235 is Panel1's y.
  QCOMPARE(window.Panel4->geometry().bottom() + 1, window.Panel1->y());
  // Panel5 at 153 with height 41 ends at 193, so Panel4 starts at 194.
  QCOMPARE(window.Panel5->geometry().bottom() + 1, window.Panel4->y());

  // Each caption with its Alt+letter; the labels lead to their fields.
  QCOMPARE(window.BtnAggiorna->text(), QString("&Aggiorna!"));
  // The button's caption is drawn bold; captionsFitTheirPlaces measures it with that font.
  QVERIFY(window.BtnAggiorna->font().bold());
  QCOMPARE(window.Label1->text(), QString("&Percorso installazione originale"));
  QCOMPARE(window.Label2->text(), QString("&Denominazione breve azienda"));
  // The buddies are what let Alt+P and Alt+D move focus to the fields in tabOrderFollowsTheForm.
  QCOMPARE(window.Label1->buddy(), window.EditS_PercorsoOrigine);
  QCOMPARE(window.Label2->buddy(), window.EditS_DenominazioneBreve);
  QCOMPARE(window.Check_Installazione->title(), QString("Tipologia installazione"));
  // The & marks give Alt+U, Alt+T and Alt+E to the three items.
  QCOMPARE(window.Check_Installazione->Items(),
           QStringList({"&Utente corrente", "&Tutti gli utenti", "P&ersonalizzato"}));
  QVERIFY(window.LabelProgresso->text().isEmpty());
  QVERIFY(window.LabelCartella->text().isEmpty());
  // Starting state: the first item is chosen, the bar runs 0 to 100 at 0, and the custom field is
  // off and empty.
  QCOMPARE(window.Check_Installazione->ItemIndex(), 0);
  QCOMPARE(window.Progresso->minimum(), 0);
  QCOMPARE(window.Progresso->maximum(), 100);
  QCOMPARE(window.Progresso->value(), 0);
  QVERIFY(!window.EditS_PercorsoPersonalizzato->isEnabled());
  QVERIFY(window.EditS_PercorsoPersonalizzato->text().isEmpty());
  QVERIFY(window.EditS_DenominazioneBreve->text().isEmpty());

  // The custom folder field lies over the group, beside the third item.
  const QRect third = window.Check_Installazione->Button(2)->geometry().translated(
      window.Check_Installazione->pos());
  // A point at x 8 on the field's middle row must fall inside the third item, so the field lies on
  // that item's row.
  QVERIFY(third.contains(QPoint(8, window.EditS_PercorsoPersonalizzato->geometry().center().y())));
  // The centres of the item and the field may differ by at most one pixel.
  QVERIFY(qAbs(third.center().y() - window.EditS_PercorsoPersonalizzato->geometry().center().y()) <=
          1);
}

// Nothing clipped or overlapping with the font the window picks on this system.
void TestMainWindow::captionsFitTheirPlaces() {
  RealWindow real;
  QtFormVaVazaduMain& window = real.window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // Measured with sizeHint, the width a widget asks for, rather than the width it was given, so a
  // caption that would be cut off shows up.
  const auto right = [](const QWidget* w) { return w->x() + w->sizeHint().width(); };
  QVERIFY2(right(window.Label1) < window.EditS_PercorsoOrigine->x(),
           qPrintable(QString::number(right(window.Label1))));
  QVERIFY2(right(window.Label2) < window.EditS_DenominazioneBreve->x(),
           qPrintable(QString::number(right(window.Label2))));
  for (QLabel* label : {window.Label1, window.Label2}) {
    QVERIFY(label->height() >= label->sizeHint().height());
    QVERIFY(label->width() >= label->sizeHint().width());
  }
  const QRadioButton* custom = window.Check_Installazione->Button(2);
  // At least 8 pixels must separate the "Personalizzato" caption from the field laid over the
  // group.
  QVERIFY2(custom->sizeHint().width() + 8 < window.EditS_PercorsoPersonalizzato->x(),
           qPrintable(QString::number(custom->sizeHint().width())));
  for (int i = 0; i < 3; ++i) {
    const QRadioButton* item = window.Check_Installazione->Button(i);
    QVERIFY(item->height() >= item->sizeHint().height());
  }
  // The caption line of the group sits above its first item.
  const QFontMetrics metrics(window.Check_Installazione->font());
  // The group title must stay under 200 pixels wide.
  QVERIFY(metrics.horizontalAdvance(window.Check_Installazione->title()) < 200);
  // The first item must start below one line of the group's font, which is where the title line
  // sits.
  QVERIFY(window.Check_Installazione->Button(0)->y() >= metrics.height());
  const QFontMetrics bold(window.BtnAggiorna->font());
  // The bold caption needs 16 pixels of spare width and 8 of spare height in the button.
  QVERIFY(bold.horizontalAdvance(window.BtnAggiorna->text()) + 16 < window.BtnAggiorna->width());
  QVERIFY(bold.height() + 8 < window.BtnAggiorna->height());
  for (QLineEdit* edit :
       {static_cast<QLineEdit*>(window.EditS_PercorsoOrigine), window.EditS_DenominazioneBreve}) {
    // A text line plus 4 pixels must fit in each field's height.
    QVERIFY(edit->fontMetrics().height() + 4 <= edit->height());
  }
}

void TestMainWindow::tabOrderFollowsTheForm() {
  RealWindow real;
  QtFormVaVazaduMain& window = real.window;
  window.show();
  // The window is made active so key clicks and focus checks act on it; focus starts on the
  // button.
  QApplication::setActiveWindow(&window);
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QCOMPARE(QApplication::focusWidget(), window.BtnAggiorna);

  // Presses Tab on whichever widget has focus and records the new focus after each press.
  const auto walk = [&window](int steps) {
    QList<QWidget*> seen;
    for (int i = 0; i < steps; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      seen << QApplication::focusWidget();
    }
    return seen;
  };
  // Each folder's browse button after its field.
  QList<QWidget*> expected = {window.EditS_PercorsoOrigine, window.EditS_PercorsoOrigine->Button(),
                              window.Check_Installazione->Button(0),
                              window.EditS_DenominazioneBreve, window.BtnAggiorna};
  QCOMPARE(walk(5), expected);

  // With "Personalizzato" chosen, the tab stops on that item and the field.
  window.Check_Installazione->Button(2)->click();
  // The walk starts again from the button.
  window.BtnAggiorna->setFocus();
  expected = {window.EditS_PercorsoOrigine,
              window.EditS_PercorsoOrigine->Button(),
              window.Check_Installazione->Button(2),
              window.EditS_PercorsoPersonalizzato,
              window.EditS_PercorsoPersonalizzato->Button(),
              window.EditS_DenominazioneBreve,
              window.BtnAggiorna};
  // Seven stops now: the custom field and its browse button join the chain.
  QCOMPARE(walk(7), expected);

  // Alt and the underlined letter: a label's field, a radio item, the button.
  QTest::keyClick(&window, Qt::Key_P, Qt::AltModifier);
  QCOMPARE(QApplication::focusWidget(), window.EditS_PercorsoOrigine);
  QTest::keyClick(&window, Qt::Key_D, Qt::AltModifier);
  QCOMPARE(QApplication::focusWidget(), window.EditS_DenominazioneBreve);
  // (A button's shortcut clicks it a moment later, as a pressed button shows.)
  QTest::keyClick(&window, Qt::Key_T, Qt::AltModifier);
  QTRY_COMPARE(window.Check_Installazione->ItemIndex(), 1);
  QTRY_VERIFY(!window.EditS_PercorsoPersonalizzato->isEnabled());  // the radio rule ran
  // Alt+E is item 2, "Personalizzato", which turns the field back on.
  QTest::keyClick(&window, Qt::Key_E, Qt::AltModifier);
  QTRY_COMPARE(window.Check_Installazione->ItemIndex(), 2);
  QTRY_VERIFY(window.EditS_PercorsoPersonalizzato->isEnabled());
}

void TestMainWindow::customFolderFollowsTheRadioGroup() {
  RealWindow real;
  QtFormVaVazaduMain& window = real.window;
  window.show();
  TRadioGroup* group = window.Check_Installazione;
  QLineEdit* custom = window.EditS_PercorsoPersonalizzato;

  // A radio item takes clicks on its mark and caption only.
  const auto clickItem = [group](int index) {
    QRadioButton* item = group->Button(index);
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(10, item->height() / 2));
  };
  clickItem(2);
  QCOMPARE(group->ItemIndex(), 2);
  QVERIFY(custom->isEnabled());
  QTest::keyClicks(custom, "/tmp/altrove");
  QCOMPARE(custom->text(), QString("/tmp/altrove"));

  // Leaving item 2 disables and clears the custom field.
  clickItem(0);
  QVERIFY(!custom->isEnabled());
  QVERIFY(custom->text().isEmpty());

  // Coming back to item 2 does not bring the old text back.
  clickItem(2);
  QVERIFY(custom->isEnabled());
  QVERIFY(custom->text().isEmpty());
  custom->setText("/tmp/altrove");

  // The keyboard moves the choice too, with the same rule.
  QApplication::setActiveWindow(&window);
  QVERIFY(QTest::qWaitForWindowActive(&window));
  group->Button(2)->setFocus();
  // The Up arrow moves from item 2 to item 1 and clears the field exactly as a click does.
  QTest::keyClick(group->Button(2), Qt::Key_Up);
  QCOMPARE(group->ItemIndex(), 1);
  QVERIFY(!custom->isEnabled());
  QVERIFY(custom->text().isEmpty());
  // Changing the choice shows no box.
  QVERIFY(m_script->Boxes().empty());
}

void TestMainWindow::browseButtonsAskTheirOwnDialogs() {
  RealWindow real;
  QtFormVaVazaduMain& window = real.window;
  window.show();
  window.EditS_PercorsoOrigine->setText("/opt/vecchia");
  // Answers are used in order: the first click gets a folder, and the second gets the empty
  // answer.
  m_script->SetNextPath("/opt/Quorvantelle");
  m_script->SetNextPath("");  // cancelled
  window.EditS_PercorsoOrigine->Button()->click();
  QCOMPARE(window.EditS_PercorsoOrigine->text(), QString("/opt/Quorvantelle"));
  // A cancelled dialog leaves the field as it was.
  window.EditS_PercorsoOrigine->Button()->click();
  QCOMPARE(window.EditS_PercorsoOrigine->text(), QString("/opt/Quorvantelle"));

  // Item 2 is chosen first, so the custom field and its browse button are in use.
  window.Check_Installazione->Button(2)->click();
  m_script->SetNextPath("/srv/dati");
  window.EditS_PercorsoPersonalizzato->Button()->click();
  QCOMPARE(window.EditS_PercorsoPersonalizzato->text(), QString("/srv/dati"));

  // One record per dialog in the order they were opened. The origin dialogs are native and start
  // from the field's current text; the custom one is the program's own and starts empty because
  // its field was empty.
  const auto& dialogs = m_script->FileDialogs();
  QCOMPARE(dialogs.size(), size_t{3});
  QCOMPARE(dialogs[0].folder.kind, FolderDialogKind::kNative);
  QCOMPARE(dialogs[0].folder.start, std::string("/opt/vecchia"));
  QCOMPARE(dialogs[0].folder.caption, std::string(texts::kBrowseOrigineCaption));
  QCOMPARE(dialogs[1].folder.start, std::string("/opt/Quorvantelle"));
  QCOMPARE(dialogs[2].folder.kind, FolderDialogKind::kOwn);
  QVERIFY(dialogs[2].folder.start.empty());
}

void TestMainWindow::questionNamesTheSelectedItem_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("question");
  // The item caption is quoted without its & mark.
  QTest::newRow("0") << 0 << "Preparare i dati per l'installazione 'Utente corrente'";
  QTest::newRow("1") << 1 << "Preparare i dati per l'installazione 'Tutti gli utenti'";
  QTest::newRow("2") << 2 << "Preparare i dati per l'installazione 'Personalizzato'";
}

// Answering No changes no field and starts nothing.
void TestMainWindow::questionNamesTheSelectedItem() {
  QFETCH(int, index);
  QFETCH(QString, question);
  PacedWindow paced;
  QtFormVaVazaduMain& window = paced.window;
  PacedModel& model = *paced.model;
  window.show();
  window.Check_Installazione->Button(index)->click();
  // The origin that init wrote into the settings.
  const QString old = m_dir.path();
  // The custom folder is filled only for item 2, the one item that enables the field.
  if (index == 2) window.EditS_PercorsoPersonalizzato->setText("/srv/nuova");
  window.EditS_DenominazioneBreve->setText("ACME");
  // No to the question, so the run must not start.
  m_script->SetNextAnswer(kIdNo);
  QTest::mouseClick(window.BtnAggiorna, Qt::LeftButton);

  // The question comes once the plan is made.
  QTRY_COMPARE(m_script->Boxes().size(), size_t{1});
  const DialogScript::Box& box = m_script->Boxes()[0];
  // Only the first line of the box is compared here.
  QCOMPARE(QString::fromStdString(box.text).section('\n', 0, 0), question);
  QCOMPARE(box.caption, std::string("Conferma operazione"));
  QCOMPARE(box.flags, kMbYesNo | kMbIconQuestion);
  // QTRY because the button comes back on after the answer has been handled.
  QTRY_VERIFY(window.BtnAggiorna->isEnabled());
  // No real run: Esegui was only called for the plan.
  QCOMPARE(model.calls.load(), 0);
  QVERIFY(!model.Busy());
  QCOMPARE(window.EditS_PercorsoOrigine->text(), old);
  QCOMPARE(window.EditS_PercorsoPersonalizzato->text(), QString(index == 2 ? "/srv/nuova" : ""));
  QCOMPARE(window.EditS_DenominazioneBreve->text(), QString("ACME"));
  QCOMPARE(window.Check_Installazione->ItemIndex(), index);
  QCOMPARE(window.Progresso->value(), 0);
}

void TestMainWindow::originIsReadFromTheSettings_data() {
  // The data rows split into those that give an empty field with no box and those that give a
  // warning. An unquoted comma makes QSettings read a list, a quoted one keeps a single string,
  // and @Variant and @ByteArray values are not plain strings.
  QTest::addColumn<QByteArray>("file");  // "" for no settings file at all
  QTest::addColumn<QString>("origin");   // the field after the show
  QTest::addColumn<bool>("error");
  QTest::newRow("no file") << QByteArray() << "" << false;
  QTest::newRow("no value") << QByteArray("[General]\nAltro=1\n") << "" << false;
  QTest::newRow("string") << QByteArray("[General]\nInstallationPath=/opt/Quorvantelle\n")
                          << "/opt/Quorvantelle" << false;
  QTest::newRow("quoted comma")
      << QByteArray("[General]\nInstallationPath=\"/opt/Quorvantelle, vecchia\"\n")
      << "/opt/Quorvantelle, vecchia" << false;
  QTest::newRow("empty string") << QByteArray("[General]\nInstallationPath=\n") << "" << false;
  QTest::newRow("list") << QByteArray("[General]\nInstallationPath=/opt/a, /opt/b\n") << "" << true;
  // A typed @Variant value rather than a string.
  QTest::newRow("number")
      << QByteArray("[General]\nInstallationPath=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n") << ""
      << true;
  QTest::newRow("bytes") << QByteArray("[General]\nInstallationPath=@ByteArray(/opt)\n") << ""
                         << true;
}

void TestMainWindow::originIsReadFromTheSettings() {
  QFETCH(QByteArray, file);
  QFETCH(QString, origin);
  QFETCH(bool, error);
  // The file init wrote is removed first, so the "no file" row really has none.
  QFile::remove(SettingsFile());
  if (!file.isEmpty()) WriteAll(SettingsFile(), file);
  RealWindow real;
  QtFormVaVazaduMain& window = real.window;
  // A value filled in beforehand shows that opening the window replaces the field even when the
  // setting is empty.
  window.EditS_PercorsoOrigine->setText("precedente");
  window.show();
  QVERIFY(window.isVisible());
  QCOMPARE(window.EditS_PercorsoOrigine->text(), origin);
  if (!error) {
    QVERIFY(m_script->Boxes().empty());
    return;
  }
  // Exactly one warning, with the program's name as caption.
  QCOMPARE(m_script->Boxes().size(), size_t{1});
  const DialogScript::Box& box = m_script->Boxes()[0];
  QCOMPARE(box.text, std::string(texts::kInstallationPathNotText));
  QCOMPARE(box.caption, std::string(texts::kProgramName));
  QCOMPARE(box.flags, kMbOk | kMbIconWarning);
  // After the warning, focus is on the origin field for a correction.
  QCOMPARE(window.focusWidget(), window.EditS_PercorsoOrigine);
}

void TestMainWindow::progressFollowsTheRunAndTheWindowWaitsForIt() {
  PacedWindow paced;
  QtFormVaVazaduMain& window = paced.window;
  PacedModel& model = *paced.model;
  CopyProgress step;
  // The step is 5 of 10 done, in the shared copying phase, with 3 files of the run.
  step.phase = CopyProgress::Phase::kCopyingShared;
  step.done = 5;
  step.total = 10;
  step.runFiles = 3;
  step.current = "/old/Shared/Data/FT2010.dat";
  model.steps = {step};
  window.show();
  window.EditS_DenominazioneBreve->setText("ACME");
  m_script->SetNextAnswer(kIdYes);
  int ended = -1;
  model.onRunEnded = [&ended](RunStatus status) { ended = static_cast<int>(status); };
  QTest::mouseClick(window.BtnAggiorna, Qt::LeftButton);

  // The window shows 45 for this step. Waiting for it also means the run has reported and is now
  // held at the gate.
  QTRY_COMPARE(window.Progresso->value(), 45);
  QVERIFY(model.Busy());
  QCOMPARE(model.request.denominazioneBreve, std::string("ACME"));
  // Under the bar: what the run does, and where.
  QVERIFY2(window.LabelProgresso->text().startsWith("Copia di Shared: 3 file, "),
           qPrintable(window.LabelProgresso->text()));
  // The folder of the current file: "/old/Shared/Data/FT2010.dat" gives "/old/Shared/Data".
  QCOMPARE(window.LabelCartella->text(), QString("/old/Shared/Data"));
  // Every input is disabled while the model is busy.
  for (QWidget* control : std::initializer_list<QWidget*>{
           window.BtnAggiorna, window.EditS_PercorsoOrigine, window.Check_Installazione,
           window.EditS_PercorsoPersonalizzato, window.EditS_DenominazioneBreve}) {
    QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
  }
  // The window stays open while the run goes on.
  QVERIFY(!window.close());
  QVERIFY(window.isVisible());
  QCOMPARE(m_script->Boxes().size(), size_t{2});
  QCOMPARE(m_script->Boxes()[1].text, std::string(texts::kBusyText));
  QCOMPARE(m_script->Boxes()[1].caption, std::string("RuViziziv"));
  QCOMPARE(m_script->Boxes()[1].flags, kMbOk | kMbIconInformation);

  // The success closes the window after its message.
  m_script->onBox = [&window](const MessageBoxContent&) {
    QCOMPARE(window.Progresso->value(), 100);
  };
  // Lets the run return its default result, which ends as success (0).
  model.Release();
  QTRY_COMPARE(ended, 0);
  QCOMPARE(m_script->Boxes().size(), size_t{3});
  QCOMPARE(m_script->Boxes()[2].text, std::string(texts::kSuccessText));
  QCOMPARE(m_script->Boxes()[2].caption, std::string("Operazione completata"));
  QCOMPARE(m_script->Boxes()[2].flags, kMbOk | kMbIconInformation);
  // After success the window closes and the model is no longer busy.
  QVERIFY(!window.isVisible());
  QVERIFY(!model.Busy());
}

void TestMainWindow::wholeRunFromTheWindow() {
  const QString old = m_dir.path() + "/whole/vecchia";
  const QString target = m_dir.path() + "/whole/nuova";
  // The example is copied into the temporary folder, so the run never touches the source tree; the
  // last check confirms the copy's Ditta.dat is unchanged.
  QVERIFY(CopyTree(QStringLiteral(RV_SOURCE_DIR "/examples/old-installation"), old));
  RealWindow real;
  QtFormVaVazaduMain& window = real.window;
  window.show();
  FillCustomRun(window, old, target);
  // Typed key by key, through the field's input rules.
  QTest::keyClicks(window.EditS_DenominazioneBreve, "ESEMPIO");
  int status = -1;
  RunToEnd(window, status);
  QCOMPARE(status, 0);
  const auto& boxes = m_script->Boxes();
  // Two boxes: the question and the success message.
  QCOMPARE(boxes.size(), size_t{2});
  QVERIFY(boxes[1].text.starts_with(texts::kSuccessText));
  QVERIFY(!window.isVisible());
  const QString data = target + "/AppData/Shared/Data/";
  QVERIFY(QFileInfo(data + "Ditta.dat").isFile());
  QVERIFY(QFileInfo(data + "ESEMPIO/FT/FT-0001.txt").isFile());
  QVERIFY(QFileInfo(data + "ESEMPIO/FT2012.dat").isFile());
  QVERIFY(QFileInfo(target + "/AppData/Shared/Modelli/Fattura.rtf").isFile());
  // The short name typed in ends up inside the copied company table.
  QVERIFY(test::ReadAll(data + "Ditta.dat").contains("ESEMPIO"));
  // The run leaves the origin as it was: its Ditta.dat still matches the example's.
  QCOMPARE(test::ReadAll(old + "/Shared/Data/Ditta.dat"),
           test::ReadAll(
               QStringLiteral(RV_SOURCE_DIR "/examples/old-installation/Shared/Data/Ditta.dat")));
}

void TestMainWindow::failedCopyEndsWithAWarning() {
  const QString old = m_dir.path() + "/failed/vecchia";
  const QString target = m_dir.path() + "/failed/nuova";
  QVERIFY(CopyTree(QStringLiteral(RV_SOURCE_DIR "/examples/old-installation"), old));
  // A folder where the copy must write a file: that one copy fails.
  const QString blocked = target + "/AppData/Shared/Stampe/Prova.txt";
  // A folder with the name of a file the copy must write, so writing that one file fails.
  QVERIFY(QDir().mkpath(blocked));
  RealWindow real;
  QtFormVaVazaduMain& window = real.window;
  window.show();
  FillCustomRun(window, old, target);
  window.EditS_DenominazioneBreve->setText("ESEMPIO");
  int status = -1;
  RunToEnd(window, status);
  // 1 means the run ended with problems.
  QCOMPARE(status, 1);
  const auto& boxes = m_script->Boxes();
  QCOMPARE(boxes.size(), size_t{2});
  const DialogScript::Box& warning = boxes[1];
  QCOMPARE(warning.flags, kMbOk | kMbIconWarning);
  QCOMPARE(warning.caption, std::string(texts::kProblemsCaption));
  const QString text = QString::fromStdString(warning.text);
  // The warning counts the one failure and points to the log under XDG_DATA_HOME.
  QVERIFY2(text.contains("File e cartelle non copiati: 1."), qPrintable(text));
  QVERIFY2(text.contains(qEnvironmentVariable("XDG_DATA_HOME")) && text.contains("/Debug/Log_"),
           qPrintable(text));
  // The details name the source of the file that could not be copied.
  QVERIFY(QString::fromStdString(warning.details).contains(old + "/Shared/Stampe/Prova.txt"));
  // The window stays open and usable for another try; the custom field is still enabled because
  // item 2 remains chosen.
  QVERIFY(window.isVisible());
  QVERIFY(window.BtnAggiorna->isEnabled());
  QVERIFY(window.EditS_PercorsoPersonalizzato->isEnabled());
}

// A company table the run could not read: the plan finds it, so the user
// reads why before anything is copied.
void TestMainWindow::damagedTableStopsBeforeTheRun() {
  const QString old = m_dir.path() + "/damaged/vecchia";
  const QString target = m_dir.path() + "/damaged/nuova";
  // Only Ditta.dat exists in the origin, and its contents are not a table.
  WriteAll(old + "/Shared/Data/Ditta.dat", "TPF0 not a table");
  RealWindow real;
  QtFormVaVazaduMain& window = real.window;
  window.show();
  FillCustomRun(window, old, target);
  window.EditS_DenominazioneBreve->setText("ESEMPIO");
  bool asked = false;
  // No run starts here, so the end of the confirmation step is what the test waits for.
  window.Model().onConfirmationEnded = [&asked] { asked = true; };
  QTest::mouseClick(window.BtnAggiorna, Qt::LeftButton);
  QTRY_VERIFY(asked);
  const auto& boxes = m_script->Boxes();
  // One error box and no question; the target folder was never created.
  QCOMPARE(boxes.size(), size_t{1});
  QCOMPARE(boxes[0].caption, std::string(texts::kNotStartedCaption));
  QCOMPARE(boxes[0].flags, kMbOk | kMbIconError);
  QVERIFY(!QFileInfo::exists(target));
  QVERIFY(window.isVisible());
  QVERIFY(window.BtnAggiorna->isEnabled());
}

// A run that stops explains itself, the bar goes back to empty, and the box's
// button makes the report for support.
void TestMainWindow::stoppedRunOffersTheReport() {
  PacedWindow paced;
  QtFormVaVazaduMain& window = paced.window;
  PacedModel& model = *paced.model;
  // Setting an error makes the run end as stopped (2) rather than successful.
  model.result.error = "Cannot create file /srv/nuova/AppData/Shared/Data/Ditta.dat";
  CopyProgress step;
  // The other fields keep their defaults; the bar still shows 45, as in the earlier test.
  step.done = 5;
  step.total = 10;
  model.steps = {step};
  window.show();
  window.EditS_DenominazioneBreve->setText("ACME");
  std::vector<std::string> reported;
  // While it is in place, a report request is recorded rather than opening the report window.
  const Scoped reporter(ReportWindowSeam, [&reported](const TReportRequest& request,
                                                      const std::string&, TReportSender*) {
    reported.push_back(request.ExceptionMessage);
  });
  m_script->SetNextAnswer(kIdYes);
  // Answers in order: Yes to the question, then the report button on the box for the stopped run.
  m_script->SetNextAnswer(kIdReport);
  int ended = -1;
  model.onRunEnded = [&ended](RunStatus status) { ended = static_cast<int>(status); };
  QTest::mouseClick(window.BtnAggiorna, Qt::LeftButton);
  // The run has reported its step and is held at the gate.
  QTRY_COMPARE(window.Progresso->value(), 45);
  model.Release();
  QTRY_COMPARE(ended, 2);
  const DialogScript::Box& box = m_script->Boxes().back();
  QCOMPARE(box.caption, std::string(texts::kStoppedCaption));
  // One extra button beside the usual ones: the report button.
  QCOMPARE(box.extraButtons.size(), size_t{1});
  QCOMPARE(box.extraButtons[0].caption, std::string(texts::kReportButton));
  QVERIFY(QString::fromStdString(box.details).contains("Ditta.dat"));
  // After a stop the bar goes back to 0.
  QCOMPARE(window.Progresso->value(), 0);
  // The report was asked for exactly once, with the run's error as its message.
  QCOMPARE(reported, std::vector<std::string>{model.result.error});
  QVERIFY(window.isVisible());
  // The inputs are enabled again. The custom field is not listed because item 0 is still chosen.
  for (QWidget* control : std::initializer_list<QWidget*>{
           window.BtnAggiorna, window.EditS_PercorsoOrigine, window.Check_Installazione,
           window.EditS_DenominazioneBreve}) {
    QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
  }
}

void TestMainWindow::unsafeShortNameIsRefusedBeforeAnything() {
  const QString target = m_dir.path() + "/unsafe/nuova";
  PacedWindow paced;
  QtFormVaVazaduMain& window = paced.window;
  PacedModel& model = *paced.model;
  window.show();
  window.Check_Installazione->Button(2)->click();
  window.EditS_PercorsoPersonalizzato->setText(target);
  // Names with a path part, "..", or a colon; each one is refused on its own.
  for (const char* name : {"../fuori", "a/b", "..", "con:due"}) {
    // Each name starts with no recorded boxes.
    m_script->Clear();
    window.EditS_DenominazioneBreve->setText(name);
    m_script->SetNextAnswer(kIdYes);
    QTest::mouseClick(window.BtnAggiorna, Qt::LeftButton);
    // Checked right after the click with no waiting, because the refusal comes before any plan.
    QCOMPARE(m_script->Boxes().size(), size_t{1});
    const DialogScript::Box& box = m_script->Boxes()[0];
    QCOMPARE(box.flags, kMbOk | kMbIconError);
    QVERIFY2(QString::fromStdString(box.text).startsWith("Denominazione breve non valida"),
             box.text.c_str());
    QVERIFY(!model.Busy());
    QVERIFY(window.BtnAggiorna->isEnabled());
  }
  // Nothing ran for any of the names, and the target folder was never made.
  QCOMPARE(model.calls.load(), 0);
  QVERIFY(!QFileInfo::exists(target));
}

// The short name field takes at most 32 characters.
void TestMainWindow::shortNameFieldTakesThirtyTwoCharacters() {
  RealWindow real;
  QtFormVaVazaduMain& window = real.window;
  window.show();
  // Forty typed, thirty-two kept.
  QTest::keyClicks(window.EditS_DenominazioneBreve, QString(40, 'A'));
  QCOMPARE(window.EditS_DenominazioneBreve->text(), QString(32, 'A'));
}

// With RV_SCREENSHOT set, saves a picture of the window there (the
// screenshot script runs this under Xvfb); otherwise skipped.
void TestMainWindow::screenshot() {
  const QString path = qEnvironmentVariable("RV_SCREENSHOT");
  if (path.isEmpty()) QSKIP("RV_SCREENSHOT is not set");
  // A fixed origin, so the picture does not show the temporary folder.
  WriteAll(SettingsFile(), "[General]\nInstallationPath=/opt/Quorvantelle\n");
  RealWindow real;
  QtFormVaVazaduMain& window = real.window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.EditS_DenominazioneBreve->setText("ESEMPIO");
  // Gives the server time to finish drawing before the grab.
  QTest::qWait(200);
  QVERIFY(window.grab().save(path, "PNG"));
}

// With RV_SCREENSHOT_DIR set, saves the boxes a user meets as pictures
// there: the confirmation with its plan, a run with problems (details shown)
// and a stopped run. Each box is drawn as the program shows it.
namespace {

// A source file the old program holds open: every opening of it fails as a
// file in use does.
class HeldSource final : public platform::PlatformWrapper {
 public:
  // Wraps the system platform; every other call passes through to it.
  explicit HeldSource(std::string name)
      : PlatformWrapper(platform::Platform::System()), m_name(std::move(name)) {}
  std::unique_ptr<platform::OpenFile> OpenForReading(const platform::FolderRef& parent,
                                                     const std::string& name, bool followLink,
                                                     platform::NodeInfo& info,
                                                     int& error) override {
    // Only an exact name match is held; every other file opens normally through Target().
    if (name != m_name) return Target().OpenForReading(parent, name, followLink, info, error);
    // EBUSY, and a null file, is how a file in use fails.
    error = EBUSY;
    return nullptr;
  }

 private:
  const std::string m_name;
};

}  // namespace

void TestMainWindow::boxScreenshots() {
  const QString folder = qEnvironmentVariable("RV_SCREENSHOT_DIR");
  if (folder.isEmpty()) QSKIP("RV_SCREENSHOT_DIR is not set");
  // Caption to file name; a box whose caption is not listed is not saved.
  std::map<std::string, QString> names = {
      {texts::kConfirmCaption, "confirmation.png"},
      {texts::kProblemsCaption, "run-with-problems.png"},
      {texts::kStoppedCaption, "stopped-run.png"},
  };
  // Builds each listed box the way the program does and saves it. A picture that already exists is
  // left alone, so the first box with a given caption is the one kept.
  m_script->onBox = [&](const MessageBoxContent& content) {
    const auto name = names.find(content.caption);
    if (name == names.end() || QFileInfo::exists(folder + "/" + name->second)) return;
    QMessageBox box;
    SetUpMessageBox(box, content);
    box.show();
    // Action-role buttons without an "answer" property are the details toggle; the buttons that
    // carry answers are left unclicked.
    for (QAbstractButton* button : box.buttons())
      if (box.buttonRole(button) == QMessageBox::ActionRole &&
          !button->property("answer").isValid())
        button->click();  // the details, open
    QTest::qWait(200);
    box.grab().save(folder + "/" + name->second, "PNG");
  };
  // The example into a folder that holds an earlier copy, one file of which
  // cannot be replaced: the plan, then a run with problems.
  const QString old = m_dir.path() + "/pictures/vecchia";
  const QString target = m_dir.path() + "/pictures/nuova";
  QVERIFY(CopyTree(QStringLiteral(RV_SOURCE_DIR "/examples/old-installation"), old));
  // The target already holds an earlier copy of Shared. Prova.txt there is replaced by a folder,
  // so that one file cannot be replaced and the run ends with problems.
  QVERIFY(CopyTree(old + "/Shared", target + "/AppData/Shared"));
  QFile::remove(target + "/AppData/Shared/Stampe/Prova.txt");
  QVERIFY(QDir().mkpath(target + "/AppData/Shared/Stampe/Prova.txt"));
  RealWindow real;
  real.window.show();
  FillCustomRun(real.window, old, target);
  real.window.EditS_DenominazioneBreve->setText("ROSSI");
  int status = -1;
  RunToEnd(real.window, status);
  QCOMPARE(status, 1);

  // A run that meets a file the old program holds open on another computer:
  // every try fails as in use, and the file is named with the next step.
  names[texts::kProblemsCaption] = "run-with-file-in-use.png";
  {
    // While scope is in place, every opening of Fattura.rtf fails as a file in use.
    HeldSource held("Fattura.rtf");
    Scoped scope(platform::PlatformSeam, held);
    // A fresh target, so only the held file causes problems.
    FillCustomRun(real.window, old, m_dir.path() + "/pictures/nuova-2");
    RunToEnd(real.window, status);
    QCOMPARE(status, 1);
  }

  PacedWindow paced;
  // A stop at the save step with access denied, which is what the stopped-run picture shows.
  paced.model->result.error =
      "Cannot create file " + target.toStdString() + "/AppData/Shared/Data/Ditta.dat";
  paced.model->result.sharedTarget = target.toStdString() + "/AppData/Shared/";
  paced.model->result.shared.files = 12;
  paced.model->result.stop = {PreparationSummary::RunStop::Step::kSave,
                              target.toStdString() + "/AppData/Shared/Data/Ditta.dat",
                              platform::ErrorCause::kAccessDenied};
  paced.window.show();
  paced.window.EditS_DenominazioneBreve->setText("ROSSI");
  // Released ahead, so the real run returns at once; RunToEnd then sees status 2. The destructor's
  // Release does nothing after this.
  paced.model->Release();
  RunToEnd(paced.window, status);
  QCOMPARE(status, 2);
}

}  // namespace rv

// QTEST_MAIN calls initMain before it creates the application, then runs every slot, each between
// init and cleanup.
QTEST_MAIN(rv::TestMainWindow)
#include "VaVazaduMain_test.moc"
