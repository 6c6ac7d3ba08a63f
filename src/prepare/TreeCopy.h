// The tree copy of the preparation in two parts: a walk that visits a folder
// tree once and lists what copying it means (create this folder, copy this
// file, leave out this link, refuse this pipe), and an executor that carries
// the list out on the disk or, for a dry run, works out what each step would do
// and records it. A run and its dry run differ only in the executor, so they
// agree on files, bytes and every problem. The file copies of a run may be
// made by a pool of workers (CopyPool), whose results come back in the walk's
// order.
//
// Thread rules: the objects here belong to one preparation and its thread;
// only CopyPool starts threads, and they call nothing but the executor's Copy().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "prepare/ConfinedTree.h"
#include "prepare/PreparationSummary.h"

namespace rv {

// Outcome of one file copy. Failures are values, not exceptions: the tree copy
// counts and names them and goes on.
struct CopyResult {
  bool ok = false;
  bool sameFile = false;    // source and target are one file: nothing was written (ok)
  bool targetKept = false;  // target existed and replace was false: left as it was
  std::uint64_t bytes = 0;  // bytes written to the target
  int error = 0;            // the system's error code when !ok (0: none)
  std::string message;      // what failed, in English, naming the side that failed
  Cause cause;              // the same as a kind, for the window
  CopyProblem::Kind problem = CopyProblem::Kind::kCopyFailed;  // when !ok
  bool replaced = false;            // ok, and a file was at the target before: it was replaced
  std::uint64_t replacedBytes = 0;  // the size of that file
  bool verified = false;            // ok, and read back equal to the source, which did not change
};

// A failed copy whose error says another program holds the file: named so,
// with the next step (Cause::Found::kStillInUse); any other result is left as
// it is.
void NameInUse(CopyResult& result);

// How the copies of a run are made on the disk.
struct CopyOptions {
  // Every file is read back and compared with what was read from its source,
  // and the source checked unchanged; a file that differs is copied once more
  // before it is named.
  bool verify = true;
  // The waits before the new tries of a copy whose failure may pass
  // (Platform::MayPass): a file in use, a share that dropped a request.
  std::vector<std::chrono::milliseconds> retryWaits = {std::chrono::milliseconds(500),
                                                       std::chrono::milliseconds(1000),
                                                       std::chrono::milliseconds(2000)};
  // Told of each such wait before it, on the copying thread.
  std::function<void(const std::string& file, std::chrono::milliseconds wait)> onWait;
  // How to wait (tests wait for nothing); null: the thread sleeps.
  std::function<void(std::chrono::milliseconds)> sleep;
};

// What a copy finds at its source: the file opened (a run) or looked at (a
// plan), or why it cannot be read.
struct CopySource {
  bool readable = false;  // it can be opened for reading
  platform::NodeInfo info;
  TreeFailure failure;  // when not readable: why
};

// What a copy finds at its target: the name itself, a link not followed.
struct CopyTarget {
  bool reached = false;  // its folder is there (or will be) to write into
  platform::NodeInfo info;
  TreeFailure failure;  // when not reached: why
};

// What a copy does, decided from what it finds on both sides: the one place
// that decides to create, replace, keep or refuse a target, for the run on the
// disk and for its plan.
enum class CopyAction {
  kRefuse,    // nothing is written: the result says why
  kSameFile,  // source and target are one file: nothing to write
  kKeep,      // the target stays (replace is false)
  kCreate,    // a new file at the target
  kReplace,   // a new file written beside the target and renamed over it
};
// Decides, and fills `result` for every action but kCreate and kReplace.
CopyAction DecideCopy(const CopySource& source, const CopyTarget& target, bool replace,
                      CopyResult& result);

// One decision of a walk.
struct CopyStep {
  enum class Action {
    kCreateFolder,  // `to` and its parents, before the first file copied into it
    kCopyFile,      // `from` to `to`
    kLeaveOut,      // `from` is not copied: `problem` and `reason` say why
  };
  Action action = Action::kCopyFile;
  std::string from;
  std::string to;
  CopyProblem::Kind problem = CopyProblem::Kind::kCopyFailed;
  std::string reason;
  Cause cause;  // kLeaveOut: the reason as a kind
};

// What a walk reads: the file system, or the file system as the copies planned
// so far would leave it.
class TreeView {
 public:
  virtual ~TreeView() = default;
  // As platform::Platform's functions of the same name.
  virtual bool ListDirectory(const std::string& folder,
                             std::vector<platform::DirEntry>& entries) = 0;
  virtual platform::EntryKind GetEntryKind(const std::string& path) = 0;
  virtual std::optional<platform::FileId> GetFileId(const std::string& path) = 0;
  // The file that holds (or will hold) the content of the file at `path`.
  virtual std::string ContentOf(const std::string& path) { return path; }
  // Why `path`, which GetFileId found nothing at, cannot be reached: a folder
  // without permission, a link not followed; empty (no reason) when it is
  // simply not there.
  virtual TreeFailure Unreachable(const std::string& path) {
    (void)path;
    return {};
  }
  // Whether the link at `path` is followed; when not, `failure` says why.
  virtual bool FollowsLink(const std::string& path, TreeFailure& failure) {
    (void)path;
    (void)failure;
    return true;
  }

