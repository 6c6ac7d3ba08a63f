// ruviziziv-cli prepare, in process and as a real process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "TestSupport.h"
#include "base/SupportFiles.h"
#include "cli/Commands.h"
#include "platform/Platform.h"
#include "prepare/DataModule.h"
#include "prepare/Preparazione.h"
#include "prepare/TreeTestSupport.h"
#include "table/TableTestSupport.h"

namespace rv::cli {
namespace prepare_command_test {

namespace fs = std::filesystem;
using rv::test::InDirectory;
using rv::test::ReadFile;
using rv::test::TempDir;
using rv::test::TreeSnapshot;
using rv::test::WriteFile;

// The exit status of one in-process run and everything it wrote to standard output and standard
// error.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// The program name and the subcommand are put in front, so each test passes only what follows
// "prepare"; RunCli runs in this process with both streams captured.
CliRun Cli(std::vector<std::string> args) {
  args.insert(args.begin(), {"ruviziziv-cli", "prepare"});
  std::ostringstream out, err;
  const int status = RunCli(args, out, err);
  return {status, out.str(), err.str()};
}

// Every test starts from an old installation holding three files under Shared, 6 + 5 + 1 = 12
// bytes, which is where the "3 files, 12 bytes" of the summaries comes from.
class PrepareCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(m_dir / "old/Shared/Data/FT2010.dat", "ft2010");
    WriteFile(m_dir / "old/Shared/Data/AltroFatture.DAT", "altro");
    WriteFile(m_dir / "old/Shared/FT/a.txt", "a");
  }
  // Old and New are paths below the fixture's temporary folder; SetUp never creates New, so a test
  // can check whether a run created it.
  std::string Old() const { return (m_dir / "old").string(); }
  std::string New() const { return (m_dir / "new").string(); }
  TempDir m_dir;
};

// Each case leaves out a required option, names a type that does not exist or passes an unknown
// option; every one must end with kExitUsage, a message on standard error and no New folder.
TEST_F(PrepareCommand, WrongUsageIs64) {
  const std::vector<std::vector<std::string>> cases = {
      {"--name", "ACME"},
      {"--origin", Old()},
      {"--origin", Old(), "--name", "ACME", "--type", "other"},
      {"--origin", Old(), "--name", "ACME", "--type", "3"},
      {"--origin", Old(), "--name", "ACME", "--type", "custom"},
      {"--origin", Old(), "--name", "ACME", "--custom", New()},
      {"--origin", Old(), "--name", "ACME", "--unknown"},
  };
  for (const auto& args : cases) {
    const CliRun run = Cli(args);
    EXPECT_EQ(run.status, kExitUsage) << ::testing::PrintToString(args);
    EXPECT_FALSE(run.err.empty());
  }
  EXPECT_FALSE(fs::exists(m_dir / "new"));
  // Said once, with what it is for.
  const CliRun custom = Cli({"--origin", Old(), "--name", "ACME", "--type", "custom"});
  // The missing --custom is reported in one sentence that says what the option is for; the check
  // that follows rules out a second wording of the same requirement.
  EXPECT_NE(custom.err.find("--custom (the custom folder, with --type custom) is required"),
            std::string::npos)
      << custom.err;
  EXPECT_EQ(custom.err.find("is required with"), std::string::npos) << custom.err;
}

