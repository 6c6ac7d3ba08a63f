#include "prepare/TreeCopy.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/SupportFiles.h"

namespace rv {

namespace {

using platform::DirEntry;
using platform::EntryKind;
using platform::FileId;

platform::Platform& Os() { return platform::Platform::Default(); }

// Exactly one separator between a folder and a name.
std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && IsPathSeparator(folder.back())) return folder + name;
  return folder + kPathSeparator + name;
}

#ifdef _WIN32
constexpr size_t kLeadingSeparators = 2;  // the two separators that open a UNC path stay
#else
constexpr size_t kLeadingSeparators = 1;
#endif

size_t LastSeparator(const std::string& path) {
  for (size_t i = path.size(); i-- > 0;)
    if (IsPathSeparator(path[i])) return i;
  return std::string::npos;
}

// A view that reads the folders a walk is about to enter (the identities of
// each and of its target, and its listing) on helper threads, so that a walk
// of a share waits on several folders at once instead of one after the other.
// It answers from what was read ahead, and reads for itself what no helper has
// begun. Nothing is written while a walk lasts, so what was read ahead is what
// the walk would have read: the steps are the same with or without it.
//
// The subfolders of every folder listed are read ahead, the first the walk
// will enter first, and those of a folder read ahead too while few folders
// wait to be taken (a share serves the look-ups of one folder's names one at a
// time, so the walk's path and its siblings alone keep few requests under
// way): what waits stays a few folders per helper. And only once an identity
// the walk read itself took longer than kSlowRead (one request to a share, or
// a disk that must seek; a listing may take long for its size alone): from the
// page cache a folder reads in microseconds, and handing it to a helper costs
// more than it saves.
//
// Thread rules: the walk's thread calls everything; the helpers call only the
// inner view's ListDirectory() and GetFileId(), which must change nothing, and
// queue what they found under the lock.
class ReadAheadView final : public TreeView {
 public:
  ReadAheadView(TreeView& inner, unsigned helpers) : m_inner(inner), m_helperCount(helpers) {}
  ~ReadAheadView() override {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_work.notify_all();
    for (std::thread& helper : m_helpers) helper.join();
  }
  ReadAheadView(const ReadAheadView&) = delete;
  ReadAheadView& operator=(const ReadAheadView&) = delete;

  // The subfolders of the folder just listed, each with its target, in the
  // order the walk will enter them. REQUIRES: Slow().
  void Expect(std::vector<std::pair<std::string, std::string>> folders) {
    if (folders.empty()) return;
    m_expecting = true;
    // As many helpers at work as folders wait, up to the count: each folder's
    // reads wait on the disk, not on the processor.
    size_t wake = 0;
    size_t start = 0;
    {
      std::lock_guard lock(m_mutex);
      Queue(folders);
      wake = std::min<size_t>(m_idle, m_queue.size());
      start = std::min(m_queue.size() - wake, m_helperCount - m_helpers.size());
    }
    for (size_t i = 0; i < wake; ++i) m_work.notify_one();
    for (size_t i = 0; i < start; ++i) {
      try {
        m_helpers.emplace_back([this] { Help(); });
      } catch (const std::system_error&) {
        break;  // no more threads: those there are do the work, or the walk itself
      }
    }
  }

  bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries) override {
    const std::shared_ptr<Folder> read = Take(m_bySource, folder);
    if (!read || !read->sourceId) return m_inner.ListDirectory(folder, entries);
    {
      std::lock_guard lock(m_mutex);
      m_bySource.erase(read->source);  // the walk lists a folder last: forget it
      m_byTarget.erase(read->target);
    }
    entries.insert(entries.end(), std::make_move_iterator(read->entries.begin()),
                   std::make_move_iterator(read->entries.end()));
    return read->listed;
  }
  std::optional<FileId> GetFileId(const std::string& path) override {
    if (const std::shared_ptr<Folder> read = Take(m_bySource, path)) return read->sourceId;
    if (const std::shared_ptr<Folder> read = Take(m_byTarget, path)) return read->targetId;
    if (m_slow) return m_inner.GetFileId(path);
    const auto start = std::chrono::steady_clock::now();
    std::optional<FileId> id = m_inner.GetFileId(path);
    m_slow = std::chrono::steady_clock::now() - start > kSlowRead;
    return id;
  }
  EntryKind GetEntryKind(const std::string& path) override { return m_inner.GetEntryKind(path); }
  std::string ContentOf(const std::string& path) override { return m_inner.ContentOf(path); }
  TreeFailure Unreachable(const std::string& path) override { return m_inner.Unreachable(path); }
  bool FollowsLink(const std::string& path, TreeFailure& failure) override {
    return m_inner.FollowsLink(path, failure);
  }

  // Whether an identity the walk read itself was slow to come.
  bool Slow() const { return m_slow; }

 private:
  struct Folder {
    enum class State { kWaiting, kReading, kRead, kFailed } state = State::kWaiting;
    std::string source;
    std::string target;
    std::optional<FileId> sourceId;
    std::optional<FileId> targetId;
    bool listed = false;
    std::vector<DirEntry> entries;
  };
  using Index = std::unordered_map<std::string, std::shared_ptr<Folder>>;

  static constexpr std::chrono::microseconds kSlowRead{1000};
  // Folders waiting to be taken, per helper, below which a folder read ahead
  // has its subfolders read ahead too.
  static constexpr size_t kAheadPerHelper = 4;

  // The subfolders of a folder read ahead, each with its target, in the order
  // the walk will enter them. Not the links: whether the walk follows one (a
  // loop, say) it decides when it gets there, and expects it then.
  static std::vector<std::pair<std::string, std::string>> SubfoldersOf(const Folder& folder) {
    std::vector<std::pair<std::string, std::string>> folders;
    for (const DirEntry& entry : folder.entries) {
      if (entry.kind == EntryKind::kDirectory && !entry.isLink && entry.name != "." &&
          entry.name != "..")
        folders.emplace_back(Join(folder.source, entry.name), Join(folder.target, entry.name));
    }
    return folders;
  }

  // Queues the folders not queued yet, the first to be read first.
  // REQUIRES: m_mutex held.
  void Queue(std::vector<std::pair<std::string, std::string>>& folders) {
    for (auto next = folders.rbegin(); next != folders.rend(); ++next) {
      if (m_bySource.contains(next->first)) continue;  // read ahead already, or being read
      auto folder = std::make_shared<Folder>();
      folder->source = std::move(next->first);
      folder->target = std::move(next->second);
      m_bySource[folder->source] = folder;
      m_byTarget[folder->target] = folder;
      m_queue.push_back(std::move(folder));  // the last one pushed is read first
    }
  }

  // Makes the reads of `folder`, claimed by the calling thread (kReading),
  // with `lock` released meanwhile. They are made into a copy, which replaces
  // the folder once it is complete: the others look at it under the lock only.
  void Read(std::unique_lock<std::mutex>& lock, Folder& folder) {
    Folder read;
    read.source = folder.source;
    read.target = folder.target;
    lock.unlock();
    try {
      read.sourceId = m_inner.GetFileId(read.source);
      read.targetId = m_inner.GetFileId(read.target);
      if (read.sourceId) read.listed = m_inner.ListDirectory(read.source, read.entries);
      read.state = Folder::State::kRead;
    } catch (const std::exception&) {
      read.state = Folder::State::kFailed;  // the walk reads it again for itself
    }
    lock.lock();
    folder = std::move(read);
    if (folder.state == Folder::State::kRead && folder.listed &&
        m_bySource.size() < kAheadPerHelper * m_helperCount) {
      std::vector<std::pair<std::string, std::string>> below = SubfoldersOf(folder);
      if (!below.empty()) {
        Queue(below);
        m_work.notify_all();
      }
    }
  }

  // The folder read ahead under `path`, once its reads are made (by this
  // thread when no helper has begun them); null when none was or they failed.
  std::shared_ptr<Folder> Take(Index& index, const std::string& path) {
    if (!m_expecting) return nullptr;  // nothing read ahead yet: no lock
    std::unique_lock lock(m_mutex);
    const auto found = index.find(path);
    if (found == index.end()) return nullptr;
    std::shared_ptr<Folder> folder = found->second;
    if (folder->state == Folder::State::kWaiting) {
      folder->state = Folder::State::kReading;  // a helper that pops it skips it
      Read(lock, *folder);
    }
    m_read.wait(lock, [&] { return folder->state != Folder::State::kReading; });
    return folder->state == Folder::State::kRead ? folder : nullptr;
  }

  void Help() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      if (!m_stopping && m_queue.empty()) {
        ++m_idle;
        m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_idle;
      }
      if (m_stopping) return;
      const std::shared_ptr<Folder> folder = std::move(m_queue.back());
      m_queue.pop_back();
      if (folder->state != Folder::State::kWaiting) continue;  // the walk read it
      folder->state = Folder::State::kReading;
      Read(lock, *folder);
      m_read.notify_all();
    }
  }

  TreeView& m_inner;
  const unsigned m_helperCount;
  bool m_slow = false;       // a read was slow: read ahead from now on
  bool m_expecting = false;  // Expect() was called (the walk's thread only)
  std::vector<std::thread> m_helpers;
  Index m_bySource;                              // folders expected, by path (the walk's own)
  Index m_byTarget;                              // and by their target's path
  std::mutex m_mutex;                            // guards all below and the folders
  std::vector<std::shared_ptr<Folder>> m_queue;  // folders not begun, next last
  unsigned m_idle = 0;                           // helpers waiting for a folder
  bool m_stopping = false;
  std::condition_variable m_work;  // a folder to read, or the end
  std::condition_variable m_read;  // a folder's reads are made
};

// The state of one walk: the folders being read and written, so that a link
// can never lead it back into them.
class Walker {
 public:
  Walker(TreeView& view, TreeWalk& walk, ReadAheadView* readAhead = nullptr)
      : m_view(view), m_steps(walk.steps), m_folders(walk.folders), m_readAhead(readAhead) {}

  void Walk(const std::string& origine, const std::string& destinazione) {
    if (!Enter(origine, destinazione)) return;
    std::vector<DirEntry> entries;
    if (!m_view.ListDirectory(origine, entries))
      LeaveOut(CopyProblem::Kind::kUnlistableFolder, origine, destinazione,
               "the folder cannot be read");
    if (m_readAhead && m_readAhead->Slow()) {
      std::vector<std::pair<std::string, std::string>> folders;
      for (const DirEntry& entry : entries) {
        if (entry.kind == EntryKind::kDirectory && entry.name != "." && entry.name != "..")
          folders.emplace_back(Join(origine, entry.name), Join(destinazione, entry.name));
      }
      m_readAhead->Expect(std::move(folders));
    }
    bool targetReady = false;  // the target folder is created once, before the first file
    for (const DirEntry& entry : entries) {
      if (entry.name == "." || entry.name == "..") continue;
      const std::string from = Join(origine, entry.name);
      const std::string to = Join(destinazione, entry.name);
      TreeFailure refused;
      if (entry.isLink && !m_view.FollowsLink(from, refused)) {
        LeaveOut(refused.kind, from, to, refused.reason, refused.cause);
        continue;
      }
      switch (entry.kind) {
        case EntryKind::kDirectory:
          Walk(from, to);
          break;
        case EntryKind::kFile:
          if (!targetReady) {
            Add(CopyStep::Action::kCreateFolder, origine, destinazione);
            targetReady = true;
          }
          Add(CopyStep::Action::kCopyFile, from, to);
          break;
        case EntryKind::kOther:
          LeaveOut(CopyProblem::Kind::kNotRegularFile, from, to,
                   "a device, pipe or socket, not copied");
          break;
        case EntryKind::kMissing:
          LeaveOut(CopyProblem::Kind::kBrokenLink, from, to, "a link that leads nowhere");
          break;
      }
    }
    m_sources.pop_back();
    m_targets.pop_back();
  }

 private:
  void Add(CopyStep::Action action, const std::string& from, const std::string& to) {
    CopyStep& step = m_steps.emplace_back();
    step.action = action;
    step.from = from;
    step.to = to;
  }
  void LeaveOut(CopyProblem::Kind kind, const std::string& from, const std::string& to,
                std::string reason, Cause cause = {}) {
    m_steps.push_back(
        {CopyStep::Action::kLeaveOut, from, to, kind, std::move(reason), std::move(cause)});
  }

