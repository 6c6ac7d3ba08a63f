// The main window's decisions against a fake view: the radio rule, the origin
// read from the settings, the order check -> plan -> question -> run ->
// outcome, the controls while busy, closing, progress, and the worker's end.
// Runs are faked (RunScript); boxes are answered ahead of time (DialogScript).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GuiFakes.h"
#include "TestSupport.h"
#include "base/Exception.h"
#include "base/RecordingMessagePresenter.h"
#include "base/SharedModule.h"
#include "base/SupportMsg.h"
#include "gui/Dialogs.h"
#include "gui/RunHandler.h"
#include "gui/Texts.h"
#include "gui/VaVazaduMain.h"
#include "platform/Path.h"

namespace rv::test {
namespace {

// The five controls whose enabled state the tests check together; the order only sets the order of
// the checks.
constexpr MainControl kAllControls[] = {MainControl::kPercorsoOrigine, MainControl::kInstallazione,
                                        MainControl::kPercorsoPersonalizzato,
                                        MainControl::kDenominazioneBreve, MainControl::kAggiorna};

// Readable name for a failure message; "?" covers a value the switch does not list.
const char* Name(MainControl control) {
  switch (control) {
    case MainControl::kPercorsoOrigine:
      return "EditS_PercorsoOrigine";
    case MainControl::kInstallazione:
      return "Check_Installazione";
    case MainControl::kPercorsoPersonalizzato:
      return "EditS_PercorsoPersonalizzato";
    case MainControl::kDenominazioneBreve:
      return "EditS_DenominazioneBreve";
    case MainControl::kAggiorna:
      return "BtnAggiorna";
  }
  return "?";
}

// The text up to the first newline, or the whole text when there is none, since find returns npos
// and substr stops at the end.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// A progress step with only phase, done and total set; the run's counts, current file and times
// keep their defaults.
CopyProgress Step(CopyProgress::Phase phase, std::uint64_t done, std::uint64_t total) {
  CopyProgress step;
  step.phase = phase;
  step.done = done;
  step.total = total;
  return step;
}

// Each test gets a fresh fake view, settings, run script and dialog script, and SetUp builds the
// window on them.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeForm(); }

  // Each run's end is recorded as its status number (0 success, 1 problems, 2 stopped, as the
  // outcome test shows), and each end of the confirmation step is counted.
  void MakeForm() {
    form = std::make_unique<ScriptedForm>(view, settings, script);
    form->onRunEnded = [this](RunStatus status) { ended.push_back(static_cast<int>(status)); };
    form->onConfirmationEnded = [this] { ++confirmationsEnded; };
  }

  // The user picks a radio item: the view changes, then the handler runs.
  void Pick(int index) {
    view.itemIndex = index;
    // The handler reads the new itemIndex from the view.
    form->Check_InstallazioneClick();
  }
  // Writes straight into the view's text; no handler runs.
  void Type(MainControl edit, const std::string& text) { view.texts[edit] = text; }

  // Fills the window for a run of type `index`.
  void Fill(int index, const std::string& name = "ACME") {
    // The fake view's own origin folder, which exists.
    Type(MainControl::kPercorsoOrigine, view.Origin());
    // The item is picked before the custom folder is typed, because switching items clears the
    // custom field.
    Pick(index);
    if (index == 2) Type(MainControl::kPercorsoPersonalizzato, (dataDir / "nuova").string());
    Type(MainControl::kDenominazioneBreve, name);
  }

  // Pumps the UI thread until the run or the confirmation has ended.
  bool WaitForTheEnd() {
    // True once a run has ended or the confirmation step has ended, whichever comes first.
    return PumpUntil(view.ui, [this] { return !ended.empty() || confirmationsEnded > 0; });
  }

  void ExpectControlsEnabled(bool on, int index) {
    for (MainControl control : kAllControls) {
      // The custom folder is on only when the controls are on and the custom item (2) is picked;
      // every other control just follows `on`.
      const bool expected = on && (control != MainControl::kPercorsoPersonalizzato || index == 2);
      EXPECT_EQ(view.Enabled(control), expected) << Name(control);
    }
  }

