#include "prepare/Preparazione.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "base/CodePage.h"
#include "base/Exception.h"
#include "base/SupportFiles.h"
#include "platform/Path.h"
#include "platform/Platform.h"
#include "prepare/ConfinedTree.h"
#include "prepare/DataModule.h"
#include "prepare/Registration.h"
#include "prepare/TreeCopy.h"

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

// Path elements compare as the file system compares names: without case on
// Windows (ASCII letters; the system folds the rest too), exactly elsewhere.
bool SameElement(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
  const auto& x = a.native();
  const auto& y = b.native();
  if (x.size() != y.size()) return false;
  const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
  for (size_t i = 0; i < x.size(); ++i)
    if (lower(x[i]) != lower(y[i])) return false;
  return true;
#else
  return a == b;
#endif
}

bool IsWithin(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || !SameElement(*o, *i)) return false;
  }
  return true;
}

bool Overlap(const fs::path& a, const fs::path& b) { return IsWithin(a, b) || IsWithin(b, a); }

// Whether `path`, or the nearest of its folders that exists, is `folder` or
// lies inside it, by identity: a link or a mount that leads there is seen.
bool LiesInside(const std::string& path, const std::string& folder) {
  platform::Platform& os = platform::Platform::Default();
  const std::optional<platform::FileId> id = os.GetFileId(folder);
  if (!id || path.empty()) return false;
  for (fs::path level = Resolved(path);; level = level.parent_path()) {
    if (os.GetFileId(platform::TextOf(level)) == id) return true;
    if (level == level.parent_path() || level.empty()) return false;
  }
}

// Nothing but blanks: a field left empty to the eye.
bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// The UTF-8 sequence of one character that starts at `text[at]`; the single
// byte when none starts there (ASCII, or a byte that is not UTF-8).
std::string_view Utf8Sequence(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  const unsigned lead = byte(0);
  size_t length = 1;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  }
  for (size_t i = 1; i < length; ++i) {
    const unsigned next = byte(i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return text.substr(at, 1);
  }
  return text.substr(at, length);
}

[[noreturn]] void RefuseName(const std::string& rule,
                             std::initializer_list<std::string_view> arguments) {
  Raise<Exception>(FormatText("Denominazione breve non valida: " + rule, arguments));
}

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, and COM and LPT followed by a digit or
// a superscript one, two or three, in any case: the part before the first
// dot, blanks before it ignored as Windows ignores them.
bool IsReservedDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$")
    return true;
  if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
  const std::string_view number = std::string_view(stem).substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\u00B9" ||
         number == "\u00B2" || number == "\u00B3";
}

// C0 controls, DEL and C1 controls (U+0080 to U+009F), one character as
// Utf8Sequence gives it.
bool IsControlCharacter(std::string_view character) {
  if (character.size() == 1) {
    const auto byte = static_cast<unsigned char>(character[0]);
    return byte < 0x20 || byte == 0x7F;
  }
  return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xC2 &&
         static_cast<unsigned char>(character[1]) <= 0x9F;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

constexpr const char* kDocumentFolders[] = {"FT", "DT", "PV"};
constexpr char kAltroFattureFile[] = "AltroFatture.DAT";

// The name of a file the copy puts beside the company folder in Shared/Data,
// in any case: the company table, AltroFatture.DAT, and a yearly file of any
// year (FT, DT or PV, digits, ".dat").
bool IsDataFileName(const std::string& name) {
  if (EqualsIgnoringCase(name, NamePart(kCompanyTableFile)) ||
      EqualsIgnoringCase(name, kAltroFattureFile))
    return true;
  constexpr std::string_view kExtension = ".dat";
  if (name.size() < 2 + 1 + kExtension.size()) return false;
  const std::string_view prefix = std::string_view(name).substr(0, 2);
  const std::string_view digits =
      std::string_view(name).substr(2, name.size() - 2 - kExtension.size());
  return std::any_of(std::begin(kDocumentFolders), std::end(kDocumentFolders),
                     [&](const char* folder) { return EqualsIgnoringCase(prefix, folder); }) &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         EqualsIgnoringCase(std::string_view(name).substr(name.size() - kExtension.size()),
                            kExtension);
}

}  // namespace

TPreparazione::TPreparazione(PreparationRequest request, ProgressCallback progress)
    : m_request(std::move(request)), m_progress(std::move(progress)) {}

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

std::string TPreparazione::CartellaDati(InstallationType tipo, const std::string& custom,
                                        bool create) {
  std::string root = create ? CartellaDatiUtente(kProductFolder)
                            : CartellaAppDataUtente() + kProductFolder + kPathSeparator;
  if (tipo == InstallationType::kAllUsers) {
    root = create ? CartellaDatiComune(kProductFolder)
                  : CartellaAppDataComune() + kProductFolder + kPathSeparator;
  } else if (tipo == InstallationType::kCustom) {
    root = custom + kPathSeparator + "AppData" + kPathSeparator;
  }
  return root;
}

std::string TPreparazione::CartellaCorrente() { return LeggiCartellaCorrente(); }

std::vector<std::string> TPreparazione::ElencoFile(const std::string& pattern) {
  return TrovaFile(pattern, false, true);
}

