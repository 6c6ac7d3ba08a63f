// The report window's decisions against a fake view and a fake desktop: the
// report sequence and its files in the debug folder, the archive "Salva" and
// "Invia" build, the picture button, and the reporter's window runner that
// brings a report from any thread to the UI thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GuiFakes.h"
#include "TestSupport.h"
#include "base/Exception.h"
#include "base/SharedModule.h"
#include "base/SupportFiles.h"
#include "base/SupportMsg.h"
#include "gui/Dialogs.h"
#include "gui/ExceptMessage.h"
#include "gui/UiThread.h"
#include "image/SupportGraphics.h"
#include "platform/FaultPlatform.h"
#include "platform/Path.h"
#include "report/ArchiveTestSupport.h"
#include "report/ReportText.h"

namespace rv::test {
namespace {

namespace fs = std::filesystem;

const char* const kReportFiles[] = {kReportTextFile, kReportBmpFile, kReportPngFile,
                                    kReportArchiveFile};

std::string InFolder(const char* name) { return ReportFolder() + name; }
fs::path PathIn(const char* name) { return platform::PathOf(InFolder(name)); }
bool Exists(const char* name) { return fs::exists(PathIn(name)); }

std::vector<std::string> EntryNames(const fs::path& archive) {
  std::vector<std::string> names;
  for (const ArchiveEntry& entry : ReadArchive(ReadFile(archive))) names.push_back(entry.name);
  return names;
}

struct RecordingSender : TReportSender {
  bool Send(const std::vector<std::string>& lines,
            const std::vector<std::string>& attachments) override {
    sent.push_back({lines, attachments});
    return true;
  }
  std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> sent;
};

class ReportWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kReportFiles) {
      std::error_code ignored;
      fs::remove_all(PathIn(name), ignored);
    }
    form.ScreenCapture.Delay = 0;  // the wait itself is ScreenCapture's business
  }

  // A level 0 report of a real throw, as the reporter makes it: the window's
  // sequence runs inside the catch handler, where the exception object lives.
  void Report(const std::string& message, TFormExceptMessage& window) {
    try {
      Raise<EInOutError>(message);
    } catch (const Exception& error) {
      const TReportRequest request =
          MakeReportRequest("", error, "TFormVaVazaduMain::Prova", 412, "Prova.cpp", 0);
      window.ShowReport(request, ExtendedMessage(request));
    }
  }
  void Report(const std::string& message) { Report(message, form); }

  FakeReportView view;
  FakeGrabber grabber;
  DialogScript boxes;
  TFormExceptMessage form{view, grabber};
};