// The day's log lies below XDG_DATA_HOME; its content before the run is kept so that the search
// afterwards starts at the old size and finds only what this run appended.
TEST_F(PrepareCommand, SuccessPrintsTheSummaryAndLogsIt) {
  const fs::path log = fs::path(std::getenv("XDG_DATA_HOME")) / "test_cli/Debug" /
                       ("Log_" + DatedName(LocalToday(), true) + ".log");
  const std::string logBefore = ReadFile(log);
  const CliRun run =
      Cli({"--origin", Old(), "--name", "ACME", "--type", "custom", "--custom", New()});
  EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  // The three files are both copied into Shared and regrouped into the company folder, so both
  // lines count 3 files and 12 bytes.
  EXPECT_NE(run.out.find("  copied: 3 files, 12 bytes\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Regrouped into the company folder: 3 files, 12 bytes\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("Company table: " + New() + "/AppData/Shared/Data/Ditta.dat\n"),
            std::string::npos);
  EXPECT_TRUE(run.out.ends_with("Result: success\n"));
  EXPECT_EQ(ReadFile(m_dir / "new/AppData/Shared/Data/ACME/FT2010.dat"), "ft2010");
  const std::string logAfter = ReadFile(log);
  ASSERT_GT(logAfter.size(), logBefore.size());
  // The log ends its lines with "\r\n", while standard output uses "\n".
  EXPECT_NE(logAfter.find("  copied: 3 files, 12 bytes\r\n", logBefore.size()), std::string::npos);
}

// Type 2 with --custom writes below the custom folder, as "custom" does; types 0 and "all" are run
// only as dry runs, so nothing is written below XDG_DATA_HOME or XDG_DATA_DIRS, and the two data
// roots differ in which variable they start from.
TEST_F(PrepareCommand, TypesByNameOrNumber) {
  const CliRun byNumber =
      Cli({"--origin", Old(), "--name", "ROSSI", "--type", "2", "--custom", New()});
  EXPECT_EQ(byNumber.status, kExitOk) << byNumber.out << byNumber.err;
  EXPECT_NE(byNumber.out.find("Short name: \"ROSSI\"\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(m_dir / "new/AppData/Shared/Data/ROSSI/FT/a.txt"));
  const CliRun user = Cli({"--origin", Old(), "--name", "ACME", "--type", "0", "--dry-run"});
  EXPECT_NE(user.out.find("Data root: " + std::string(std::getenv("XDG_DATA_HOME")) +
                          "/Quorvantelle3/\n"),
            std::string::npos)
      << user.out;
  const CliRun all = Cli({"--origin", Old(), "--name", "ACME", "--type", "all", "--dry-run"});
  EXPECT_NE(
      all.out.find("Data root: " + std::string(std::getenv("XDG_DATA_DIRS")) + "/Quorvantelle3/\n"),
      std::string::npos)
      << all.out;
}

// With --json the whole standard output parses as one object, and its counts agree with the text
// summary of the same fixture.
TEST_F(PrepareCommand, JsonIsOneObject) {
  const CliRun run =
      Cli({"--origin", Old(), "--name", "ACME", "--type", "custom", "--custom", New(), "--json"});
  EXPECT_EQ(run.status, kExitOk);
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["status"], 0);
  EXPECT_EQ(json["shared"]["files"], 3);
  EXPECT_EQ(json["regrouped"]["total"]["files"], 3);
  EXPECT_EQ(json["companyFolder"], New() + "/AppData/Shared/Data/ACME/");
  EXPECT_FALSE(json["companyTable"].is_null());
}

// A dry run leaves the whole temporary tree as it was, yet its JSON and text still give the
// counts, the regrouped items and the company table's future path, with "would" wording in the
// text.
TEST_F(PrepareCommand, DryRunChangesNothing) {
  const auto before = TreeSnapshot(m_dir.path());
  const CliRun run = Cli({"--origin", Old(), "--name", "ACME", "--type", "custom", "--custom",
                          New(), "--dry-run", "--json"});
  EXPECT_EQ(run.status, kExitOk) << run.out;
  EXPECT_EQ(TreeSnapshot(m_dir.path()), before);
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["dryRun"], true);
  EXPECT_EQ(json["shared"]["files"], 3);
  EXPECT_EQ(json["regrouped"]["items"].size(), 3u);
  EXPECT_EQ(json["companyTable"]["file"], New() + "/AppData/Shared/Data/Ditta.dat");
  const CliRun text = Cli(
      {"--origin", Old(), "--name", "ACME", "--type", "custom", "--custom", New(), "--dry-run"});
  EXPECT_NE(text.out.find("  would copy: 3 files, 12 bytes\n"), std::string::npos) << text.out;
  EXPECT_TRUE(text.out.ends_with("Result: the preparation would succeed\n"));
}

// Relative folders, as a person types them in a terminal, are taken against
// the working directory before anything else: the run and the dry run go
// through, and the summary, the JSON and the log name the full paths.
TEST_F(PrepareCommand, RelativeFoldersAreTakenAgainstTheWorkingDirectory) {
  // The log path is built the same way as in SuccessPrintsTheSummaryAndLogsIt, below
  // XDG_DATA_HOME.
  const std::string log = std::string(std::getenv("XDG_DATA_HOME")) + "/test_cli/Debug/Log_" +
                          DatedName(LocalToday(), true) + ".log";
  fs::create_directories(m_dir / "work/sub");
  const std::string work = m_dir.Folder() + "work";
  // Each relative pair is resolved against work: "../work/../old" becomes Old(), "../x/nuovo"
  // becomes m_dir.Folder() + "x/nuovo", and "sub/../altro//nuovo" collapses to work +
  // "/altro/nuovo"; root is that folder plus "/AppData/".
  const struct {
    std::string origin;
    std::string custom;
    std::string root;  // the data root the summary names
  } cases[] = {
      {"../old", "nuovo", work + "/nuovo/AppData/"},
      {"../old/", "sub/nuovo", work + "/sub/nuovo/AppData/"},
      {"./../old", "./nuovo/", work + "/nuovo/AppData/"},
      {"../work/../old", "../x/nuovo", m_dir.Folder() + "x/nuovo/AppData/"},
      {Old(), "sub/../altro//nuovo", work + "/altro/nuovo/AppData/"},
  };
  // From here on relative arguments are resolved against work.
  const InDirectory inside(work);
  for (const auto& c : cases) {
    const std::vector<std::string> args = {"--origin", c.origin, "--name",   "ACME",
                                           "--type",   "custom", "--custom", c.custom};
    std::vector<std::string> dryArgs = args;
    dryArgs.push_back("--dry-run");
    const auto before = TreeSnapshot(m_dir.path());
    const CliRun dry = Cli(dryArgs);
    EXPECT_EQ(dry.status, kExitOk) << c.custom << "\n" << dry.out << dry.err;
    EXPECT_NE(dry.out.find("Old installation: " + Old() + "\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("Data root: " + c.root + "\n"), std::string::npos) << dry.out;
    // The dry run must leave the whole tree untouched even though it resolved and reported the
    // full paths.
    EXPECT_EQ(TreeSnapshot(m_dir.path()), before) << c.custom;

    std::vector<std::string> jsonArgs = args;
    jsonArgs.push_back("--json");
    const std::string logBefore = ReadFile(log);
    const CliRun run = Cli(jsonArgs);
    ASSERT_EQ(run.status, kExitOk) << c.custom << "\n" << run.out << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["origin"], Old());
    EXPECT_EQ(json["root"], c.root);
    // The custom folder is the root without its "/AppData/" ending, e.g. work + "/nuovo/AppData/"
    // gives work + "/nuovo".
    EXPECT_EQ(json["customFolder"],
              c.root.substr(0, c.root.size() - std::string("/AppData/").size()));
    EXPECT_EQ(ReadFile(c.root + "Shared/Data/ACME/FT2010.dat"), "ft2010") << c.custom;
    const std::string logAfter = ReadFile(log);
    EXPECT_NE(logAfter.find("Data root: " + c.root + "\r\n", logBefore.size()), std::string::npos)
        << c.custom;
    // Two cases share the root work/nuovo/AppData/, so the copy is removed to let the next case
    // start without it.
    fs::remove_all(c.root);
  }
}

// An origin without Shared and a pipe inside Shared are problems, not refusals: the run goes to
// its end, exits with kExitProblems and names each one, the pipe as kind "not-regular-file".
TEST_F(PrepareCommand, ProblemsEndWithStatusOne) {
  fs::create_directories(m_dir / "empty");
  const CliRun noShared = Cli({"--origin", (m_dir / "empty").string(), "--name", "ACME", "--type",
                               "custom", "--custom", New()});
  EXPECT_EQ(noShared.status, kExitProblems);
  EXPECT_NE(noShared.out.find("  shared-missing: " + (m_dir / "empty").string() + "/Shared/"),
            std::string::npos)
      << noShared.out;
  EXPECT_TRUE(noShared.out.ends_with("Result: finished with problems\n"));

  ASSERT_EQ(::mkfifo((m_dir / "old/Shared/pipe").c_str(), 0600), 0);
  const CliRun pipe =
      Cli({"--origin", Old(), "--name", "ACME", "--type", "custom", "--custom", New(), "--json"});
  EXPECT_EQ(pipe.status, kExitProblems);
  EXPECT_EQ(nlohmann::json::parse(pipe.out)["problems"][0]["kind"], "not-regular-file");
}

// Every refusal, in the run and in the dry run: exit 2, what stopped it and
// that nothing was changed on standard error, then the Italian message, and
// nothing created on disk (not even the per-user data folder).
TEST_F(PrepareCommand, RefusalsAreStatusTwoAndTouchNothing) {
  // The per-user data folder is removed before the loop, so its absence after every case shows
  // that no refusal created it.
  const std::string user = std::string(std::getenv("XDG_DATA_HOME")) + "/Quorvantelle3";
  WriteFile(m_dir / "a-file", "not a folder");
  const std::string file = (m_dir / "a-file").string();
  const std::string missing = (m_dir / "missing").string();
  const struct {
    std::string name;
    std::string custom;
    std::string message;      // the beginning of the last line
    // An empty origin stands for Old(); the " " row passes a single space, which is not empty, so
    // the run receives a blank origin.
    std::string origin = "";  // "" for Old()
  } cases[] = {
      {"../x", New(), "Denominazione breve non valida: \"../x\" contiene il carattere '/'"},
      {"", New(), "Denominazione breve non valida: è vuota."},
      {std::string(33, 'x'), New(),
       "Denominazione breve non valida: \"" + std::string(33, 'x') + "\" ha 33 caratteri"},
      {"\xC5\x81\xC3\x93"
       "D\xC5\xB9",
       New(),
       "Denominazione breve non valida: \"\xC5\x81\xC3\x93"
       "D\xC5\xB9\" contiene il carattere "
       "\"\xC5\x81\""},
      {"ROSSI & C.", New(), "Denominazione breve non valida: \"ROSSI & C.\" finisce con un punto"},
      {"FT2012.dat", New(),
       "Denominazione breve non valida: \"FT2012.dat\" è il nome di un file che la preparazione"},
      {"COM\u00B9", New(), "Denominazione breve non valida: \"COM\u00B9\" è un nome riservato"},
      {" ROSSI", New(), "Denominazione breve non valida: \" ROSSI\" comincia con uno spazio"},
      {"ACME", Old(),
       "La cartella dei dati \"" + Old() +
           "/AppData/\" e l'installazione "
           "originale \"" +
           Old() + "\" coincidono o sono una dentro l'altra"},
      {"ACME", Old() + "/Programmi", "La cartella dei dati \"" + Old() + "/Programmi/AppData/\""},
      {"ACME", (m_dir / "old/Shared/Data").string(), "La cartella dei dati"},
      // Folders not given, or not the old installation: named before anything is read.
      {"ACME", New(), "Percorso installazione originale non indicato.", " "},
      {"ACME", New(),
       "Percorso installazione originale \"" + missing + "\": la cartella non esiste.", missing},
      {"ACME", New(), "Percorso installazione originale \"" + file + "\": non è una cartella.",
       file},
      {"ACME", "", "Cartella personalizzata non indicata: con \"Personalizzato\""},
      {"ACME", "  ", "Cartella personalizzata non indicata: con \"Personalizzato\""},
  };
  fs::remove_all(user);
  const auto before = TreeSnapshot(m_dir.path());
  for (const auto& c : cases) {
    // Each case runs twice, as a run and as a dry run, and both must refuse in the same way.
    for (const std::string dry : {"", "--dry-run"}) {
      std::vector<std::string> args = {"--origin", c.origin.empty() ? Old() : c.origin,
                                       "--name",   c.name,
                                       "--type",   "custom",
                                       "--custom", c.custom};
      if (!dry.empty()) args.push_back(dry);
      const CliRun run = Cli(args);
      EXPECT_EQ(run.status, kExitError) << c.name << " " << dry;
      const std::string stopped =
          dry.empty() ? "The preparation stopped: " : "The preparation would stop: ";
      // Data-folder refusals, whose messages begin with "La cartella", continue after the prefix
      // with "the data folder "; every other refusal continues with "the request was refused." and
      // a newline.
      EXPECT_TRUE(run.err.starts_with(stopped + (c.message.starts_with("La cartella")
                                                     ? "the data folder "
                                                     : "the request was refused.\n")))
          << run.err;
      EXPECT_NE(run.err.find(dry.empty() ? "\nNothing was changed on disk.\n"
                                         : "\nNothing was changed on disk (dry run).\n"),
                std::string::npos)
          << run.err;
      // The search starts two characters from the end to skip the final newline, so last + 1 is
      // where the last line begins; for "a\nb\n" it finds the first newline and the last line is
      // "b\n".
      const size_t last = run.err.rfind('\n', run.err.size() - 2);
      EXPECT_TRUE(run.err.substr(last + 1).starts_with(c.message)) << run.err;
      EXPECT_EQ(TreeSnapshot(m_dir.path()), before) << c.name << " " << c.custom << " " << dry;
      EXPECT_FALSE(fs::exists(user)) << c.name << " " << dry;
    }
  }
  // In JSON an empty short name gives a stop at step "refused" with an empty path and cause.
  const auto json = nlohmann::json::parse(
      Cli({"--origin", Old(), "--name", "", "--type", "custom", "--custom", New(), "--json"}).out);
  EXPECT_EQ(json["stop"], (nlohmann::json{{"step", "refused"}, {"path", ""}, {"cause", ""}}));
}

// A run that stops after it began says what failed, that the data are not
// ready, what was already copied where, the day's log and what to do; then
// the message that stopped it.
TEST_F(PrepareCommand, AStoppedRunSaysWhatFailedWhereTheDataAreAndWhatToDo) {
  // Ditta.dat holds 11 bytes of text that is not a table; it is copied with Shared, so Shared
  // counts 4 files and 12 + 11 = 23 bytes, while the regrouping still counts only the original
  // three files.
  const std::string log = std::string(std::getenv("XDG_DATA_HOME")) + "/test_cli/Debug/Log_" +
                          DatedName(LocalToday(), true) + ".log";
  // The company table cannot be read: the Shared tree was copied.
  WriteFile(m_dir / "old/Shared/Data/Ditta.dat", "not a table");
  const CliRun table =
      Cli({"--origin", Old(), "--name", "ACME", "--type", "custom", "--custom", New()});
  EXPECT_EQ(table.status, kExitError);
  const std::string ditta = New() + "/AppData/Shared/Data/Ditta.dat";
  EXPECT_EQ(table.err,
            "The preparation stopped: the company table \"" + ditta +
                "\" cannot be read or upgraded.\n"
                "The data are not ready for Quorvantelle 3.3: do not install it yet.\n"
                "Already copied: 4 files (23 bytes) of the Shared tree into " +
                New() + "/AppData/Shared/, and 3 files (12 bytes) regrouped into " + New() +
                "/AppData/Shared/Data/ACME/.\n"
                "The company table was left exactly as copied; the short name was not written.\n"
                "The summary is in the day's log: " +
                log +
                "\n"
                "What to do: Look at the table with `ruviziziv-cli table check` and `table "
                "dump`, correct the old installation's Ditta.dat or send it with the log to "
                "support, then run again.\n"
                "Invalid stream format\n");

  // The data root cannot be created: nothing was copied.
  fs::create_directories(m_dir / "locked");
  // Mode 0555 leaves the folder readable but not writable, so nuovo cannot be created below it;
  // the run is made while ObeyFilePermissions is active, and the test stops if it is not.
  fs::permissions(m_dir / "locked", fs::perms(0555));
  // The Italian message names the AppData folder below the custom folder, while the English lines
  // and the JSON path name the custom folder itself.
  const std::string root = m_dir.Folder() + "locked/nuovo/AppData/";
  CliRun locked;
  {
    rv::test::ObeyFilePermissions obey;
    ASSERT_TRUE(obey.Active());
    locked = Cli({"--origin", Old(), "--name", "ACME", "--type", "custom", "--custom",
                  m_dir.Folder() + "locked/nuovo", "--json"});
  }
  EXPECT_EQ(locked.status, kExitError);
  EXPECT_EQ(locked.err,
            "The preparation stopped: the data folder \"" + m_dir.Folder() +
                "locked/nuovo\" could not be created.\n"
                "The data are not ready for Quorvantelle 3.3: do not install it yet.\n"
                "Nothing was copied.\n"
                "The summary is in the day's log: " +
                log +
                "\n"
                "What to do: Ask the computer's administrator for permission to write into the "
                "data folder, or choose another one, then run again.\n"
                "Impossibile creare la cartella dei dati \"" +
                root + "\": permesso negato (\"" + m_dir.Folder() + "locked/nuovo\").\n");
  const auto json = nlohmann::json::parse(locked.out);
  EXPECT_EQ(json["stop"], (nlohmann::json{{"step", "data-root"},
                                          {"path", m_dir.Folder() + "locked/nuovo"},
                                          {"cause", "permesso negato"}}));
  // The failed creation leaves nothing of nuovo behind.
  EXPECT_FALSE(fs::exists(m_dir / "locked/nuovo"));
}

// An existing data root that cannot be written: nothing is copied, so the
// company is not registered and the data are not ready. The run stops (exit
// 2) at the company table's copy, and says so.
TEST_F(PrepareCommand, ADataRootThatCannotBeWrittenStopsTheRun) {
  // The old installation has a company table, so the copy reaches it; with AppData at 0555 not
  // even that can be written, and the stop is reported at step "copy" with the table's target
  // path.
  WriteFile(m_dir / "old/Shared/Data/Ditta.dat", "the old companies");
  fs::create_directories(m_dir / "new/AppData");
  fs::permissions(m_dir / "new/AppData", fs::perms(0555));
  const std::string ditta = New() + "/AppData/Shared/Data/Ditta.dat";
  CliRun json, text;
  {
    rv::test::ObeyFilePermissions obey;
    ASSERT_TRUE(obey.Active());
    json =
        Cli({"--origin", Old(), "--name", "ACME", "--type", "custom", "--custom", New(), "--json"});
    text = Cli({"--origin", Old(), "--name", "ACME", "--type", "custom", "--custom", New()});
  }
  EXPECT_EQ(json.status, kExitError) << json.out;
  const auto summary = nlohmann::json::parse(json.out);
  EXPECT_EQ(summary["status"], 2);
  EXPECT_EQ(summary["shared"]["files"], 0);
  EXPECT_EQ(summary["companyTable"]["registered"], false);
  EXPECT_EQ(summary["stop"]["step"], "copy");
  EXPECT_EQ(summary["stop"]["path"], ditta);
  EXPECT_EQ(text.status, kExitError);
  EXPECT_TRUE(text.err.starts_with("The preparation stopped: the copy stopped at \"" + ditta +
                                   "\".\nThe data are not ready for Quorvantelle 3.3: do not "
                                   "install it yet.\nNothing was copied.\n"))
      << text.err;
  EXPECT_TRUE(text.err.ends_with(
      "\nResult: stopped by an error: the company table was not copied, so it was not "
      "registered\n"))
      << text.err;
  // The result line closes both standard output and standard error in the text run.
  EXPECT_TRUE(text.out.ends_with(
      "Result: stopped by an error: the company table was not copied, so it was not "
      "registered\n"));
}

// Another run (here a second handle on the lock, as a window would hold it)
// keeps the batch command out of the data root: exit 2, an English message,
// nothing copied; once the lock is let go the run goes through, and leaves
// nothing of its own in the data root.
TEST_F(PrepareCommand, ADataRootInUseIsRefusedAndNothingIsCopied) {
  // The lock is taken on the data root as another run would hold it; each command runs as a real
  // process, so what counts is its combined output.
  const std::string root = New() + "/AppData/";
  fs::create_directories(root);
  auto held = test::LockFolderAt(root);
  ASSERT_TRUE(held.lock);
  const auto before = TreeSnapshot(m_dir.path());
  std::string output;
  const std::string command = rv::test::Quoted(std::string(RV_CLI_PATH)) + " prepare --origin " +
                              rv::test::Quoted(Old()) + " --name ACME --type custom --custom " +
                              rv::test::Quoted(New());
  for (const std::string flags : {"", " --dry-run"}) {
    EXPECT_EQ(rv::test::RunCommand(command + flags, &output), kExitError) << flags;
    EXPECT_NE(
        output.find(std::string(flags.empty() ? "stopped" : "would stop") +
                    ": another preparation is writing into the data root \"" + root + "\".\n"),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("What to do: Wait until the other preparation ends, then try again.\n"),
              std::string::npos)
        << output;
    EXPECT_TRUE(output.ends_with("Un'altra preparazione sta scrivendo nella cartella dei dati \"" +
                                 root + "\": attendere che finisca, poi riprovare.\n"))
        << output;
    EXPECT_EQ(TreeSnapshot(m_dir.path()), before) << flags;
  }
  // Once the lock is released the same command succeeds, and afterwards only Shared is found in
  // the root, so the run leaves none of its own files there.
  held.lock.reset();
  EXPECT_EQ(rv::test::RunCommand(command, &output), kExitOk) << output;
  EXPECT_EQ(ReadFile(m_dir / "new/AppData/Shared/Data/ACME/FT2010.dat"), "ft2010");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"Shared"});
}

