/*
 * Turns one PreparationSummary into the forms its readers use: text lines for the console and the
 * log, a JSON object, the stop facts both front ends explain, and an entry in the day's log.
 * Status() ranks the outcome, and Stopped() works out where the run stopped, falling back on the
 * company table's own failure. StopFactsOf adds a remedy to that stop, picked by the cause first
 * and then by the step. SummaryLines feeds SummaryText and AppendSummaryToLog, while SummaryJson
 * builds its object on its own. AddProblem caps how many problems are kept by name.
 */
#include "prepare/PreparationSummary.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>

#include "base/Exception.h"
#include "base/Log.h"
#include "base/SupportFiles.h"
#include "platform/Path.h"
#include "platform/Platform.h"

namespace rv {

namespace {

// The name of an enumerator, from names listed in declaration order.
template <class E, size_t N>
const char* NameOf(E value, const char* const (&names)[N], const char* other = "?") {
  // An enumerator past the list gives `other`: an InstallationType of 3 reaches TypeName as
  // "current user (unknown type)".
  const auto index = static_cast<size_t>(value);
  return index < N ? names[index] : other;
}

// Indexed by the enumerator's value, so the order must stay kCurrentUser, kAllUsers, kCustom (0,
// 1, 2).
const char* TypeName(InstallationType type) {
  return NameOf(type, {"current user", "all users", "custom"}, "current user (unknown type)");
}

// A kind past the three names gives "?".
const char* ColumnKindName(ColumnChange::Kind kind) {
  return NameOf(kind, {"added", "changed", "old-only"});
}

// Plural(1, "file", "files") gives "1 file"; 0 and 2 give "0 files" and "2 files".
std::string Plural(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// "12 files, 3456 bytes" and the side counts when there are any.
std::string Counts(const CopyStats& stats, bool dryRun) {
  // With files 12, bytes 3456, unchanged 2, kept 0 and failed 1, a real run reads "12 files, 3456
  // bytes, 2 unchanged (same file), 1 problem"; zero side counts are left out.
  std::string text =
      Plural(stats.files, "file", "files") + ", " + Plural(stats.bytes, "byte", "bytes");
  if (stats.unchanged > 0) {
    text += ", " + std::to_string(stats.unchanged) +
            (dryRun ? " already the same file" : " unchanged (same file)");
  }
  if (stats.kept > 0) text += ", " + std::to_string(stats.kept) + " kept";
  if (stats.failed > 0) text += ", " + Plural(stats.failed, "problem", "problems");
  return text;
}

// False for an empty values list, so only a reported unreadable value stops the run here.
bool UnreadableValues(const CompanyTableOutcome& outcome) {
  for (const auto& value : outcome.values)
    if (value.unreadable) return true;
  return false;
}

// The message the run stops (would stop) with.
std::string StopMessage(const PreparationSummary& s) {
  // Precedence follows Status(): the run's own error first, then the first unreadable value's
  // message, then the table's error.
  if (!s.error.empty()) return s.error;
  for (const auto& value : s.companyTable.values)
    if (value.unreadable) return value.message;
  return s.companyTable.error;
}

// What happened (would happen) to the company table: its state, the upgrade's
// changes, and either the registration or why the file was left as it was.
void CompanyTableLines(const CompanyTableOutcome& t, bool dry, std::vector<std::string>& lines) {
  lines.push_back("Company table: " + t.file);
  // Covers both ways the table can stop the run; it picks the wording of the state line and of the
  // closing "left as it was" line.
  const bool stopped = !t.error.empty() || UnreadableValues(t);
  // A failed copy or read has no structure to describe, so its error is the only detail shown, and
  // the column and value lines are skipped.
  if (t.failedStep == CompanyTableStep::kCopy) {
    lines.push_back("  not registered: " + t.error);
  } else if (t.failedStep == CompanyTableStep::kRead) {
    lines.push_back("  cannot be read: " + t.error);
  } else {
    // For example, 2 added, 1 changed and 0 old-only gives "2 fields added, 1 changed, 0 kept from
    // the old file only".
    const ColumnCounts counts = CountColumns(t);
    const std::string changes = Plural(counts.added, "field", "fields") + " added, " +
                                std::to_string(counts.changed) + " changed, " +
                                std::to_string(counts.oldOnly) + " kept from the old file only";
    // A missing file is "created new" only by a real run that did not stop; a plan always says it
    // would be created.
    if (!t.fileExisted) {
      lines.push_back(dry ? "  not present: a new file would be created"
                          : (stopped ? "  not present" : "  not present: created new"));
    } else if (!t.structureDiffered) {
      lines.push_back("  already in the current structure");
    } else if (stopped) {
      lines.push_back("  to be upgraded: " + changes);
    } else {
      lines.push_back((dry ? "  would be upgraded: " : "  upgraded: ") + changes);
    }
    // Only a finished real run knows whether the upgrade rewrote the file.
    if (!dry && !stopped) {
      lines.push_back(std::string("  rewritten by the upgrade: ") +
                      (t.rewrittenByUpgrade ? "yes" : "no"));
    }
    // The types shown depend on the kind: the new type for added, old -> new for changed, and the
    // old type for old-only columns.
    for (const auto& column : t.columns) {
      std::string line = "  " + std::string(ColumnKindName(column.kind)) + ": " + column.name;
      if (column.kind == ColumnChange::Kind::Added) line += " " + column.newType;
      if (column.kind == ColumnChange::Kind::Changed)
        line += " " + column.oldType + " -> " + column.newType;
      if (column.kind == ColumnChange::Kind::OldOnly) line += " " + column.oldType;
      lines.push_back(line);
    }
    // A cut value shows its old and new text; an unreadable one shows only the old text, plus the
    // message when there is one.
    for (const auto& value : t.values) {
      std::string line = "  " + std::string(value.unreadable ? "unreadable" : "cut") + ": record " +
                         std::to_string(value.record) + ", " + value.column + ": " +
                         Quoted(value.oldValue);
      if (!value.unreadable) line += " -> " + Quoted(value.newValue);
      if (value.unreadable && !value.message.empty()) line += " (" + value.message + ")";
      lines.push_back(line);
    }
    if (!t.error.empty())
      lines.push_back(std::string(dry ? "  would stop: " : "  stopped: ") + t.error);
  }
  // After a failed copy the old file is untouched, and otherwise it stays as the copy left it; in
  // both cases the short name is not written.
  if (stopped) {
    const std::string state =
        t.failedStep == CompanyTableStep::kCopy ? "left as it was" : "left exactly as copied";
    lines.push_back(dry ? "  would be " + state + "; the short name would not be written"
                        : "  " + state + "; the short name was not written");
  } else if (t.recordCount > 0) {
    std::string line = "  records: " + std::to_string(t.recordCount) + "; short name " +
                       (dry ? "would go" : "written") + " into the last one";
    if (t.replacesShortName) line += ", in place of " + Quoted(t.previousShortName);
    lines.push_back(line);
  }
  // Shown whatever the outcome, since the clash holds even when the run stopped.
  if (t.sameShortNameRecord > 0) {
    lines.push_back("  record " + std::to_string(t.sameShortNameRecord) +
                    " already has this short name: " + Quoted(t.sameShortName) +
                    " (two companies would share one folder)");
  }
}

}  // namespace

// Indexed by CopyProblem::Kind, so these ten names follow its declaration order; a new kind needs
// its name added here at the same place.
const char* ProblemKindName(CopyProblem::Kind kind) {
  return NameOf(kind, {"shared-missing", "copy-failed", "not-regular-file", "broken-link",
                       "unlistable-folder", "link-loop", "target-in-source", "outside-link",
                       "data-root-link", "unreachable"});
}

// Follows RunStop::Step's order from kNone ("") to kOther.
const char* StopStepName(PreparationSummary::RunStop::Step step) {
  return NameOf(step,
                {"", "refused", "busy", "data-root", "copy", "company-table", "save", "other"});
}

// Dots go in from the right, every three digits; going down from size-3 keeps earlier inserts from
// shifting later positions. 1234567 becomes "1.234.567", and values under 1000 stay bare.
std::string ItalianCount(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<size_t>(at), ".");
  return digits;
}

// Below 1024 the value stays in bytes ("812 byte"); otherwise it is divided by 1024 per unit, so
// 1536 gives 1.5 and then "1,5 KB".
std::string ItalianSize(std::uint64_t value) {
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  if (value < 1024) return ItalianCount(value) + " byte";
  double scaled = static_cast<double>(value) / 1024;
  size_t unit = 0;
  // Stops at TB: larger sizes keep growing in TB rather than running past the table.
  while (scaled >= 1024 && unit + 1 < std::size(kUnits)) {
    scaled /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", scaled, kUnits[unit]);
  std::string result = text;
  // The units hold no dot, so the only dot replaced is the decimal point of "%.1f".
  std::replace(result.begin(), result.end(), '.', ',');
  return result;
}

// Sums all five counters, so the totals of several copies add up field by field.
CopyStats& CopyStats::operator+=(const CopyStats& other) {
  files += other.files;
  bytes += other.bytes;
  unchanged += other.unchanged;
  kept += other.kept;
  failed += other.failed;
  return *this;
}

// problemCount counts every problem, but only the first kMaxNamedProblems (200) are kept: with 250
// problems, 200 are listed and the text adds "... and 50 more".
void PreparationSummary::AddProblem(CopyProblem problem) {
  ++problemCount;
  if (problems.size() < kMaxNamedProblems) problems.push_back(std::move(problem));
}

// A stop outranks problems, so a stopped run with failed copies still reports kStopped.
RunStatus PreparationSummary::Status() const {
  // A value the upgrade cannot read stops it, in the run and in its plan; a
  // company table left as it was leaves the company unregistered.
  if (!error.empty() || UnreadableValues(companyTable) || !companyTable.error.empty())
    return RunStatus::kStopped;
  if (problemCount > 0) return RunStatus::kProblems;
  return RunStatus::kSuccess;
}

PreparationSummary::RunStop PreparationSummary::Stopped() const {
  // The stored stop is returned whenever it is set, when the run has its own error, or when the
  // company table reports none; only a run that finished with a table error gets a stop built from
  // the table.
  if (stop.step != RunStop::Step::kNone || !error.empty() || companyTable.error.empty())
    return stop;
  RunStop table;
  table.path = companyTable.file;
  if (companyTable.failedStep == CompanyTableStep::kCopy) {
    table.step = RunStop::Step::kCopy;
    // Of the problems aimed at the table file, the last one with a known cause supplies it.
    for (const CopyProblem& problem : problems)
      if (problem.target == companyTable.file && problem.cause.Known()) table.cause = problem.cause;
  } else {
    // Any other failed step, including a failed read, counts as a company-table stop.
    table.step = companyTable.failedStep == CompanyTableStep::kSave ? RunStop::Step::kSave
                                                                    : RunStop::Step::kCompanyTable;
  }
  return table;
}

namespace {

// Linear search where the first match wins, with `otherwise` when no entry has the key.
template <typename Key, size_t N>
Remedy Lookup(const std::pair<Key, Remedy> (&table)[N], Key key, Remedy otherwise) {
  for (const auto& [known, remedy] : table)
    if (known == key) return remedy;
  return otherwise;
}

// By the cause first (a full disk wants space whichever step met it), then
// by the step.
Remedy RemedyOf(StopFacts::Step step, const Cause& cause) {
  using platform::ErrorCause;
  using Step = StopFacts::Step;
  // A busy data root always means waiting, whatever cause came with it.
  if (step == Step::kBusy) return Remedy::kWait;
  constexpr std::pair<ErrorCause, Remedy> kByCause[] = {
      {ErrorCause::kDiskFull, Remedy::kFreeSpace},
      {ErrorCause::kQuota, Remedy::kFreeSpace},
      {ErrorCause::kAccessDenied, Remedy::kGetPermission},
      {ErrorCause::kReadOnly, Remedy::kWritableDisk},
      {ErrorCause::kInUse, Remedy::kCloseProgram},
      {ErrorCause::kDeviceError, Remedy::kCheckDevice},
      {ErrorCause::kNotReady, Remedy::kCheckDevice},
      {ErrorCause::kNotFound, Remedy::kConnectDrive},
      {ErrorCause::kExists, Remedy::kOtherFolder},
      {ErrorCause::kNotAFolder, Remedy::kOtherFolder},
      {ErrorCause::kIsAFolder, Remedy::kOtherFolder},
      {ErrorCause::kNameTooLong, Remedy::kOtherFolder},
      {ErrorCause::kInvalidName, Remedy::kOtherFolder},
      {ErrorCause::kLink, Remedy::kRemoveLink},
  };
  constexpr std::pair<Step, Remedy> kByStep[] = {
      {Step::kRefused, Remedy::kCorrectRequest},
      {Step::kDataRoot, Remedy::kFixDataRoot},
      {Step::kCopy, Remedy::kFixCopy},
      {Step::kSave, Remedy::kFixSave},
      {Step::kCompanyTable, Remedy::kCheckCompanyTable},
  };
  // The cause table is tried first and the step table only as its fallback: kCopy with kDiskFull
  // gives kFreeSpace, kCopy with a cause not listed gives kFixCopy, and kOther with neither gives
  // kAskSupport.
  return Lookup(kByCause, cause.system, Lookup(kByStep, step, Remedy::kAskSupport));
}

}  // namespace

StopFacts StopFactsOf(const PreparationSummary& summary) {
  using Step = StopFacts::Step;
  // Goes through Stopped(), so a company table left unregistered explains the stop even when
  // `stop` was never set.
  const PreparationSummary::RunStop stop = summary.Stopped();
  StopFacts facts;
  facts.step = stop.step;
  facts.path = stop.path;
  facts.cause = stop.cause;
  facts.remedy = RemedyOf(stop.step, stop.cause);
  facts.dryRun = summary.dryRun;
  // Dry runs, refusals and a busy data root never wrote anything; every other step may have.
  facts.touched = !summary.dryRun && stop.step != Step::kBusy && stop.step != Step::kRefused;
  // Only steps that meet the disk, permissions or another run count as the machine's doing;
  // refusals, company-table faults and kOther do not.
  facts.machine = stop.step == Step::kBusy || stop.step == Step::kDataRoot ||
                  stop.step == Step::kCopy || stop.step == Step::kSave;
  return facts;
}

std::vector<std::string> SummaryLines(const PreparationSummary& s) {
  std::vector<std::string> lines;
  const bool dry = s.dryRun;
  lines.push_back(
      std::string(AppName) + " " + AppVersion +
      (dry ? ": preparation plan (dry run, nothing changed on disk)" : ": preparation"));
  lines.push_back("Old installation: " + s.origin);
  // The number matches the batch command's --type, e.g. "Installation type: 2 (custom: " followed
  // by the folder.
  std::string type =
      "Installation type: " + std::to_string(static_cast<int>(s.type)) + " (" + TypeName(s.type);
  if (s.type == InstallationType::kCustom) type += ": " + s.customFolder;
  lines.push_back(type + ")");
  lines.push_back("Short name: " + Quoted(s.shortName));
  // Without a known data root none of the copy, link or regroup lines mean anything, so the whole
  // block is skipped.
  if (!s.root.empty()) {
    lines.push_back("Data root: " + s.root);
    lines.push_back("Company folder: " + s.companyFolder);
    // The links the run follows (would follow) below the data root, each to
    // where it led before anything was written.
    for (const DataRootLink& link : s.links) {
      std::string line = "Link in the data root: " + link.path + " -> " +
                         (link.leadsTo.empty() ? "(nothing)" : link.leadsTo);
      if (!link.refusal.empty()) line += " (refused)";
      lines.push_back(line);
    }
    lines.push_back("Shared tree: " + s.sharedSource + " -> " + s.sharedTarget);
    using Step = PreparationSummary::RunStop::Step;
    // This reads the stored `stop` directly, because Stopped() can only add company-table steps,
    // and those come after the copy.
    const bool copied = s.stop.step != Step::kRefused && s.stop.step != Step::kBusy &&
                        s.stop.step != Step::kDataRoot;
    if (!copied) {
      lines.push_back(std::string("  nothing ") + (dry ? "would be " : "") +
                      "copied: the run stopped before the copy");
    } else if (s.sharedFound) {
      lines.push_back(std::string("  ") + (dry ? "would copy: " : "copied: ") +
                      Counts(s.shared, dry));
      if (s.replacedFiles > 0) {
        lines.push_back(std::string("  ") + (dry ? "would replace" : "replaced") +
                        " in the data root: " + Plural(s.replacedFiles, "file", "files") + ", " +
                        Plural(s.replacedBytes, "byte", "bytes") + " they held");
      }
    } else {
      lines.push_back("  not found: nothing " + std::string(dry ? "would be " : "") + "copied");
    }
    // The regroup total is shown only when the copy was reached, even if it is all zeros.
    if (copied)
      lines.push_back(std::string(dry ? "Would regroup" : "Regrouped") +
                      " into the company folder: " + Counts(s.regroupedTotal, dry));
    if (s.lastYear > 0) {
      lines.push_back("  yearly files looked for: FT, DT and PV of " + std::to_string(s.firstYear) +
                      " to " + std::to_string(s.lastYear) + ", then AltroFatture.DAT");
    }
    for (const RegroupItem& item : s.regrouped) {
      lines.push_back("  " + item.name + (item.folder ? "/: " : ": ") + Counts(item.stats, dry));
    }
  }
  if (s.verifiedFiles > 0) {
    lines.push_back("Verified: " + Plural(s.verifiedFiles, "file", "files") + ", " +
                    Plural(s.verifiedBytes, "byte", "bytes") +
                    " read back equal to the originals, which did not change during the copy");
  }
  if (!s.space.volume.empty()) {
    lines.push_back("Space on " + s.space.volume + ": " + (dry ? "would need " : "needed ") +
                    Plural(s.space.needed, "byte", "bytes") + " (margin included), " +
                    Plural(s.space.free, "byte", "bytes") + " free");
  }
  if (!s.companyTable.file.empty()) CompanyTableLines(s.companyTable, dry, lines);
  if (s.problemCount > 0) {
    lines.push_back("Problems: " + std::to_string(s.problemCount));
    for (const CopyProblem& p : s.problems) {
      std::string line = "  " + std::string(ProblemKindName(p.kind)) + ": " + p.source;
      // A missing Shared folder has no target worth showing.
      if (!p.target.empty() && p.kind != CopyProblem::Kind::kSharedMissing)
        line += " -> " + p.target;
      lines.push_back(line + ": " + p.reason);
    }
    if (s.problemCount > s.problems.size()) {
      lines.push_back("  ... and " + std::to_string(s.problemCount - s.problems.size()) + " more");
    }
  }
  if (!s.logError.empty()) lines.push_back("Log: " + s.logError);
  // The last line always gives the result, using the same ranking as the JSON "status" and the
  // exit status.
  switch (s.Status()) {
    case RunStatus::kSuccess:
      lines.push_back(dry ? "Result: the preparation would succeed" : "Result: success");
      break;
    case RunStatus::kProblems:
      lines.push_back(dry ? "Result: the preparation would finish with problems"
                          : "Result: finished with problems");
      break;
    case RunStatus::kStopped:
      lines.push_back(std::string(dry ? "Result: the preparation would stop with an error: "
                                      : "Result: stopped by an error: ") +
                      StopMessage(s));
      break;
  }
  return lines;
}

// Every line gets a trailing '\n', the last one included.
std::string SummaryText(const PreparationSummary& summary) {
  std::string text;
  for (const std::string& line : SummaryLines(summary)) text += line + "\n";
  return text;
}

namespace {

// CopyStats::failed is exported under the key "problems".
nlohmann::json StatsJson(const CopyStats& stats) {
  return {{"files", stats.files},
          {"bytes", stats.bytes},
          {"unchanged", stats.unchanged},
          {"kept", stats.kept},
          {"problems", stats.failed}};
}

}  // namespace

std::string SummaryJson(const PreparationSummary& s, int indent) {
  using nlohmann::json;
  json regrouped = json::array();
  for (const RegroupItem& item : s.regrouped) {
    json entry = StatsJson(item.stats);
    entry["name"] = item.name;
    entry["folder"] = item.folder;
    regrouped.push_back(entry);
  }
  json shared = StatsJson(s.shared);
  shared["found"] = s.sharedFound;
  shared["source"] = s.sharedSource;
  shared["target"] = s.sharedTarget;
  shared["replacedFiles"] = s.replacedFiles;
  shared["replacedBytes"] = s.replacedBytes;
  json regroupedOut = {{"total", StatsJson(s.regroupedTotal)}, {"items", regrouped}};
  // "years" appears only when the yearly files were looked for.
  if (s.lastYear > 0) regroupedOut["years"] = {{"first", s.firstYear}, {"last", s.lastYear}};

  // Stays null when the run never reached the company table.
  json table = nullptr;
  if (!s.companyTable.file.empty()) {
    const CompanyTableOutcome& t = s.companyTable;
    json columns = json::array();
    for (const auto& c : t.columns) {
      columns.push_back({{"kind", ColumnKindName(c.kind)},
                         {"name", c.name},
                         {"oldType", c.oldType},
                         {"newType", c.newType}});
    }
    json values = json::array();
    for (const auto& v : t.values) {
      values.push_back({{"record", v.record},
                        {"column", v.column},
                        {"oldValue", v.oldValue},
                        {"newValue", v.newValue},
                        {"unreadable", v.unreadable},
                        {"message", v.message}});
    }
    // "upgraded" carries structureDiffered, so it is true for a structure that differed even when
    // the run stopped before rewriting.
    table = {{"file", t.file},
             {"fileExisted", t.fileExisted},
             {"upgraded", t.structureDiffered},
             {"rewritten", t.rewrittenByUpgrade},
             {"registered", t.registered},
             {"recordCount", t.recordCount},
             {"columns", columns},
             {"values", values},
             {"error", t.error.empty() ? json(nullptr) : json(t.error)},
             {"failedStep", t.failedStep == CompanyTableStep::kNone
                                ? json(nullptr)
                                : json(CompanyTableStepName(t.failedStep))},
             {"previousShortName", t.previousShortName},
             {"replacesShortName", t.replacesShortName},
             {"sameShortNameRecord", t.sameShortNameRecord}};
  }

  // Only the named problems are listed; "problemCount" holds the full total.
  json problems = json::array();
  for (const CopyProblem& p : s.problems) {
    problems.push_back({{"kind", ProblemKindName(p.kind)},
                        {"source", p.source},
                        {"target", p.target},
                        {"reason", p.reason}});
  }

  json links = json::array();
  for (const DataRootLink& link : s.links) {
    links.push_back({{"path", link.path},
                     {"leadsTo", link.leadsTo},
                     {"folder", link.folder},
                     {"refused", !link.refusal.empty()}});
  }

  json out = {
      {"application", std::string(AppName) + " " + AppVersion},
      {"dryRun", s.dryRun},
      {"origin", s.origin},
      {"type", static_cast<int>(s.type)},
      {"customFolder", s.customFolder},
      {"shortName", s.shortName},
      {"root", s.root},
      {"companyFolder", s.companyFolder},
      {"links", links},
      {"shared", shared},
      {"regrouped", regroupedOut},
      {"companyTable", table},
      {"verified", {{"files", s.verifiedFiles}, {"bytes", s.verifiedBytes}}},
      {"space",
       s.space.volume.empty()
           ? json(nullptr)
           : json{{"volume", s.space.volume}, {"needed", s.space.needed}, {"free", s.space.free}}},
      {"problemCount", s.problemCount},
      {"problems", problems},
      {"error", s.error.empty() ? json(nullptr) : json(s.error)},
      {"logError", s.logError.empty() ? json(nullptr) : json(s.logError)},
      {"status", static_cast<int>(s.Status())},
  };
  // Stopped() rather than `stop`, so table failures after a finished run appear under "stop" too.
  const PreparationSummary::RunStop stop = s.Stopped();
  if (stop.step != PreparationSummary::RunStop::Step::kNone) {
    out["stop"] = {
        {"step", StopStepName(stop.step)}, {"path", stop.path}, {"cause", CauseText(stop.cause)}};
  }
  // File names are bytes: a name that is not UTF-8 must not stop the output.
  return out.dump(indent, ' ', false, json::error_handler_t::replace);
}

// The summary goes into the debug folder's log; logFile is set only once the write succeeds.
void AppendSummaryToLog(PreparationSummary& summary) {
  try {
    TLog log(GetAppSubfolder("Debug"));
    log.WriteLines(SummaryLines(summary));
    // Lexical normalisation only tidies the path's text; it does not resolve links.
    summary.logFile = platform::TextOf(platform::PathOf(log.FileName()).lexically_normal());
  } catch (const std::exception& error) {
    summary.logError = std::string("the summary could not be written to the log: ") + error.what();
    // A system error code is available only from the program's own Exception type, and a code of 0
    // leaves logCause at its kOther default.
    const auto* ours = dynamic_cast<const Exception*>(&error);
    if (ours && ours->SystemError() != 0)
      summary.logCause = platform::FileErrorCause(ours->SystemError());
  }
}

}  // namespace rv