TEST_F(ReportWindowTest, ReportSequenceWritesTheFilesThenShowsTheWindowOnce) {
  // The previous report's files; the archive is not one of them.
  for (const char* name : kReportFiles) WriteFile(PathIn(name), "precedente");
  bool oldPicturesGone = false;
  std::string textWhenGrabbed;
  grabber.onGrab = [&] {
    oldPicturesGone = !Exists(kReportBmpFile) && !Exists(kReportPngFile);
    textWhenGrabbed = ReadFile(PathIn(kReportTextFile));
  };
  int shownWith = -1;
  bool picturesWhenShown = false;
  view.whileShown = [&] {
    shownWith = static_cast<int>(view.memo.size());
    picturesWhenShown = Exists(kReportBmpFile) && Exists(kReportPngFile);
  };
  Report("Disco pieno");

  EXPECT_EQ(view.shown, 1);
  EXPECT_TRUE(oldPicturesGone);
  EXPECT_TRUE(picturesWhenShown);
  EXPECT_EQ(shownWith, static_cast<int>(form.Lines().size()));
  EXPECT_EQ(view.closes, 0);

  // The memo shows the lines of the text file, which was written before the
  // picture was taken.
  ASSERT_GE(view.memo.size(), 10u);
  EXPECT_EQ(view.memo, form.Lines());
  std::string expected;
  for (const std::string& line : view.memo) expected += line + "\r\n";
  EXPECT_EQ(ReadFile(PathIn(kReportTextFile)), expected);
  EXPECT_EQ(textWhenGrabbed, expected);
  EXPECT_EQ(view.memo[0].rfind("Errore livello 0 in ", 0), 0u) << view.memo[0];
  EXPECT_EQ(view.memo[3], "Eccezione: 'Disco pieno'.");

  // The picture: BMP and PNG of the desktop; the path shown is the PNG's.
  EXPECT_EQ(form.ImagePath, InFolder(kReportPngFile));
  EXPECT_EQ(view.imagePath, platform::DisplayPath(InFolder(kReportPngFile)));
  BmpInfo info;
  ASSERT_TRUE(ReadBmpInfo(InFolder(kReportBmpFile), info));
  EXPECT_EQ(info.width, 4u);
  EXPECT_EQ(info.height, 3u);
  EXPECT_EQ(ReadFile(PathIn(kReportPngFile)).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(ReadFile(PathIn(kReportArchiveFile)), "precedente");

  // As the report window sets it up: no clipboard, no minimising.
  EXPECT_EQ(grabber.events, std::vector<std::string>{"grab"});
  EXPECT_FALSE(form.ScreenCapture.Auto);
  EXPECT_FALSE(form.ScreenCapture.Minimize);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ReportWindowTest, SecondReportShowsOnlyItsOwnLines) {
  Report("Primo errore");
  FakeReportView secondView;
  TFormExceptMessage second(secondView, grabber);
  second.ScreenCapture.Delay = 0;
  Report("Secondo errore", second);
  const std::string text = ReadFile(PathIn(kReportTextFile));
  EXPECT_NE(text.find("'Secondo errore'"), std::string::npos);
  EXPECT_EQ(text.find("Primo errore"), std::string::npos);
  for (const std::string& line : secondView.memo)
    EXPECT_EQ(line.find("Primo errore"), std::string::npos) << line;
}

TEST_F(ReportWindowTest, UnreadableScreenStopsTheReportBeforeTheWindow) {
  grabber.desktop = {};
  try {
    Report("Disco pieno");
    ADD_FAILURE() << "no error";
  } catch (const EOutOfResources& error) {
    EXPECT_STREQ(error.what(), "Cannot read the screen");
  }
  EXPECT_EQ(view.shown, 0);
  EXPECT_FALSE(Exists(kReportBmpFile));
  EXPECT_FALSE(Exists(kReportPngFile));
}

// A PNG that cannot be written leaves the BMP as the picture shown.
TEST_F(ReportWindowTest, FailedConversionShowsTheBmp) {
  WriteFile(PathIn(kReportPngFile) / "occupato", "a folder where the PNG would go");
  Report("Disco pieno");
  EXPECT_EQ(form.ImagePath, InFolder(kReportBmpFile));
  EXPECT_EQ(view.imagePath, platform::DisplayPath(InFolder(kReportBmpFile)));
  EXPECT_TRUE(fs::is_regular_file(PathIn(kReportBmpFile)));
  EXPECT_EQ(view.shown, 1);
  fs::remove_all(PathIn(kReportPngFile));
}

TEST_F(ReportWindowTest, ArchiveHoldsThePictureUnlessExcludedAndTheTextIfThere) {
  const struct {
    const char* name;
    bool excluded;
    bool textDeleted;
    std::vector<std::string> entries;
  } cases[] = {
      {"both", false, false, {kReportPngFile, kReportTextFile}},
      {"picture excluded", true, false, {kReportTextFile}},
      {"text deleted by hand", false, true, {kReportPngFile}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Report("Disco pieno");
    view.excluded = c.excluded;
    if (c.textDeleted) fs::remove(PathIn(kReportTextFile));
    const std::string archive = form.MakeReportArchive();
    EXPECT_EQ(archive, InFolder(kReportArchiveFile));
    const std::vector<ArchiveEntry> entries = ReadArchive(ReadFile(PathIn(kReportArchiveFile)));
    std::vector<std::string> names;
    for (const ArchiveEntry& entry : entries) {
      names.push_back(entry.name);
      const std::string bytes = ReadFile(PathIn(entry.name.c_str()));
      EXPECT_EQ(entry.uncompressed, bytes.size()) << entry.name;
      EXPECT_EQ(entry.crc, Crc32(bytes)) << entry.name;
    }
    EXPECT_EQ(names, c.entries);
  }
}

TEST_F(ReportWindowTest, SalvaAsksForANameAndCopiesTheArchiveThere) {
  const TempDir saved;
  const struct {
    const char* name;
    std::string typed;  // relative to `saved`
    std::string file;   // what is written
  } cases[] = {
      {"no extension", "rapporto", "rapporto.exc"},
      {"own extension", "rapporto.zip", "rapporto.zip"},
      {"dot in the folder only", "cartella.x/rapporto", "cartella.x/rapporto.exc"},
      {"replaces a file without asking", "vecchio.exc", "vecchio.exc"},
  };
  fs::create_directories(saved.path() / "cartella.x");
  WriteFile(saved.path() / "vecchio.exc", "da sostituire");
  Report("Disco pieno");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.Clear();
    const std::string typed = platform::TextOf(saved.path()) + "/" + c.typed;
    boxes.SetNextPath(typed);
    form.BtnSalvaClick();
    ASSERT_EQ(boxes.FileDialogs().size(), 1u);
    const DialogScript::FileDialog& dialog = boxes.FileDialogs()[0];
    EXPECT_EQ(dialog.kind, DialogScript::FileDialog::Kind::kSaveFile);
    EXPECT_EQ(dialog.save.caption, "Salva il rapporto per l'assistenza");
    EXPECT_EQ(dialog.save.initialName, "Excp.exc");
    EXPECT_EQ(dialog.save.filterName, "Archivio del rapporto (*.exc)");
    EXPECT_EQ(dialog.save.filterPattern, "*.exc");
    EXPECT_EQ(dialog.save.defaultExtension, "exc");
    const std::string archive = ReadFile(PathIn(kReportArchiveFile));
    EXPECT_EQ(EntryNames(PathIn(kReportArchiveFile)),
              (std::vector<std::string>{kReportPngFile, kReportTextFile}));
    EXPECT_EQ(ReadFile(saved.path() / c.file), archive);
    // Where it went, said.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].flags, kMbOk | kMbIconInformation);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "Il rapporto per l'assistenza \u00e8 stato salvato nel file:\n" +
                  platform::DisplayPath(platform::TextOf(saved.path() / c.file)));
  }
  EXPECT_FALSE(fs::exists(saved.path() / "rapporto"));

  // A folder that is not there: said, with the archive to attach instead.
  boxes.Clear();
  boxes.SetNextPath(platform::TextOf(saved.path() / "manca" / "rapporto.exc"));
  form.BtnSalvaClick();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].flags, kMbOk | kMbIconWarning);
  EXPECT_TRUE(boxes.Boxes()[0].text.starts_with(
      "Il rapporto per l'assistenza non \u00e8 stato salvato nel file:\n"))
      << boxes.Boxes()[0].text;
  EXPECT_NE(boxes.Boxes()[0].text.find(platform::DisplayPath(InFolder(kReportArchiveFile))),
            std::string::npos);

  // The archive itself chosen: it stays whole.
  boxes.SetNextPath(InFolder(kReportArchiveFile));
  form.BtnSalvaClick();
  EXPECT_EQ(EntryNames(PathIn(kReportArchiveFile)),
            (std::vector<std::string>{kReportPngFile, kReportTextFile}));

  // A disk that fills up: the file chosen and the archive stay as they were,
  // and nothing else is left in either folder.
  const std::string kept = ReadFile(saved.path() / "vecchio.exc");
  const std::string archive = ReadFile(PathIn(kReportArchiveFile));
  const auto names = [](const fs::path& folder) {
    std::vector<std::string> list;
    for (const auto& entry : fs::directory_iterator(folder))
      list.push_back(entry.path().filename().string());
    std::sort(list.begin(), list.end());
    return list;
  };
  const auto savedBefore = names(saved.path());
  const auto reportBefore = names(PathIn(kReportArchiveFile).parent_path());
  {
    InstallFaults faults;
    faults->FailWritesFrom(1, ENOSPC);
    boxes.SetNextPath(platform::TextOf(saved.path()) + "/vecchio.exc");
    form.BtnSalvaClick();
  }
  EXPECT_EQ(ReadFile(saved.path() / "vecchio.exc"), kept);
  EXPECT_EQ(ReadFile(PathIn(kReportArchiveFile)), archive);
  EXPECT_EQ(names(saved.path()), savedBefore);
  EXPECT_EQ(names(PathIn(kReportArchiveFile).parent_path()), reportBefore);
}

