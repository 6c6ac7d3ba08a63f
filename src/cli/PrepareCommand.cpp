// ruviziziv-cli prepare: the window's preparation from the command line, for
// support staff. Prints the run's summary (text, or one JSON object) and exits
// 0 on success, 1 when it finished with problems, 2 when an error stopped it.
// When standard error is a terminal (and without --json) a status line there
// follows the copy.
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>
#include <string>

#include "app/Preparazione.h"
#include "cli/Commands.h"
#include "cli/ProgressLine.h"

namespace rv::cli {

namespace {

struct PrepareOptions {
  std::string origin;
  std::string name;
  std::string type = "user";
  std::string custom;
  bool dryRun = false;
  bool json = false;
  unsigned jobs = PreparationRequest{}.jobs;
};

std::uint8_t TypeCode(const std::string& type) {
  if (type == "all" || type == "1") return 1;
  if (type == "custom" || type == "2") return 2;
  return 0;
}

}  // namespace

void AddPrepareCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<PrepareOptions>();
  CLI::App* command =
      app.add_subcommand("prepare", "Prepare the data of an old installation for Quorvantelle 3.3");
  command->add_option("--origin", options->origin, "Folder of the old installation")->required();
  command->add_option("--name", options->name, "Short name of the company (may be empty)")
      ->required();
  command
      ->add_option("--type", options->type, "Where the data goes: user (0), all (1) or custom (2)")
      ->check(CLI::IsMember({"user", "all", "custom", "0", "1", "2"}))
      ->capture_default_str();
  command->add_option("--custom", options->custom, "The custom folder (with --type custom)");
  command->add_flag("--dry-run", options->dryRun, "Show what would be done; change nothing");
  command->add_flag("--json", options->json, "Print the summary as one JSON object");
  command
      ->add_option("--jobs", options->jobs,
                   "Files copied at once, 1 to " + std::to_string(kMaxCopyJobs) +
                       " (1: one after the other)")
      ->check(CLI::Range(1u, kMaxCopyJobs))
      ->capture_default_str();

  command->callback([options, command, &context] {
    const std::uint8_t type = TypeCode(options->type);
    const bool hasCustom = command->count("--custom") > 0;
    if (type == 2 && !hasCustom) {
      throw CLI::RequiredError("--custom is required with --type custom");
    }
    if (type != 2 && hasCustom) {
      throw CLI::ValidationError("--custom", "only with --type custom");
    }
    PreparationRequest request;
    request.percorsoOrigine = options->origin;
    request.tipoInstallazione = type;
    request.percorsoPersonalizzato = options->custom;
    request.denominazioneBreve = options->name;
    request.jobs = options->jobs;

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
    if (summary.dataRootBusy) {
      context.err << DataRootBusyText(summary.root) << "\n";
    } else if (!summary.error.empty()) {
      context.err << summary.error << "\n";
    }
    context.status = summary.Status();
  });
}

}  // namespace rv::cli