  // Checks that `origine` may be walked and records it as entered. False when
  // it is missing, leads back into a folder being copied, or is one being written.
  bool Enter(const std::string& origine, const std::string& destinazione) {
    const std::optional<FileId> id = m_view.GetFileId(origine);
    if (!id) {
      // Gone, or never there: nothing to copy. Anything else is named.
      TreeFailure failure = m_view.Unreachable(origine);
      if (!failure.reason.empty()) {
        LeaveOut(failure.link ? failure.kind : CopyProblem::Kind::kUnreachable, origine,
                 destinazione, failure.reason, failure.cause);
      }
      return false;
    }
    if (std::find(m_sources.begin(), m_sources.end(), *id) != m_sources.end()) {
      LeaveOut(CopyProblem::Kind::kLinkLoop, origine, destinazione,
               "link back to a folder being copied, not followed");
      return false;
    }
    // A folder this copy writes into (reached through a link, or the target
    // lying inside the source): reading it would copy the copy.
    if (std::find(m_targets.begin(), m_targets.end(), id) != m_targets.end()) {
      LeaveOut(CopyProblem::Kind::kTargetInSource, origine, destinazione,
               "a folder this copy is writing into, not followed");
      return false;
    }
    m_sources.push_back(*id);
    m_folders.push_back(*id);
    m_targets.push_back(m_view.GetFileId(destinazione));  // nothing is written during the walk
    return true;
  }

  TreeView& m_view;
  std::vector<CopyStep>& m_steps;
  std::vector<FileId>& m_folders;                // every source folder entered
  ReadAheadView* m_readAhead;                    // m_view itself, when reading ahead
  std::vector<FileId> m_sources;                 // source folders entered, outermost first
  std::vector<std::optional<FileId>> m_targets;  // their targets, when they exist
};

// ---------------------------------------------------------------------------
// On the disk.

// The disk as the run's trees reach it (see ConfinedTree): every path below
// the old installation or the data root, one name at a time from the folder
// the user chose, links followed only as each tree's rule says.
class DiskView final : public TreeView {
 public:
  explicit DiskView(RunTrees& trees) : m_trees(trees) {}

  bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries) override {
    ConfinedTree* tree = m_trees.TreeOf(folder);
    if (!tree) return Os().ListDirectory(folder, entries);
    const TreeFolder reached = tree->Folder(folder);
    int error = 0;
    return reached.folder && Os().ListFolder(*reached.folder, entries, error);
  }
  EntryKind GetEntryKind(const std::string& path) override {
    platform::NodeInfo info;
    LookUp(path, info);
    return info.isLink ? EntryKind::kOther : info.kind;  // a link not followed is no folder
  }
  std::optional<FileId> GetFileId(const std::string& path) override {
    platform::NodeInfo info;
    if (!LookUp(path, info) || info.isLink || info.kind == EntryKind::kMissing) return std::nullopt;
    return info.id;
  }
  TreeFailure Unreachable(const std::string& path) override {
    TreeFailure failure;
    platform::NodeInfo info;
    if (ConfinedTree* tree = m_trees.TreeOf(path)) tree->LookUp(path, info, failure);
    return failure;
  }
  bool FollowsLink(const std::string& path, TreeFailure& failure) override {
    ConfinedTree* tree = m_trees.TreeOf(path);
    return !tree || tree->Follows(path, failure);
  }

  // What `path` is, its link followed as its tree's rule says (a link not
  // followed is described as itself). False when it cannot be reached.
  bool LookUp(const std::string& path, platform::NodeInfo& info) {
    TreeFailure failure;
    return LookUp(path, info, failure);
  }
  bool LookUp(const std::string& path, platform::NodeInfo& info, TreeFailure& failure) {
    info = platform::NodeInfo{};
    if (ConfinedTree* tree = m_trees.TreeOf(path)) return tree->LookUp(path, info, failure);
    // Above the two trees, only the folders of the user's own paths are looked
    // at (the data root's parents while it is made), by path as the user
    // gave them; nothing there is written through a tree.
    info.kind = Os().GetEntryKind(path);
    if (const std::optional<FileId> id = Os().GetFileId(path)) info.id = *id;
    return true;
  }

  // The source of a copy as a plan sees it: whether it can be read, and what it is.
  CopySource Source(const std::string& path) {
    CopySource source;
    if (!LookUp(path, source.info, source.failure)) return source;
    return SourceOf(std::move(source));
  }
  // The same, for a source looked up already: what was found is in `source.info`.
  static CopySource SourceOf(CopySource source) {
    if (source.info.isLink) return source;  // not followed: failure says why
    source.readable = source.info.kind == EntryKind::kFile && source.info.readable;
    if (source.info.kind == EntryKind::kFile && !source.readable) {
      // Held open by another program (the old one still running): the plan
      // says so, with the next step, before the run starts.
      const int error = source.info.readError;
      const bool inUse =
          error != 0 && platform::ErrorCauseOf(error) == platform::ErrorCause::kInUse;
      source.failure.error = error;
      source.failure.reason =
          inUse ? "the file is open in another program" : "the file cannot be opened for reading";
      source.failure.cause = inUse ? Cause(platform::ErrorCause::kInUse, Cause::Found::kStillInUse)
                                   : Cause(platform::ErrorCause::kAccessDenied);
    }
    return source;
  }

  // The target of a copy: its folder reached, and what stands at its name
  // (a link as itself: it is never written through).
  CopyTarget Target(const std::string& path) {
    CopyTarget target;
    ConfinedTree* tree = m_trees.TreeOf(path);
    if (!tree) {
      target.failure.reason = "outside the data folder, not written";
      return target;
    }
    const TreePlace place = tree->Place(path);
    if (!place.folder) {
      target.failure = place.failure;
      return target;
    }
    int error = 0;
    target.reached = Os().LookUp(*place.folder, place.name, false, target.info, error);
    if (!target.reached) target.failure = SystemFailure(error, path);
    return target;
  }

  RunTrees& Trees() { return m_trees; }

  static TreeFailure SystemFailure(int error, const std::string& where) {
    TreeFailure failure;
    failure.error = error;
    failure.reason = platform::SystemErrorText(error);
    failure.cause = Cause::OfError(error);
    failure.where = where;
    return failure;
  }

 private:
  RunTrees& m_trees;
};

// A name for the new file written beside `name` before it replaces it.
std::string ReplacementName(const std::string& name) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                static_cast<unsigned long long>(generator()));
  return "." + name + suffix;
}

// What the check of a copy found.
enum class CopyCheck {
  kGood,      // the target reads back as the source was read, and the source did not change
  kChanged,   // the source's size or time changed while it was copied
  kMismatch,  // the target does not read back as the source was read
};