TEST_F(ReportWindowTest, SalvaCancelledBuildsNothing) {
  Report("Disco pieno");
  WriteFile(PathIn(kReportArchiveFile), "archivio precedente");
  view.excluded = true;  // a new archive would differ
  boxes.SetNextPath("");
  form.BtnSalvaClick();
  EXPECT_EQ(boxes.FileDialogs().size(), 1u);
  EXPECT_EQ(ReadFile(PathIn(kReportArchiveFile)), "archivio precedente");
  EXPECT_TRUE(boxes.Boxes().empty());
}

// "Invia" opens a new message in the mail program: to the support address
// an administrator set (none: the user types it), the archive attached, the
// report in the text.
TEST_F(ReportWindowTest, InviaOpensAMessageWithTheArchiveAndTheReport) {
  Report("Disco pieno");
  for (const std::string address : {"assistenza@sorvelta.example", ""}) {
    SCOPED_TRACE(address);
    boxes.Clear();
    form.SupportAddress = address;
    form.BtnInviaClick();
    ASSERT_EQ(boxes.Mails().size(), 1u);
    const MailMessage& mail = boxes.Mails()[0];
    EXPECT_EQ(mail.to, address);
    EXPECT_EQ(mail.subject, "Rapporto di errore di RuViziziv " + std::string(AppVersion));
    EXPECT_EQ(mail.attachment, InFolder(kReportArchiveFile));
    EXPECT_TRUE(mail.body.starts_with("In allegato il rapporto di errore (Excp.exc)")) << mail.body;
    for (const std::string& line : form.Lines())
      EXPECT_NE(mail.body.find("\n" + line), std::string::npos) << line;
    EXPECT_TRUE(boxes.Boxes().empty());  // the mail program shows the message
    EXPECT_EQ(EntryNames(PathIn(kReportArchiveFile)),
              (std::vector<std::string>{kReportPngFile, kReportTextFile}));
  }
}

