// ruviziziv-cli prepare: the window's preparation from the command line, for
// support staff. Prints the run's summary (text, or one JSON object) and exits
// with the run's status (RunStatus: 0 success, 1 finished with problems, 2
// stopped). A stop is then explained on standard error from the same facts
// the window's stop box is made from (StopFacts): what stopped it, in what
// state the data are and what to do, in English, followed by the error's own
// message. When standard error is a terminal (and without --json) a status
// line there follows the copy.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/SupportFiles.h"
#include "cli/Commands.h"
#include "cli/ProgressLine.h"
#include "platform/Path.h"
#include "prepare/Preparazione.h"

namespace rv::cli {

namespace {

struct PrepareOptions {
  std::string origin;
  std::string name;
  std::string type = "user";
  std::string custom;
  bool dryRun = false;
  bool noVerify = false;
  bool json = false;
  unsigned jobs = PreparationRequest{}.jobs;
};

InstallationType TypeOf(const std::string& type) {
  if (type == "all" || type == "1") return InstallationType::kAllUsers;
  if (type == "custom" || type == "2") return InstallationType::kCustom;
  return InstallationType::kCurrentUser;
}

std::string InQuotes(const std::string& text) { return "\"" + text + "\""; }

// A folder given on the command line as a full path, taken against the working
// directory as the system takes it ("D:nuovo" against drive D's on Windows),
// with "." and ".." parts and a trailing separator taken out. Only the text is
// worked on: links are the run's to resolve. An empty or blank text stays as
// it is, for the request's rules to refuse as a folder not given.
std::string AbsoluteFolder(const std::string& folder) {
  if (folder.find_first_not_of(" \t") == std::string::npos) return folder;
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(platform::PathOf(folder), error);
  if (error) return folder;
  std::string text = platform::TextOf(full.lexically_normal());
  while (text.size() > 1 && IsPathSeparator(text.back()) &&
         platform::TextOf(platform::PathOf(text).root_path()) != text)
    text.pop_back();
  return text;
}

std::string Files(std::uint64_t files, std::uint64_t bytes) {
  return std::to_string(files) + (files == 1 ? " file (" : " files (") + std::to_string(bytes) +
         (bytes == 1 ? " byte)" : " bytes)");
}

// What the user can do about a stop; the window words the same remedy in
// Italian (gui/Texts.cpp).
std::string NextStep(const StopFacts& stop, const PreparationSummary& s) {
  const std::string again = ", then run again.";
  switch (stop.remedy) {
    case Remedy::kWait:
      return "Wait until the other preparation ends, then try again.";
    case Remedy::kFreeSpace:
      return "Free space on the data folder's disk, or choose a folder on another disk" + again;
    case Remedy::kGetPermission:
      return "Ask the computer's administrator for permission to write into the data folder, or "
             "choose another one" +
             again;
    case Remedy::kWritableDisk:
      return "The data folder is on a read-only disk: choose another one" + again;
    case Remedy::kCloseProgram:
      return "Close the program that holds the file open (Quorvantelle, on another computer "
             "too)" +
             again;
    case Remedy::kCheckDevice:
      return "Check the disk or the network connection of the data folder" + again;
    case Remedy::kConnectDrive:
      return "Connect the disk or network drive of the data folder, or choose another folder" +
             again;
    case Remedy::kOtherFolder:
      return "Choose another folder for the data" + again;
    case Remedy::kRemoveLink:
      return "Remove the link the message below names from the data folder, or choose another "
             "folder" +
             again;
    case Remedy::kCorrectRequest:
      // The folders overlap, or the data root holds a link the run may not
      // follow, when the data root was known; the message below says which.
      if (!s.root.empty()) {
        return "Choose a data folder outside the old installation (or remove the link the "
               "message names), then run again.";
      }
      return "Correct the short name or the folder the message below names, then run again.";
    case Remedy::kFixDataRoot:
      return "Choose a data folder that can be written (or have its permissions fixed), free "
             "space if the disk is full, then run again.";
    case Remedy::kFixCopy:
      return "Make the folder writable (or choose another data folder), then run again: the "
             "copy replaces what is already there.";
    case Remedy::kCheckCompanyTable:
      return "Look at the table with `ruviziziv-cli table check` and `table dump`, correct the "
             "old installation's Ditta.dat or send it with the log to support, then run again.";
    case Remedy::kFixSave:
      return "Make sure the data folder can be written and the disk has space, then run again.";
    case Remedy::kAskSupport:
      break;
  }
  return "Send the log and the message below to support.";
}

// What stopped the run, the state it left the data in and what to do next,
// for the console. The window's stop box (gui/Texts.cpp) is made from the same
// StopFacts, in Italian.
std::vector<std::string> StopExplanation(const PreparationSummary& s) {
  using Step = StopFacts::Step;
  const StopFacts stop = StopFactsOf(s);
  const std::string& path = stop.path;
  std::string what, state;
  switch (stop.step) {
    case Step::kRefused:
      what = s.root.empty() ? "the request was refused"
                            : "the data folder " + InQuotes(s.root) +
                                  " cannot be used with the old installation " + InQuotes(s.origin);
      break;
    case Step::kBusy:
      what = "another preparation is writing into the data root " + InQuotes(path);
      break;
    case Step::kDataRoot:
      what = "the data folder " + InQuotes(path) + " could not be created";
      break;
    case Step::kCopy:
      what = "the copy stopped" + (path.empty() ? std::string() : " at " + InQuotes(path));
      break;
    case Step::kCompanyTable:
      what = "the company table " + InQuotes(path) + " cannot be read or upgraded";
      state = "The company table was left exactly as copied; the short name was not written.";
      break;
    case Step::kSave:
      what = "the company table " + InQuotes(path) + " could not be saved";
      state = "The company table was left as it was; the short name was not written.";
      break;
    case Step::kNone:
    case Step::kOther:
      what = "an unexpected error stopped it";
      break;
  }
  const std::string next = NextStep(stop, s);
  std::vector<std::string> lines;
  if (stop.dryRun) {
    lines.push_back("The preparation would stop: " + what + ".");
    lines.push_back("Nothing was changed on disk (dry run).");
  } else {
    lines.push_back("The preparation stopped: " + what + ".");
    lines.push_back("The data are not ready for Quorvantelle 3.3: do not install it yet.");
    if (!stop.touched) {
      lines.push_back("Nothing was changed on disk.");
    } else if (s.shared.files + s.regroupedTotal.files == 0) {
      lines.push_back("Nothing was copied.");
    } else {
      std::string done = "Already copied: " + Files(s.shared.files, s.shared.bytes) +
                         " of the Shared tree into " + s.sharedTarget;
      if (s.regroupedTotal.files > 0) {
        done += ", and " + Files(s.regroupedTotal.files, s.regroupedTotal.bytes) +
                " regrouped into " + s.companyFolder;
      }
      lines.push_back(done + ".");
    }
    if (!state.empty()) lines.push_back(state);
    if (!s.logFile.empty()) lines.push_back("The summary is in the day's log: " + s.logFile);
  }
  lines.push_back("What to do: " + next);
  return lines;
}

int ExitStatusOf(RunStatus status) {
  switch (status) {
    case RunStatus::kSuccess:
      return kExitOk;
    case RunStatus::kProblems:
      return kExitProblems;
    case RunStatus::kStopped:
      return kExitError;
  }
  return kExitError;
}

}  // namespace

void AddPrepareCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<PrepareOptions>();
  CLI::App* command =
      app.add_subcommand("prepare", "Prepare the data of an old installation for Quorvantelle 3.3");
  command->add_option("--origin", options->origin, "Folder of the old installation")->required();
  command->add_option("--name", options->name, "Short name of the company (1 to 32 characters)")
      ->required();
  command
      ->add_option("--type", options->type, "Where the data goes: user (0), all (1) or custom (2)")
      ->check(CLI::IsMember({"user", "all", "custom", "0", "1", "2"}))
      ->capture_default_str();
  command->add_option("--custom", options->custom, "The custom folder (with --type custom)");
  command->add_flag("--dry-run", options->dryRun, "Show what would be done; change nothing");
  command->add_flag("--json", options->json, "Print the summary as one JSON object");
  command->add_flag("--no-verify", options->noVerify,
                    "Do not read every copied file back to compare it with the original");
  command
      ->add_option("--jobs", options->jobs,
                   "Files copied at once, 1 to " + std::to_string(kMaxCopyJobs) +
                       " (1: one after the other)")
      ->check(CLI::Range(1u, kMaxCopyJobs))
      ->capture_default_str();

