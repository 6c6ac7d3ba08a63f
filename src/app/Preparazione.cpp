#include "app/Preparazione.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <utility>

#include "app/DataModule.h"
#include "app/Registration.h"
#include "app/TreeCopy.h"
#include "platform/Path.h"
#include "platform/Platform.h"
#include "support/SupportFiles.h"
#include "table/Exception.h"

namespace rv {

namespace {

namespace fs = std::filesystem;
using platform::EntryKind;

// The absolute path with links resolved as far as it exists.
fs::path Resolved(const std::string& path) {
  std::string text = path;
  while (text.size() > 1 && IsPathSeparator(text.back())) text.pop_back();
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(platform::PathOf(text), error);
  if (error) resolved = fs::absolute(platform::PathOf(text), error).lexically_normal();
  return resolved;
}

bool IsWithin(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

// CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 in any case: the part before the
// first dot, blanks before it ignored as Windows ignores them.
bool IsReservedDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

constexpr const char* kDocumentFolders[] = {"FT", "DT", "PV"};
constexpr int kRegroupSteps = 3 + 45 + 1;

}  // namespace

TPreparazione::TPreparazione(PreparationRequest request, ProgressCallback progress)
    : m_request(std::move(request)),
      m_progress(std::move(progress)),
      m_disk(MakeDiskExecutor()),
      m_executor(m_disk.get()) {}

TPreparazione::~TPreparazione() = default;

StructSysPathInfo TPreparazione::LeggiCartellaSpeciale(int folderId) {
  return GetSpecialFolderInfo(folderId);
}

std::string TPreparazione::CartellaAppDataUtente() {
  return LeggiCartellaSpeciale(platform::kCsidlAppData).Path + kPathSeparator;
}

std::string TPreparazione::CartellaAppDataComune() {
  return LeggiCartellaSpeciale(platform::kCsidlCommonAppData).Path + kPathSeparator;
}

std::string TPreparazione::CartellaDatiUtente(const std::string& name) {
  const std::string folder = CartellaAppDataUtente() + name + kPathSeparator;
  if (!DirectoryExists(folder)) ForceDirectories(folder);
  return folder;
}

std::string TPreparazione::CartellaDatiComune(const std::string& name) {
  const std::string folder = CartellaAppDataComune() + name + kPathSeparator;
  if (!DirectoryExists(folder)) ForceDirectories(folder);
  return folder;
}

std::string TPreparazione::CartellaDati(std::uint8_t tipo, const std::string& custom, bool create) {
  std::string root = create ? CartellaDatiUtente(kProductFolder)
                            : CartellaAppDataUtente() + kProductFolder + kPathSeparator;
  if (tipo == 1) {
    root = create ? CartellaDatiComune(kProductFolder)
                  : CartellaAppDataComune() + kProductFolder + kPathSeparator;
  } else if (tipo == 2) {
    root = custom + kPathSeparator + "AppData" + kPathSeparator;
  }
  return root;
}

std::string TPreparazione::CartellaCorrente() { return LeggiCartellaCorrente(); }

std::vector<std::string> TPreparazione::ElencoFile(const std::string& pattern) {
  return TrovaFile(pattern, false, true);
}

void TPreparazione::VerificaDenominazioneBreve(const std::string& name) {
  bool bad = name == "." || name == "..";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || std::string_view("/\\<>:\"|?*").find(c) != std::string_view::npos) {
      bad = true;
    }
  }
  // Windows drops a final dot or blank from a folder name, and opens a device
  // for its reserved names whatever the extension: the folder would not be the
  // one a Ditta.dat moved there names.
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) bad = true;
  if (IsReservedDeviceName(name)) bad = true;
  if (bad) {
    Raise<Exception>(FormatText(
        "Denominazione breve non valida: \"%s\". Diventa il nome di una cartella: non può "
        "contenere i caratteri / \\ : * ? \" < > | né caratteri di controllo, non può essere "
        "\".\" o \"..\", né un nome riservato di Windows (CON, PRN, AUX, NUL, COM1-COM9, "
        "LPT1-LPT9, anche con un'estensione), e non può finire con un punto o uno spazio.",
        {name}));
  }
}

std::vector<std::string> TPreparazione::FileRaggruppati() {
  std::vector<std::string> names;
  for (int year = 2006; year <= 2020; ++year) {
    for (const char* prefix : kDocumentFolders) {
      names.push_back(std::string(prefix) + std::to_string(year) + ".dat");
    }
  }
  names.push_back("AltroFatture.DAT");
  return names;
}