class DiskExecutor final : public CopyExecutor {
 public:
  DiskExecutor(RunTrees& trees, CopyOptions options)
      : m_view(trees), m_options(std::move(options)) {}
  bool DryRun() const override { return false; }
  TreeView& View() override { return m_view; }
  // A folder that cannot be made is not named here: the copies into it are.
  void CreateFolders(const std::string& folder, bool strict) override {
    (void)strict;
    if (ConfinedTree* tree = m_view.Trees().TreeOf(folder)) tree->MakeFolders(folder);
  }

  // A copy whose failure may pass (a file held open a moment by the old
  // program, a request the share dropped) is tried again after each of the
  // options' waits; one whose check fails is made once more before it is
  // named.
  CopyResult Copy(const std::string& from, const std::string& to, bool replace) override {
    size_t waits = 0;
    bool again = false;
    for (;;) {
      CopyCheck check = CopyCheck::kGood;
      CopyResult result = CopyOnce(from, to, replace, check);
      if (check != CopyCheck::kGood) {
        if (!again) {
          again = true;
          continue;
        }
        result = CopyResult{};
        result.message = check == CopyCheck::kChanged ? "the file changed while it was copied"
                                                      : "the copy does not match the original";
        result.cause.found =
            check == CopyCheck::kChanged ? Cause::Found::kChanged : Cause::Found::kDiffers;
        return result;
      }
      if (!result.ok && result.error != 0 && waits < m_options.retryWaits.size() &&
          Os().MayPass(result.error)) {
        const std::chrono::milliseconds wait = m_options.retryWaits[waits++];
        if (m_options.onWait) m_options.onWait(from, wait);
        if (m_options.sleep) {
          m_options.sleep(wait);
        } else {
          std::this_thread::sleep_for(wait);
        }
        continue;
      }
      if (!result.ok) NameInUse(result);
      return result;
    }
  }

 private:
  // The decision of DecideCopy on what the disk holds. A new target is made
  // first, exclusively: only a name that is taken is looked at, so a copy into
  // an empty folder asks the disk nothing more than it must.
  CopyResult CopyOnce(const std::string& from, const std::string& to, bool replace,
                      CopyCheck& check) {
    CopyResult result;
    CopySource source;
    std::unique_ptr<platform::OpenFile> in;
    if (ConfinedTree* tree = m_view.Trees().TreeOf(from)) {
      in = tree->OpenForReading(from, source.info, source.failure);
      source.readable = in != nullptr;
    } else {
      source.failure.reason = "outside the old installation, not read";
    }
    CopyTarget target;
    TreePlace place;
    if (ConfinedTree* tree = m_view.Trees().TreeOf(to)) {
      place = tree->Place(to);
      target.reached = place.folder != nullptr;
      target.failure = place.failure;
    } else {
      target.failure.reason = "outside the data folder, not written";
    }
    if (!source.readable || !target.reached) {
      DecideCopy(source, target, replace, result);
      return result;
    }

    int error = 0;
    std::unique_ptr<platform::OpenFile> out =
        Os().CreateExclusive(place.folder, place.name, source.info.attributes, false, error);
    std::string name = place.name;
    if (!out) {
      if (platform::ErrorCauseOf(error) != platform::ErrorCause::kExists) {
        return Failed(result, error, "cannot create target");
      }
      // Taken: by a file to replace or keep, or by something never written
      // through. A replacement is written under a name of its own beside it
      // and renamed over it once whole.
      if (!Os().LookUp(*place.folder, place.name, false, target.info, error)) {
        return Failed(result, error, "cannot read target");
      }
      if (DecideCopy(source, target, replace, result) != CopyAction::kReplace) return result;
      result.replaced = true;
      result.replacedBytes = target.info.size;
      name = ReplacementName(place.name);
      out = Os().CreateExclusive(place.folder, name, target.info.attributes, true, error);
      if (!out) return Failed(result, error, "cannot create target");
    }
    const bool replacing = name != place.name;
    bool written = m_options.verify
                       ? Transfer(*in, *out, source.info, result.bytes, check, error)
                       : Os().CopyData(*in, *out, source.info.size, result.bytes, error);
    // Only a replacement is pushed to the disk before its rename: without it
    // a crash could leave the name on an empty file.
    if (written && check == CopyCheck::kGood) {
      written = Os().FinishFile(std::move(out), source.info.modified, replacing, error);
    }
    out.reset();
    if (written && check == CopyCheck::kGood && replacing &&
        !Os().RenameAt(*place.folder, name, place.name, error)) {
      int ignored = 0;
      Os().RemoveAt(*place.folder, name, ignored);
      return Failed(result, error, "cannot replace target");
    }
    if (!written || check != CopyCheck::kGood) {
      int ignored = 0;
      Os().RemoveAt(*place.folder, name, ignored);  // what this copy made, and only that
      if (check != CopyCheck::kGood) return result;
      return Failed(result, error, "copy failed");
    }
    result.ok = true;
    result.verified = m_options.verify;
    return result;
  }

  // Copies `in` to `out` a piece at a time, reading each piece back from
  // `out` as soon as it is written and comparing it with what was read: the
  // copy is good when every piece agrees and the source's size and time are
  // those it had when it was opened. A slow share is read once; the target is
  // read back while the piece is still in the cache, so the check costs a
  // read and a compare, not a second pass over the file. False only when the
  // system failed (`error`); a copy that does not agree says so in `check`.
  static bool Transfer(platform::OpenFile& in, platform::OpenFile& out,
                       const platform::NodeInfo& before, std::uint64_t& bytes, CopyCheck& check,
                       int& error) {
    constexpr size_t kPiece = 128 * 1024;
    static thread_local std::unique_ptr<char[]> buffers(new char[2 * kPiece]);
    char* const read = buffers.get();
    char* const back = read + kPiece;
    std::uint64_t offset = 0;
    // A whole piece is asked back, so a target longer than what was written
    // shows in the last piece; only after a full one is the end asked apart.
    bool lastWasFull = true;
    for (;;) {
      // The size the source had when opened bounds the reads: a read that
      // could only find the end is not asked (a small file would take a third
      // request for it). A pseudo-file, which says 0, is read to a short piece.
      size_t ask = kPiece;
      if (before.size > 0) {
        if (offset >= before.size) break;
        ask = static_cast<size_t>(std::min<std::uint64_t>(kPiece, before.size - offset));
      }
      size_t got = 0;
      if (!Os().ReadAt(in, offset, read, ask, got, error)) return false;
      if (got == 0) break;
      if (!Os().WriteAll(out, read, got, error)) return false;
      size_t again = 0;
      if (!Os().ReadAt(out, offset, back, kPiece, again, error)) return false;
      if (again != got || std::memcmp(read, back, got) != 0) {
        check = CopyCheck::kMismatch;
        return true;
      }
      offset += got;
      bytes += got;
      lastWasFull = got == kPiece;
      if (got < ask) break;  // the end: ReadAt reads fewer only there
    }
    platform::NodeInfo after;
    if (!Os().Describe(in, after, error)) return false;
    if (after.size != before.size || after.modified != before.modified) {
      check = CopyCheck::kChanged;
      return true;
    }
    size_t extra = 0;
    if (lastWasFull && !Os().ReadAt(out, offset, back, 1, extra, error)) return false;
    if (extra != 0) check = CopyCheck::kMismatch;
    return true;
  }