// The rules in the order they are checked; the first one broken is the one
// the message names. A name that Windows-1252 holds is one character per
// byte in the table, so the length is counted in characters.
void TPreparazione::VerificaDenominazioneBreve(const std::string& name) {
  if (name.empty()) {
    RefuseName(
        "è vuota. La denominazione breve dà il nome alla cartella dell'azienda e la identifica "
        "nella tabella delle aziende: va indicata.",
        {});
  }
  // Every character must come back unchanged from the table's code page, or
  // the table would hold "?" where the folder has the character.
  size_t characters = 0;
  for (size_t i = 0; i < name.size(); ++characters) {
    const std::string_view character = Utf8Sequence(name, i);
    if (!IsControlCharacter(character) &&  // named by the next rule
        Windows1252ToUtf8(Utf8ToWindows1252(character)) != character) {
      if (character.size() == 1) {
        RefuseName("\"%s\" contiene byte che non sono testo UTF-8 valido.", {name});
      }
      RefuseName(
          "\"%s\" contiene il carattere \"%s\", che la tabella delle aziende non può "
          "memorizzare (diventerebbe \"?\"): si possono usare le lettere dell'alfabeto latino, "
          "anche accentate, le cifre e i segni comuni.",
          {name, std::string(character)});
    }
    i += character.size();
  }
  for (size_t i = 0; i < name.size();) {
    const std::string_view character = Utf8Sequence(name, i);
    i += character.size();
    if (IsControlCharacter(character)) {
      RefuseName(
          "\"%s\" contiene un carattere di controllo (come una tabulazione o un a capo), che "
          "non può comparire nel nome di una cartella.",
          {name});
    }
  }
  for (const char c : name) {
    if (std::string_view("/\\<>:\"|?*").find(c) != std::string_view::npos) {
      RefuseName(
          "\"%s\" contiene il carattere '%s', che non può comparire nel nome di una cartella "
          "(non sono ammessi / \\ : * ? \" < > |).",
          {name, std::string(1, c)});
    }
  }
  if (characters > kMaxShortNameLength) {
    RefuseName(
        "\"%s\" ha %s caratteri: la tabella delle aziende ne conserva al massimo %s, e la "
        "cartella dell'azienda avrebbe un nome diverso da quello registrato.",
        {name, std::to_string(characters), std::to_string(kMaxShortNameLength)});
  }
  if (name == "." || name == "..") {
    RefuseName("\"%s\" indica una cartella già esistente e non può essere il nome di una cartella.",
               {name});
  }
  // The company folder goes into Shared/Data beside these files.
  if (IsDataFileName(name)) {
    RefuseName(
        "\"%s\" è il nome di un file che la preparazione mette accanto alla cartella "
        "dell'azienda (Ditta.dat, AltroFatture.DAT, FT, DT e PV seguiti dall'anno e da .dat, "
        "in maiuscole o minuscole): la cartella non potrebbe avere lo stesso nome.",
        {name});
  }
  // Windows opens a device for its reserved names whatever the extension, and
  // drops a final dot or blank from a folder name: the folder would not be the
  // one the company table names.
  if (IsReservedDeviceName(name)) {
    RefuseName(
        "\"%s\" è un nome riservato di Windows (CON, PRN, AUX, NUL, CONIN$, CONOUT$, "
        "COM0-COM9, COM¹, COM², COM³, LPT0-LPT9, LPT¹, LPT², LPT³, anche seguiti da "
        "un'estensione).",
        {name});
  }
  if (name.back() == '.') {
    RefuseName("\"%s\" finisce con un punto, che Windows toglierebbe dal nome della cartella.",
               {name});
  }
  if (name.back() == ' ') {
    RefuseName("\"%s\" finisce con uno spazio, che Windows toglierebbe dal nome della cartella.",
               {name});
  }
  // Invisible in the window and in lists, it would set the company apart from
  // the one without it.
  if (name.front() == ' ') {
    RefuseName(
        "\"%s\" comincia con uno spazio, che non si vede ma renderebbe la cartella e la ditta "
        "diverse da quelle senza spazio.",
        {name});
  }
}

// The old installation is only read: the data root may neither coincide with
// it, nor lie inside it, nor hold it. Compared with links resolved, so a link
// to the same folder is the same folder. A Shared folder that is a link is
// followed too: the copy reads what it leads to.
void TPreparazione::VerificaCartelle(const std::string& origine, const std::string& root) {
  const fs::path oldInstallation = Resolved(origine);
  const fs::path dataRoot = Resolved(root);
  const std::string oldShared = origine + kPathSeparator + "Shared";
  bool overlap = Overlap(oldInstallation, dataRoot);
  if (!overlap && DirectoryExists(oldShared)) {
    overlap = Overlap(Resolved(oldShared), Resolved(root + "Shared"));
  }
  if (overlap || LiesInside(root, origine)) {
    Raise<EDataRootRefused>(FormatText(
        "La cartella dei dati \"%s\" e l'installazione originale \"%s\" coincidono o sono una "
        "dentro l'altra: la preparazione scriverebbe nell'installazione originale, che deve "
        "restare com'è. Scegliere per i dati una cartella fuori dall'installazione originale.",
        {root, origine}));
  }
  // Made for every type of installation, so it may not lie there either.
  const std::string userFolder = CartellaAppDataUtente() + kProductFolder;
  if (LiesInside(userFolder, origine)) {
    Raise<Exception>(FormatText(
        "La cartella dei dati dell'utente \"%s\" è dentro l'installazione originale \"%s\": la "
        "preparazione la creerebbe nell'installazione originale, che deve restare com'è.",
        {userFolder, origine}));
  }
}

