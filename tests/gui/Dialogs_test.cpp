// The dialogs seam: the buttons of a Windows style word with their Italian
// captions, the script that answers boxes and dialogs in tests, the default
// extension of a saved name, and the core's boxes brought to the UI thread.
#include "gui/Dialogs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "GuiFakes.h"
#include "base/SupportMsg.h"
#include "gui/UiThread.h"

namespace rv::test {
namespace {

// Each case gives a style word and what ButtonsOf must make of it: the button ids in order, their
// Italian captions, and the escape answer; the two raw-number cases expect a lone OK button.
TEST(ButtonsOfTest, StyleWordGivesButtonsCaptionsAndEscape) {
  const struct {
    const char* name;
    std::uint32_t flags;
    std::vector<int> ids;
    std::vector<std::string> captions;
    int escape;
  } cases[] = {
      {"ok", kMbOk, {kIdOk}, {"OK"}, kIdOk},
      {"ok, error icon", kMbOk | kMbIconError, {kIdOk}, {"OK"}, kIdOk},
      {"ok/cancel", kMbOkCancel, {kIdOk, kIdCancel}, {"OK", "Annulla"}, kIdCancel},
      {"abort/retry/ignore",
       kMbAbortRetryIgnore | kMbIconWarning,
       {kIdAbort, kIdRetry, kIdIgnore},
       {"Interrompi", "Riprova", "Ignora"},
       kIdAbort},
      {"yes/no/cancel",
       kMbYesNoCancel | kMbIconQuestion,
       {kIdYes, kIdNo, kIdCancel},
       {"&S\u00ec", "&No", "Annulla"},
       kIdCancel},
      {"yes/no", kMbYesNo | kMbIconQuestion, {kIdYes, kIdNo}, {"&S\u00ec", "&No"}, kIdNo},
      {"retry/cancel",
       kMbRetryCancel | kMbIconInformation,
       {kIdRetry, kIdCancel},
       {"Riprova", "Annulla"},
       kIdCancel},
      {"unknown button bits", 0x00040F07u, {kIdOk}, {"OK"}, kIdOk},
      {"cancel/try/continue (not ours)", 0x00000006u, {kIdOk}, {"OK"}, kIdOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The buttons come back in display order, so ids and captions are gathered into parallel
    // vectors and compared whole with the expected lists.
    const BoxButtons buttons = ButtonsOf(c.flags);
    std::vector<int> ids;
    std::vector<std::string> captions;
    for (const BoxButton& button : buttons.buttons) {
      ids.push_back(button.id);
      captions.push_back(button.caption);
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(buttons.escape, c.escape);
    // CancelAnswer must agree with the escape of ButtonsOf for the same word, e.g. yes/no gives
    // kIdNo and abort/retry/ignore gives kIdAbort.
    EXPECT_EQ(CancelAnswer(c.flags), c.escape);
  }
}

// The script answers boxes from a queue of answers in order, and once the queue is empty it gives
// each box its escape answer; it records every box either way.
TEST(DialogScriptTest, AnswersInOrderThenCancelsAndRecordsEverything) {
  DialogScript script;
  // Constructing a script makes it the seam's active target, so CurrentDialogs reaches it with no
  // other setup.
  EXPECT_EQ(DialogsSeam.Find(), &script);
  script.SetNextAnswer(kIdYes);
  script.SetNextAnswer(kIdReport);
  std::vector<std::string> seen;
  // onBox runs once for each box shown, so `seen` checks both the call and its order.
  script.onBox = [&](const MessageBoxContent& box) { seen.push_back(box.caption); };

  const struct {
    MessageBoxContent box;
    int answer;
  } cases[] = {
      {{"Procedere?", "Conferma operazione", kMbYesNo | kMbIconQuestion, "", {}}, kIdYes},
      {{"Interrotta",
        "Preparazione interrotta",
        kMbOk | kMbIconError,
        "riga 1\nriga 2",
        {{kIdReport, "Crea rapporto per l'assistenza"}}},
       kIdReport},
      {{"Ancora?", "Tre", kMbYesNoCancel, "", {}}, kIdCancel},  // unanswered: its escape
      {{"Fatto", "Quattro", kMbOk, "", {}}, kIdOk},
      {{"Riprovare?", "Cinque", kMbRetryCancel, "", {}}, kIdCancel},
  };
  for (const auto& c : cases) {
    // The two queued answers go to the first two boxes; the rest get their escapes: yes/no/cancel
    // gives kIdCancel, OK gives kIdOk, retry/cancel gives kIdCancel.
    EXPECT_EQ(CurrentDialogs().ShowBox(c.box), c.answer) << c.box.caption;
  }

  // Boxes answered by escape are recorded too, with the answer they got.
  ASSERT_EQ(script.Boxes().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const DialogScript::Box& box = script.Boxes()[i];
    EXPECT_EQ(box.text, cases[i].box.text);
    EXPECT_EQ(box.caption, cases[i].box.caption);
    EXPECT_EQ(box.flags, cases[i].box.flags);
    EXPECT_EQ(box.details, cases[i].box.details);
    EXPECT_EQ(box.answer, cases[i].answer);
    EXPECT_EQ(seen.at(i), cases[i].box.caption);
  }
  // Only the second box declared an extra button, and it is kept with its id.
  ASSERT_EQ(script.Boxes()[1].extraButtons.size(), 1u);
  EXPECT_EQ(script.Boxes()[1].extraButtons[0].id, kIdReport);

  // Dialogs: answered from their own queue, then cancelled.
  script.SetNextPath("/opt/Quorvantelle");
  // Paths have their own queue, apart from box answers; the third file dialog finds it empty and
  // gets "" as its cancel.
  script.SetNextPath("/tmp/rapporto.exc");
  EXPECT_EQ(CurrentDialogs().AskForFolder(
                {"Percorso installazione originale", "/opt/vecchia", FolderDialogKind::kNative}),
            "/opt/Quorvantelle");
  SaveFileRequest save;
  save.initialName = "Excp.exc";
  EXPECT_EQ(CurrentDialogs().AskForSaveFileName(save), "/tmp/rapporto.exc");
  EXPECT_EQ(CurrentDialogs().AskForFolder({"Percorso personalizzato", "", FolderDialogKind::kOwn}),
            "");
  // Folder and save dialogs are recorded in one list in call order, each with its kind and the
  // request it got.
  ASSERT_EQ(script.FileDialogs().size(), 3u);
  using Kind = DialogScript::FileDialog::Kind;
  EXPECT_EQ(script.FileDialogs()[0].kind, Kind::kFolder);
  EXPECT_EQ(script.FileDialogs()[0].folder.start, "/opt/vecchia");
  EXPECT_EQ(script.FileDialogs()[1].kind, Kind::kSaveFile);
  EXPECT_EQ(script.FileDialogs()[1].save.initialName, "Excp.exc");
  EXPECT_EQ(script.FileDialogs()[2].folder.kind, FolderDialogKind::kOwn);
  EXPECT_EQ(script.FileDialogs()[2].answer, "");

  EXPECT_TRUE(CurrentDialogs().OpenDocument("/tmp/a.png"));
  // The result of OpenDocument follows openSucceeds, but a failed open is still recorded.
  script.openSucceeds = false;
  EXPECT_FALSE(CurrentDialogs().OpenDocument("/tmp/b.png"));
  EXPECT_EQ(script.OpenedDocuments(), (std::vector<std::string>{"/tmp/a.png", "/tmp/b.png"}));

  // Clear empties all three records.
  script.Clear();
  EXPECT_TRUE(script.Boxes().empty());
  EXPECT_TRUE(script.FileDialogs().empty());
  EXPECT_TRUE(script.OpenedDocuments().empty());
}

// Scripts stack: the newest one is active, and when it is destroyed the one before it is active
// again.
TEST(DialogScriptTest, NewestScriptIsActiveUntilItGoes) {
  EXPECT_EQ(DialogsSeam.Find(), nullptr);
  DialogScript outer;
  outer.SetNextAnswer(kIdYes);
  {
    DialogScript inner;
    EXPECT_EQ(DialogsSeam.Find(), &inner);
    // Inner has no queued answer, so the yes/no box gets its escape kIdNo; outer's queued kIdYes
    // stays unused.
    EXPECT_EQ(CurrentDialogs().ShowBox({"a", "A", kMbYesNo, "", {}}), kIdNo);  // inner has none
    EXPECT_EQ(inner.Boxes().size(), 1u);
  }
  EXPECT_EQ(DialogsSeam.Find(), &outer);
  // While inner was active, outer neither recorded nor answered anything.
  EXPECT_TRUE(outer.Boxes().empty());
  EXPECT_EQ(CurrentDialogs().ShowBox({"b", "B", kMbYesNo, "", {}}), kIdYes);
  EXPECT_EQ(outer.Boxes().size(), 1u);
}

// A task that must not open a box over another one waits until every box is
// closed, nested ones included, then runs from the UI thread's queue.
TEST(DialogScriptTest, ATaskWaitsUntilNoBoxIsOpen) {
  DialogScript script;
  QueuedUiThread ui;
  std::vector<std::string> events;
  EXPECT_EQ(OpenDialogs(), 0);
  // With no box open, the task runs at once and is never posted.
  WhenNoDialogOpen(ui, [&] { events.push_back("at once"); });
  EXPECT_EQ(events, std::vector<std::string>{"at once"});
  script.onBox = [&](const MessageBoxContent& box) {
    // OpenDialogs counts nested boxes, so this reads 1 for outer and 2 for inner.
    events.push_back("open " + box.caption + " " + std::to_string(OpenDialogs()));
    if (box.caption == "outer") {
      WhenNoDialogOpen(ui, [&] { events.push_back("after the boxes"); });
      CurrentDialogs().ShowBox({"", "inner", kMbOk, "", {}});
      // After inner closes the count is still 1, so the waiting task is not posted yet.
      EXPECT_EQ(ui.RunPosted(), 0);  // the inner box closed, the outer one is still open
    }
  };
  CurrentDialogs().ShowBox({"", "outer", kMbOk, "", {}});
  EXPECT_EQ(OpenDialogs(), 0);
  // Closing outer drops the count to 0 and posts exactly the one waiting task, which runs here.
  EXPECT_EQ(ui.RunPosted(), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"at once", "open outer 1", "open inner 2",
                                              "after the boxes"}));
}

// An extension is added only when the last path part has no dot: a dot in a folder does not count,
// with either kind of separator, and an empty name or an empty extension leaves the name
// unchanged.
TEST(WithDefaultExtensionTest, AddsTheExtensionOnlyToANameWithoutOne) {
  const struct {
    const char* name;
    const char* extension;
    const char* result;
  } cases[] = {
      {"a", "exc", "a.exc"},
      {"a.zip", "exc", "a.zip"},
      {"a.exc", "exc", "a.exc"},
      {"dir.x/a", "exc", "dir.x/a.exc"},
      {"C:\\dir.x\\a", "exc", "C:\\dir.x\\a.exc"},
      {"/home/u/rapporto", "exc", "/home/u/rapporto.exc"},
      {"/home/u/rapporto.tar.gz", "exc", "/home/u/rapporto.tar.gz"},
      {"/home/u/caff\u00e8", "exc", "/home/u/caff\u00e8.exc"},
      {"", "exc", ""},
      {"a", "", "a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WithDefaultExtension(c.name, c.extension), c.result) << c.name;
}

// The core may ask for a box on a worker thread: it is shown on the UI thread
// and the worker gets the answer.
TEST(DialogsMessagePresenterTest, WorkersBoxIsShownOnTheUiThread) {
  QueuedUiThread ui;
  DialogsMessagePresenter presenter(ui);
  // While the scope lasts, ShowMessageBox goes through the presenter, which shows the box with the
  // active script.
  const Scoped scope(MessageBoxSeam, presenter);
  DialogScript script;
  std::vector<std::thread::id> shownOn;
  script.onBox = [&](const MessageBoxContent&) { shownOn.push_back(std::this_thread::get_id()); };

  // On the UI thread itself: at once.
  script.SetNextAnswer(kIdOk);
  // Called on the UI thread, the box is shown directly, so nothing is posted.
  EXPECT_EQ(ShowMessageBox("Sul filo", "Uno", kMbOk), kIdOk);
  EXPECT_EQ(ui.RunPosted(), 0);

  script.SetNextAnswer(kIdRetry);
  std::atomic<int> answer{-1};
  // The worker waits inside ShowMessageBox while PumpUntil runs the UI queue, which shows the box
  // and hands back the answer; -1 marks "not answered yet".
  std::thread worker([&] { answer = ShowMessageBox("Copia fallita", "Copia", kMbRetryCancel); });
  ASSERT_TRUE(PumpUntil(ui, [&] { return answer.load() != -1; }));
  worker.join();
  EXPECT_EQ(answer.load(), kIdRetry);
  // Both boxes reached onBox on the test's own thread, the one that pumps `ui`, never on the
  // worker.
  EXPECT_EQ(shownOn,
            (std::vector<std::thread::id>{std::this_thread::get_id(), std::this_thread::get_id()}));
  // The box asked for by the worker is recorded second, with its text, caption and flags as given.
  ASSERT_EQ(script.Boxes().size(), 2u);
  EXPECT_EQ(script.Boxes()[1].text, "Copia fallita");
  EXPECT_EQ(script.Boxes()[1].caption, "Copia");
  EXPECT_EQ(script.Boxes()[1].flags, kMbRetryCancel);
}

}  // namespace
}  // namespace rv::test