  static CopyResult& Failed(CopyResult& result, int error, const char* what) {
    result.ok = false;
    result.replaced = false;
    result.replacedBytes = 0;
    result.bytes = 0;
    result.error = error;
    result.message = std::string(what) + ": " + platform::SystemErrorText(error);
    result.cause = Cause::OfError(error);
    return result;
  }

  DiskView m_view;
  const CopyOptions m_options;
};

// ---------------------------------------------------------------------------
// Planned: the disk with the folders and files the planned steps would add.

class PlannedView final : public TreeView {
 public:
  explicit PlannedView(DiskView& disk) : m_disk(disk) {}

  // A path as a key, with the place of its last separator: its folder's key
  // and its name without copying them (a plan looks up every file twice).
  // REQUIRES: the path it was made of outlives it (it is looked at, not
  // copied, when it is a key already).
  struct Place {
    PathKeyView path;
    std::string_view key;
    size_t slash = std::string::npos;
    std::string_view Folder() const {
      if (slash == std::string::npos) return {};
      return key.substr(0, slash == 0 ? 1 : slash);
    }
    std::string_view Name() const {
      return slash == std::string::npos ? key : key.substr(slash + 1);
    }
    explicit Place(const std::string& of) : path(of), key(*path) {
      slash = key.rfind(kPathSeparator);
    }
  };

  struct Entry {
    bool folder = false;
    std::string content;     // files: the source file the copy takes
    std::uint64_t size = 0;  // files: its size
    FileId id;               // files: its identity
  };

  void AddFolder(const std::string& path) {
    const Place place(path);
    if (!Below(place.key)) m_roots.emplace_back(place.key);
    Put(place, {true, "", 0, {}});
  }
  // A file the plan copies, with what was read of its source: a planned file
  // is never looked up on the disk again (on a share every look-up waits).
  void AddFile(const Place& place, const std::string& content, std::uint64_t size, FileId id) {
    Put(place, {false, content, size, id});
  }

  // Whether `key` lies below a folder this plan makes, which the disk does not
  // have: nothing at or below it is on the disk.
  bool Below(std::string_view key) const {
    for (const std::string& root : m_roots) {
      if (key.size() > root.size() && key.starts_with(root) && key[root.size()] == kPathSeparator)
        return true;
    }
    return false;
  }
  // A folder this plan makes, or one below it: nothing in it is on the disk.
  bool InPlannedFolder(std::string_view folderKey) const {
    return Below(folderKey) ||
           std::find(m_roots.begin(), m_roots.end(), folderKey) != m_roots.end();
  }

  bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries) override {
    const size_t first = entries.size();
    const std::string key = PathKey(folder);
    const bool planned = InPlannedFolder(key);
    const bool onDisk = !planned && m_disk.ListDirectory(folder, entries);
    const auto children = m_children.find(key);
    if (children == m_children.end()) return onDisk || planned;
    for (const auto& [name, entry] : children->second) {
      const EntryKind kind = entry.folder ? EntryKind::kDirectory : EntryKind::kFile;
      const auto same =
          std::find_if(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
                       [&](const DirEntry& e) { return e.name == name; });
      if (same != entries.end()) {
        same->kind = kind;
        same->isLink = false;
      } else {
        entries.push_back({name, kind, false});
      }
    }
    return true;
  }

  EntryKind GetEntryKind(const std::string& path) override {
    const Place place(path);
    if (const Entry* entry = Find(place))
      return entry->folder ? EntryKind::kDirectory : EntryKind::kFile;
    if (Below(place.key)) return EntryKind::kMissing;
    return m_disk.GetEntryKind(path);
  }

  std::optional<FileId> GetFileId(const std::string& path) override {
    const Place place(path);
    const Entry* entry = Find(place);
    if (!entry) {
      if (Below(place.key)) return std::nullopt;
      return m_disk.GetFileId(path);
    }
    if (!entry->folder) return entry->id;
    // A planned folder is not on the disk: an identity no disk object has.
    return FileId{~std::uint64_t{0}, std::hash<std::string_view>{}(place.key)};
  }

  std::string ContentOf(const std::string& path) override {
    const Entry* entry = Find(Place(path));
    return entry && !entry->folder ? entry->content : path;
  }

  // The planned file at `path`; null when the plan puts none there.
  const Entry* PlannedFile(const std::string& path) const {
    const Entry* entry = Find(Place(path));
    return entry && !entry->folder ? entry : nullptr;
  }

  const Entry* Find(const Place& place) const { return Find(place.Folder(), place.Name()); }

  TreeFailure Unreachable(const std::string& path) override {
    return Find(Place(path)) || InPlannedFolder(Place(path).key) ? TreeFailure{}
                                                                 : m_disk.Unreachable(path);
  }
  bool FollowsLink(const std::string& path, TreeFailure& failure) override {
    return m_disk.FollowsLink(path, failure);  // the plan makes no links
  }

 private:
  // Looks names up without making strings of them.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using Children = std::map<std::string, Entry, std::less<>>;

  const Entry* Find(std::string_view folder, std::string_view name) const {
    const auto children = m_children.find(folder);
    if (children == m_children.end()) return nullptr;
    const auto entry = children->second.find(name);
    return entry == children->second.end() ? nullptr : &entry->second;
  }

  void Put(const Place& place, Entry entry) {
    auto children = m_children.find(place.Folder());
    if (children == m_children.end())
      children = m_children.emplace(std::string(place.Folder()), Children{}).first;
    children->second.insert_or_assign(std::string(place.Name()), std::move(entry));
  }

  // folder key -> name -> entry
  std::unordered_map<std::string, Children, Hash, std::equal_to<>> m_children;
  // The outermost planned folders (a data root, a company folder): a few.
  std::vector<std::string> m_roots;
  DiskView& m_disk;  // what the plan does not change
};

