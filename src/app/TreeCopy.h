// The tree copy of the preparation in two parts: a walk that visits a folder
// tree once and lists what copying it means (create this folder, copy this
// file, leave out this link, refuse this pipe), and an executor that carries
// the list out on the disk or, for a dry run, works out what each step would do
// and records it. A run and its dry run differ only in the executor, so they
// agree on files, bytes and every problem.
//
// Thread rules: the objects here belong to one preparation and its thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/PreparationSummary.h"
#include "platform/Platform.h"

namespace rv {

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

  bool IsDirectory(const std::string& path) {
    return !path.empty() && GetEntryKind(path) == platform::EntryKind::kDirectory;
  }
};

// The steps of copying the tree of `origine` into `destinazione`, in the order
// the copy takes them. Links are followed, but never back to a folder being
// copied nor into a folder being written. REQUIRES: `origine` is a folder.
std::vector<CopyStep> WalkTree(TreeView& view, const std::string& origine,
                               const std::string& destinazione);

// Carries out the steps of a walk, or works out what they would do.
class CopyExecutor {
 public:
  virtual ~CopyExecutor() = default;
  virtual bool DryRun() const = 0;
  // The tree as the steps carried out so far have left it.
  virtual TreeView& View() = 0;
  // The folder creation of support/SupportFiles.h ForceDirectories; the strict
  // form throws "Unable to create directory".
  virtual void CreateFolders(const std::string& folder, bool strict) = 0;
  // As platform::Platform::CopyRegularFile, done or foreseen.
  virtual platform::CopyResult Copy(const std::string& from, const std::string& to,
                                    bool replace) = 0;
};

// Does every step on the disk.
std::unique_ptr<CopyExecutor> MakeDiskExecutor();
// Changes nothing: records the folders and files the steps would create, and
// shows them in its View() over the disk. It foresees what it can read from the
// disk (a source that cannot be opened, a target folder that cannot be there, a
// file copied onto itself), not what only writing finds out (a full disk, a
// folder without write permission).
std::unique_ptr<CopyExecutor> MakePlanExecutor();

// `path` with repeated and trailing separators removed (on Windows '/' becomes
// '\\' and a UNC path keeps its two leading ones): two paths that name the same
// entry the same way give the same key.
std::string PathKey(const std::string& path);

}  // namespace rv
