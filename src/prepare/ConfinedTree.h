// The two trees a run touches, each reached only from the folder the user
// chose: the old installation, which it reads, and the data root, the one place
// it writes. The user's folder is resolved once, links included (that is the
// user's choice); everything below it is reached from held folders
// (platform::Folder), one name at a time, so a link or a folder swapped during
// the run cannot carry a read or a write elsewhere, and no path is too long to
// reach.
//
// What may be followed below the chosen folder is the tree's link rule:
// - the old installation follows a link only when it leads inside the old
//   installation (by identity, not by the text of the path);
// - the data root follows only the links its survey found before anything
//   was written (SurveyDataRoot: an administrator's junction from Shared to a
//   server folder, say), each to the folder it led to then. Any other link is
//   not followed, and what was meant for it is not written.
//
// Paths are the run's own texts (the chosen folder's path followed by names);
// a tree answers for the paths below its folder only (Contains).
//
// Thread rules: every member may be called from several threads at once (the
// copy's workers and the walk's readers); the folders held are shared.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Platform.h"
#include "prepare/PreparationSummary.h"

namespace rv {

// Why a path of a tree could not be reached: the system's error, or a link
// the tree's rule does not follow (`link`, with its problem and reason).
struct TreeFailure {
  int error = 0;      // the system's code; 0 for a link not followed
  bool link = false;  // a link stood in the way and was not followed
  CopyProblem::Kind kind = CopyProblem::Kind::kCopyFailed;
  std::string reason;  // in English, as the summary lists problems
  Cause cause;
  std::string where;  // the path of the link or of the folder that failed
};

// A folder of a tree, held; or why it could not be reached.
struct TreeFolder {
  platform::FolderRef folder;  // null when it could not be reached
  TreeFailure failure;
};

// A name in a held folder: the place of a file (or folder) of a tree.
struct TreePlace {
  platform::FolderRef folder;  // the folder that holds the name; null on failure
  std::string name;
  TreeFailure failure;
};

class ConfinedTree {
 public:
  enum class LinkRule {
    kInside,    // follow a link that leads inside `scope` (the old installation)
    kSurveyed,  // follow only the links Survey() accepted, to the same folder
  };

  // The tree below `root`, the folder at `rootPath` (null: a folder that is not
  // there, below which nothing is). `scope` is the folder whose inside a
  // kInside link must lead to, with `scopePath` its final path.
  ConfinedTree(std::string rootPath, platform::FolderRef root, LinkRule rule,
               std::optional<platform::FileId> scope = std::nullopt, std::string scopePath = {});

  const std::string& RootPath() const { return m_rootPath; }
  const platform::FolderRef& Root() const { return m_root; }
  // Whether `path` is the root or lies below it (by its text).
  bool Contains(const std::string& path) const;

  // The folder at `path`.
  TreeFolder Folder(const std::string& path);
  // The folder that holds `path`, and its last name. REQUIRES: path below the root.
  TreePlace Place(const std::string& path);
  // The folder at `path`, with every missing folder down to it created.
  TreeFolder MakeFolders(const std::string& path);

  // What `path` is, its link followed when the rule follows it. A link the rule
  // does not follow is described as itself (isLink) and `failure` says why.
  bool LookUp(const std::string& path, platform::NodeInfo& info, TreeFailure& failure);
  // Whether the link at `path` is followed; when not, `failure` says why.
  bool Follows(const std::string& path, TreeFailure& failure);

  // Opens the regular file at `path` for reading, its link followed when the
  // rule follows it.
  std::unique_ptr<platform::OpenFile> OpenForReading(const std::string& path,
                                                     platform::NodeInfo& info,
                                                     TreeFailure& failure);

  // The data root's links, found before anything is written, and every
  // folder it holds now (their identities), links accepted followed. A link
  // is refused when it leads inside the old installation (`scope` of the
  // source tree, `oldInstallation`), or, with `allUsers`, when neither this
  // user nor the administrator owns it. The accepted ones are the links this
  // tree follows from now on. REQUIRES: the kSurveyed rule.
  std::vector<DataRootLink> Survey(const ConfinedTree& oldInstallation, bool allUsers,
                                   std::vector<platform::FileId>& folders);

  // Whether the object `finalPath` (as the system gives it) lies inside this
  // tree's scope: the scope itself or a folder of its chain of parents.
  bool InScope(const std::string& finalPath) const;

 private:
  // A folder held, by its path relative to the root.
  struct Held {
    platform::FolderRef folder;
    std::list<std::string>::iterator use;  // its place in m_uses
    bool made = false;                     // this tree made it
  };
  using Key = std::string;  // the relative path, names joined by kPathSeparator

  Key KeyOf(const std::string& path) const;
  TreePlace PlaceOf(const Key& key);
  TreeFolder Reach(const Key& key, bool create);
  // The child `name` of `parent` (at `key`): opened, created when missing with
  // `create` (`made` says whether it was), a link followed as the rule says.
  // In a folder this tree made (`inMade`) a name is looked for only when it
  // cannot be created: it is free unless another program took it meanwhile.
  TreeFolder Child(const platform::FolderRef& parent, const Key& key, const std::string& name,
                   bool create, bool inMade, bool& made);
  // Whether the link at `key`, opened as `id` found at `finalPath`, is one the
  // rule follows.
  bool Accepts(const Key& key, const platform::FileId& id, const std::string& finalPath);
  bool FollowsLinkAt(const Key& key, const platform::FolderRef& parent, const std::string& name,
                     TreeFailure& failure);
  TreeFailure LinkFailure(const Key& key) const;
  platform::FolderRef Cached(std::string_view key, bool& made);
  void Keep(const Key& key, platform::FolderRef folder, bool made);
  std::string PathOf(const Key& key) const;

  const std::string m_rootPath;
  const std::string m_rootKey;  // PathKey of m_rootPath
  const platform::FolderRef m_root;
  const LinkRule m_rule;
  const std::optional<platform::FileId> m_scope;
  const std::string m_scopePath;

  std::mutex m_mutex;  // guards the members below
  // Looked up by a part of a longer key, without copying it.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<Key, Held, KeyHash, std::equal_to<>> m_held;
  std::list<Key> m_uses;                                      // most recent first
  std::unordered_map<Key, platform::FileId> m_surveyedLinks;  // accepted: where each led
};

// The trees of one run: the old installation (read) and the data root
// (written). A path belongs to the one that contains it.
class RunTrees {
 public:
  RunTrees(std::unique_ptr<ConfinedTree> source, std::unique_ptr<ConfinedTree> target)
      : m_source(std::move(source)), m_target(std::move(target)) {}

  ConfinedTree& Source() { return *m_source; }
  ConfinedTree& Target() { return *m_target; }
  // Puts the data root made after the trees were opened in place of the one
  // that was not there.
  void ReplaceTarget(std::unique_ptr<ConfinedTree> target) { m_target = std::move(target); }
  // The tree `path` lies in; null when neither holds it.
  ConfinedTree* TreeOf(const std::string& path);

 private:
  std::unique_ptr<ConfinedTree> m_source;
  std::unique_ptr<ConfinedTree> m_target;
};

// The trees of a copy made outside a run: `source` read (a link followed when
// it stays inside it), the nearest folder of `target` that exists written (no
// link followed below it).
std::unique_ptr<RunTrees> MakeCopyTrees(const std::string& source, const std::string& target);

}  // namespace rv