// A real process under a file-size limit: the kernel refuses the large file as
// a full disk would.
TEST_F(PrepareCommand, AFullDiskIsReportedAsAProblem) {
  // The file is 1 MiB, far above what ulimit -f 256 lets the process write; with SIGXFSZ ignored
  // the write fails with "File too large" instead of killing the process.
  WriteFile(m_dir / "old/Shared/Archivio/big.dat", std::string(1024 * 1024, 'b'));
  const std::string command = "trap '' XFSZ; ulimit -f 256; exec '" + std::string(RV_CLI_PATH) +
                              "' prepare --origin '" + Old() + "' --name ACME --type custom " +
                              "--custom '" + New() + "' --json > '" + m_dir.Folder() +
                              "out.json' 2>&1";
  // std::system returns the shell's wait status; WIFEXITED makes sure it ended normally before its
  // exit code is read.
  const int status = std::system(("sh -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitProblems) << ReadFile(m_dir / "out.json");
  const auto json = nlohmann::json::parse(ReadFile(m_dir / "out.json"));
  ASSERT_EQ(json["problemCount"], 1);
  EXPECT_EQ(json["problems"][0]["source"], Old() + "/Shared/Archivio/big.dat");
  EXPECT_NE(json["problems"][0]["reason"].get<std::string>().find("File too large"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(m_dir / "new/AppData/Shared/Archivio/big.dat"));
  // Only the large file fails: its target is not left behind, and the small files are still copied
  // and regrouped.
  EXPECT_EQ(ReadFile(m_dir / "new/AppData/Shared/Data/ACME/FT2010.dat"), "ft2010");
}

// The example tree must be read only, identical before and after; the regrouped items come in the
// order listed, and FT2005.dat is not among them, so it never reaches the company folder.
TEST(PrepareExample, TheExampleInstallationMigrates) {
  TempDir dir;
  const fs::path example = fs::path(RV_SOURCE_DIR) / "examples/old-installation";
  const auto before = TreeSnapshot(example);
  const CliRun run = Cli({"--origin", example.string(), "--name", "ESEMPIO", "--type", "custom",
                          "--custom", dir.Folder() + "nuovo", "--json"});
  EXPECT_EQ(TreeSnapshot(example), before);
  ASSERT_EQ(run.status, kExitOk) << run.out << run.err;
  const auto json = nlohmann::json::parse(run.out);
  std::vector<std::string> regrouped;
  for (const auto& item : json["regrouped"]["items"]) regrouped.push_back(item["name"]);
  EXPECT_EQ(regrouped, (std::vector<std::string>{"FT", "DT", "PV", "FT2006.dat", "FT2012.dat",
                                                 "DT2012.dat", "PV2015.dat", "FT2020.dat",
                                                 "DT2021.dat", "AltroFatture.DAT"}));
  const fs::path company = dir / "nuovo/AppData/Shared/Data/ESEMPIO";
  EXPECT_EQ(ReadFile(company / "FT/2019/FT-0012.txt"),
            ReadFile(example / "Shared/FT/2019/FT-0012.txt"));
  EXPECT_FALSE(fs::exists(company / "FT2005.dat"));
  EXPECT_EQ(ReadFile(company / "DT2021.dat"), ReadFile(example / "Shared/Data/DT2021.dat"));
  EXPECT_TRUE(fs::exists(dir / "nuovo/AppData/Shared/Stampe/Prova.txt"));
}

// --- The dry run foresees the run -------------------------------------------

// The columns of the current company table, for writing fixtures.
std::vector<test::Column> CurrentColumns() {
  // The TDC object is built once and reused; each field of TabellaDitta gives one column with its
  // name, type and size.
  static TDC dc;
  std::vector<test::Column> columns;
  for (int i = 0; i < dc.TabellaDitta.FieldCount(); ++i) {
    const TField& f = dc.TabellaDitta.Fields(i);
    columns.push_back({f.FieldName().c_str(), f.DataType(), f.Size()});
  }
  return columns;
}

// A company table in the current structure, as bytes.
std::string CurrentTable(const TempDir& dir) {
  // The table is written to current.dat in dir with two records and returned as bytes, so callers
  // can copy or patch it.
  const std::string file = (dir / "current.dat").string();
  test::WriteTableFile(file, CurrentColumns(), {{"UNO", "Uno Srl"}, {"DUE", "Due Spa"}});
  return ReadFile(file);
}

// A short name another company of the table already holds: the summary, the
// JSON and the log say which record, in the plan and in the run.
TEST(PrepareSameName, ANameAnotherRecordHoldsIsNamedInTheSummary) {
  // The short name "Alfa" matches the stored "ALFA" of the first record whatever the case, and the
  // clash is reported without changing the exit status, which stays 0 in the dry run and in the
  // run.
  TempDir dir;
  test::WriteTableFile((dir / "old/Shared/Data/Ditta.dat").string(), CurrentColumns(),
                       {{"ALFA", "Alfa Srl"}, {"BETA", "Beta"}, {"GAMMA", "Gamma"}});
  for (const std::string dry : {"--dry-run", ""}) {
    std::vector<std::string> args = {
        "--origin", (dir / "old").string(), "--name", "Alfa", "--type", "custom",
        "--custom", (dir / "new").string()};
    if (!dry.empty()) args.push_back(dry);
    const CliRun text = Cli(args);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  record 1 already has this short name: \"ALFA\" (two companies "
                            "would share one folder)\n"),
              std::string::npos)
        << text.out;
    // The same arguments again with --json; the record number in the JSON matches the one in the
    // text.
    args.push_back("--json");
    const auto json = nlohmann::json::parse(Cli(args).out);
    EXPECT_EQ(json["companyTable"]["sameShortNameRecord"], 1);
  }
}

// One old installation below dir/old (and maybe an earlier data root below dir/new).
struct Installation {
  // The name labels failure messages; make builds the fixture below the given TempDir.
  const char* name;
  void (*make)(const TempDir& dir);
};

void Ditta(const TempDir& dir, const std::string& bytes) {
  WriteFile(dir / "old/Shared/Data/Ditta.dat", bytes);
}
void DittaWith(const TempDir& dir, const std::vector<test::Column>& columns,
               const std::vector<std::vector<std::string>>& rows) {
  test::WriteTableFile((dir / "old/Shared/Data/Ditta.dat").string(), columns, rows);
}
// The current table's bytes with one byte changed: offset 36 is the size tag of
// the first field entry, 37 its value, 30 the first letter of its type name.
void PatchedDitta(const TempDir& dir, size_t offset, char byte) {
  // CurrentTable leaves current.dat in dir; only the patched bytes are written as the old
  // installation's Ditta.dat.
  std::string bytes = CurrentTable(dir);
  bytes[offset] = byte;
  Ditta(dir, bytes);
}
void Documents(const TempDir& dir) {
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft2010");
  WriteFile(dir / "old/Shared/Data/AltroFatture.DAT", "altro");
  WriteFile(dir / "old/Shared/FT/a.txt", "a");
  WriteFile(dir / "old/Shared/FT/sub/b.txt", "bb");
}

// Each entry builds one old installation; several skip Documents, so only the shape of the table
// or of the tree is under test.
const Installation kInstallations[] = {
    {"no Shared folder", [](const TempDir& dir) { fs::create_directories(dir / "old"); }},
    {"no company table", Documents},
    {"current company table",
     [](const TempDir& dir) {
       Documents(dir);
       Ditta(dir, CurrentTable(dir));
     }},
    {"older company table",
     [](const TempDir& dir) {
       DittaWith(dir,
                 {{"DenominazioneBreve", ftString, 20},
                  {"Provincia", ftString, 4},
                  {"Fax2", ftString, 16}},
                 {{"A", "ROMA", "06"}, {"B", "MI", "\x01"}});
     }},
    {"company table without records",
     [](const TempDir& dir) {
       DittaWith(dir, {{"Denominazione", ftString, 100}}, {});
     }},
    {"value that cannot be converted",
     [](const TempDir& dir) {
       DittaWith(dir, {{"DenominazioneBreve", ftString, 32}, {"Colore", ftString, 6}},
                 {{"A", "12"}, {"B", "blu"}, {"C", "x"}});
     }},
    {"truncated company table",
     [](const TempDir& dir) {
       const std::string bytes = CurrentTable(dir);
       Ditta(dir, bytes.substr(0, bytes.size() / 2));
     }},
    {"zero-length company table", [](const TempDir& dir) { Ditta(dir, ""); }},
    {"bad signature", [](const TempDir& dir) { PatchedDitta(dir, 3, '1'); }},
    {"tag of the wrong kind", [](const TempDir& dir) { PatchedDitta(dir, 36, 0x06); }},
    {"field size the engine refuses", [](const TempDir& dir) { PatchedDitta(dir, 37, 0x00); }},
    {"unknown field type", [](const TempDir& dir) { PatchedDitta(dir, 30, 's'); }},
    {"too many fields after the upgrade",
     [](const TempDir& dir) {
       // The names outlive the call because columns keeps their c_str pointers; columns are taken
       // only after all the push_backs, so a reallocation cannot move a string they point to.
       static std::vector<std::string> names;
       std::vector<test::Column> columns;
       for (int i = 0; i < 240; ++i) names.push_back("Extra" + std::to_string(i));
       for (int i = 0; i < 240; ++i) columns.push_back({names[i].c_str(), ftString, 4});
       DittaWith(dir, columns, {{"x"}});
     }},
    {"company table that is a folder",
     [](const TempDir& dir) { fs::create_directories(dir / "old/Shared/Data/Ditta.dat"); }},
    {"pipe",
     [](const TempDir& dir) {
       Documents(dir);
       ASSERT_EQ(::mkfifo((dir / "old/Shared/FT/pipe").c_str(), 0600), 0);
     }},
    {"broken link",
     [](const TempDir& dir) {
       Documents(dir);
       fs::create_symlink("nowhere", dir / "old/Shared/FT/broken");
     }},
    {"link loop",
     [](const TempDir& dir) {
       Documents(dir);
       fs::create_directory_symlink("..", dir / "old/Shared/FT/sub/up");
     }},
    {"deep chain",
     [](const TempDir& dir) {
       fs::path folder = dir / "old/Shared/FT";
       // Sixty nested folders below Shared/FT with one file at the bottom.
       for (int i = 0; i < 60; ++i) folder /= "d" + std::to_string(i);
       WriteFile(folder / "deep.txt", "deep");
     }},
    {"link of the old installation to outside it",
     [](const TempDir& dir) {
       Documents(dir);
       WriteFile(dir / "elsewhere/secret.txt", "s");
       fs::create_symlink(dir / "elsewhere/secret.txt", dir / "old/Shared/FT/secret.txt");
       fs::create_directory_symlink(dir / "elsewhere", dir / "old/Shared/FT/elsewhere");
     }},
    {"data root linked to a server folder",
     [](const TempDir& dir) {
       Documents(dir);
       fs::create_directories(dir / "server");
       fs::create_directories(dir / "new/AppData");
       // The data root's Shared folder is a link to a folder outside it.
       fs::create_directory_symlink(dir / "server", dir / "new/AppData/Shared");
     }},
    {"data root link into the old installation",
     [](const TempDir& dir) {
       Documents(dir);
       fs::create_directories(dir / "new/AppData/Shared");
       fs::create_directory_symlink(dir / "old/Shared/Data", dir / "new/AppData/Shared/Data");
     }},
    {"links and hard links at the targets",
     [](const TempDir& dir) {
       Documents(dir);
       WriteFile(dir / "elsewhere/a.txt", "elsewhere");
       WriteFile(dir / "elsewhere/ft2010", "elsewhere");
       fs::create_directories(dir / "new/AppData/Shared/FT");
       fs::create_symlink(dir / "elsewhere/a.txt", dir / "new/AppData/Shared/FT/a.txt");
       fs::create_directories(dir / "new/AppData/Shared/Data");
       fs::create_hard_link(dir / "elsewhere/ft2010", dir / "new/AppData/Shared/Data/FT2010.dat");
     }},
    {"earlier data root",
     [](const TempDir& dir) {
       Documents(dir);
       WriteFile(dir / "new/AppData/Shared/DT/earlier.txt", "e");
       WriteFile(dir / "new/AppData/Shared/Data/PV2019.dat", "pv");
       WriteFile(dir / "new/AppData/Shared/Data/Ditta.dat", "an earlier, damaged table");
     }},
};

// The facts of a summary that a dry run and the run must share.
nlohmann::json Facts(const std::string& out) {
  // Removed are the facts that differ by nature between a dry run and a run: the dryRun flag,
  // logError, verified, the free space and the problems' reason text; the problems are sorted so
  // that their order does not count.
  nlohmann::json json = nlohmann::json::parse(out);
  json.erase("dryRun");
  json.erase("logError");
  json.erase("verified");  // only a run reads its copies back
  if (json["space"].is_object()) json["space"].erase("free");
  for (auto& problem : json["problems"]) problem.erase("reason");
  std::sort(json["problems"].begin(), json["problems"].end());
  return json;
}

// The dry run goes first, so it sees the tree the run will start from; each key of the run's facts
// must match the plan, while keys found only in the plan are not compared.
TEST(PrepareDryRun, ForeseesTheRunOnEveryInstallation) {
  const auto check = [](const std::string& name, const std::string& origin,
                        const std::string& shortName, const std::string& custom) {
    const std::vector<std::string> args = {"--origin", origin,     "--name", shortName, "--type",
                                           "custom",   "--custom", custom,   "--json"};
    std::vector<std::string> dryArgs = args;
    dryArgs.push_back("--dry-run");
    const CliRun dry = Cli(dryArgs);
    const CliRun run = Cli(args);
    EXPECT_EQ(dry.status, run.status) << name << "\n" << dry.out << run.out;
    const nlohmann::json planned = Facts(dry.out), done = Facts(run.out);
    for (const auto& [key, value] : done.items())
      EXPECT_EQ(planned[key], value) << name << ": " << key;
  };
  for (const Installation& installation : kInstallations) {
    // Two short names, one plain ASCII and one holding a non-ASCII byte sequence, each in a fresh
    // TempDir so the first run leaves nothing for the second.
    for (const std::string shortName : {"ACME", "Societ\xC3\xA0"}) {
      TempDir dir;
      installation.make(dir);
      check(installation.name, (dir / "old").string(), shortName, dir.Folder() + "new");
    }
  }
  // The example is read from the source tree; the same TempDir then receives Documents for the
  // relative case.
  TempDir dir;
  check("example", (fs::path(RV_SOURCE_DIR) / "examples/old-installation").string(), "ESEMPIO",
        dir.Folder() + "new");
  // Relative folders, whose first level is missing.
  Documents(dir);
  // Both relative folders resolve against dir, and neither Nuovo nor Nuovo/Sub exists yet.
  const InDirectory inside(dir.path());
  check("relative custom folder", "old", "ACME", "Nuovo/Sub");
}

}  // namespace prepare_command_test
}  // namespace rv::cli