void TPreparazione::VerificaPercorsi(const PreparationRequest& request) {
  const std::string& origine = request.percorsoOrigine;
  constexpr char kWhatOrigin[] =
      " Indicare la cartella della vecchia installazione di Quorvantelle, quella che contiene "
      "la cartella Shared.";
  if (IsBlank(origine)) {
    Raise<EOriginRefused>(std::string("Percorso installazione originale non indicato.") +
                          kWhatOrigin);
  }
  switch (platform::Platform::Default().GetEntryKind(origine)) {
    case EntryKind::kDirectory:
      break;
    case EntryKind::kMissing:
      Raise<EOriginRefused>(
          FormatText("Percorso installazione originale \"%s\": la cartella non esiste.%s",
                     {origine, kWhatOrigin}));
    default:
      Raise<EOriginRefused>(
          FormatText("Percorso installazione originale \"%s\": non è una cartella.%s",
                     {origine, kWhatOrigin}));
  }
  if (request.tipoInstallazione == InstallationType::kCustom &&
      IsBlank(request.percorsoPersonalizzato)) {
    Raise<EDataRootRefused>(
        "Cartella personalizzata non indicata: con \"Personalizzato\" scrivere o scegliere nel "
        "campo accanto la cartella in cui preparare i dati.");
  }
}

void TPreparazione::VerificaRichiesta(const PreparationRequest& request) {
  VerificaDenominazioneBreve(request.denominazioneBreve);
  VerificaPercorsi(request);
  VerificaCartelle(request.percorsoOrigine,
                   CartellaDati(request.tipoInstallazione, request.percorsoPersonalizzato, false));
}

int TPreparazione::AnnoCorrente() {
  return platform::Platform::Default().LocalTime(std::time(nullptr)).tm_year + 1900;
}

std::vector<std::string> TPreparazione::FileRaggruppati(int annoCorrente) {
  const int last = (annoCorrente > 0 ? annoCorrente : AnnoCorrente()) + 1;
  std::vector<std::string> names;
  for (int year = kFirstYear; year <= last; ++year) {
    for (const char* prefix : kDocumentFolders) {
      names.push_back(std::string(prefix) + std::to_string(year) + ".dat");
    }
  }
  names.push_back(kAltroFattureFile);
  return names;
}

void TPreparazione::TellProgress(CopyProgress::Phase phase, const std::string& current,
                                 std::uint64_t bytes, bool step) {
  if (!m_progress) return;
  if (m_state.phase != phase) {
    m_state.phase = phase;
    m_state.done = 0;
    m_state.bytes = 0;
    m_state.total = phase == CopyProgress::Phase::kRegrouping ? m_regroupSteps : 0;
  }
  if (step && phase != CopyProgress::Phase::kDone) ++m_state.done;
  m_state.total = std::max(m_state.total, m_state.done);
  m_state.bytes += bytes;
  m_state.current = current;
  m_state.secondsLeft = SecondsLeft();
  CopyProgress shown = m_state;
  AddWait(shown, false);
  m_progress(shown);
}

// The time left from the rate so far, once it is steady: a few seconds in and
// a few hundredths of the work done. A file costs as much as this many bytes
// beyond its content (its opening, its folder, its closing).
std::int64_t TPreparazione::SecondsLeft() const {
  constexpr std::uint64_t kFileCost = 64 * 1024;
  const std::uint64_t total = m_state.planBytes + m_state.planFiles * kFileCost;
  const std::uint64_t done = m_state.runBytes + m_state.runFiles * kFileCost;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
  if (total == 0 || done * 50 < total || elapsed < 3 || done >= total) return -1;
  return static_cast<std::int64_t>(elapsed * static_cast<double>(total - done) /
                                   static_cast<double>(done)) +
         1;
}

// A copy waits before it tries again: said on the preparation's thread, where
// the progress is reported.
bool TPreparazione::AddWait(CopyProgress& progress, bool unsaidOnly) {
  std::lock_guard lock(m_waitMutex);
  if (m_wait.file.empty() || (unsaidOnly && m_wait.said)) return false;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(m_wait.until - std::chrono::steady_clock::now());
  if (left.count() <= 0 && m_wait.said) {
    m_wait = {};  // over: the copy is being tried again
    return false;
  }
  progress.waitingFor = m_wait.file;
  progress.waitMilliseconds = (m_wait.said ? left : m_wait.length).count();
  m_wait.said = true;
  return true;
}

void TPreparazione::TellWait() {
  if (!m_progress) return;
  CopyProgress waiting = m_state;
  if (AddWait(waiting, true)) m_progress(waiting);
}

void TPreparazione::TellFile(const std::string& from, const CopyResult& result) {
  ++m_state.runFiles;
  m_state.runBytes += result.bytes;
  if (m_tellFiles) {
    TellProgress(CopyProgress::Phase::kCopyingShared, from, result.bytes);
  } else if (m_state.phase == CopyProgress::Phase::kRegrouping) {
    TellProgress(CopyProgress::Phase::kRegrouping, from, result.bytes, false);
  }
}