  bool IsDirectory(const std::string& path) {
    return !path.empty() && GetEntryKind(path) == platform::EntryKind::kDirectory;
  }
};

// The steps of copying a tree, in the order the copy takes them, and whether
// the walk's reads were slow (a share, or a disk that must seek), which tells
// whether reading ahead of the copies is worth it.
struct TreeWalk {
  std::vector<CopyStep> steps;
  bool slowReads = false;
  std::vector<platform::FileId> folders;  // every source folder the walk entered
};

// Walks the tree of `origine` to be copied into `destinazione`. Links are
// followed, but never back to a folder being copied nor into a folder being
// written. With several `readers`, once the reads are slow the folders the walk
// is about to enter are read ahead on as many threads (the steps are the same);
// `view`'s reads must then be safe to make from several threads.
// REQUIRES: `origine` is a folder.
TreeWalk WalkTree(TreeView& view, const std::string& origine, const std::string& destinazione,
                  unsigned readers = 1);

// Carries out the steps of a walk, or works out what they would do.
class CopyExecutor {
 public:
  virtual ~CopyExecutor() = default;
  virtual bool DryRun() const = 0;
  // The tree as the steps carried out so far have left it.
  virtual TreeView& View() = 0;
  // The folder creation of base/SupportFiles.h ForceDirectories; the strict
  // form throws "Unable to create directory".
  virtual void CreateFolders(const std::string& folder, bool strict) = 0;
  // Copies the regular file `from` to `to`, keeping its modification time, as
  // DecideCopy decides; done or foreseen. A new target is created exclusively
  // and removed again when the copy fails; a target replaced is written beside
  // it and renamed over it, so a failure leaves it as it was. A link at the
  // target is never written through. The disk executor's may be called from
  // several threads at once.
  virtual CopyResult Copy(const std::string& from, const std::string& to, bool replace) = 0;
  // Reads what Copy(from, ...) will read of the source ahead of it, so that a
  // plan, whose copies are foreseen one after the other, waits on a slow disk
  // for several files at once. May be called from several threads at once.
  virtual void ReadAhead(const std::string& from) { (void)from; }
  // Reads what the copies of `steps` will read of their sources ahead of
  // them, on a thread of its own, from the last copy back to the one the
  // copies have reached, so that a plan from a fast disk uses two processors.
  // REQUIRES: the copies of `steps` are the next Copy() calls, in their
  // order, and `steps` lives until StopReadingAhead().
  virtual void ReadSourcesAhead(const std::vector<CopyStep>& steps) { (void)steps; }
  virtual void StopReadingAhead() {}
};

// Makes the file copies of a walk on up to `jobs` worker threads and gives
// their results back in the order the copies were started, whatever order they
// end in: whoever counts and names them sees the walk's order.
//
// At most Capacity() copies are started and not yet taken (Room() tells when
// another fits), so what the pool holds is bounded whatever the size of the
// tree. Workers are started as copies arrive, never more than `jobs`. A worker
// begins the oldest waiting copy into a folder that no other copy is writing
// into, if the pool holds one, else the oldest waiting copy: copies into one
// folder, and reads from one source folder, wait on each other's lock of the
// folder on many systems (a new file locks its folder; a share's client may
// look up one name of a folder at a time), copies into different ones do not.
//
// With one job there are no workers: a copy is made on the calling thread when
// it is taken, exactly where the walk puts it. So is a copy of an executor that
// only plans (a dry run keeps a record of its own, which each foreseen copy
// reads and extends); its workers only read ahead what the copies will read
// of their sources (CopyExecutor::ReadAhead).
//
// Thread rules: one thread starts and takes copies; the workers call only the
// executor's Copy(). Destroying the pool waits for the copies under way and
// drops those not begun.
class CopyPool {
 public:
  CopyPool(CopyExecutor& executor, unsigned jobs);
  ~CopyPool();
  CopyPool(const CopyPool&) = delete;
  CopyPool& operator=(const CopyPool&) = delete;