void TPreparazione::Report(CopyProgress::Phase phase, const std::string& current,
                           std::uint64_t bytes) {
  if (!m_progress) return;
  if (m_state.phase != phase) {
    m_state.phase = phase;
    m_state.done = 0;
    m_state.bytes = 0;
    m_state.total = phase == CopyProgress::Phase::kRegrouping ? kRegroupSteps : 0;
  }
  if (phase != CopyProgress::Phase::kDone) ++m_state.done;
  m_state.total = std::max(m_state.total, m_state.done);
  m_state.bytes += bytes;
  m_state.current = current;
  m_progress(m_state);
}

void TPreparazione::Begin(bool dryRun) {
  m_summary = PreparationSummary{};
  m_summary.dryRun = dryRun;
  m_summary.origin = m_request.percorsoOrigine;
  m_summary.type = m_request.tipoInstallazione;
  m_summary.customFolder = m_request.percorsoPersonalizzato;
  m_summary.shortName = m_request.denominazioneBreve;
  m_state = CopyProgress{};
  m_reportFiles = false;
  m_companyTableCopied = false;
}

void TPreparazione::ResolvePaths(bool create) {
  const std::string root =
      CartellaDati(m_request.tipoInstallazione, m_request.percorsoPersonalizzato, create);
  m_summary.root = root;
  m_summary.sharedSource = m_request.percorsoOrigine + kPathSeparator + "Shared" + kPathSeparator;
  m_summary.sharedTarget = root + "Shared" + kPathSeparator;
  m_summary.companyFolder = root + "Shared" + kPathSeparator + "Data" + kPathSeparator +
                            m_request.denominazioneBreve + kPathSeparator;
  m_companyTableKey = PathKey(root + kCompanyTableFile);
}

// The copy reads the old Shared tree and writes the new one: if either holds
// the other, the run would change the old installation (or copy a tree into
// itself without end). Refused before anything is written.
void TPreparazione::CheckOverlap() const {
  if (!DirectoryExists(m_summary.sharedSource)) return;
  const fs::path oldShared = Resolved(m_summary.sharedSource);
  const fs::path newShared = Resolved(m_summary.sharedTarget);
  if (IsWithin(oldShared, newShared) || IsWithin(newShared, oldShared)) {
    Raise<Exception>(FormatText(
        "La cartella dei dati \"%s\" e la cartella Shared dell'installazione originale \"%s\" "
        "coincidono o sono una dentro l'altra: la preparazione modificherebbe l'installazione "
        "originale. Scegliere un'altra cartella.",
        {platform::TextOf(newShared), platform::TextOf(oldShared)}));
  }
}

void TPreparazione::PreparaAggiornamento() { Run(*m_disk); }

void TPreparazione::PianificaAggiornamento() {
  const std::unique_ptr<CopyExecutor> plan = MakePlanExecutor();
  Run(*plan);
}