class PlanExecutor final : public CopyExecutor, private FolderMaker {
 public:
  explicit PlanExecutor(RunTrees& trees) : m_disk(trees), m_view(m_disk) {}
  ~PlanExecutor() override { StopReadingAhead(); }
  bool DryRun() const override { return true; }
  TreeView& View() override { return m_view; }

  void CreateFolders(const std::string& folder, bool strict) override {
    ForceDirectories(folder, strict, *this);
  }

  // The copy's decision, made on what the planned tree shows. A source the
  // plan copied before was read and sized then; a target in a folder the plan
  // makes cannot be on the disk: neither is looked at again.
  CopyResult Copy(const std::string& from, const std::string& to, bool replace) override {
    CopyResult result;
    CopySource source;
    const platform::NodeInfo* foundAhead = SourceAhead(from);
    const PlannedView::Entry* planned = m_view.PlannedFile(from);
    if (planned) {
      source.readable = true;
      source.info.kind = EntryKind::kFile;
      source.info.size = planned->size;
      source.info.id = planned->id;
    } else if (foundAhead) {
      source.info = *foundAhead;
      source = DiskView::SourceOf(std::move(source));
    } else if (std::optional<CopySource> readAhead = TakeReadAhead(from)) {
      source = std::move(*readAhead);
    } else {
      source = m_disk.Source(from);
    }
    const PlannedView::Place place(to);
    CopyTarget target;
    if (const PlannedView::Entry* entry = m_view.Find(place)) {
      target.reached = true;
      target.info.kind = entry->folder ? EntryKind::kDirectory : EntryKind::kFile;
      target.info.id = m_view.GetFileId(to).value_or(FileId{});
      target.info.size = entry->size;
    } else if (m_view.InPlannedFolder(place.Folder())) {
      target.reached = true;  // in a folder the plan makes: nothing there yet
    } else if (source.readable) {
      target = m_disk.Target(to);
    }
    const CopyAction action = DecideCopy(source, target, replace, result);
    if (action != CopyAction::kCreate && action != CopyAction::kReplace) return result;
    if (action == CopyAction::kReplace) {
      result.replaced = true;
      result.replacedBytes = target.info.size;
    }
    result.ok = true;
    result.bytes = source.info.size;
    // `planned` still points at its entry: entries are never moved.
    m_view.AddFile(place, planned ? planned->content : from, result.bytes, source.info.id);
    return result;
  }

  // The one read of a source on the disk that Copy() makes: whether it can be
  // opened, and its size. A source the plan made itself is not read then; its
  // read ahead is dropped unused.
  void ReadAhead(const std::string& from) override {
    CopySource source = m_disk.Source(from);
    std::lock_guard lock(m_readMutex);
    m_readAhead.insert_or_assign(from, std::move(source));
    m_anyReadAhead.store(true, std::memory_order_relaxed);
  }

  // From a fast disk, a look-up costs microseconds and handing each one to a
  // worker costs more: one helper looks the sources up instead, from the last
  // copy back, a folder at a time, sharing no lock with Copy() but one per
  // folder, until it meets the copies foreseen.
  void ReadSourcesAhead(const std::vector<CopyStep>& steps) override {
    StopReadingAhead();
    auto ahead = std::make_unique<Ahead>();
    for (const CopyStep& step : steps) {
      if (step.action == CopyStep::Action::kCopyFile) ahead->copies.push_back(&step);
    }
    if (ahead->copies.size() < kSourcesAheadAtLeast) return;
    ahead->infos = std::make_unique<platform::NodeInfo[]>(ahead->copies.size());
    ahead->ready = std::make_unique<std::atomic<bool>[]>(ahead->copies.size());
    Ahead& reader = *ahead;
    try {
      ahead->helper = std::thread([this, &reader] { ReadBack(reader); });
    } catch (const std::system_error&) {
      return;  // no thread to be had: Copy() looks each source up itself
    }
    m_ahead = std::move(ahead);
  }

  void StopReadingAhead() override {
    if (!m_ahead) return;
    m_ahead->reached.store(m_ahead->copies.size(), std::memory_order_relaxed);
    m_ahead->helper.join();
    m_ahead.reset();
  }

 private:
  // Fewer copies are foreseen sooner than a thread starts.
  static constexpr size_t kSourcesAheadAtLeast = 256;

  // The sources of a walk's copies, looked up by ReadBack(): infos[i] belongs
  // to copies[i] once ready[i] is set, and is then the helper's no longer.
  struct Ahead {
    std::vector<const CopyStep*> copies;
    std::unique_ptr<platform::NodeInfo[]> infos;
    std::unique_ptr<std::atomic<bool>[]> ready;
    std::atomic<size_t> reached{0};  // Copy() has come to copies[reached]
    size_t next = 0;                 // the copy Copy() foresees next
    std::thread helper;
  };

  // Looks up what DiskView::Source() would, for sources that are neither
  // links nor out of reach: those Copy() looks up itself, and so the rules of
  // the tree are applied in one place.
  void ReadBack(Ahead& ahead) noexcept {
    TreeFolder folder;
    std::string_view folderPath;  // of `folder`: a part of a step's path
    try {
      for (size_t i = ahead.copies.size(); i-- > 0;) {
        if (i <= ahead.reached.load(std::memory_order_relaxed)) return;
        const std::string& from = ahead.copies[i]->from;
        const size_t separator = LastSeparator(from);
        if (separator == std::string::npos || separator == 0 || separator + 1 == from.size())
          continue;
        const std::string_view parent(from.data(), separator);
        if (parent != folderPath) {
          ConfinedTree* tree = m_disk.Trees().TreeOf(from);
          folder = tree ? tree->Folder(std::string(parent)) : TreeFolder{};
          folderPath = parent;
        }
        if (!folder.folder) continue;
        platform::NodeInfo& info = ahead.infos[i];
        int error = 0;
        if (Os().LookUp(*folder.folder, from.substr(separator + 1), false, info, error) &&
            !info.isLink)
          ahead.ready[i].store(true, std::memory_order_release);
      }
    } catch (const std::exception&) {
      // Out of memory, say: Copy() looks up the rest itself.
    }
  }