  FakeMainView view;
  FixedInstallationPath settings;
  TempDir dataDir;  // where custom runs go (faked: nothing is written)
  RunScript script;
  DialogScript boxes;
  std::vector<int> ended;
  int confirmationsEnded = 0;
  std::unique_ptr<ScriptedForm> form;  // last: goes first, while its worker's world is alive
};

TEST_F(MainWindowTest, NewWindowStartsIdleWithTheCustomFolderFollowingTheItem) {
  // The constructor alone must set the custom field from the view's item, so each index gets its
  // own view and window and no click is made.
  for (const int index : {0, 1, 2}) {
    FakeMainView fresh;
    fresh.itemIndex = index;
    ScriptedForm window(fresh, settings, script);
    EXPECT_EQ(fresh.Enabled(MainControl::kPercorsoPersonalizzato), index == 2) << index;
    EXPECT_EQ(fresh.Progress(), 0);
    EXPECT_EQ(window.GetState(), TFormVaVazaduMain::State::kIdle);
    EXPECT_FALSE(window.Busy());
  }
}

TEST_F(MainWindowTest, CustomFolderFollowsTheRadioGroup) {
  // A value outside the radio indices 0..2, used in the action lists to mean typing.
  constexpr int kType = -1;  // an action: type into the custom field
  const std::string typed = "/srv/altrove";
  const struct {
    const char* name;
    std::vector<int> actions;
    bool enabled;
    std::string text;
  } cases[] = {
      {"custom takes what is typed", {2, kType}, true, typed},
      {"custom clicked again keeps it", {2, kType, 2}, true, typed},
      {"current user clears it", {2, kType, 0}, false, ""},
      {"all users clears it", {2, kType, 1}, false, ""},
      {"back to custom: empty and enabled", {2, kType, 0, 2}, true, ""},
      {"back to custom from all users", {2, kType, 1, 2}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMainView fresh;
    ScriptedForm window(fresh, settings, script);
    // Actions are replayed in order: kType fills the custom field, any other value picks that item
    // and runs the click handler.
    for (const int action : c.actions) {
      if (action == kType) {
        fresh.texts[MainControl::kPercorsoPersonalizzato] = typed;
      } else {
        fresh.itemIndex = action;
        window.Check_InstallazioneClick();
      }
    }
    EXPECT_EQ(fresh.Enabled(MainControl::kPercorsoPersonalizzato), c.enabled);
    // Leaving the custom item clears its text, and coming back does not bring it back.
    EXPECT_EQ(fresh.Text(MainControl::kPercorsoPersonalizzato), c.text);
    // Only the custom field is switched by the rule.
    EXPECT_TRUE(fresh.Enabled(MainControl::kPercorsoOrigine));
    EXPECT_TRUE(fresh.Enabled(MainControl::kAggiorna));
  }
  // The fixture's dialog script has recorded no box during any case.
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MainWindowTest, OriginIsReadFromTheSettingsWhenShown) {
  using Kind = InstallationPathValue::Kind;
  const struct {
    const char* name;
    InstallationPathValue value;
    std::string origin;  // the field afterwards
    bool note;           // a value that cannot be used: the Italian note
  } cases[] = {
      {"missing value", {Kind::kMissing, ""}, "", false},
      {"string", {Kind::kString, "/opt/Quorvantelle"}, "/opt/Quorvantelle", false},
      {"windows path",
       {Kind::kString, "C:\\Programmi\\Quorvantelle"},
       "C:\\Programmi\\Quorvantelle",
       false},
      {"non-ASCII",
       {Kind::kString, "/opt/Societ\u00e0 \u00e8 pi\u00f9/\U0001F600"},
       "/opt/Societ\u00e0 \u00e8 pi\u00f9/\U0001F600",
       false},
      {"empty string", {Kind::kString, ""}, "", false},
      {"not a string", {Kind::kOtherType, "ignored"}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings are read again on each call, so changing the value between cases is enough.
    settings.value = c.value;
    // Seeded with an old text to show the field is overwritten, or cleared when the value is
    // missing, empty or not a string.
    Type(MainControl::kPercorsoOrigine, "precedente");
    if (c.note) {
      try {
        // Called directly, the unusable value comes out as an Exception with the Italian note.
        form->LeggiPercorsoInstallazione();
        ADD_FAILURE() << "no error";
      } catch (const Exception& error) {
        EXPECT_EQ(std::string(error.what()), texts::kInstallationPathNotText);
      }
    } else {
      EXPECT_NO_THROW(form->LeggiPercorsoInstallazione());
    }
    // The field holds the expected origin even when an error was thrown.
    EXPECT_EQ(view.Text(MainControl::kPercorsoOrigine), c.origin);

    // Shown: a warning that says what to do, in Italian, with the focus on the
    // field; never the default error display.
    Type(MainControl::kPercorsoOrigine, "precedente");
    // Cleared so that a focus seen afterwards was set by FormShow.
    view.focus.reset();
    boxes.Clear();
    RecordingMessagePresenter shown;
    {
      Scoped scope(MessageBoxSeam, shown);
      // RunHandler routes any exception from FormShow to the message box seam, which `shown`
      // records.
      RunHandler([&] { form->FormShow(); });
    }
    EXPECT_TRUE(shown.Boxes().empty());
    EXPECT_EQ(view.Text(MainControl::kPercorsoOrigine), c.origin);
    ASSERT_EQ(boxes.Boxes().size(), c.note ? 1u : 0u);
    if (c.note) {
      EXPECT_EQ(boxes.Boxes()[0].text, texts::kInstallationPathNotText);
      EXPECT_EQ(boxes.Boxes()[0].caption, "RuViziziv");
      EXPECT_EQ(boxes.Boxes()[0].flags, kMbOk | kMbIconWarning);
      EXPECT_EQ(view.focus, MainControl::kPercorsoOrigine);
    }
  }
  // Reading the settings never starts a plan or a run.
  EXPECT_TRUE(script.Calls().empty());
}

TEST_F(MainWindowTest, UnsafeShortNameIsRefusedBeforeAnythingIsTouched) {
  Fill(2);
  for (const char* name :
       {"a/b",    "a\\b",     "../fuori", "..",        ".",          "con:due",
        "CON",    "lpt1.txt", "fine.",    "fine ",     "tab\there",  "a*b",
        "a?b",    "a\"b",     "a<b>",     "a|b",       " inizio",    "COM\u00B9",
        "CONIN$", "canc\x7F", "c1\u0085", "Ditta.dat", "FT2012.DAT", "altrofatture.dat"}) {
    SCOPED_TRACE(name);
    Type(MainControl::kDenominazioneBreve, name);
    // Snapshots of the whole view before the click, so any change made before the refusal would
    // show.
    const auto enabled = view.enabled;
    const auto progress = view.progress;
    const auto texts = view.texts;
    try {
      form->BtnAggiornaClick();
      ADD_FAILURE() << "accepted";
    } catch (const Exception& error) {
      // rfind at position 0 checks that the message starts with the prefix.
      EXPECT_EQ(std::string(error.what()).rfind("Denominazione breve non valida", 0), 0u)
          << error.what();
    }
    EXPECT_EQ(form->GetState(), TFormVaVazaduMain::State::kIdle);
    EXPECT_FALSE(form->Busy());
    EXPECT_EQ(view.enabled, enabled);
    EXPECT_EQ(view.progress, progress);
    EXPECT_EQ(view.texts, texts);
    EXPECT_FALSE(view.busy);
    // No work was posted to the UI thread: nothing was started in the background.
    EXPECT_EQ(view.ui.RunPosted(), 0);
  }
  EXPECT_TRUE(boxes.Boxes().empty());
  // No plan and no run were called for any refused name.
  EXPECT_TRUE(script.Calls().empty());

  // The refusal leaves the window usable: a sound name goes on to the question.
  Type(MainControl::kDenominazioneBreve, "Societ\u00e0 Rossi");
  // No answer is queued, so the question gets the cancel answer and the confirmation step ends,
  // which WaitForTheEnd detects.
  form->BtnAggiornaClick();
  ASSERT_TRUE(WaitForTheEnd());
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption, "Conferma operazione");
}

// Folders not given or not the old installation are refused before the plan,
// naming the field, whose text then has the focus; the short name's rules
// come first.
TEST_F(MainWindowTest, ARefusedFolderPutsTheFocusOnItsField) {
  WriteFile(dataDir / "a-file", "not a folder");
  const std::string file = (dataDir / "a-file").string();
  const std::string missing = (dataDir / "missing").string();
  // A leading "OLD" in a case's text stands for the fake view's origin folder.
  constexpr const char* kOld = "OLD";  // the view's existing origin folder
  const struct {
    const char* name;
    std::string origin;
    int type;
    std::string custom;
    std::string shortName;
    std::string message;  // its beginning
    MainControl focus;
  } cases[] = {
      {"empty origin", "", 0, "", "ACME", "Percorso installazione originale non indicato.",
       MainControl::kPercorsoOrigine},
      {"blank origin", "   ", 1, "", "ACME", "Percorso installazione originale non indicato.",
       MainControl::kPercorsoOrigine},
      {"missing origin", missing, 0, "", "ACME",
       "Percorso installazione originale \"" + missing + "\": la cartella non esiste.",
       MainControl::kPercorsoOrigine},
      {"origin that is a file", file, 2, (dataDir / "nuova").string(), "ACME",
       "Percorso installazione originale \"" + file + "\": non \u00e8 una cartella.",
       MainControl::kPercorsoOrigine},
      {"custom folder left empty", kOld, 2, "", "ACME",
       "Cartella personalizzata non indicata: con \"Personalizzato\"",
       MainControl::kPercorsoPersonalizzato},
      {"custom folder of blanks", kOld, 2, "  \t", "ACME", "Cartella personalizzata non indicata",
       MainControl::kPercorsoPersonalizzato},
      {"custom folder inside the old installation", kOld, 2, "OLD/dati", "ACME",
       "La cartella dei dati \"", MainControl::kPercorsoPersonalizzato},
      {"short name first", "", 2, "", "a/b", "Denominazione breve non valida",
       MainControl::kDenominazioneBreve},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMainView fresh;
    ScriptedForm window(fresh, settings, script);
    const auto resolve = [&](const std::string& text) {
      // Replaces the three letters of "OLD" with the origin: "OLD/dati" becomes the origin
      // followed by "/dati", a folder inside the old installation.
      return text.starts_with(kOld) ? fresh.Origin() + text.substr(3) : text;
    };
    fresh.texts[MainControl::kPercorsoOrigine] = resolve(c.origin);
    fresh.itemIndex = c.type;
    // The item is set before the custom text, since picking clears the custom field.
    window.Check_InstallazioneClick();
    fresh.texts[MainControl::kPercorsoPersonalizzato] = resolve(c.custom);
    fresh.texts[MainControl::kDenominazioneBreve] = c.shortName;
    // As the front end runs it: the refusal is the default error display's box.
    RecordingMessagePresenter shown;
    {
      Scoped scope(MessageBoxSeam, shown);
      // The refusal is thrown from the click and reaches the default error display through
      // RunHandler, so it lands in `shown` as one error box.
      RunHandler([&] { window.BtnAggiornaClick(); });
    }
    ASSERT_EQ(shown.Boxes().size(), 1u);
    EXPECT_TRUE(shown.Boxes()[0].text.starts_with(c.message)) << shown.Boxes()[0].text;
    EXPECT_EQ(shown.Boxes()[0].flags, kMbOk | kMbIconError);
    // The focus goes to the field named in the message; in the last case the short name wins
    // although the origin and custom folder are empty too, so its check comes first.
    EXPECT_EQ(fresh.focus, c.focus);
    EXPECT_EQ(window.GetState(), TFormVaVazaduMain::State::kIdle);
    EXPECT_FALSE(window.Busy());
  }
  // Refused folders start neither the plan nor the run and ask no question.
  EXPECT_TRUE(script.Calls().empty());
  EXPECT_TRUE(boxes.Boxes().empty());
}

// An origin without a Shared folder is probably not the old installation:
// the question says so and its default answer is No.
TEST_F(MainWindowTest, AnOriginWithoutSharedIsQuestionedWithNoAsTheDefault) {
  for (const bool sharedFound : {true, false}) {
    SCOPED_TRACE(sharedFound);
    RunScript local;
    // The plan reports whether Shared was found and names the origin that the question quotes.
    local.plan.sharedFound = sharedFound;
    local.plan.origin = "/media/chiavetta";
    FakeMainView fresh;
    DialogScript answers;
    int confirmationEnded = 0;
    ScriptedForm window(fresh, settings, local);
    window.onConfirmationEnded = [&] { ++confirmationEnded; };
    fresh.texts[MainControl::kDenominazioneBreve] = "ACME";
    window.BtnAggiornaClick();
    // No answer is queued, so the question takes its cancel answer and the confirmation ends.
    ASSERT_TRUE(PumpUntil(fresh.ui, [&] { return confirmationEnded > 0; }));
    ASSERT_EQ(answers.Boxes().size(), 1u);
    const DialogScript::Box& box = answers.Boxes()[0];
    EXPECT_EQ(box.caption, "Conferma operazione");
    // The default button is Yes when Shared is found and No when it is not.
    EXPECT_EQ(DefaultAnswer(box), sharedFound ? kIdYes : kIdNo);
    // The warning quotes the origin as the platform writes paths.
    const bool warned =
        box.text.find("'" + platform::DisplayPath("/media/chiavetta") +
                      "' non contiene la cartella Shared, quindi probabilmente non \u00e8 la "
                      "vecchia installazione di Quorvantelle") != std::string::npos;
    EXPECT_EQ(warned, !sharedFound) << box.text;
    EXPECT_EQ(local.Calls().size(), 1u);  // answered No (the cancel answer): the plan only
  }
}

// The question names the selected item; No runs nothing and changes nothing.
TEST_F(MainWindowTest, QuestionNamesTheItemAndNoLeavesEverythingAsItWas) {
  const struct {
    int index;
    const char* question;
  } cases[] = {
      {0, "Preparare i dati per l'installazione 'Utente corrente'"},
      {1, "Preparare i dati per l'installazione 'Tutti gli utenti'"},
      {2, "Preparare i dati per l'installazione 'Personalizzato'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    boxes.Clear();
    // Reset per case because it is the fixture's counter, shared by all cases.
    confirmationsEnded = 0;
    RunScript local;
    local.plan.sharedFound = true;
    local.plan.shared.files = 3;
    FakeMainView fresh;
    ScriptedForm window(fresh, settings, local);
    window.onConfirmationEnded = [this] { ++confirmationsEnded; };
    fresh.itemIndex = c.index;
    window.Check_InstallazioneClick();
    const std::string custom = (dataDir / "nuova").string();
    if (c.index == 2) fresh.texts[MainControl::kPercorsoPersonalizzato] = custom;
    fresh.texts[MainControl::kDenominazioneBreve] = "ACME";
    // Snapshot of the fields, compared after the No answer.
    const auto texts = fresh.texts;

    // The question is answered No.
    boxes.SetNextAnswer(kIdNo);
    window.BtnAggiornaClick();
    ASSERT_TRUE(PumpUntil(fresh.ui, [&] { return confirmationsEnded > 0; }));

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const DialogScript::Box& box = boxes.Boxes()[0];
    EXPECT_EQ(box.caption, "Conferma operazione");
    EXPECT_EQ(box.flags, kMbYesNo | kMbIconQuestion);
    EXPECT_EQ(FirstLine(box.text), c.question);
    EXPECT_TRUE(box.extraButtons.empty());

    // Only the plan ran, with the fields as typed.
    const auto calls = local.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].dryRun);
    // The request's installation type has the same number as the radio item: 0, 1 or 2.
    EXPECT_EQ(static_cast<int>(calls[0].request.tipoInstallazione), c.index);
    EXPECT_EQ(calls[0].request.percorsoOrigine, fresh.Origin());
    // The custom folder goes into the request only for the custom item, and is empty otherwise.
    EXPECT_EQ(calls[0].request.percorsoPersonalizzato, c.index == 2 ? custom : "");
    EXPECT_EQ(calls[0].request.denominazioneBreve, "ACME");

    // After No, fields, item, bar, window and state are as before, and the controls are back on
    // with the custom field following the item.
    EXPECT_EQ(fresh.texts, texts);
    EXPECT_EQ(fresh.itemIndex, c.index);
    EXPECT_EQ(fresh.Progress(), 0);
    EXPECT_EQ(fresh.closes, 0);
    EXPECT_FALSE(fresh.busy);
    EXPECT_EQ(window.GetState(), TFormVaVazaduMain::State::kIdle);
    for (MainControl control : kAllControls) {
      EXPECT_EQ(fresh.Enabled(control),
                control != MainControl::kPercorsoPersonalizzato || c.index == 2)
          << Name(control);
    }
  }
}

TEST_F(MainWindowTest, YesRunsTheSameRequestThePlanWasMadeFor) {
  Fill(2);
  boxes.SetNextAnswer(kIdYes);
  form->BtnAggiornaClick();
  // Right after the click the plan runs in the background and the window is waiting to ask, before
  // the UI thread has been pumped.
  EXPECT_EQ(form->GetState(), TFormVaVazaduMain::State::kConfirming);
  ASSERT_TRUE(WaitForTheEnd());
  // One run ended, with status 0 (success).
  ASSERT_EQ(ended, std::vector<int>{0});
  const auto calls = script.Calls();
  // Two calls: the dry-run plan, then the real run.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].dryRun);
  EXPECT_FALSE(calls[0].hadProgress);  // the bar stays still while planning
  EXPECT_FALSE(calls[1].dryRun);
  EXPECT_TRUE(calls[1].hadProgress);
  // The run uses the very request the plan was made for.
  for (const auto& call : calls) {
    EXPECT_EQ(call.request.tipoInstallazione, InstallationType::kCustom);
    EXPECT_EQ(call.request.percorsoOrigine, view.Origin());
    EXPECT_EQ(call.request.percorsoPersonalizzato, (dataDir / "nuova").string());
    EXPECT_EQ(call.request.denominazioneBreve, "ACME");
  }
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].caption, "Conferma operazione");
  EXPECT_EQ(boxes.Boxes()[1].caption, "Operazione completata");
}