void TPreparazione::Run(CopyExecutor& executor) {
  m_executor = &executor;
  struct BackToDisk {  // CopiaCartella and CopiaFileSeEsiste copy again afterwards
    TPreparazione& preparation;
    ~BackToDisk() { preparation.m_executor = preparation.m_disk.get(); }
  } backToDisk{*this};
  const bool dry = m_executor->DryRun();
  Begin(dry);
  try {
    VerificaDenominazioneBreve(m_request.denominazioneBreve);
    ResolvePaths(false);
    CheckOverlap();
    if (!dry) ResolvePaths(true);  // now creates the per-user (and common) folder
    LockDataRoot();
    TreeView& view = m_executor->View();

    // 1. The Shared tree: walked once, then copied.
    const std::string& oldShared = m_summary.sharedSource;
    const std::string& newShared = m_summary.sharedTarget;
    m_summary.sharedFound = view.IsDirectory(oldShared);
    if (m_summary.sharedFound) {
      const std::vector<CopyStep> steps = WalkTree(view, oldShared, newShared);
      m_state.total = static_cast<std::uint64_t>(std::count_if(
          steps.begin(), steps.end(),
          [](const CopyStep& step) { return step.action == CopyStep::Action::kCopyFile; }));
      m_reportFiles = true;
      Execute(steps, true, m_summary.shared);
      m_reportFiles = false;
    } else {
      m_summary.AddProblem({CopyProblem::Kind::kSharedMissing, oldShared, newShared,
                            "the old installation has no Shared folder"});
    }

    // 2. The company folder.
    const std::string& company = m_summary.companyFolder;
    m_executor->CreateFolders(company, false);

    // 3. Document folders, 4-5. yearly files and AltroFatture.DAT.
    const std::string newData = newShared + "Data" + kPathSeparator;
    for (const char* name : kDocumentFolders) {
      const std::string source = newShared + name;
      if (view.IsDirectory(source)) {
        RegroupItem item{name, true, CopiaCartella(source, company + name + kPathSeparator, true)};
        m_summary.regroupedTotal += item.stats;
        m_summary.regrouped.push_back(std::move(item));
      }
      Report(CopyProgress::Phase::kRegrouping, source, 0);
    }
    for (const std::string& name : FileRaggruppati()) {
      RegroupItem item{name, false, CopiaFileSeEsiste(newData, company, name)};
      if (item.stats.files + item.stats.failed + item.stats.unchanged + item.stats.kept > 0) {
        m_summary.regroupedTotal += item.stats;
        m_summary.regrouped.push_back(std::move(item));
      }
      Report(CopyProgress::Phase::kRegrouping, newData + name, 0);
    }

    // 6. The company table.
    Register();
    Report(CopyProgress::Phase::kDone, "", 0);
  } catch (const std::exception& error) {
    m_rootLock.reset();
    m_summary.error = error.what();
    throw;
  }
  m_rootLock.reset();
}

std::string DataRootBusyText(const std::string& root) {
  return "Another preparation is writing into the data root \"" + root +
         "\": wait until it ends, then try again.";
}

// Taken before the first copy and held to the end of the run. A dry run only
// looks: a lock file that is missing is held by nobody, and one that exists
// is tried and let go at once (neither leaves a trace). The data root is
// created first (strictly, as the copy would).
void TPreparazione::LockDataRoot() {
  const std::string& root = m_summary.root;
  const std::string lockFile = root + kDataRootLockFile;
  m_executor->CreateFolders(root, true);  // a dry run records it and stops where the run would
  platform::Platform& os = platform::Platform::Default();
  if (m_executor->DryRun() && os.GetEntryKind(lockFile) == EntryKind::kMissing) return;
  platform::LockAttempt attempt = os.TryLockFile(lockFile);
  if (attempt.busy) {
    m_summary.dataRootBusy = true;
    Raise<Exception>(FormatText(
        "Un'altra preparazione sta scrivendo nella cartella dei dati \"%s\": attendere che "
        "finisca, poi riprovare.",
        {root}));
  }
  if (!attempt.lock) {
    Raise<EInOutError>(
        FormatText("Impossibile bloccare la cartella dei dati \"%s\" (file \"%s\"): %s.",
                   {root, lockFile, attempt.message}));
  }
  if (!m_executor->DryRun()) m_rootLock = std::move(attempt.lock);
}

// The company table step. When the old installation has a company table that
// could not be copied, registering would write a table without its companies:
// the run stops short of it and names the failure instead.
void TPreparazione::Register() {
  const std::string ditta = m_summary.root + kCompanyTableFile;
  const std::string oldDitta = m_request.percorsoOrigine + kPathSeparator + kCompanyTableFile;
  TreeView& view = m_executor->View();
  Report(CopyProgress::Phase::kRegistering, ditta, 0);
  CompanyTableReport& report = m_summary.companyTable;
  if (view.GetEntryKind(oldDitta) == EntryKind::kFile && !m_companyTableCopied) {
    const char* reason = "the company table was not copied, so it was not registered";
    m_summary.AddProblem({CopyProblem::Kind::kCopyFailed, oldDitta, ditta, reason});
    report.file = ditta;
    report.fileExisted = view.GetEntryKind(ditta) == EntryKind::kFile;
    report.error = reason;
    report.failedStep = "copy";
    return;
  }
  m_summary.registrationRan = true;
  TDC dc;
  CompanyTablePlan plan =
      PlanCompanyTable(dc, ditta, view.ContentOf(ditta), view.IsDirectory(FolderPart(ditta)));
  report = plan.report;
  if (m_executor->DryRun()) {
    m_summary.error = report.error;  // what the run would stop with
    return;
  }
  try {
    RegisterCompany(dc, plan, m_request.denominazioneBreve);
  } catch (const std::exception&) {
    report = plan.report;
    throw;
  }
  report = plan.report;
}