TEST_F(ReportWindowTest, InviaWithoutAMailProgramTellsWhereTheArchiveIsAndRebuildsIt) {
  boxes.mailSucceeds = false;
  Report("Disco pieno");
  form.BtnInviaClick();
  EXPECT_EQ(EntryNames(PathIn(kReportArchiveFile)),
            (std::vector<std::string>{kReportPngFile, kReportTextFile}));
  // Again, with the picture now excluded: a new archive replaces the old one.
  WriteFile(PathIn(kReportArchiveFile), "vecchio");
  view.excluded = true;
  form.BtnInviaClick();
  EXPECT_EQ(EntryNames(PathIn(kReportArchiveFile)), std::vector<std::string>{kReportTextFile});

  EXPECT_EQ(boxes.Mails().size(), 2u);  // tried each time
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  for (const DialogScript::Box& box : boxes.Boxes()) {
    EXPECT_EQ(box.caption, "RuViziziv");
    EXPECT_EQ(box.flags, kMbOk | kMbIconInformation);
    EXPECT_NE(box.text.find(platform::DisplayPath(InFolder(kReportArchiveFile))), std::string::npos)
        << box.text;
  }
}

TEST_F(ReportWindowTest, InviaGivesTheLinesAndTheArchiveToTheSender) {
  RecordingSender sender;
  form.ReportSenderRef = &sender;
  Report("Disco pieno");
  form.BtnInviaClick();
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].first, form.Lines());
  EXPECT_EQ(sender.sent[0].second, std::vector<std::string>{InFolder(kReportArchiveFile)});
  EXPECT_EQ(EntryNames(PathIn(kReportArchiveFile)),
            (std::vector<std::string>{kReportPngFile, kReportTextFile}));
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_TRUE(boxes.Mails().empty());
}