// How a run ended decides the box, the bar and whether the window stays.
TEST_F(MainWindowTest, OutcomeDecidesTheBoxTheBarAndTheWindow) {
  enum class Outcome { kSuccess, kProblems, kStopped, kNotRegistered };
  const struct {
    const char* name;
    Outcome outcome;
    int status;
    const char* caption;
    std::uint32_t flags;
    bool details;
    bool reportButton;
    int barAtTheBox;
    bool closed;
  } cases[] = {
      {"success", Outcome::kSuccess, 0, "Operazione completata", kMbOk | kMbIconInformation, false,
       false, 100, true},
      {"problems", Outcome::kProblems, 1, "Preparazione non completata", kMbOk | kMbIconWarning,
       true, false, 0, false},
      {"stopped", Outcome::kStopped, 2, "Preparazione interrotta", kMbOk | kMbIconError, true, true,
       0, false},
      // Gone to its end, but the company table could not be copied, so the
      // company is not registered: the data are not ready, the run stopped.
      {"not registered", Outcome::kNotRegistered, 2, "Preparazione interrotta",
       kMbOk | kMbIconError, true, true, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunScript local;
    // Halfway through the Shared copy, which the bar shows as 45, checked after the run.
    local.steps = {Step(CopyProgress::Phase::kCopyingShared, 5, 10)};
    local.result.sharedFound = true;
    // A value cut short in the company table is part of every result; the success box lists it.
    ValueProblem cut;
    cut.column = "Provincia";
    cut.oldValue = "ROMA";
    cut.newValue = "RO";
    local.result.companyTable.values.push_back(cut);
    // One failed copy turns the outcome into status 1 (problems).
    if (c.outcome == Outcome::kProblems) {
      CopyProblem problem;
      problem.kind = CopyProblem::Kind::kCopyFailed;
      problem.source = "/opt/Quorvantelle/Shared/Stampe/Prova.txt";
      problem.target = "/srv/nuova/AppData/Shared/Stampe/Prova.txt";
      problem.reason = "accesso negato";
      local.result.AddProblem(problem);
    }
    // A run error turns the outcome into status 2 (stopped).
    if (c.outcome == Outcome::kStopped) local.result.error = "Disk full";
    const std::string ditta = "/srv/nuova/AppData/Shared/Data/Ditta.dat";
    // A company table copy that failed because its file is in use: status 2 again, with the same
    // box as a stop.
    if (c.outcome == Outcome::kNotRegistered) {
      local.result.AddProblem(
          {CopyProblem::Kind::kCopyFailed, "/opt/Quorvantelle/Shared/Data/Ditta.dat", ditta,
           "cannot open the source: Device or resource busy", platform::ErrorCause::kInUse});
      local.result.companyTable.file = ditta;
      local.result.companyTable.error =
          "the company table was not copied, so it was not registered";
      local.result.companyTable.failedStep = CompanyTableStep::kCopy;
    }
    FakeMainView fresh;
    DialogScript answers;
    std::vector<int> runEnded;
    ScriptedForm window(fresh, settings, local);
    window.onRunEnded = [&](RunStatus status) { runEnded.push_back(static_cast<int>(status)); };
    fresh.itemIndex = 2;
    window.Check_InstallazioneClick();
    fresh.texts[MainControl::kPercorsoPersonalizzato] = (dataDir / "nuova").string();
    fresh.texts[MainControl::kDenominazioneBreve] = "ACME";

    // Start values the expectations reject, so a box that never appears fails the test.
    int barAtTheBox = -1;
    bool busyAtTheBox = true;
    // When the outcome box appears, the bar and the busy flag are captured at that moment.
    answers.onBox = [&](const MessageBoxContent& box) {
      if (box.caption == c.caption) {
        barAtTheBox = fresh.Progress();
        busyAtTheBox = fresh.busy;
      }
    };
    answers.SetNextAnswer(kIdYes);
    window.BtnAggiornaClick();
    ASSERT_TRUE(PumpUntil(fresh.ui, [&] { return !runEnded.empty(); }));
    EXPECT_EQ(runEnded, std::vector<int>{c.status});

    // The question first, then the outcome box.
    ASSERT_EQ(answers.Boxes().size(), 2u);
    const DialogScript::Box& box = answers.Boxes()[1];
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_EQ(box.flags, c.flags);
    // Every outcome but success carries details.
    EXPECT_EQ(!box.details.empty(), c.details) << box.details;
    if (c.reportButton) {
      ASSERT_EQ(box.extraButtons.size(), 1u);
      EXPECT_EQ(box.extraButtons[0].id, kIdReport);
      EXPECT_EQ(box.extraButtons[0].caption, "Crea rapporto per l'assistenza");
    } else {
      EXPECT_TRUE(box.extraButtons.empty());
    }
    // The bar moved during the run, then shows the end.
    EXPECT_NE(std::find(fresh.progress.begin(), fresh.progress.end(), 45), fresh.progress.end());
    EXPECT_EQ(barAtTheBox, c.barAtTheBox);
    EXPECT_FALSE(busyAtTheBox);
    // The bar stays where it was when the box showed: 100 on success, back to 0 otherwise.
    EXPECT_EQ(fresh.Progress(), c.barAtTheBox);
    // Only a success closes the window.
    EXPECT_EQ(fresh.closes, c.closed ? 1 : 0);

    switch (c.outcome) {
      case Outcome::kSuccess:
        // The success box is the fixed text followed by the note built from the result.
        EXPECT_EQ(box.text, std::string(texts::kSuccessText) + SuccessNote(local.result));
        EXPECT_NE(box.text.find("Provincia: 'ROMA' \u2192 'RO'"), std::string::npos);
        EXPECT_EQ(window.GetState(), TFormVaVazaduMain::State::kDone);
        // The window is going: the button starts nothing more.
        window.BtnAggiornaClick();
        EXPECT_EQ(fresh.ui.RunPosted(), 0);
        EXPECT_EQ(local.Calls().size(), 2u);
        EXPECT_TRUE(window.CloseQuery());
        break;
      case Outcome::kProblems:
        EXPECT_NE(box.text.find("File e cartelle non copiati: 1."), std::string::npos) << box.text;
        EXPECT_NE(box.details.find("/opt/Quorvantelle/Shared/Stampe/Prova.txt"), std::string::npos);
        // The problems case then takes the same checks as a stop.
        [[fallthrough]];
      case Outcome::kStopped:
      case Outcome::kNotRegistered:
        EXPECT_EQ(window.GetState(), TFormVaVazaduMain::State::kIdle);
        // After a failed run every control is on again, the custom field too since the custom item
        // is picked.
        for (MainControl control : kAllControls)
          EXPECT_TRUE(fresh.Enabled(control)) << Name(control);
        break;
    }
    if (c.outcome == Outcome::kStopped) {
      EXPECT_NE(box.details.find("Disk full"), std::string::npos) << box.details;
      EXPECT_NE(box.text.find("Errore: Disk full."), std::string::npos) << box.text;
    }
    if (c.outcome == Outcome::kNotRegistered) {
      // The not-registered box names the busy company table, as the platform writes it, and the
      // in-use cause.
      EXPECT_NE(box.text.find("La copia si \u00e8 fermata su '" + platform::DisplayPath(ditta) +
                              "': il file \u00e8 in uso da un altro programma."),
                std::string::npos)
          << box.text;
      EXPECT_NE(box.details.find(local.result.companyTable.error), std::string::npos)
          << box.details;
    }
  }
}

// The stop box's button makes a level 0 report of the error the run stopped
// with, as it was thrown on the worker thread.
TEST_F(MainWindowTest, StopBoxReportButtonReportsTheRunsError) {
  const struct {
    int answer;
    bool report;
  } cases[] = {{kIdReport, true}, {kIdOk, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    RunScript local;
    // The run throws an exception with this message on the worker thread.
    local.throwInRun = "Disco pieno durante la copia";
    FakeMainView fresh;
    DialogScript answers;
    std::vector<int> runEnded;
    ScriptedForm window(fresh, settings, local);
    window.onRunEnded = [&](RunStatus status) { runEnded.push_back(static_cast<int>(status)); };
    fresh.texts[MainControl::kDenominazioneBreve] = "ACME";

    std::vector<TReportRequest> requests;
    std::vector<std::string> extended;
    std::vector<std::thread::id> threads;
    // For this case the report window is replaced by a recorder of the request, the text and the
    // thread it is called on.
    Scoped reportWindow(ReportWindowSeam, [&](const TReportRequest& request,
                                              const std::string& text, TReportSender*) {
      requests.push_back(request);
      extended.push_back(text);
      threads.push_back(std::this_thread::get_id());
    });
    // Answers are used in order: Yes to the question, then the case's answer to the stop box.
    answers.SetNextAnswer(kIdYes);
    answers.SetNextAnswer(c.answer);
    window.BtnAggiornaClick();
    ASSERT_TRUE(PumpUntil(fresh.ui, [&] { return !runEnded.empty(); }));
    // A thrown run ends with status 2 (stopped).
    EXPECT_EQ(runEnded, std::vector<int>{2});
    ASSERT_EQ(answers.Boxes().size(), 2u);
    // The stop box's details carry the thrown message.
    EXPECT_NE(answers.Boxes()[1].details.find("Disco pieno durante la copia"), std::string::npos);

    ASSERT_EQ(requests.size(), c.report ? 1u : 0u);
    // OK was pressed: no report was requested, so there is nothing more to check.
    if (!c.report) continue;
    const TReportRequest& request = requests[0];
    EXPECT_EQ(request.Level, DialogLevel);
    EXPECT_EQ(request.ExceptionMessage, "Disco pieno durante la copia");
    EXPECT_TRUE(request.DisplayedMessage.empty());
    // The report names the thrown class and its place in GuiFakes.h, as it was thrown on the
    // worker thread.
    EXPECT_EQ(request.ThrowExceptionName, "EInOutError");
    EXPECT_NE(request.ThrowModule.find("GuiFakes.h"), std::string::npos) << request.ThrowModule;
    EXPECT_NE(request.ThrowLine, "0");
    // The extended text starts with the class and module and carries the message on its own line.
    EXPECT_EQ(extended[0].rfind("Exception EInOutError in module ", 0), 0u) << extended[0];
    EXPECT_NE(extended[0].find("\nDisco pieno durante la copia."), std::string::npos)
        << extended[0];
    EXPECT_EQ(threads[0], std::this_thread::get_id());  // shown by the UI thread
  }
}

// A run stopped by the machine (here a full disk at the company table's save)
// says the cause and what to do; its report, one click away, does not call
// it an anomaly of the program. Another run holding the data root is not a
// stop: no report is offered.
TEST_F(MainWindowTest, AStopOfTheMachineSaysWhyAndItsReportIsNoAnomaly) {
  using Step = PreparationSummary::RunStop::Step;
  // The company table of the custom data root, which every machine stop below names.
  const std::string ditta = (dataDir / "nuova/AppData/Shared/Data/Ditta.dat").string();
  const struct {
    const char* name;
    PreparationSummary::RunStop stop;
    const char* caption;
    bool reportButton;
    std::string inText;
    const char* help;  // the report window's first help line
  } cases[] = {
      {"disk full at the save",
       {Step::kSave, ditta, platform::ErrorCause::kDiskFull},
       "Preparazione interrotta",
       true,
       "non si pu\u00f2 salvare: disco pieno.",
       texts::kAiutoMachineLines[0]},
      {"file in use at the save",
       {Step::kSave, ditta, platform::ErrorCause::kInUse},
       "Preparazione interrotta",
       true,
       "chiudere il programma che tiene aperto il file",
       texts::kAiutoMachineLines[0]},
      {"an unexpected error",
       {Step::kOther, "", {}},
       "Preparazione interrotta",
       true,
       "Errore: Stream write error.",
       texts::kAiutoLines[0]},
      {"another run holds the data root",
       {Step::kBusy, (dataDir / "nuova").string(), {}},
       "Preparazione non avviata",
       false,
       "Un'altra preparazione sta scrivendo",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunScript local;
    // The run's error message is the same in every case; the stop picks what the box says about
    // it.
    local.result.error = "Stream write error";
    local.result.stop = c.stop;
    FakeMainView fresh;
    DialogScript answers;
    std::vector<int> runEnded;
    ScriptedForm window(fresh, settings, local);
    window.onRunEnded = [&](RunStatus status) { runEnded.push_back(static_cast<int>(status)); };
    fresh.texts[MainControl::kDenominazioneBreve] = "ACME";
    std::vector<std::string> helps;
    // The report window is replaced by one that builds the report form and records its first help
    // line, showing which help is in force when the report opens.
    Scoped reportWindow(ReportWindowSeam,
                        [&](const TReportRequest&, const std::string&, TReportSender*) {
                          FakeReportView reportView;
                          FakeGrabber grabber;
                          const TFormExceptMessage made(reportView, grabber);
                          helps.push_back(made.HelpLines().front());
                        });
    answers.SetNextAnswer(kIdYes);
    // Yes to the question, then the report button; where the box has no such button nothing opens
    // a report.
    answers.SetNextAnswer(kIdReport);
    window.BtnAggiornaClick();
    ASSERT_TRUE(PumpUntil(fresh.ui, [&] { return !runEnded.empty(); }));
    ASSERT_EQ(answers.Boxes().size(), 2u);
    const DialogScript::Box& box = answers.Boxes()[1];
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_NE(box.text.find(c.inText), std::string::npos) << box.text;
    EXPECT_EQ(box.extraButtons.size(), c.reportButton ? 1u : 0u);
    // The box text mentions the report exactly when the button is offered.
    EXPECT_EQ(box.text.find("Crea rapporto") != std::string::npos, c.reportButton) << box.text;
    // The program's own message is in the details in every case.
    EXPECT_NE(box.details.find("Messaggio del programma: Stream write error"), std::string::npos);
    if (c.help) {
      EXPECT_EQ(helps, std::vector<std::string>{c.help});
    } else {
      // No report was opened when another run holds the data root.
      EXPECT_TRUE(helps.empty());
    }
    // A report made later, for the program's own fault, has the usual help.
    FakeReportView reportView;
    FakeGrabber grabber;
    // A report form built afterwards has the usual help again, so the machine help was not left in
    // place.
    EXPECT_EQ(TFormExceptMessage(reportView, grabber).HelpLines().front(), texts::kAiutoLines[0]);
  }
}

// A plan that shows the run would stop says why at once, and nothing runs.
TEST_F(MainWindowTest, PlanThatWouldStopShowsWhyWithoutARun) {
  const struct {
    const char* name;
    std::string error;
    bool unreadableValue;
    const char* inDetails;
  } cases[] = {
      {"data root inside the old installation",
       "La cartella dei dati si trova dentro l'installazione originale", false,
       "Messaggio del programma: La cartella dei dati si trova dentro"},
      {"company table value unreadable", "'ieri' is not a valid date", true,
       "valore illeggibile: record 0, DataApertura: 'ieri'\n  non aggiornata: un valore non "
       "si pu\u00f2 convertire"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunScript local;
    local.plan.error = c.error;
    // The unreadable value: the company table stops at the value step with a date it cannot
    // convert.
    if (c.unreadableValue) {
      local.plan.companyTable.file = "/srv/nuova/AppData/Shared/Data/Ditta.dat";
      local.plan.companyTable.fileExisted = true;
      local.plan.companyTable.error = c.error;
      local.plan.companyTable.failedStep = CompanyTableStep::kValues;
      ValueProblem bad;
      bad.column = "DataApertura";
      bad.oldValue = "ieri";
      bad.unreadable = true;
      bad.message = "'ieri' is not a valid date";
      local.plan.companyTable.values.push_back(bad);
    }
    // The plan itself reports a stop, the condition that keeps the run from starting.
    ASSERT_EQ(local.plan.Status(), RunStatus::kStopped);
    FakeMainView fresh;
    DialogScript answers;
    int confirmationEnded = 0;
    ScriptedForm window(fresh, settings, local);
    window.onConfirmationEnded = [&] { ++confirmationEnded; };
    fresh.texts[MainControl::kDenominazioneBreve] = "ACME";
    answers.SetNextAnswer(kIdYes);  // would run, if asked
    window.BtnAggiornaClick();
    ASSERT_TRUE(PumpUntil(fresh.ui, [&] { return confirmationEnded > 0; }));

    // Only one box: the plan's stop is shown at once and no question is asked.
    ASSERT_EQ(answers.Boxes().size(), 1u);
    const DialogScript::Box& box = answers.Boxes()[0];
    EXPECT_EQ(box.caption, "Preparazione non avviata");
    EXPECT_EQ(box.flags, kMbOk | kMbIconError);
    EXPECT_EQ(box.text.rfind("La preparazione dei dati non pu\u00f2 essere eseguita", 0), 0u)
        << box.text;
    EXPECT_TRUE(box.extraButtons.empty());
    EXPECT_EQ(box.text.find("Crea rapporto"), std::string::npos) << box.text;
    EXPECT_NE(box.details.find(c.inDetails), std::string::npos) << box.details;
    // Only the dry-run plan was called.
    ASSERT_EQ(local.Calls().size(), 1u);
    EXPECT_TRUE(local.Calls()[0].dryRun);
    EXPECT_EQ(window.GetState(), TFormVaVazaduMain::State::kIdle);
    EXPECT_EQ(fresh.closes, 0);
    EXPECT_FALSE(fresh.busy);
    EXPECT_TRUE(fresh.Enabled(MainControl::kAggiorna));
  }
}

// While the plan or the run is under way the controls are off, the window
// refuses to close with a box that says why, and the bar follows the run.
TEST_F(MainWindowTest, BusyWindowDisablesItsControlsAndRefusesToClose) {
  EXPECT_TRUE(form->CloseQuery());  // idle: closes without a word
  EXPECT_TRUE(boxes.Boxes().empty());

  // Both the plan and the run wait for Release, so the window can be checked while busy.
  script.holdPlan = true;
  script.holdRun = true;
  // 1 of 10 and 10 of 10 in the Shared copy, then 2 of 4 in the regrouping: the last gives 94 on
  // the bar.
  script.steps = {Step(CopyProgress::Phase::kCopyingShared, 1, 10),
                  Step(CopyProgress::Phase::kCopyingShared, 10, 10),
                  Step(CopyProgress::Phase::kRegrouping, 2, 4)};
  CopyProblem problem;
  problem.kind = CopyProblem::Kind::kBrokenLink;
  problem.source = "/opt/Quorvantelle/Shared/rotto";
  script.result.sharedFound = true;
  script.result.AddProblem(problem);  // the window stays open afterwards
  Fill(2);

  // Runs every busy check: controls off, a radio click ignored, a second press ignored, and
  // closing refused with one informational box.
  const auto expectBusy = [&](const char* phase) {
    SCOPED_TRACE(phase);
    EXPECT_TRUE(form->Busy());
    EXPECT_TRUE(view.busy);
    ExpectControlsEnabled(false, 2);
    // A click on the radio group changes nothing while busy.
    view.itemIndex = 0;
    form->Check_InstallazioneClick();
    view.itemIndex = 2;
    EXPECT_EQ(view.Text(MainControl::kPercorsoPersonalizzato), (dataDir / "nuova").string());
    // A second press starts nothing.
    form->BtnAggiornaClick();
    // Cleared so the close box is the only one recorded.
    boxes.Clear();
    EXPECT_FALSE(form->CloseQuery());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "RuViziziv");
    EXPECT_EQ(boxes.Boxes()[0].text, texts::kBusyText);
    EXPECT_EQ(boxes.Boxes()[0].flags, kMbOk | kMbIconInformation);
    EXPECT_EQ(view.closes, 0);
  };

  form->BtnAggiornaClick();
  // Waits until the plan is held in the worker.
  ASSERT_TRUE(PumpUntil(view.ui, [&] { return script.Waiting(); }));
  expectBusy("planning");
  EXPECT_EQ(view.Progress(), 0);

  // While the question is up the window may not close either.
  bool closeDuringQuestion = true;
  // When the question opens, the test tries to close the window from inside it.
  boxes.onBox = [&](const MessageBoxContent& box) {
    if (box.caption != texts::kConfirmCaption) return;
    closeDuringQuestion = form->CloseQuery();
  };
  // The busy box opens inside the question and takes the first answer.
  boxes.SetNextAnswer(kIdOk);
  boxes.SetNextAnswer(kIdYes);
  // Releases the plan; the question follows, answered after the busy box.
  script.Release();
  // The run reports its steps and waits; the bar shows the latest.
  const int last = ProgressPercent(script.steps.back());
  ASSERT_EQ(last, 94);
  // Waits until the bar shows the last step while the run is held.
  ASSERT_TRUE(PumpUntil(view.ui, [&] { return view.Progress() == last; }));
  boxes.onBox = nullptr;
  EXPECT_FALSE(closeDuringQuestion);
  ASSERT_EQ(script.Calls().size(), 2u);
  expectBusy("running");
  // The bar never moved backwards during the run.
  EXPECT_TRUE(std::is_sorted(view.progress.begin(), view.progress.end()));

  script.Release();
  ASSERT_TRUE(WaitForTheEnd());
  // The broken link makes the outcome status 1 (problems), so the window stays open.
  EXPECT_EQ(ended, std::vector<int>{1});
  EXPECT_FALSE(form->Busy());
  EXPECT_FALSE(view.busy);
  ExpectControlsEnabled(true, 2);
  boxes.Clear();
  EXPECT_TRUE(form->CloseQuery());
  EXPECT_TRUE(boxes.Boxes().empty());
  // The presses made while busy started no third call.
  EXPECT_EQ(script.Calls().size(), 2u);
}

// With the plan's totals the bar follows the run's files and bytes over both
// copies, each counting half; the company table is 99, the end 100.
TEST(ProgressPercentTest, WithAPlanTheRunsFilesAndBytesFillTheBar) {
  using Phase = CopyProgress::Phase;
  // Files and bytes each weigh about half: 50 of 100 files with 500 of 1000 bytes give 49, with no
  // bytes 24; runs larger than the plan stop at 98.
  const struct {
    Phase phase;
    std::uint64_t files, bytes;
    PlannedCopy planned;
    int percent;
  } cases[] = {
      {Phase::kCopyingShared, 0, 0, {100, 1000}, 0},
      {Phase::kCopyingShared, 50, 500, {100, 1000}, 49},
      {Phase::kCopyingShared, 50, 0, {100, 1000}, 24},  // small files first
      {Phase::kRegrouping, 90, 600, {100, 1000}, 73},   // the regrouping goes on from there
      {Phase::kRegrouping, 100, 1000, {100, 1000}, 98},
      {Phase::kRegrouping, 150, 2000, {100, 1000}, 98},  // more than planned
      {Phase::kCopyingShared, 3, 0, {10, 0}, 29},        // empty files: files alone
      {Phase::kCopyingShared, 0, 0, {0, 0}, 45},         // no plan: the phases' own (1 of 2)
      {Phase::kRegistering, 0, 0, {100, 1000}, 99},
      {Phase::kDone, 0, 0, {100, 1000}, 100},
  };
  for (const auto& c : cases) {
    // Done 1 of 2 matters only in the no-plan case, where the phase's own counts give 45.
    CopyProgress progress = Step(c.phase, 1, 2);
    progress.runFiles = c.files;
    progress.runBytes = c.bytes;
    EXPECT_EQ(ProgressPercent(progress, c.planned), c.percent)
        << static_cast<int>(c.phase) << " " << c.files << " " << c.bytes;
  }
}

// The words under the bar: the phase, the run's files and bytes against the
// plan's, and the folder of the file just copied, as the system writes it.
TEST(ProgressTextTest, SaysThePhaseTheCountsAndTheFolder) {
  using Phase = CopyProgress::Phase;
  // Italian number format: 1234 files show as 1.234, and 13107200 bytes (12.5 * 1048576) as 12,5
  // MB.
  const struct {
    Phase phase;
    std::uint64_t files, bytes;
    PlannedCopy planned;
    std::string current;
    std::string status;
    std::string folder;
  } cases[] = {
      {Phase::kCopyingShared,
       1234,
       13107200,
       {4210, 126353408},
       "/old/Shared/Data/FT/a.txt",
       "Copia di Shared: 1.234 di 4.210 file, 12,5 MB di 120,5 MB",
       "/old/Shared/Data/FT"},
      {Phase::kRegrouping,
       4300,
       130000000,
       {4210, 126353408},
       "/new/AppData/Shared/Data/FT2010.dat",
       "Documenti della ditta: 4.300 di 4.300 file, 124,0 MB di 124,0 MB",
       "/new/AppData/Shared/Data"},
      {Phase::kCopyingShared, 7, 812, {}, "a.txt", "Copia di Shared: 7 file, 812 byte", ""},
      {Phase::kRegistering,
       0,
       0,
       {10, 10},
       "/new/Ditta.dat",
       "Aggiornamento della tabella delle ditte",
       ""},
      {Phase::kDone, 0, 0, {10, 10}, "", "Preparazione terminata", ""},
  };
  for (const auto& c : cases) {
    CopyProgress progress = Step(c.phase, 1, 2);
    progress.runFiles = c.files;
    progress.runBytes = c.bytes;
    progress.current = c.current;
    const ProgressWords words = ProgressText(progress, c.planned);
    EXPECT_EQ(words.status, c.status);
    // The folder is compared as the platform writes paths; registering and done name no folder.
    EXPECT_EQ(words.folder, platform::DisplayPath(c.folder));
  }
}

// Once the rate is steady the time left follows the counts; while a copy
// waits for a file in use, the line under them says so instead of the folder.
TEST(ProgressTextTest, SaysTheTimeLeftAndAWait) {
  const struct {
    std::int64_t secondsLeft;
    std::string waitingFor;
    std::int64_t waitMilliseconds;
    std::string status;
    std::string folder;
  } cases[] = {
      {-1, "", 0, "Copia di Shared: 5 di 10 file, 500 byte di 1,0 KB", "/old/Shared"},
      {20, "", 0, "Copia di Shared: 5 di 10 file, 500 byte di 1,0 KB, meno di un minuto rimanente",
       "/old/Shared"},
      {60, "", 0, "Copia di Shared: 5 di 10 file, 500 byte di 1,0 KB, circa 1 minuto rimanente",
       "/old/Shared"},
      {150, "", 0, "Copia di Shared: 5 di 10 file, 500 byte di 1,0 KB, circa 3 minuti rimanenti",
       "/old/Shared"},
      {4 * 3600, "", 0, "Copia di Shared: 5 di 10 file, 500 byte di 1,0 KB, circa 4 ore rimanenti",
       "/old/Shared"},
      {-1, "/old/Shared/Ditta.dat", 500, "Copia di Shared: 5 di 10 file, 500 byte di 1,0 KB",
       "Ditta.dat occupato, nuovo tentativo fra 0,5 secondi"},
      {-1, "/old/Shared/a.txt", 1000, "Copia di Shared: 5 di 10 file, 500 byte di 1,0 KB",
       "a.txt occupato, nuovo tentativo fra 1 secondo"},
  };
  for (const auto& c : cases) {
    CopyProgress progress = Step(CopyProgress::Phase::kCopyingShared, 1, 2);
    progress.runFiles = 5;
    progress.runBytes = 500;
    progress.current = "/old/Shared/a.txt";
    progress.secondsLeft = c.secondsLeft;
    progress.waitingFor = c.waitingFor;
    progress.waitMilliseconds = c.waitMilliseconds;
    // A plan of 10 files and 1024 bytes, shown as 1,0 KB.
    const ProgressWords words = ProgressText(progress, {10, 1024});
    EXPECT_EQ(words.status, c.status);
    // The wait line is compared as written, while folders go through the platform's path form.
    EXPECT_EQ(words.folder, c.waitingFor.empty() ? platform::DisplayPath(c.folder) : c.folder);
  }
}

// The result of a run waits until the user has closed the box on the screen
// (here the one that says the window cannot close yet): one Enter, one box.
TEST_F(MainWindowTest, TheResultWaitsForTheBoxOnTheScreen) {
  script.holdRun = true;
  script.result.sharedFound = true;
  Fill(2);
  boxes.SetNextAnswer(kIdYes);
  form->BtnAggiornaClick();
  // Waits until the run has started and is held.
  ASSERT_TRUE(PumpUntil(view.ui, [&] { return script.Calls().size() == 2 && script.Waiting(); }));
  std::vector<std::string> openWhenTheResultCame;
  // The busy box opens during CloseQuery; inside it the run is let finish so that its end arrives
  // while that box is up.
  boxes.onBox = [&](const MessageBoxContent& box) {
    if (box.caption == texts::kSuccessCaption) {
      openWhenTheResultCame.push_back(std::to_string(OpenDialogs()));
      return;
    }
    if (box.text != texts::kBusyText) return;
    // The run ends while this box is up, and its end reaches the UI thread.
    script.Release();
    ASSERT_TRUE(PumpUntil(view.ui, [&] { return script.RunFinished(); }));
    // A short pause before running the posted work, so a result posted right after the run
    // finished is among it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    view.ui.RunPosted();
    // The result is held back while this box is open.
    EXPECT_TRUE(ended.empty());  // no box over this one
  };
  EXPECT_FALSE(form->CloseQuery());
  ASSERT_TRUE(WaitForTheEnd());
  EXPECT_EQ(ended, std::vector<int>{0});
  // When the success box opened it was the only open dialog.
  EXPECT_EQ(openWhenTheResultCame, std::vector<std::string>{"1"});  // itself, alone
  // The question, the busy box and the success box, in this order.
  ASSERT_EQ(boxes.Boxes().size(), 3u);
  EXPECT_EQ(boxes.Boxes()[1].text, texts::kBusyText);
  EXPECT_EQ(boxes.Boxes()[2].caption, texts::kSuccessCaption);
}

// The words under the bar follow the run against its plan, and go when it ends.
TEST_F(MainWindowTest, TheWordsUnderTheBarFollowTheRunAndItsPlan) {
  // Plan totals: 8 + 2 = 10 files and 800 + 200 = 1000 bytes, the totals shown under the bar.
  script.plan.sharedFound = true;
  script.plan.shared.files = 8;
  script.plan.shared.bytes = 800;
  script.plan.regroupedTotal.files = 2;
  script.plan.regroupedTotal.bytes = 200;
  CopyProgress step = Step(CopyProgress::Phase::kCopyingShared, 5, 8);
  step.runFiles = 5;
  step.runBytes = 500;
  step.current = (dataDir / "old" / "Shared" / "Data" / "a.dat").string();
  script.steps = {step};
  script.holdRun = true;
  Fill(2);
  boxes.SetNextAnswer(kIdYes);
  form->BtnAggiornaClick();
  // Right after the click, while the plan is made, the status says so.
  EXPECT_EQ(view.words.status, texts::kPlanningText);  // while the plan is made
  // 5 of 10 files and 500 of 1000 bytes give 49 on the bar.
  ASSERT_TRUE(PumpUntil(view.ui, [&] { return view.Progress() == 49; }));
  EXPECT_EQ(view.words.status, "Copia di Shared: 5 di 10 file, 500 byte di 1.000 byte");
  EXPECT_EQ(view.words.folder,
            platform::DisplayPath((dataDir / "old" / "Shared" / "Data").string()));
  script.Release();
  ASSERT_TRUE(WaitForTheEnd());
  // When the run ends both lines are cleared.
  EXPECT_EQ(view.words.status, "");
  EXPECT_EQ(view.words.folder, "");
}

TEST(ProgressPercentTest, PhasesFillTheBarInTurn) {
  using Phase = CopyProgress::Phase;
  const struct {
    Phase phase;
    std::uint64_t done, total;
    int percent;
  } cases[] = {
      {Phase::kCopyingShared, 0, 0, 0},
      {Phase::kCopyingShared, 7, 0, 0},
      {Phase::kCopyingShared, 0, 10, 0},
      {Phase::kCopyingShared, 1, 3, 30},
      {Phase::kCopyingShared, 5, 10, 45},
      {Phase::kCopyingShared, 10, 10, 90},
      {Phase::kCopyingShared, 15, 10, 90},
      {Phase::kCopyingShared, 999, 1000, 89},
      {Phase::kRegrouping, 0, 0, 90},
      {Phase::kRegrouping, 0, 46, 90},
      {Phase::kRegrouping, 23, 46, 94},
      {Phase::kRegrouping, 46, 46, 99},
      {Phase::kRegrouping, 50, 46, 99},
      {Phase::kRegistering, 0, 0, 99},
      {Phase::kRegistering, 3, 1, 99},
      {Phase::kDone, 0, 0, 100},
      {Phase::kCopyingShared, UINT64_MAX, UINT64_MAX, 90},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressPercent(Step(c.phase, c.done, c.total)), c.percent)
        << static_cast<int>(c.phase) << " " << c.done << "/" << c.total;
  }
}

// The window cannot go before its worker: the destructor waits for it, and
// the worker's late message to the UI thread finds nothing to touch.
TEST_F(MainWindowTest, DestructorWaitsForTheWorker) {
  const struct {
    const char* name;
    bool holdPlan;
  } cases[] = {{"during the plan", true}, {"during the run", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunScript local;
    local.holdPlan = c.holdPlan;
    local.holdRun = !c.holdPlan;
    local.steps = {Step(CopyProgress::Phase::kCopyingShared, 3, 4)};
    FakeMainView fresh;
    DialogScript answers;
    auto window = std::make_unique<ScriptedForm>(fresh, settings, local);
    fresh.texts[MainControl::kDenominazioneBreve] = "ACME";
    answers.SetNextAnswer(kIdYes);
    window->BtnAggiornaClick();
    // Waits until the worker is held in the plan or in the run.
    ASSERT_TRUE(PumpUntil(fresh.ui, [&] { return local.Waiting(); }));

    // Releases the worker 50 ms later, while the main thread is inside the window's destructor.
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      local.Release();
    });
    // The destructor returns only after the worker has returned.
    window.reset();
    // Read right after the window is gone: 1 when it was held in the plan (the run never started),
    // 2 when it was held in the run.
    const int returnedWhenGone = local.Returned();
    releaser.join();
    EXPECT_EQ(returnedWhenGone, c.holdPlan ? 1 : 2);
    EXPECT_EQ(local.RunFinished(), !c.holdPlan);
    EXPECT_EQ(local.Calls().size(), c.holdPlan ? 1u : 2u);
    // Work the worker posted after the window was gone is run here and changes nothing.
    fresh.ui.RunPosted();  // what the worker posted is dropped
    EXPECT_EQ(fresh.closes, 0);
    // Held in the plan, no question was ever shown; held in the run, only the question was, with
    // no outcome box.
    EXPECT_EQ(answers.Boxes().size(), c.holdPlan ? 0u : 1u);
  }
}

}  // namespace
}  // namespace rv::test