  command->callback([options, command, &context] {
    const InstallationType type = TypeOf(options->type);
    const bool custom = type == InstallationType::kCustom;
    const bool hasCustom = command->count("--custom") > 0;
    if (custom && !hasCustom) {
      // CLI11 adds " is required".
      throw CLI::RequiredError("--custom (the custom folder, with --type custom)");
    }
    if (!custom && hasCustom) {
      throw CLI::ValidationError("--custom", "only with --type custom");
    }
    // Relative folders are taken against the working directory here, once, so
    // that the run, its summary and its log all name the same full paths.
    PreparationRequest request;
    request.percorsoOrigine = AbsoluteFolder(options->origin);
    request.tipoInstallazione = type;
    request.percorsoPersonalizzato = AbsoluteFolder(options->custom);
    request.denominazioneBreve = options->name;
    request.jobs = options->jobs;
    request.verify = !options->noVerify;

    // A status line only where someone watches it, and never mixed into JSON.
    std::unique_ptr<ProgressLine> line;
    ProgressCallback progress;
    if (context.errIsTerminal && !options->json) {
      line = std::make_unique<ProgressLine>(context.err);
      progress = [&line](const CopyProgress& step) { line->Update(step); };
    }
    const PreparationSummary summary = EseguiPreparazione(request, options->dryRun, progress);
    line.reset();  // erased before the summary is printed
    if (options->json) {
      context.out << SummaryJson(summary) << "\n";
    } else {
      context.out << SummaryText(summary);
    }
    if (summary.Status() == RunStatus::kStopped) {
      for (const std::string& text : StopExplanation(summary)) context.err << text << "\n";
      context.err << (summary.error.empty() ? SummaryLines(summary).back() : summary.error) << "\n";
    }
    context.status = ExitStatusOf(summary.Status());
  });
}

}  // namespace rv::cli