  // What the helper found at the source of the copy foreseen now; null when
  // it has not looked it up. Called once by every Copy(): the copies come in
  // the walk's order.
  const platform::NodeInfo* SourceAhead(const std::string& from) {
    if (!m_ahead || m_ahead->next >= m_ahead->copies.size()) return nullptr;
    Ahead& ahead = *m_ahead;
    const size_t i = ahead.next++;
    ahead.reached.store(i, std::memory_order_relaxed);
    if (!ahead.ready[i].load(std::memory_order_acquire) || ahead.copies[i]->from != from)
      return nullptr;
    return &ahead.infos[i];
  }

  std::optional<CopySource> TakeReadAhead(const std::string& from) {
    // Read ahead only from a slow disk: from a fast one, no lock per file.
    // A worker's read ahead of `from` is done before the copy is taken.
    if (!m_anyReadAhead.load(std::memory_order_relaxed)) return std::nullopt;
    std::lock_guard lock(m_readMutex);
    const auto found = m_readAhead.find(from);
    if (found == m_readAhead.end()) return std::nullopt;
    CopySource source = std::move(found->second);
    m_readAhead.erase(found);
    return source;
  }

  bool ParentExists(const std::string& path) {
    const std::string key = PathKey(path);
    const size_t slash = LastSeparator(key);
    if (slash == std::string::npos) return true;  // the current directory
    // A file system's root, "/" or a drive's "C:", is there (no tree holds it
    // to say so): ForceDirectories makes none.
    if (slash == 0 || (slash == 2 && key[1] == ':')) return true;
    return m_view.IsDirectory(key.substr(0, slash));
  }

  // FolderMaker: a creation succeeds where the disk would let mkdir succeed.
  bool Exists(const std::string& folder) override { return m_view.IsDirectory(folder); }
  void Create(const std::string& folder) override {
    if (m_view.GetEntryKind(folder) == EntryKind::kMissing && ParentExists(folder))
      m_view.AddFolder(folder);
  }

  DiskView m_disk;
  PlannedView m_view;
  std::mutex m_readMutex;  // guards m_readAhead
  std::atomic<bool> m_anyReadAhead{false};
  // Sources read ahead and not yet taken by Copy(): at most a pool's capacity.
  std::unordered_map<std::string, CopySource> m_readAhead;
  std::unique_ptr<Ahead> m_ahead;  // the helper of ReadSourcesAhead()
};

// Copies started ahead of the one the caller waits for, per worker. Results
// are taken in the walk's order, so a large file at the head of the line holds
// up every start once the pool is full: it must hold the small files
// the other workers copy meanwhile (from the page cache, a 40 MB file takes as
// long as several hundred documents per worker; with 64 the workers stood idle
// a sixth of the time). A slot holds two paths and a result, some 300 bytes:
// a full pool of 8 workers is about 1 MB.
constexpr size_t kCapacityPerJob = 512;
// A plan's workers only read ahead, a look-up each, all of about the same
// length: enough for every worker to read in a folder of its own.
constexpr size_t kReadAheadPerJob = 64;

}  // namespace

void NameInUse(CopyResult& result) {
  static constexpr std::string_view kInUse =
      "the file is open in another program (close Quorvantelle on every computer, then run "
      "again); ";
  if (platform::ErrorCauseOf(result.error) != platform::ErrorCause::kInUse ||
      result.message.starts_with(kInUse))
    return;
  result.message.insert(0, kInUse);
  result.cause.found = Cause::Found::kStillInUse;
}

CopyAction DecideCopy(const CopySource& source, const CopyTarget& target, bool replace,
                      CopyResult& result) {
  const auto refuse = [&result](CopyProblem::Kind kind, std::string message, Cause cause,
                                int error = 0) {
    result.ok = false;
    result.problem = kind;
    result.message = std::move(message);
    result.cause = std::move(cause);
    result.error = error;
    return CopyAction::kRefuse;
  };
  const auto explain = [](const char* what, const TreeFailure& failure) {
    const std::string why =
        failure.error != 0 ? platform::SystemErrorText(failure.error) : failure.reason;
    return std::string(what) + ": " + (why.empty() ? "unknown reason" : why);
  };
  if (!source.readable) {
    const TreeFailure& failure = source.failure;
    if (failure.link) return refuse(failure.kind, failure.reason, failure.cause);
    if (source.info.kind == EntryKind::kDirectory || source.info.kind == EntryKind::kOther)
      return refuse(CopyProblem::Kind::kCopyFailed, "source is not a regular file", {});
    refuse(CopyProblem::Kind::kCopyFailed, explain("cannot open source", failure), failure.cause,
           failure.error);
    NameInUse(result);
    return CopyAction::kRefuse;
  }
  if (!target.reached) {
    const TreeFailure& failure = target.failure;
    if (failure.link) return refuse(failure.kind, failure.reason, failure.cause);
    return refuse(CopyProblem::Kind::kCopyFailed, explain("cannot create target", failure),
                  failure.cause, failure.error);
  }
  const platform::NodeInfo& found = target.info;
  if (found.isLink) {
    // Never written through, whatever it leads to.
    return refuse(CopyProblem::Kind::kDataRootLink, "target is a link, not written through",
                  Cause::Found::kDataRootLink);
  }
  if (found.kind == EntryKind::kMissing) return CopyAction::kCreate;
  if (found.id == source.info.id) {
    result.ok = result.sameFile = true;
    return CopyAction::kSameFile;
  }
  if (!replace) {
    result.targetKept = true;
    result.message = "target exists, kept";
    return CopyAction::kKeep;
  }
  if (found.kind != EntryKind::kFile) {
    return refuse(
        CopyProblem::Kind::kCopyFailed, "target is not a regular file",
        found.kind == EntryKind::kDirectory ? Cause(platform::ErrorCause::kIsAFolder) : Cause());
  }
  return CopyAction::kReplace;
}

// ---------------------------------------------------------------------------
// The pool of copies.

CopyPool::CopyPool(CopyExecutor& executor, unsigned jobs)
    : m_executor(executor),
      m_jobs(jobs <= 1 ? 0 : jobs),
      m_readAhead(executor.DryRun()),
      m_capacity(m_jobs == 0 ? 1 : (m_readAhead ? kReadAheadPerJob : kCapacityPerJob) * m_jobs),
      m_slots(m_capacity) {}

CopyPool::~CopyPool() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_work.notify_all();
  for (std::thread& worker : m_workers) worker.join();
}