CopyStats TPreparazione::CopiaFileSeEsiste(const std::string& sorgente,
                                           const std::string& destinazione,
                                           const std::string& nome) {
  CopyStats stats;
  const std::string from = sorgente + nome;
  if (m_executor->View().GetEntryKind(from) != EntryKind::kFile) return stats;
  const std::string to = destinazione + nome;
  Count(from, to, m_executor->Copy(from, to, true), stats);
  return stats;
}

CopyStats TPreparazione::CopiaCartella(const std::string& origine, const std::string& destinazione,
                                       bool sovrascrivi) {
  TreeView& view = m_executor->View();
  if (!view.IsDirectory(origine)) return {};
  CopyStats stats;
  Execute(WalkTree(view, origine, destinazione), sovrascrivi, stats);
  return stats;
}

// The steps in the walk's order: each folder is created before the copies
// into it, the copies are handed to a pool that makes several at once, and
// their results are counted, named and reported in the walk's order, so the
// summary and the progress do not depend on which copy ends first. Every copy
// started has ended, and is counted in `stats`, when this returns or throws.
void TPreparazione::Execute(const std::vector<CopyStep>& steps, bool sovrascrivi,
                            CopyStats& stats) {
  CopyPool copies(*m_executor, std::clamp(m_request.jobs, 1u, kMaxCopyJobs));
  const auto handle = [&](const CopyStep& step, bool report) {
    if (step.action == CopyStep::Action::kCopyFile) {
      const platform::CopyResult result = copies.Take();
      Count(step.from, step.to, result, stats);
      if (report && m_reportFiles)
        Report(CopyProgress::Phase::kCopyingShared, step.from, result.bytes);
    } else if (step.action == CopyStep::Action::kLeaveOut) {
      ++stats.failed;
      m_summary.AddProblem({step.problem, step.from, step.to, step.reason});
    }
  };
  size_t started = 0;  // steps[0, started) are done or under way
  size_t handled = 0;  // steps[0, handled) are counted
  // A folder that cannot be created stops the run where the walk reaches it:
  // the steps before it end first, as they would one after the other.
  std::exception_ptr stop;
  try {
    while (handled < steps.size()) {
      for (; !stop && started < steps.size() && (started <= handled || copies.Room()); ++started) {
        const CopyStep& step = steps[started];
        if (step.action == CopyStep::Action::kCreateFolder) {
          try {
            m_executor->CreateFolders(step.to, true);
          } catch (...) {
            stop = std::current_exception();
            break;
          }
        } else if (step.action == CopyStep::Action::kCopyFile) {
          copies.Start(step.from, step.to, sovrascrivi);
        }
      }
      if (stop && handled == started) std::rethrow_exception(stop);
      handle(steps[handled++], true);
    }
  } catch (...) {
    // Stopped (by the progress callback; a folder that could not be created
    // comes here with every copy counted): the copies started are made all
    // the same, so the summary counts what is on the disk.
    while (handled < started) handle(steps[handled++], false);
    throw;
  }
}

void TPreparazione::Count(const std::string& from, const std::string& to,
                          const platform::CopyResult& result, CopyStats& stats) {
  if (result.sameFile) {
    ++stats.unchanged;
  } else if (result.ok) {
    ++stats.files;
    stats.bytes += result.bytes;
  } else if (result.targetKept) {
    ++stats.kept;
  } else {
    ++stats.failed;
    m_summary.AddProblem({CopyProblem::Kind::kCopyFailed, from, to, result.message});
  }
  if (result.ok && PathKey(to) == m_companyTableKey) m_companyTableCopied = true;
}

PreparationSummary EseguiPreparazione(const PreparationRequest& request, bool dryRun,
                                      ProgressCallback progress) {
  TPreparazione preparation(request, std::move(progress));
  try {
    if (dryRun) {
      preparation.PianificaAggiornamento();
    } else {
      preparation.PreparaAggiornamento();
    }
  } catch (const std::exception&) {
    // The message is in the summary; the run stops here.
  }
  PreparationSummary summary = std::move(preparation.Summary());
  if (!dryRun) AppendSummaryToLog(summary);
  return summary;
}

}  // namespace rv
