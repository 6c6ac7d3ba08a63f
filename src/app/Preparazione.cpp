#include "app/Preparazione.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/Registration.h"
#include "platform/Platform.h"
#include "support/SupportFiles.h"
#include "table/Exception.h"

namespace rv {

namespace {

// Whether the old installation's company table exists but its copy in the data
// root is missing or of another size.
bool CompanyTableCopyFailed(const std::string& source, const std::string& target) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(source, error)) return false;
  const auto sourceSize = std::filesystem::file_size(source, error);
  if (error) return true;
  const auto targetSize = std::filesystem::file_size(target, error);
  return error || targetSize != sourceSize;
}

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::FileId;

platform::Platform& Os() { return platform::Platform::Default(); }

// Exactly one '/' between a folder and a name.
std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The absolute path with links resolved as far as it exists.
fs::path Resolved(const std::string& path) {
  std::string text = path;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::path(text), error);
  if (error) resolved = fs::absolute(fs::path(text), error).lexically_normal();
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

bool Contains(const std::vector<FileId>& ids, const FileId& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

constexpr const char* kDocumentFolders[] = {"FT", "DT", "PV"};
constexpr int kRegroupSteps = 3 + 45 + 1;

}  // namespace

// The state of one tree walk: which folders are being read and written, so a
// link can never lead the walk back into them.
struct TPreparazione::Walk {
  bool sovrascrivi = true;
  CopyStats stats;
  std::vector<FileId> sources;       // source folders entered, outermost first
  std::vector<std::string> targets;  // target folders entered, outermost first
  bool quiet = false;                // problems are already named by another walk
};

TPreparazione::TPreparazione(PreparationRequest request, ProgressCallback progress)
    : m_request(std::move(request)), m_progress(std::move(progress)) {}

StructSysPathInfo TPreparazione::LeggiCartellaSpeciale(int folderId) {
  return GetSpecialFolderInfo(folderId);
}

std::string TPreparazione::CartellaAppDataUtente() {
  return LeggiCartellaSpeciale(platform::kCsidlAppData).Path + "/";
}

std::string TPreparazione::CartellaAppDataComune() {
  return LeggiCartellaSpeciale(platform::kCsidlCommonAppData).Path + "/";
}

std::string TPreparazione::CartellaDatiUtente(const std::string& name) {
  const std::string folder = CartellaAppDataUtente() + name + "/";
  if (!DirectoryExists(folder)) ForceDirectories(folder);
  return folder;
}

std::string TPreparazione::CartellaDatiComune(const std::string& name) {
  const std::string folder = CartellaAppDataComune() + name + "/";
  if (!DirectoryExists(folder)) ForceDirectories(folder);
  return folder;
}