void TPreparazione::Begin(bool dryRun) {
  m_summary = PreparationSummary{};
  m_summary.dryRun = dryRun;
  m_summary.origin = m_request.percorsoOrigine;
  m_summary.type = m_request.tipoInstallazione;
  m_summary.customFolder = m_request.percorsoPersonalizzato;
  m_summary.shortName = m_request.denominazioneBreve;
  m_state = CopyProgress{};
  m_tellFiles = false;
  m_companyTableCopied = false;
  m_companyTableCopyFailed = false;
  m_stop = {};
  m_newBytes = m_growth = m_largestReplacement = m_tableBytes = 0;
  m_wait = {};
  m_started = std::chrono::steady_clock::now();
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

void TPreparazione::StopsAt(PreparationSummary::RunStop::Step step, std::string path, Cause cause) {
  m_stop.step = step;
  m_stop.path = std::move(path);
  m_stop.cause = std::move(cause);
}

// The plan first: a run whose writes do not fit on the data root's volume is
// refused before anything is touched, and the plan's totals give the
// progress its whole.
void TPreparazione::PreparaAggiornamento() {
  TPreparazione plan(m_request);
  try {
    plan.PianificaAggiornamento();
  } catch (const std::exception&) {
    // The run meets the same error itself, and stops where the plan would.
  }
  m_planned = std::move(plan.Summary());
  m_sharedWalk = std::move(plan.m_sharedWalk);
  Run(false);
}

void TPreparazione::PianificaAggiornamento() { Run(true); }

void TPreparazione::Run(bool dry) {
  using Step = PreparationSummary::RunStop::Step;
  struct EndOfRun {  // the folders held and the lock are let go however the run ends
    TPreparazione& preparation;
    ~EndOfRun() {
      preparation.m_executor.reset();
      preparation.m_trees.reset();
      preparation.m_rootLock.reset();
    }
  } endOfRun{*this};
  Begin(dry);
  try {
    CheckRequest(dry);
    OpenRun(dry);
    TreeWalk walk = WalkShared(dry);
    MakeDataRoot(dry);
    CopyShared(walk, dry);
    MakeCompanyFolder();
    Regroup();
    Register();
    if (dry) CheckSpace();
    TellProgress(CopyProgress::Phase::kDone, "", 0);
  } catch (const std::exception& error) {
    m_rootLock.reset();
    m_summary.error = *error.what() ? error.what() : kUnknownErrorMessage;
    m_summary.stop = m_stop;
    if (m_summary.stop.step == Step::kNone) m_summary.stop.step = Step::kOther;
    throw;
  }
  if (!m_summary.error.empty()) m_summary.stop = m_stop;  // a plan that foresees the stop
}

// The checks of VerificaRichiesta, with the paths filled in between: a
// refused name never names a data root. A run is refused too when its plan
// found no room for it.
void TPreparazione::CheckRequest(bool dry) {
  using Step = PreparationSummary::RunStop::Step;
  StopsAt(Step::kRefused);
  VerificaDenominazioneBreve(m_request.denominazioneBreve);
  VerificaPercorsi(m_request);
  ResolvePaths(false);
  StopsAt(Step::kRefused, m_summary.root);
  VerificaCartelle(m_request.percorsoOrigine, m_summary.root);
  if (!dry) m_summary.space = m_planned.space;
  if (!dry && !m_planned.space.fits) {
    StopsAt(Step::kRefused, m_planned.space.volume);
    Raise<Exception>(m_planned.error);
  }
  m_state.planFiles = m_planned.shared.files + m_planned.regroupedTotal.files;
  m_state.planBytes = m_planned.shared.bytes + m_planned.regroupedTotal.bytes;
}

// Both trees are held from here, with the executor that copies between them
// (or, for a plan, works out the copies); the data root, when it is there
// already, is locked and surveyed before anything is written.
void TPreparazione::OpenRun(bool dry) {
  using Step = PreparationSummary::RunStop::Step;
  OpenTrees();
  if (dry) {
    m_executor = MakePlanExecutor(*m_trees);
  } else {
    CopyOptions options;
    options.verify = m_request.verify;
    options.retryWaits = m_request.retryWaits;
    const std::thread::id runThread = std::this_thread::get_id();
    options.onWait = [this, runThread](const std::string& file, std::chrono::milliseconds wait) {
      {
        std::lock_guard lock(m_waitMutex);
        m_wait = {file, wait, std::chrono::steady_clock::now() + wait, false};
      }
      // Copies made on this thread say it at once; a worker's is said
      // while this thread waits for its result (CopyPool::Take).
      if (std::this_thread::get_id() == runThread) TellWait();
    };
    m_executor = MakeDiskExecutor(*m_trees, std::move(options));
  }
  StopsAt(Step::kDataRoot, m_summary.root);
  if (m_trees->Target().Root()) LockDataRoot();
  SurveyDataRoot();
}

// The Shared tree is walked before the data root is made: a data root folder
// that is one of the old installation's refuses the run first. A run copies
// the tree its plan walked a moment ago: on a share the walk costs a request
// per folder and per file, and is not made twice.
TreeWalk TPreparazione::WalkShared(bool dry) {
  using Step = PreparationSummary::RunStop::Step;
  StopsAt(Step::kCopy);
  m_summary.sharedFound = m_executor->View().IsDirectory(m_summary.sharedSource);
  TreeWalk walk;
  if (m_summary.sharedFound) {
    walk = m_sharedWalk && !dry ? std::move(*m_sharedWalk)
                                : WalkTree(m_executor->View(), m_summary.sharedSource,
                                           m_summary.sharedTarget, Readers(*m_executor));
  }
  m_sharedWalk.reset();
  RefuseSharedFolders(walk.folders);
  return walk;
}

void TPreparazione::MakeDataRoot(bool dry) {
  using Step = PreparationSummary::RunStop::Step;
  StopsAt(Step::kDataRoot, m_summary.root);
  if (!dry) ResolvePaths(true);  // now creates the per-user (and common) folder
  CreateDataRoot();
  if (!m_rootLock) LockDataRoot();
}

// The old Shared tree into the data root, every file counted and reported.
// A plan keeps its walk for the run it is made for.
void TPreparazione::CopyShared(TreeWalk& walk, bool dry) {
  using Step = PreparationSummary::RunStop::Step;
  StopsAt(Step::kCopy);
  if (!m_summary.sharedFound) {
    m_summary.AddProblem({CopyProblem::Kind::kSharedMissing, m_summary.sharedSource,
                          m_summary.sharedTarget, "the old installation has no Shared folder"});
    return;
  }
  m_state.total = static_cast<std::uint64_t>(std::count_if(
      walk.steps.begin(), walk.steps.end(),
      [](const CopyStep& step) { return step.action == CopyStep::Action::kCopyFile; }));
  m_tellFiles = true;
  {
    // A plan from a fast disk looks its sources up on a helper meanwhile
    // (from a slow one, on the pool's workers); the helper ends here, before
    // the steps it reads go.
    struct StopsReading {
      CopyExecutor& executor;
      ~StopsReading() { executor.StopReadingAhead(); }
    } stops{*m_executor};
    if (dry && !walk.slowReads && Jobs() > 1) m_executor->ReadSourcesAhead(walk.steps);
    Execute(*m_executor, walk, true, m_summary.shared);
  }
  m_tellFiles = false;
  if (dry) m_sharedWalk = std::make_unique<TreeWalk>(std::move(walk));
}

void TPreparazione::MakeCompanyFolder() {
  using Step = PreparationSummary::RunStop::Step;
  StopsAt(Step::kCopy, m_summary.companyFolder);
  m_executor->CreateFolders(m_summary.companyFolder, false);
  StopsAt(Step::kCopy);
}

// The company's documents from the new Shared tree into its folder: the
// document folders, then the yearly files (FileRaggruppati) that are there.
void TPreparazione::Regroup() {
  TreeView& view = m_executor->View();
  const std::string& company = m_summary.companyFolder;
  const std::string& newShared = m_summary.sharedTarget;
  const int year = m_request.annoCorrente > 0 ? m_request.annoCorrente : AnnoCorrente();
  const std::vector<std::string> yearlyFiles = FileRaggruppati(year);
  m_summary.firstYear = kFirstYear;
  m_summary.lastYear = year + 1;
  m_regroupSteps = std::size(kDocumentFolders) + yearlyFiles.size();
  // Its files are told from here on.
  TellProgress(CopyProgress::Phase::kRegrouping, company, 0, false);
  const std::string newData = newShared + "Data" + kPathSeparator;
  for (const char* name : kDocumentFolders) {
    const std::string source = newShared + name;
    if (view.IsDirectory(source)) {
      RegroupItem item{name, true, CopiaCartella(source, company + name + kPathSeparator, true)};
      m_summary.regroupedTotal += item.stats;
      m_summary.regrouped.push_back(std::move(item));
    }
    TellProgress(CopyProgress::Phase::kRegrouping, source, 0);
  }
  for (const std::string& name : yearlyFiles) {
    RegroupItem item{name, false, CopiaFileSeEsiste(newData, company, name)};
    if (item.stats.files + item.stats.failed + item.stats.unchanged + item.stats.kept > 0) {
      m_summary.regroupedTotal += item.stats;
      m_summary.regrouped.push_back(std::move(item));
    }
    TellProgress(CopyProgress::Phase::kRegrouping, newData + name, 0);
  }
}

// The old installation and the data root as the user chose them, links
// resolved once; below them only from these held folders. A data root that is
// not there yet is held once it is made (CreateDataRoot).
void TPreparazione::OpenTrees() {
  platform::Platform& os = platform::Platform::Default();
  int error = 0;
  platform::FolderRef origin =
      m_request.percorsoOrigine.empty() ? nullptr : os.OpenFolder(m_request.percorsoOrigine, error);
  std::optional<platform::FileId> scope;
  std::string scopePath;
  if (origin) {
    scope = origin->Id();
    scopePath = origin->FinalPath();
  }
  auto source = std::make_unique<ConfinedTree>(m_request.percorsoOrigine, std::move(origin),
                                               ConfinedTree::LinkRule::kInside, scope, scopePath);
  platform::FolderRef root;
  if (os.GetEntryKind(m_summary.root) == EntryKind::kDirectory)
    root = os.OpenFolder(m_summary.root, error);
  auto target = std::make_unique<ConfinedTree>(m_summary.root, std::move(root),
                                               ConfinedTree::LinkRule::kSurveyed);
  m_trees = std::make_unique<RunTrees>(std::move(source), std::move(target));
}

// The links that stand in the data root now are the only ones the run will
// follow; the plan shows each. One that leads into the old installation, or
// in the all-users folder one that another user could have put there, stops
// the run before anything is written.
void TPreparazione::SurveyDataRoot() {
  using Step = PreparationSummary::RunStop::Step;
  m_summary.links = m_trees->Target().Survey(
      m_trees->Source(), m_request.tipoInstallazione == InstallationType::kAllUsers, m_rootFolders);
  for (const DataRootLink& link : m_summary.links) {
    if (link.refusal.empty()) continue;
    StopsAt(Step::kRefused, link.path);
    Raise<Exception>(FormatText(
        "La cartella dei dati contiene il collegamento \"%s\", che porta a \"%s\": %s. "
        "Rimuovere il collegamento, o scegliere un'altra cartella dei dati, e riprovare.",
        {link.path, link.leadsTo.empty() ? "?" : link.leadsTo, link.refusal}));
  }
}

// A folder of the data root that is one of the old installation's (the same
// folder by identity: a bind mount, a junction) would make the copy write
// into the old installation.
void TPreparazione::RefuseSharedFolders(const std::vector<platform::FileId>& oldFolders) {
  using Step = PreparationSummary::RunStop::Step;
  std::set<std::pair<std::uint64_t, std::uint64_t>> old;
  for (const platform::FileId& folder : oldFolders) old.emplace(folder.device, folder.inode);
  if (const platform::FolderRef& origin = m_trees->Source().Root())
    old.emplace(origin->Id().device, origin->Id().inode);
  for (const platform::FileId& folder : m_rootFolders) {
    if (!old.contains({folder.device, folder.inode})) continue;
    StopsAt(Step::kRefused, m_summary.root);
    Raise<Exception>(FormatText(
        "Una cartella della cartella dei dati \"%s\" è la stessa cartella della vecchia "
        "installazione \"%s\" (vi porta un collegamento o un montaggio): la preparazione "
        "scriverebbe nella vecchia installazione, che deve restare com'è.",
        {m_summary.root, m_request.percorsoOrigine}));
  }
}

namespace {

// Folder creation on the disk that keeps the first failure: the folder and
// the system's error code.
class FirstFailureFolders final : public FolderMaker {
 public:
  bool Exists(const std::string& folder) override { return DirectoryExists(folder); }
  void Create(const std::string& folder) override {
    int error = 0;
    if (!platform::Platform::Default().CreateFolder(folder, error) && m_failed.empty()) {
      m_failed = folder;
      m_error = error;
    }
  }
  const std::string& Failed() const { return m_failed; }
  int Error() const { return m_error; }

 private:
  std::string m_failed;
  int m_error = 0;
};

}  // namespace

// The data root is created, strictly, before anything is copied into it: a
// folder that cannot be made stops the run here, named with its cause, instead
// of failing every copy after it. A dry run foresees what the disk shows: a
// file where a folder of the path should be. A relative root whose first
// folder is missing raises "Unable to create directory", as the strict
// creation of the copy always has.
void TPreparazione::CreateDataRoot() {
  using Step = PreparationSummary::RunStop::Step;
  const std::string& root = m_summary.root;
  std::string failed;
  Cause cause;
  if (m_executor->DryRun()) {
    m_executor->CreateFolders(root, true);
    if (m_executor->View().IsDirectory(root)) return;
    // The outermost level that is not (would not be) a folder.
    std::vector<std::string> levels;
    for (std::string level = PathKey(root); !level.empty();) {
      levels.push_back(level);
      const std::string parent = PathKey(FolderPart(level));
      if (parent.size() >= level.size()) break;
      level = parent;
    }
    for (auto level = levels.rbegin(); level != levels.rend() && failed.empty(); ++level) {
      const EntryKind kind = m_executor->View().GetEntryKind(*level);
      if (kind == EntryKind::kDirectory) continue;
      failed = *level;
      cause.system = kind == EntryKind::kMissing ? platform::ErrorCause::kNotFound
                                                 : platform::ErrorCause::kExists;
    }
  } else {
    FirstFailureFolders folders;
    ForceDirectories(root, true, folders);
    if (DirectoryExists(root)) {
      // Made now: held from here on, and nothing in it the survey could have found.
      if (!m_trees->Target().Root()) {
        int error = 0;
        if (platform::FolderRef held = platform::Platform::Default().OpenFolder(root, error)) {
          m_trees->ReplaceTarget(std::make_unique<ConfinedTree>(root, std::move(held),
                                                                ConfinedTree::LinkRule::kSurveyed));
          return;
        }
        failed = root;
        cause = Cause::DescribingError(error);
      } else {
        return;
      }
    } else {
      failed = folders.Failed();
      if (!failed.empty()) cause = Cause::DescribingError(folders.Error());
    }
  }
  if (failed.empty() || PathKey(failed) == PathKey(root)) failed = root;
  const std::string why = cause.Known() ? CauseText(cause) : "motivo sconosciuto";
  StopsAt(Step::kDataRoot, failed, std::move(cause));
  const std::string where = failed == root ? "" : " (\"" + failed + "\")";
  Raise<EInOutError>(
      FormatText("Impossibile creare la cartella dei dati \"%s\": %s%s.", {root, why, where}));
}

// Taken before the first copy, through the data root as the run holds it,
// and held to the end of the run. A dry run only looks: a root that is not
// there yet is held by nobody, and one that is there is tried and let go at
// once, with nothing made in it.
void TPreparazione::LockDataRoot() {
  using Step = PreparationSummary::RunStop::Step;
  const std::string& root = m_summary.root;
  const platform::FolderRef& held = m_trees->Target().Root();
  if (!held) return;  // only a dry run gets here without it (CreateDataRoot)
  platform::LockAttempt attempt = platform::Platform::Default().TryLockFolder(
      *held, m_executor->DryRun() ? platform::LockUse::kLook : platform::LockUse::kHold);
  if (attempt.busy) {
    m_summary.dataRootBusy = true;
    StopsAt(Step::kBusy, root);
    Raise<Exception>(FormatText(
        "Un'altra preparazione sta scrivendo nella cartella dei dati \"%s\": attendere che "
        "finisca, poi riprovare.",
        {root}));
  }
  if (!attempt.lock) {
    Cause cause = Cause::DescribingError(attempt.error);
    const std::string why = CauseText(cause);
    StopsAt(Step::kDataRoot, root, std::move(cause));
    Raise<EInOutError>(FormatText(
        "Impossibile riservare la cartella dei dati \"%s\" per la preparazione: %s.", {root, why}));
  }
  if (!m_executor->DryRun()) m_rootLock = std::move(attempt.lock);
}

// What the run writes must fit on the data root's volume with a margin (a
// hundredth of the volume, between 50 MB and 1 GB): a disk filled to the
// last byte fails the run half-way, and the system with it. Refused before
// anything is touched; a volume whose room cannot be read refuses nothing.
void TPreparazione::CheckSpace() {
  using Step = PreparationSummary::RunStop::Step;
  platform::Platform& os = platform::Platform::Default();
  std::string folder = m_summary.root;
  while (!folder.empty() && os.GetEntryKind(folder) != EntryKind::kDirectory) {
    const std::string parent = PathKey(FolderPart(PathKey(folder)));
    if (parent == PathKey(folder)) break;
    folder = parent;
  }
  platform::VolumeSpace volume;
  int error = 0;
  if (folder.empty() || !os.GetVolumeSpace(folder, volume, error)) return;
  constexpr std::uint64_t kMegabyte = 1024 * 1024;
  const std::uint64_t margin =
      std::clamp<std::uint64_t>(volume.total / 100, 50 * kMegabyte, 1024 * kMegabyte);
  PreparationSummary::Space& space = m_summary.space;
  space.volume = volume.volume;
  space.needed = m_newBytes + m_growth + m_largestReplacement + m_tableBytes + margin;
  space.free = volume.free;
  space.fits = space.needed <= space.free;
  if (space.fits) return;
  StopsAt(Step::kRefused, space.volume);
  Raise<Exception>(
      FormatText("Spazio insufficiente su %s: servono %s, liberi %s. Liberare spazio e ripetere.",
                 {space.volume, ItalianSize(space.needed), ItalianSize(space.free)}));
}

// The company table step. When the old installation has a company table that
// could not be copied, registering would write a table without its companies:
// the run stops short of it and names the failure instead.
void TPreparazione::Register() {
  using Step = PreparationSummary::RunStop::Step;
  const std::string ditta = m_summary.root + kCompanyTableFile;
  const std::string oldDitta = m_request.percorsoOrigine + kPathSeparator + kCompanyTableFile;
  TreeView& view = m_executor->View();
  TellProgress(CopyProgress::Phase::kRegistering, ditta, 0);
  CompanyTableOutcome& outcome = m_summary.companyTable;
  // `named`: the problem is in the summary already, and a file is counted once.
  const auto notRegistered = [&](CopyProblem problem, CompanyTableStep step, bool named = false) {
    outcome.file = ditta;
    outcome.fileExisted = view.GetEntryKind(ditta) == EntryKind::kFile;
    outcome.error = problem.reason;
    outcome.failedStep = step;
    if (!named) m_summary.AddProblem(std::move(problem));
  };
  if (view.GetEntryKind(oldDitta) == EntryKind::kFile && !m_companyTableCopied) {
    notRegistered({CopyProblem::Kind::kCopyFailed, oldDitta, ditta,
                   "the company table was not copied, so it was not registered"},
                  CompanyTableStep::kCopy, m_companyTableCopyFailed);
    return;
  }
  // The table is read and saved in its folder as held, never through a link.
  ConfinedTree& tree = m_trees->Target();
  const TreePlace place = tree.Place(ditta);
  platform::NodeInfo found;
  int error = 0;
  if (place.folder &&
      platform::Platform::Default().LookUp(*place.folder, place.name, false, found, error) &&
      found.isLink) {
    notRegistered(
        {CopyProblem::Kind::kDataRootLink, ditta, ditta,
         "the company table is a link, not read and not replaced", Cause::Found::kDataRootLink},
        CompanyTableStep::kRead);
    return;
  }
  if (!place.folder && place.failure.link) {
    notRegistered({CopyProblem::Kind::kDataRootLink, place.failure.where, ditta,
                   place.failure.reason, place.failure.cause},
                  CompanyTableStep::kRead);
    return;
  }
  m_summary.registrationRan = true;
  TDC dc;
  const platform::FilePlace table{place.folder, place.name, ditta};
  const std::string readFrom = view.ContentOf(ditta);
  platform::File source;
  if (readFrom == ditta) {
    if (place.folder) source = platform::File(table, platform::File::Mode::kRead);
  } else if (ConfinedTree* from = m_trees->TreeOf(readFrom)) {
    // A plan reads the table the copy would bring.
    platform::NodeInfo info;
    TreeFailure failure;
    source = platform::File::Of(from->OpenForReading(readFrom, info, failure));
  }
  // The table is saved beside itself, then renamed: while it is written both
  // are on the disk, and the new one may be larger by the columns it gains.
  m_tableBytes = 2 * (source.IsOpen() ? source.Size().value_or(0) : 0) + 64 * 1024;
  CompanyTablePlan plan =
      PlanCompanyTable(dc, table, std::move(source), view.IsDirectory(FolderPart(ditta)),
                       m_request.denominazioneBreve);
  outcome = plan.outcome;
  const auto stepOf = [](const CompanyTableOutcome& r) {
    return r.failedStep == CompanyTableStep::kSave ? Step::kSave : Step::kCompanyTable;
  };
  StopsAt(Step::kCompanyTable, ditta);
  if (m_executor->DryRun()) {
    m_summary.error = outcome.error;  // what the run would stop with
    if (!outcome.error.empty()) StopsAt(stepOf(outcome), ditta);
    return;
  }
  try {
    RegisterCompany(dc, plan, m_request.denominazioneBreve);
  } catch (const std::exception&) {
    outcome = plan.outcome;
    StopsAt(stepOf(outcome), ditta, outcome.cause);
    throw;
  }
  outcome = plan.outcome;
}

CopyExecutor& TPreparazione::ExecutorFor(const std::string& from, const std::string& to,
                                         std::unique_ptr<RunTrees>& trees,
                                         std::unique_ptr<CopyExecutor>& executor) {
  if (m_executor) return *m_executor;
  trees = MakeCopyTrees(from, to);
  executor = MakeDiskExecutor(*trees);
  return *executor;
}

CopyStats TPreparazione::CopiaFileSeEsiste(const std::string& sorgente,
                                           const std::string& destinazione,
                                           const std::string& nome) {
  CopyStats stats;
  std::unique_ptr<RunTrees> trees;
  std::unique_ptr<CopyExecutor> own;
  CopyExecutor& executor = ExecutorFor(sorgente, destinazione, trees, own);
  const std::string from = sorgente + nome;
  if (executor.View().GetEntryKind(from) != EntryKind::kFile) return stats;
  const std::string to = destinazione + nome;
  const CopyResult result = executor.Copy(from, to, true);
  Count(from, to, result, stats);
  TellFile(from, result);
  return stats;
}

CopyStats TPreparazione::CopiaCartella(const std::string& origine, const std::string& destinazione,
                                       bool sovrascrivi) {
  std::unique_ptr<RunTrees> trees;
  std::unique_ptr<CopyExecutor> own;
  CopyExecutor& executor = ExecutorFor(origine, destinazione, trees, own);
  TreeView& view = executor.View();
  if (!view.IsDirectory(origine)) return {};
  CopyStats stats;
  Execute(executor, WalkTree(view, origine, destinazione, Readers(executor)), sovrascrivi, stats);
  return stats;
}

unsigned TPreparazione::Readers(const CopyExecutor& executor) const {
  const unsigned jobs = Jobs();
  return executor.DryRun() && jobs > 1 ? std::min(8 * jobs, kMaxCopyJobs) : jobs;
}

// The steps in the walk's order: each folder is created before the copies
// into it, the copies are handed to a pool that makes several at once, and
// their results are counted, named and reported in the walk's order, so the
// summary and the progress do not depend on which copy ends first. Every copy
// started has ended, and is counted in `stats`, when this returns or throws.
void TPreparazione::Execute(CopyExecutor& executor, const TreeWalk& walk, bool sovrascrivi,
                            CopyStats& stats) {
  // A plan reads its sources ahead only from a slow disk: from the page cache,
  // handing each read to a worker costs more than the read.
  CopyPool copies(executor, executor.DryRun() && !walk.slowReads ? 1 : Readers(executor));
  copies.WhileWaiting([this] { TellWait(); });
  const std::vector<CopyStep>& steps = walk.steps;
  const auto handle = [&](const CopyStep& step, bool tell) {
    if (step.action == CopyStep::Action::kCopyFile) {
      const CopyResult result = copies.Take();
      TellWait();  // a wait of a worker's that ended before it could be said
      Count(step.from, step.to, result, stats);
      if (m_tellFiles && result.ok && result.replaced) {
        ++m_summary.replacedFiles;
        m_summary.replacedBytes += result.replacedBytes;
      }
      if (tell) TellFile(step.from, result);
    } else if (step.action == CopyStep::Action::kLeaveOut) {
      ++stats.failed;
      m_summary.AddProblem({step.problem, step.from, step.to, step.reason, step.cause});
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
            executor.CreateFolders(step.to, true);
          } catch (...) {
            m_stop.path = step.to;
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

void TPreparazione::Count(const std::string& from, const std::string& to, const CopyResult& result,
                          CopyStats& stats) {
  if (result.sameFile) {
    ++stats.unchanged;
  } else if (result.ok) {
    ++stats.files;
    stats.bytes += result.bytes;
    if (result.verified) {
      ++m_summary.verifiedFiles;
      m_summary.verifiedBytes += result.bytes;
    }
    if (result.replaced) {
      m_growth += result.bytes > result.replacedBytes ? result.bytes - result.replacedBytes : 0;
      m_largestReplacement = std::max(m_largestReplacement, result.bytes);
    } else {
      m_newBytes += result.bytes;
    }
  } else if (result.targetKept) {
    ++stats.kept;
  } else {
    ++stats.failed;
    m_summary.AddProblem({result.problem, from, to, result.message, result.cause});
  }
  // PathKey only for a file of the right name: a plan counts every file.
  if (to.ends_with("Ditta.dat") && PathKey(to) == m_companyTableKey) {
    if (result.ok) {
      m_companyTableCopied = true;
    } else if (!result.targetKept) {
      m_companyTableCopyFailed = true;
    }
  }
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
  if (dryRun) return summary;
  // The old installation is only read, the day's log included.
  if (LiesInside(GetUserAppDataFolder(), request.percorsoOrigine)) {
    summary.logError =
        "the log was not written: the user's application data folder lies inside the old "
        "installation";
  } else {
    AppendSummaryToLog(summary);
  }
  return summary;
}

}  // namespace rv
