// The summary's status rules and its text and JSON renderings.
#include "prepare/PreparationSummary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace rv {
namespace {

// The match is exact and whole-line, so each expected line below is spelled in full, leading
// indentation included; a line with extra text around it does not count.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Sets every field except message, which the first test fills in afterwards on the one value that
// needs it.
ValueProblem Value(int record, const std::string& column, const std::string& oldValue,
                   const std::string& newValue, bool unreadable) {
  ValueProblem value;
  value.record = record;
  value.column = column;
  value.oldValue = oldValue;
  value.newValue = newValue;
  value.unreadable = unreadable;
  return value;
}

// A summary of a finished custom-installation run with every section filled: the shared copy, two
// regrouped items whose counts add up to the total (2+1 files and 20+7 bytes give 3 and 27), and
// an upgraded company table with one column change of each kind and one shortened value. It has no
// error and no problems, so it starts as a success.
PreparationSummary Sample() {
  PreparationSummary s;
  s.origin = "/old";
  s.type = InstallationType::kCustom;
  s.customFolder = "/nuovo";
  s.shortName = "ACME";
  s.root = "/nuovo/AppData/";
  s.sharedSource = "/old/Shared/";
  s.sharedTarget = "/nuovo/AppData/Shared/";
  s.companyFolder = "/nuovo/AppData/Shared/Data/ACME/";
  s.sharedFound = true;
  s.shared.files = 12;
  s.shared.bytes = 3456;
  // The fields are name, folder flag, then the counts with files and bytes first; the true flag
  // makes FT render as "FT/" in the text and as folder: true in the JSON.
  s.regrouped.push_back({"FT", true, {2, 20, 0, 0, 0}});
  s.regrouped.push_back({"FT2010.dat", false, {1, 7, 0, 0, 0}});
  s.regroupedTotal = {3, 27, 0, 0, 0};
  s.registrationRan = true;
  s.companyTable.file = "/nuovo/AppData/Shared/Data/Ditta.dat";
  s.companyTable.fileExisted = true;
  s.companyTable.structureDiffered = true;
  s.companyTable.rewrittenByUpgrade = true;
  s.companyTable.recordCount = 2;
  s.companyTable.columns = {{ColumnChange::Kind::Added, "DenominazioneBreve", "", "String(32)"},
                            {ColumnChange::Kind::Changed, "Citta", "String(20)", "String(40)"},
                            {ColumnChange::Kind::OldOnly, "Vecchio", "Integer", ""}};
  // A shortened value: six characters become five, and because unreadable is false it renders as a
  // "cut" line.
  s.companyTable.values = {Value(2, "Cap", "ABCDEF", "ABCDE", false)};
  return s;
}

TEST(PreparationSummary, StatusFollowsErrorsAndProblems) {
  PreparationSummary s = Sample();
  EXPECT_EQ(s.Status(), RunStatus::kSuccess);
  // A dry run with an unreadable value: the real run would stop there, so Status gives kStopped
  // although no error is set, and the value's message becomes the reason on the result line.
  s.dryRun = true;
  s.companyTable.values.push_back(Value(1, "Numero", "x", "", true));
  s.companyTable.values.back().message = "'x' is not a valid integer value";
  EXPECT_EQ(s.Status(), RunStatus::kStopped);  // the real run would stop on that value
  EXPECT_EQ(SummaryLines(s).back(),
            "Result: the preparation would stop with an error: 'x' is not a valid integer value");
  EXPECT_TRUE(HasLine(SummaryLines(s),
                      "  unreadable: record 1, Numero: \"x\" ('x' is not a valid integer value)"));
  EXPECT_EQ(nlohmann::json::parse(SummaryJson(s))["companyTable"]["values"][1]["message"],
            "'x' is not a valid integer value");
  s.dryRun = false;
  s.companyTable.values.pop_back();
  // Back to a real run with the unreadable value gone. One failed copy of an ordinary file only
  // makes the run finish with problems, and Stopped() names no step.
  s.AddProblem({CopyProblem::Kind::kCopyFailed, "/old/Shared/a", "/n/a", "copy failed: EIO"});
  EXPECT_EQ(s.Status(), RunStatus::kProblems);
  EXPECT_EQ(s.Stopped().step, PreparationSummary::RunStop::Step::kNone);

  // The company table could not be copied, so the company is not registered:
  // the data are not ready, the run stopped at that copy.
  PreparationSummary table = s;
  // A failed copy whose target is the company table's own file, plus the table's copy-step error.
  // Together they make the run stopped, and Stopped() takes its path and access-denied cause from
  // this problem. The copy into table leaves s with its single ordinary problem for the last
  // check.
  table.AddProblem({CopyProblem::Kind::kCopyFailed, "/old/Shared/Data/Ditta.dat",
                    table.companyTable.file, "cannot open the target: Permission denied",
                    platform::ErrorCause::kAccessDenied});
  table.companyTable.error = "the company table was not copied, so it was not registered";
  table.companyTable.failedStep = CompanyTableStep::kCopy;
  EXPECT_EQ(table.Status(), RunStatus::kStopped);
  const PreparationSummary::RunStop stop = table.Stopped();
  EXPECT_EQ(stop.step, PreparationSummary::RunStop::Step::kCopy);
  EXPECT_EQ(stop.path, table.companyTable.file);
  EXPECT_EQ(CauseText(stop.cause), "permesso negato");
  EXPECT_EQ(SummaryLines(table).back(),
            "Result: stopped by an error: the company table was not copied, so it was not "
            "registered");
  const auto json = nlohmann::json::parse(SummaryJson(table));
  // Status is written as a number: 2 for stopped, and 1 for finished with problems (see the JSON
  // test below).
  EXPECT_EQ(json["status"], 2);
  EXPECT_EQ(json["stop"], (nlohmann::json{{"step", "copy"},
                                          {"path", table.companyTable.file},
                                          {"cause", "permesso negato"}}));

  // An error string alone stops the run, even though the only problem is an ordinary failed copy.
  s.error = "Unable to create directory";
  EXPECT_EQ(s.Status(), RunStatus::kStopped);
}

// What to do after a stop is chosen once, for both front ends: by the cause
// first (a full disk wants space whichever step met it), then by the step. A
// copy that found the file still in use names the system's cause too.
TEST(PreparationSummary, TheRemedyFollowsTheCauseThenTheStep) {
  using Step = PreparationSummary::RunStop::Step;
  using platform::ErrorCause;
  // Each row pairs a step and a cause with the expected remedy. {} is an empty cause, so the last
  // three rows are decided by the step alone; the first two differ in step but share a
  // space-related cause.
  const struct {
    Step step;
    Cause cause;
    Remedy remedy;
  } cases[] = {
      {Step::kCopy, ErrorCause::kDiskFull, Remedy::kFreeSpace},
      {Step::kSave, ErrorCause::kQuota, Remedy::kFreeSpace},
      {Step::kDataRoot, ErrorCause::kAccessDenied, Remedy::kGetPermission},
      {Step::kCopy, Cause(ErrorCause::kInUse, Cause::Found::kStillInUse), Remedy::kCloseProgram},
      {Step::kCopy, Cause::Found::kDataRootLink, Remedy::kFixCopy},
      {Step::kDataRoot, ErrorCause::kExists, Remedy::kOtherFolder},
      {Step::kBusy, ErrorCause::kAccessDenied, Remedy::kWait},
      {Step::kCompanyTable, {}, Remedy::kCheckCompanyTable},
      {Step::kRefused, {}, Remedy::kCorrectRequest},
      {Step::kOther, {}, Remedy::kAskSupport},
  };
  for (const auto& c : cases) {
    PreparationSummary s;
    s.error = "stopped";
    // The error makes the summary stopped. The path is the same in every row, so only the step and
    // the cause can choose the remedy.
    s.stop = {c.step, "/n/AppData/", c.cause};
    // The streamed step name and cause text tell which row failed.
    EXPECT_EQ(StopFactsOf(s).remedy, c.remedy)
        << StopStepName(c.step) << ": " << CauseText(c.cause);
  }
}

TEST(PreparationSummary, TextNamesCountsUpgradeAndProblems) {
  PreparationSummary s = Sample();
  s.AddProblem({CopyProblem::Kind::kCopyFailed, "/old/Shared/a.dat", "/nuovo/AppData/Shared/a.dat",
                "cannot open source: Permission denied"});
  // Each expected line is checked for presence, not position, so this test does not fix the order
  // of the rendered sections.
  const auto lines = SummaryLines(s);
  // The expected lines show the rendering rules: kCustom prints as 2 followed by its folder, one
  // file is singular, and the three column kinds print as added, changed and old-only with their
  // types.
  for (const char* line : {
           "RuViziziv 1.2.0: preparation",
           "Installation type: 2 (custom: /nuovo)",
           "Short name: \"ACME\"",
           "Shared tree: /old/Shared/ -> /nuovo/AppData/Shared/",
           "  copied: 12 files, 3456 bytes",
           "Regrouped into the company folder: 3 files, 27 bytes",
           "  FT/: 2 files, 20 bytes",
           "  FT2010.dat: 1 file, 7 bytes",
           "  upgraded: 1 field added, 1 changed, 1 kept from the old file only",
           "  rewritten by the upgrade: yes",
           "  added: DenominazioneBreve String(32)",
           "  changed: Citta String(20) -> String(40)",
           "  old-only: Vecchio Integer",
           "  cut: record 2, Cap: \"ABCDEF\" -> \"ABCDE\"",
           "Problems: 1",
           "  copy-failed: /old/Shared/a.dat -> /nuovo/AppData/Shared/a.dat: cannot open source: "
           "Permission denied",
           "Result: finished with problems",
       }) {
    // On failure the whole text is printed, so the missing line can be compared with what was
    // rendered.
    EXPECT_TRUE(HasLine(lines, line)) << line << "\n" << SummaryText(s);
  }
}

TEST(PreparationSummary, ManyProblemsAreCountedButOnlyTheFirstNamed) {
  PreparationSummary s = Sample();
  const size_t extra = 7;
  // Seven more problems than the cap are added. The list keeps only the first kMaxNamedProblems,
  // the text says how many were left out, and the JSON problemCount keeps the full total.
  for (size_t i = 0; i < PreparationSummary::kMaxNamedProblems + extra; ++i)
    s.AddProblem({CopyProblem::Kind::kCopyFailed, "f" + std::to_string(i), "t", "r"});
  EXPECT_EQ(s.problems.size(), PreparationSummary::kMaxNamedProblems);
  EXPECT_TRUE(HasLine(SummaryLines(s), "  ... and 7 more"));
  const auto json = nlohmann::json::parse(SummaryJson(s));
  EXPECT_EQ(json["problemCount"], PreparationSummary::kMaxNamedProblems + extra);
}

TEST(PreparationSummary, JsonCarriesTheSameFacts) {
  PreparationSummary s = Sample();
  s.dryRun = true;
  // The source of this link-loop problem holds two bytes that are not valid UTF-8, and the JSON
  // writer must still produce text that parses.
  s.AddProblem({CopyProblem::Kind::kLinkLoop, "/old/Shared/\xff\xfe", "/t", "loop"});
  const auto json = nlohmann::json::parse(SummaryJson(s));
  EXPECT_EQ(json["dryRun"], true);
  EXPECT_EQ(json["type"], 2);
  EXPECT_EQ(json["shortName"], "ACME");
  EXPECT_EQ(json["shared"]["files"], 12);
  EXPECT_EQ(json["shared"]["bytes"], 3456);
  EXPECT_EQ(json["regrouped"]["total"]["files"], 3);
  EXPECT_EQ(json["regrouped"]["items"][0]["name"], "FT");
  EXPECT_EQ(json["regrouped"]["items"][0]["folder"], true);
  EXPECT_EQ(json["companyTable"]["upgraded"], true);
  EXPECT_EQ(json["companyTable"]["rewritten"], true);
  EXPECT_EQ(json["companyTable"]["columns"].size(), 3u);
  EXPECT_EQ(json["companyTable"]["columns"][1]["kind"], "changed");
  EXPECT_EQ(json["companyTable"]["values"][0]["newValue"], "ABCDE");
  EXPECT_EQ(json["problems"][0]["kind"], "link-loop");
  // Each invalid byte is expected to come out as the same three-byte sequence, with the rest of
  // the path kept.
  EXPECT_EQ(json["problems"][0]["source"], "/old/Shared/\xEF\xBF\xBD\xEF\xBF\xBD");
  // No error is set, so the key is present with a null value rather than missing.
  EXPECT_TRUE(json["error"].is_null());
  // A dry run with one problem and no error finishes with problems, which is status 1.
  EXPECT_EQ(json["status"], 1);
}

// What the window's confirmation and its explanation of a stop read: the data
// the copy replaces, the name the registration replaces, the years looked
// for, where and why the run stopped. Text and JSON alike.
TEST(PreparationSummary, ReplacementsYearsAndTheStopAreInTextAndJson) {
  PreparationSummary s = Sample();
  // The counts of files the copy replaces in the data root, and the range of years the regrouping
  // looks for.
  s.replacedFiles = 3;
  s.replacedBytes = 120;
  s.firstYear = 2006;
  s.lastYear = 2027;
  s.companyTable.previousShortName = "Societ\xC3\xA0";
  s.companyTable.replacesShortName = true;
  // The years line expands the range into FT, DT and PV names followed by one fixed name. The
  // records line names the old short name because replacesShortName is set.
  for (const char* line : {"  replaced in the data root: 3 files, 120 bytes they held",
                           "  yearly files looked for: FT, DT and PV of 2006 to 2027, then "
                           "AltroFatture.DAT",
                           "  records: 2; short name written into the last one, in place of "
                           "\"Societ\xC3\xA0\""}) {
    EXPECT_TRUE(HasLine(SummaryLines(s), line)) << line << "\n" << SummaryText(s);
  }
  auto json = nlohmann::json::parse(SummaryJson(s));
  EXPECT_EQ(json["shared"]["replacedFiles"], 3);
  EXPECT_EQ(json["shared"]["replacedBytes"], 120);
  EXPECT_EQ(json["regrouped"]["years"], (nlohmann::json{{"first", 2006}, {"last", 2027}}));
  EXPECT_EQ(json["companyTable"]["previousShortName"], "Societ\xC3\xA0");
  EXPECT_EQ(json["companyTable"]["replacesShortName"], true);
  // With no error and no stop step set, the JSON has no stop key at all.
  EXPECT_FALSE(json.contains("stop"));

  // A dry run switches the wording to the conditional "would replace".
  s.dryRun = true;
  EXPECT_TRUE(
      HasLine(SummaryLines(s), "  would replace in the data root: 3 files, 120 bytes they held"));
  s.error = "Impossibile creare la cartella dei dati \"/nuovo/AppData/\": permesso negato.";
  // The stop is at the data-root step, before any copy, so Sample's copy counts no longer describe
  // what the run does.
  s.stop = {PreparationSummary::RunStop::Step::kDataRoot, "/nuovo/AppData/",
            platform::ErrorCause::kAccessDenied};
  json = nlohmann::json::parse(SummaryJson(s));
  EXPECT_EQ(json["stop"],
            (nlohmann::json{
                {"step", "data-root"}, {"path", "/nuovo/AppData/"}, {"cause", "permesso negato"}}));
  // A run stopped before the copy copied nothing, whatever the counts hold.
  EXPECT_TRUE(
      HasLine(SummaryLines(s), "  nothing would be copied: the run stopped before the copy"));
  EXPECT_FALSE(HasLine(SummaryLines(s), "  would copy: 12 files, 3456 bytes"));
  using Step = PreparationSummary::RunStop::Step;
  // The full table of names used in the JSON "step" field; kNone maps to an empty string.
  const std::pair<Step, const char*> names[] = {
      {Step::kNone, ""},     {Step::kRefused, "refused"},
      {Step::kBusy, "busy"}, {Step::kDataRoot, "data-root"},
      {Step::kCopy, "copy"}, {Step::kCompanyTable, "company-table"},
      {Step::kSave, "save"}, {Step::kOther, "other"}};
  for (const auto& [step, name] : names) EXPECT_STREQ(StopStepName(step), name);
}

TEST(PreparationSummary, StoppedRunShowsTheError) {
  // A default summary with only a short name and an error. The result line carries the error, and
  // the JSON companyTable is expected to be null.
  PreparationSummary s;
  s.shortName = "a/b";
  s.error = "Denominazione breve non valida";
  EXPECT_EQ(SummaryLines(s).back(), "Result: stopped by an error: Denominazione breve non valida");
  EXPECT_EQ(nlohmann::json::parse(SummaryJson(s))["companyTable"], nullptr);
}

}  // namespace
}  // namespace rv