  // Whether another copy may be started before the oldest is taken. Always
  // false without workers.
  bool Room() const { return m_jobs > 0 && m_started - m_taken < m_capacity; }
  size_t Capacity() const { return m_capacity; }

  // Queues the copy of `from` to `to`. REQUIRES: Room(), or nothing pending.
  void Start(const std::string& from, const std::string& to, bool replace);

  // Called on the taking thread every fraction of a second while Take() waits
  // for a copy (a copy that waits to try again is said meanwhile).
  void WhileWaiting(std::function<void()> callback) { m_whileWaiting = std::move(callback); }

  // The result of the oldest copy started and not yet taken; waits for it.
  // An exception of the executor's Copy() becomes a failed result naming it.
  // REQUIRES: a copy started and not taken.
  CopyResult Take();

 private:
  // Copies started one after the other into one folder.
  struct Run {
    std::uint64_t end = 0;   // one past its last copy started
    std::uint64_t next = 0;  // its first copy not begun
    unsigned underWay = 0;   // its copies begun and not ended
  };
  struct Slot {
    std::string from;
    std::string to;
    bool replace = false;
    bool done = false;  // `result` is in
    CopyResult result;
  };

  CopyResult CopyOf(const Slot& slot);
  void ReadAheadOf(const Slot& slot);
  Run* NextRun();  // REQUIRES: m_mutex held, m_waiting > 0
  void Work();

  CopyExecutor& m_executor;
  unsigned m_jobs;                 // worker threads at most; 0: copies made by Take()
  const bool m_readAhead;          // workers read ahead; copies made by Take()
  const size_t m_capacity;         // copies started and not taken, at most
  std::vector<Slot> m_slots;       // copy n lives in slot n % m_capacity
  std::deque<Run> m_runs;          // the runs of the copies not taken, oldest first
  size_t m_open = 0;               // every copy of m_runs[0, m_open) has begun
  std::string m_lastFolder;        // the folder of the last copy started
  std::uint64_t m_started = 0;     // copies started
  std::uint64_t m_waiting = 0;     // copies started and not begun
  std::uint64_t m_taken = 0;       // copies taken
  unsigned m_idle = 0;             // workers waiting for a copy to begin
  bool m_taking = false;           // Take() waits for copy m_taken
  bool m_stopping = false;         // the pool is going: begin nothing more
  std::mutex m_mutex;              // guards all of the above but m_jobs and m_capacity
  std::condition_variable m_work;  // a copy to begin, or the end
  std::condition_variable m_done;  // a copy has ended
  std::vector<std::thread> m_workers;
  std::function<void()> m_whileWaiting;
};

// Does every step on the disk, reaching every path through `trees` (which must
// outlive it).
std::unique_ptr<CopyExecutor> MakeDiskExecutor(RunTrees& trees, CopyOptions options = {});
// Changes nothing: records the folders and files the steps would create, and
// shows them in its View() over the disk as `trees` reach it. It foresees what
// it can read from the disk (a source that cannot be opened, a target folder
// that cannot be there, a file copied onto itself, a link not followed), not
// what only writing finds out (a full disk, a folder without write permission).
std::unique_ptr<CopyExecutor> MakePlanExecutor(RunTrees& trees);

// `path` with repeated and trailing separators removed (on Windows '/' becomes
// '\\' and a UNC path keeps its two leading ones): two paths that name the same
// entry the same way give the same key.
std::string PathKey(const std::string& path);
// Whether `path` is its own key (as most paths are).
bool IsPathKey(std::string_view path);

// A path's key, looked at in the path itself when it is its own key and made
// only when it is not: a run asks the key of every path several times.
// REQUIRES: the path outlives it.
class PathKeyView {
 public:
  explicit PathKeyView(const std::string& path) : m_key(path) {
    if (!IsPathKey(path)) {
      m_owned = PathKey(path);
      m_key = m_owned;
    }
  }
  PathKeyView(const PathKeyView&) = delete;  // `m_key` may point into `m_owned`
  PathKeyView& operator=(const PathKeyView&) = delete;

  std::string_view operator*() const { return m_key; }

 private:
  std::string m_owned;  // the key when the path is not one already
  std::string_view m_key;
};

}  // namespace rv