std::string TPreparazione::CartellaDati(std::uint8_t tipo, const std::string& custom, bool create) {
  std::string root =
      create ? CartellaDatiUtente(kProductFolder) : CartellaAppDataUtente() + kProductFolder + "/";
  if (tipo == 1) {
    root = create ? CartellaDatiComune(kProductFolder)
                  : CartellaAppDataComune() + kProductFolder + "/";
  } else if (tipo == 2) {
    root = custom + "/AppData" + "/";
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
  if (bad) {
    Raise<Exception>(FormatMessage(
        "Denominazione breve non valida: \"%s\". Diventa il nome di una cartella: non può "
        "contenere i caratteri / \\ : * ? \" < > | né caratteri di controllo, e non può essere "
        "\".\" o \"..\".",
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
}

void TPreparazione::ResolvePaths(bool create) {
  const std::string root =
      CartellaDati(m_request.tipoInstallazione, m_request.percorsoPersonalizzato, create);
  m_summary.root = root;
  m_summary.sharedSource = m_request.percorsoOrigine + "/Shared/";
  m_summary.sharedTarget = root + "Shared/";
  m_summary.companyFolder = root + "Shared/Data/" + m_request.denominazioneBreve + "/";
}

// The copy reads the old Shared tree and writes the new one: if either holds
// the other, the run would change the old installation (or copy a tree into
// itself without end). Refused before anything is written.
void TPreparazione::CheckOverlap() const {
  if (!DirectoryExists(m_summary.sharedSource)) return;
  const fs::path oldShared = Resolved(m_summary.sharedSource);
  const fs::path newShared = Resolved(m_summary.sharedTarget);
  if (IsWithin(oldShared, newShared) || IsWithin(newShared, oldShared)) {
    Raise<Exception>(FormatMessage(
        "La cartella dei dati \"%s\" e la cartella Shared dell'installazione originale \"%s\" "
        "coincidono o sono una dentro l'altra: la preparazione modificherebbe l'installazione "
        "originale. Scegliere un'altra cartella.",
        {newShared.string(), oldShared.string()}));
  }
}

void TPreparazione::PreparaAggiornamento() {
  Begin(false);
  try {
    VerificaDenominazioneBreve(m_request.denominazioneBreve);
    ResolvePaths(false);
    CheckOverlap();
    ResolvePaths(true);  // now creates the per-user (and common) folder

    // 1. The Shared tree.
    const std::string& oldShared = m_summary.sharedSource;
    const std::string& newShared = m_summary.sharedTarget;
    m_summary.sharedFound = DirectoryExists(oldShared);
    if (m_summary.sharedFound) {
      if (m_progress) {
        Walk counting;
        CountFiles(oldShared, counting);
      }
      m_reportFiles = true;
      m_summary.shared = CopiaCartella(oldShared, newShared, true);
      m_reportFiles = false;
    } else {
      m_summary.AddProblem({CopyProblem::Kind::kSharedMissing, oldShared, newShared,
                            "the old installation has no Shared folder"});
    }

    // 2. The company folder.
    const std::string& company = m_summary.companyFolder;
    ForceDirectories(company, false);

    // 3. Document folders, 4-5. yearly files and AltroFatture.DAT.
    const std::string newData = newShared + "Data/";
    for (const char* name : kDocumentFolders) {
      const std::string source = newShared + name;
      if (DirectoryExists(source)) {
        RegroupItem item{name, true, CopiaCartella(source, company + name + "/", true)};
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

    // 6. The company table. When the old installation has one that could not be
    // copied, registering would write a table without its companies: the run
    // stops short of it and names the failure instead.
    const std::string ditta = m_summary.root + "Shared/Data/Ditta.dat";
    Report(CopyProgress::Phase::kRegistering, ditta, 0);
    if (CompanyTableCopyFailed(oldShared + "Data/Ditta.dat", ditta)) {
      m_summary.AddProblem({CopyProblem::Kind::kCopyFailed, oldShared + "Data/Ditta.dat", ditta,
                            "the company table was not copied, so it was not registered"});
    } else {
      m_summary.registrationRan = true;
      m_summary.companyTable = RegistraDitta(m_summary.root, m_request.denominazioneBreve);
    }
    Report(CopyProgress::Phase::kDone, "", 0);
  } catch (const std::exception& error) {
    m_summary.error = error.what();
    throw;
  }
}

void TPreparazione::PianificaAggiornamento() {
  Begin(true);
  try {
    VerificaDenominazioneBreve(m_request.denominazioneBreve);
    ResolvePaths(false);
    CheckOverlap();

    const std::string& oldShared = m_summary.sharedSource;
    const std::string& newShared = m_summary.sharedTarget;
    const std::string& company = m_summary.companyFolder;
    m_summary.sharedFound = DirectoryExists(oldShared);
    if (m_summary.sharedFound) {
      Walk walk;
      PlanTree(oldShared, newShared, "", m_summary.shared, walk);
    } else {
      m_summary.AddProblem({CopyProblem::Kind::kSharedMissing, oldShared, newShared,
                            "the old installation has no Shared folder"});
    }

    // What the regrouping would find after the copy: the old tree's documents
    // and whatever the data root already holds.
    for (const char* name : kDocumentFolders) {
      RegroupItem item{name, true, {}};
      const std::string fromOld = oldShared + name;
      const std::string fromNew = newShared + name;
      const bool inOld = m_summary.sharedFound && DirectoryExists(fromOld);
      const bool inNew = DirectoryExists(fromNew);
      if (inOld) {
        // The folder as the Shared copy would bring it: walked below the old
        // Shared folder, its problems already named by the Shared plan.
        Walk walk;
        walk.quiet = true;
        if (auto id = Os().GetFileId(oldShared)) walk.sources.push_back(*id);
        PlanTree(fromOld, company + name + "/", "", item.stats, walk);
      }
      if (inNew) {
        Walk walk;
        PlanTree(fromNew, company + name + "/", inOld ? fromOld : "", item.stats, walk);
      }
      if (inOld || inNew) {
        m_summary.regroupedTotal += item.stats;
        m_summary.regrouped.push_back(std::move(item));
      }
    }
    const std::string newData = newShared + "Data/";
    const bool ontoItself = Resolved(company) == Resolved(newData);
    for (const std::string& name : FileRaggruppati()) {
      std::optional<std::uint64_t> size;
      if (m_summary.sharedFound) size = Os().GetFileSize(oldShared + "Data/" + name);
      if (!size) size = Os().GetFileSize(newData + name);
      if (!size) continue;
      RegroupItem item{name, false, {}};
      if (ontoItself) {
        item.stats.unchanged = 1;
      } else {
        item.stats.files = 1;
        item.stats.bytes = *size;
      }
      m_summary.regroupedTotal += item.stats;
      m_summary.regrouped.push_back(std::move(item));
    }

    // The company table the copy would bring: the old one, else the data root's.
    std::string ditta = oldShared + "Data/Ditta.dat";
    if (!m_summary.sharedFound || Os().GetEntryKind(ditta) != EntryKind::kFile) {
      ditta = newData + "Ditta.dat";
    }
    m_summary.registrationRan = true;
    m_summary.companyTable = PianificaRegistrazione(ditta, m_request.denominazioneBreve);
  } catch (const std::exception& error) {
    m_summary.error = error.what();
    throw;
  }
}

CopyStats TPreparazione::CopiaFileSeEsiste(const std::string& sorgente,
                                           const std::string& destinazione,
                                           const std::string& nome) {
  CopyStats stats;
  const std::string from = sorgente + nome;
  if (Os().GetEntryKind(from) != EntryKind::kFile) return stats;
  const std::string to = destinazione + nome;
  const platform::CopyResult result = Os().CopyFile(from, to, true);
  if (result.sameFile) {
    ++stats.unchanged;
  } else if (result.ok) {
    ++stats.files;
    stats.bytes += result.bytes;
  } else {
    ++stats.failed;
    m_summary.AddProblem({CopyProblem::Kind::kCopyFailed, from, to, result.message});
  }
  return stats;
}

CopyStats TPreparazione::CopiaCartella(const std::string& origine, const std::string& destinazione,
                                       bool sovrascrivi) {
  Walk walk;
  walk.sovrascrivi = sovrascrivi;
  if (Os().GetEntryKind(origine) != EntryKind::kDirectory) return walk.stats;
  CopyTree(origine, destinazione, sovrascrivi, walk);
  return walk.stats;
}

void TPreparazione::NoteProblem(const Walk& walk, CopyStats& stats, CopyProblem problem) {
  if (walk.quiet) return;
  ++stats.failed;
  m_summary.AddProblem(std::move(problem));
}

// Checks that `origine` may be walked and records it as entered. False when it
// is missing, leads back into a folder being copied, or holds the target.
bool TPreparazione::EnterFolder(const std::string& origine, const std::string& destinazione,
                                Walk& walk, CopyStats& stats) {
  const std::optional<FileId> id = Os().GetFileId(origine);
  if (!id) return false;
  if (Contains(walk.sources, *id)) {
    NoteProblem(walk, stats,
                {CopyProblem::Kind::kLinkLoop, origine, destinazione,
                 "link back to a folder being copied, not followed"});
    return false;
  }
  // A folder this walk is writing into (reached through a link, or the target
  // lying inside the source): reading it would copy the copy, without end.
  bool holdsTarget = false;
  for (const std::string& target : walk.targets) {
    if (holdsTarget) break;
    holdsTarget = Os().GetFileId(target) == id;
  }
  if (holdsTarget) {
    NoteProblem(walk, stats,
                {CopyProblem::Kind::kTargetInSource, origine, destinazione,
                 "a folder this copy is writing into, not followed"});
    return false;
  }
  walk.sources.push_back(*id);
  walk.targets.push_back(destinazione);
  return true;
}

void TPreparazione::CopyTree(const std::string& origine, const std::string& destinazione,
                             bool sovrascrivi, Walk& walk) {
  if (!EnterFolder(origine, destinazione, walk, walk.stats)) return;
  std::vector<platform::DirEntry> entries;
  if (!Os().ListDirectory(origine, entries)) {
    ++walk.stats.failed;
    m_summary.AddProblem(
        {CopyProblem::Kind::kUnlistableFolder, origine, destinazione, "the folder cannot be read"});
  }
  bool targetReady = false;  // the target folder is created once, with the first file
  for (const platform::DirEntry& entry : entries) {
    if (entry.name == "." || entry.name == "..") continue;
    const std::string from = Join(origine, entry.name);
    const std::string to = Join(destinazione, entry.name);
    switch (entry.kind) {
      case EntryKind::kDirectory:
        CopyTree(from, to, sovrascrivi, walk);
        break;
      case EntryKind::kFile: {
        if (!targetReady) {
          ForceDirectories(destinazione, true);
          targetReady = true;
        }
        const platform::CopyResult result = Os().CopyFile(from, to, sovrascrivi);
        if (result.sameFile) {
          ++walk.stats.unchanged;
        } else if (result.ok) {
          ++walk.stats.files;
          walk.stats.bytes += result.bytes;
        } else if (result.targetKept) {
          ++walk.stats.kept;
        } else {
          ++walk.stats.failed;
          m_summary.AddProblem({CopyProblem::Kind::kCopyFailed, from, to, result.message});
        }
        if (m_reportFiles) Report(CopyProgress::Phase::kCopyingShared, from, result.bytes);
        break;
      }
      case EntryKind::kOther:
        ++walk.stats.failed;
        m_summary.AddProblem(
            {CopyProblem::Kind::kNotRegularFile, from, to, "a device, pipe or socket, not copied"});
        break;
      case EntryKind::kMissing:
        ++walk.stats.failed;
        m_summary.AddProblem(
            {CopyProblem::Kind::kBrokenLink, from, to, "a link that leads nowhere"});
        break;
    }
  }
  walk.sources.pop_back();
  walk.targets.pop_back();
}

void TPreparazione::PlanTree(const std::string& origine, const std::string& destinazione,
                             const std::string& alreadyCounted, CopyStats& stats, Walk& walk) {
  if (!EnterFolder(origine, destinazione, walk, stats)) return;
  std::vector<platform::DirEntry> entries;
  if (!Os().ListDirectory(origine, entries)) {
    NoteProblem(
        walk, stats,
        {CopyProblem::Kind::kUnlistableFolder, origine, destinazione, "the folder cannot be read"});
  }
  for (const platform::DirEntry& entry : entries) {
    if (entry.name == "." || entry.name == "..") continue;
    const std::string from = Join(origine, entry.name);
    const std::string to = Join(destinazione, entry.name);
    const std::string other = alreadyCounted.empty() ? "" : Join(alreadyCounted, entry.name);
    switch (entry.kind) {
      case EntryKind::kDirectory:
        PlanTree(from, to, other, stats, walk);
        break;
      case EntryKind::kFile: {
        if (!other.empty() && Os().GetEntryKind(other) == EntryKind::kFile) break;
        const std::optional<FileId> source = Os().GetFileId(from);
        if (source && Os().GetFileId(to) == source) {
          ++stats.unchanged;
        } else if (!Os().CanRead(from)) {
          NoteProblem(
              walk, stats,
              {CopyProblem::Kind::kUnreadable, from, to, "the file cannot be opened for reading"});
        } else {
          ++stats.files;
          stats.bytes += Os().GetFileSize(from).value_or(0);
        }
        break;
      }
      case EntryKind::kOther:
        NoteProblem(walk, stats,
                    {CopyProblem::Kind::kNotRegularFile, from, to,
                     "a device, pipe or socket, would not be copied"});
        break;
      case EntryKind::kMissing:
        NoteProblem(walk, stats,
                    {CopyProblem::Kind::kBrokenLink, from, to, "a link that leads nowhere"});
        break;
    }
  }
  walk.sources.pop_back();
  walk.targets.pop_back();
}

void TPreparazione::CountFiles(const std::string& folder, Walk& walk) {
  const std::optional<FileId> id = Os().GetFileId(folder);
  if (!id || Contains(walk.sources, *id)) return;
  walk.sources.push_back(*id);
  std::vector<platform::DirEntry> entries;
  Os().ListDirectory(folder, entries);
  for (const platform::DirEntry& entry : entries) {
    if (entry.kind == EntryKind::kFile) {
      ++m_state.total;
    } else if (entry.kind == EntryKind::kDirectory && entry.name != "." && entry.name != "..") {
      CountFiles(Join(folder, entry.name), walk);
    }
  }
  walk.sources.pop_back();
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