TEST_F(ReportWindowTest, PictureOpensInTheDesktopViewerOrItsPathIsShown) {
  form.BtnMostraImmagineClick();  // no picture yet: nothing to open
  EXPECT_TRUE(boxes.OpenedDocuments().empty());
  EXPECT_TRUE(boxes.Boxes().empty());

  Report("Disco pieno");
  form.BtnMostraImmagineClick();
  form.EditS_FileImmagineDblClick();
  EXPECT_EQ(boxes.OpenedDocuments(), (std::vector<std::string>{form.ImagePath, form.ImagePath}));
  EXPECT_TRUE(boxes.Boxes().empty());

  boxes.openSucceeds = false;
  form.BtnMostraImmagineClick();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption, "RuViziziv");
  EXPECT_NE(boxes.Boxes()[0].text.find(platform::DisplayPath(form.ImagePath)), std::string::npos)
      << boxes.Boxes()[0].text;
  EXPECT_EQ(view.closes, 0);

  form.BtnChiudiClick();
  EXPECT_EQ(view.closes, 1);
}

// The runner brings every report to the UI thread; the reporting thread waits
// for the window and gets back what went wrong in it.
TEST(ReportWindowRunnerTest, RunsOnTheUiThreadFromAnyThread) {
  QueuedUiThread ui;
  RecordingSender sender;
  std::vector<std::thread::id> ranOn;
  std::vector<std::string> messages;
  bool fail = false;
  const ReportWindowRunner runner = MakeReportWindowRunner(
      ui, [&](const TReportRequest& request, const std::string& extended, TReportSender* given) {
        ranOn.push_back(std::this_thread::get_id());
        messages.push_back(request.ExceptionMessage + "|" + extended);
        EXPECT_EQ(given, &sender);
        if (fail) Raise<EFCreateError>("Cannot create file finestra");
      });
  TReportRequest request;
  request.ExceptionMessage = "Disco pieno";

  // On the UI thread: at once.
  runner(request, "esteso", &sender);
  EXPECT_EQ(ranOn, std::vector<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(ui.RunPosted(), 0);

  const struct {
    const char* name;
    bool fail;
  } cases[] = {{"from a worker", false}, {"failing from a worker", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fail = c.fail;
    ranOn.clear();
    std::atomic<bool> done{false};
    std::string failure;
    std::thread worker([&] {
      try {
        runner(request, "esteso", &sender);
      } catch (const EFCreateError& error) {
        failure = error.what();
      }
      done = true;
    });
    ASSERT_TRUE(PumpUntil(ui, [&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(failure, c.fail ? "Cannot create file finestra" : "");
  }
  EXPECT_EQ(messages.back(), "Disco pieno|esteso");
}

// The front end's wiring end to end: a level 0 report from a worker thread
// opens a report window made on the UI thread, and the worker resumes only
// once it was closed.
TEST(ReportWindowRunnerTest, WorkersReportOpensAWindowOnTheUiThread) {
  QueuedUiThread ui;
  DialogScript boxes;
  FakeGrabber grabber;
  std::vector<std::string> memo;
  std::thread::id shownOn;
  std::atomic<bool> windowClosed{false};
  std::atomic<bool> resumedAfterClose{false};
  Scoped reportWindow(
      ReportWindowSeam,
      MakeReportWindowRunner(ui, [&](const TReportRequest& request, const std::string& extended,
                                     TReportSender* sender) {
        FakeReportView view;
        TFormExceptMessage window(view, grabber);
        window.ScreenCapture.Delay = 0;
        window.ReportSenderRef = sender;
        view.whileShown = [&] {
          shownOn = std::this_thread::get_id();
          memo = view.memo;
        };
        window.ShowReport(request, extended);
        windowClosed = true;
      }));
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      Raise<EConvertError>("Valore non valido dal lavoratore");
    } catch (const Exception& error) {
      ReportException(MakeReportRequest("", error, "Lavoro", 7, "Lavoro.cpp", 0));
    }
    resumedAfterClose = windowClosed.load();
    done = true;
  });
  ASSERT_TRUE(PumpUntil(ui, [&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(shownOn, std::this_thread::get_id());
  EXPECT_TRUE(resumedAfterClose);
  ASSERT_GE(memo.size(), 10u);
  EXPECT_EQ(memo[3], "Eccezione: 'Valore non valido dal lavoratore'.");
  // The report describes the worker's throw, not the UI thread's.
  bool throwLine = false;
  for (const std::string& line : memo)
    throwLine = throwLine || line.rfind("Throw: EConvertError, modulo ", 0) == 0;
  EXPECT_TRUE(throwLine);
}

}  // namespace
}  // namespace rv::test