void CopyPool::Start(const std::string& from, const std::string& to, bool replace) {
  bool wake = false;
  {
    std::lock_guard lock(m_mutex);
    Slot& slot = m_slots[m_started % m_capacity];
    slot.from = from;
    slot.to = to;
    slot.replace = replace;
    slot.done = false;
    if (m_jobs > 0) {
      const size_t separator = LastSeparator(to);
      const std::string_view folder(to.data(), separator == std::string::npos ? 0 : separator);
      if (m_runs.empty() || folder != m_lastFolder) {
        m_runs.push_back({m_started, m_started, 0});
        m_lastFolder = folder;
      }
      ++m_runs.back().end;
      ++m_waiting;
      wake = m_idle > 0;
    }
    ++m_started;
  }
  if (m_jobs == 0) return;  // made when taken
  if (m_workers.size() < m_jobs && !wake) {
    try {
      m_workers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // The system gives no more threads: go on with those there are, or
      // without any.
      m_jobs = static_cast<unsigned>(m_workers.size());
      if (m_jobs == 0) return;
    }
    return;
  }
  if (wake) m_work.notify_one();
}

CopyResult CopyPool::Take() {
  Slot& slot = m_slots[m_taken % m_capacity];
  if (m_jobs == 0) {
    ++m_taken;
    return CopyOf(slot);
  }
  std::unique_lock lock(m_mutex);
  if (!slot.done) {
    m_taking = true;  // the worker that ends this copy wakes this thread
    while (!m_done.wait_for(lock, std::chrono::milliseconds(200), [&slot] { return slot.done; })) {
      if (!m_whileWaiting) continue;
      lock.unlock();
      m_whileWaiting();
      lock.lock();
    }
    m_taking = false;
  }
  ++m_taken;
  slot.done = false;
  while (!m_runs.empty() && m_runs.front().end <= m_taken) {
    m_runs.pop_front();
    if (m_open > 0) --m_open;
  }
  if (m_readAhead) {
    lock.unlock();
    return CopyOf(slot);  // the slot is refilled only by this thread
  }
  return std::move(slot.result);
}

CopyResult CopyPool::CopyOf(const Slot& slot) {
  try {
    return m_executor.Copy(slot.from, slot.to, slot.replace);
  } catch (const std::exception& error) {
    CopyResult result;
    result.message = std::string("copy failed: ") + error.what();
    return result;
  }
}

void CopyPool::ReadAheadOf(const Slot& slot) {
  try {
    m_executor.ReadAhead(slot.from);
  } catch (const std::exception&) {
    // The copy reads for itself what could not be read ahead.
  }
}

CopyPool::Run* CopyPool::NextRun() {
  // Behind a large file at the head of the line, thousands of runs whose
  // copies have all begun wait to be taken: skip them once, not at every copy.
  while (m_runs[m_open].next == m_runs[m_open].end) ++m_open;
  Run* oldest = nullptr;
  for (size_t i = m_open; i < m_runs.size(); ++i) {
    Run& run = m_runs[i];
    if (run.next == run.end) continue;
    if (run.underWay == 0) return &run;
    if (!oldest) oldest = &run;
  }
  return oldest;
}

void CopyPool::Work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (!m_stopping && m_waiting == 0) {
      ++m_idle;
      m_work.wait(lock, [this] { return m_stopping || m_waiting > 0; });
      --m_idle;
    }
    if (m_stopping) return;
    // The run and the slot stay valid until the copy is marked done: the
    // caller drops a run, and refills a slot, only after taking its results.
    Run& run = *NextRun();
    const std::uint64_t copy = run.next++;
    ++run.underWay;
    --m_waiting;
    Slot& slot = m_slots[copy % m_capacity];
    lock.unlock();
    CopyResult result;
    if (m_readAhead) {
      ReadAheadOf(slot);
    } else {
      result = CopyOf(slot);
    }
    lock.lock();
    slot.result = std::move(result);
    slot.done = true;
    --run.underWay;
    // Only the copy the caller waits for wakes it: the ones after it are
    // taken without waiting once it is in.
    if (m_taking && copy == m_taken) m_done.notify_one();
  }
}

// No other separator, none doubled or last. A run asks this of every path
// several times, so the doubled separators are looked for eight characters at
// a time.
bool IsPathKey(std::string_view path) {
  if (path.size() > kLeadingSeparators && IsPathSeparator(path.back())) return false;
#ifdef _WIN32
  if (path.find('/') != std::string_view::npos) return false;
#endif
  // A pair counts when its second separator lies past the leading ones.
  constexpr size_t kFirst = kLeadingSeparators - 1;
  if (path.size() < kFirst + 2) return true;
  const char* text = path.data() + kFirst;
  const size_t size = path.size() - kFirst;
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    constexpr uint64_t kSeparators = 0x0101010101010101u * static_cast<uint8_t>(kPathSeparator);
    // Eight characters at a time, each word overlapping the last by one, so a
    // pair across two words is seen too.
    for (; i + 8 <= size; i += 7) {
      uint64_t word;
      std::memcpy(&word, text + i, 8);
      const uint64_t other = word ^ kSeparators;  // zero bytes: separators
      const uint64_t separator = ~(((other & kLow7) + kLow7) | other | kLow7);  // their top bits
      if (separator & (separator >> 8)) return false;
    }
  }
  for (; i + 1 < size; ++i) {
    if (text[i] == kPathSeparator && text[i + 1] == kPathSeparator) return false;
  }
  return true;
}

std::string PathKey(const std::string& path) {
  if (IsPathKey(path)) return path;
  std::string key;
  key.reserve(path.size());
  for (char c : path) {
    if (IsPathSeparator(c)) {
      c = kPathSeparator;
      if (key.size() >= kLeadingSeparators && key.back() == kPathSeparator) continue;
    }
    key += c;
  }
  if (key.size() > kLeadingSeparators && key.back() == kPathSeparator) key.pop_back();
  return key;
}

TreeWalk WalkTree(TreeView& view, const std::string& origine, const std::string& destinazione,
                  unsigned readers) {
  TreeWalk walk;
  if (readers > 1) {
    ReadAheadView readAhead(view, readers);
    Walker(readAhead, walk, &readAhead).Walk(origine, destinazione);
    walk.slowReads = readAhead.Slow();
  } else {
    Walker(view, walk).Walk(origine, destinazione);
  }
  return walk;
}

std::unique_ptr<CopyExecutor> MakeDiskExecutor(RunTrees& trees, CopyOptions options) {
  return std::make_unique<DiskExecutor>(trees, std::move(options));
}
std::unique_ptr<CopyExecutor> MakePlanExecutor(RunTrees& trees) {
  return std::make_unique<PlanExecutor>(trees);
}

}  // namespace rv
