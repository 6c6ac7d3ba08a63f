/*
 * Reaches a tree's files and folders only through folders already held, walking from the root one
 * name at a time and checking each link met against the tree's rule before anything passes through
 * it. Reach starts from the nearest folder in a small most-recently-used cache and opens or makes
 * the rest with Child; Place, LookUp, Follows and OpenForReading build on it. A kSurveyed tree
 * follows links only after Survey has recorded them. The cache and the surveyed links are shared
 * by threads under one mutex.
 */
#include "prepare/ConfinedTree.h"

#include <functional>
#include <utility>

#include "base/SupportFiles.h"
#include "prepare/TreeCopy.h"

namespace rv {

namespace {

using platform::EntryKind;
using platform::ErrorCause;
using platform::FileId;
using platform::FolderRef;
using platform::NodeInfo;

platform::Platform& HeldOs() { return platform::Platform::Default(); }

// Folders held at once by one tree: each is a descriptor (a handle), and a
// process may have only so many; the ones used last are kept.
constexpr size_t kHeldFolders = 256;

bool IsNotFound(int error) { return platform::ErrorCauseOf(error) == ErrorCause::kNotFound; }

// The reason stays in English for the summary; the cause keeps the error's common kind.
TreeFailure SystemFailure(int error, std::string where) {
  TreeFailure failure;
  failure.error = error;
  failure.reason = "cannot be reached: " + platform::SystemErrorText(error);
  failure.cause = Cause::OfError(error);
  failure.where = std::move(where);
  return failure;
}

// The parent of a final path as the system gives it ("" past the root).
std::string ParentOf(const std::string& path) {
  // Example: "/a/b/" loses its trailing separator, then "b", then the separator before it, giving
  // "/a"; "/a" gives "/", kept by the end > 1 test, and "/" gives "", which ends InScope's climb.
  size_t end = path.size();
  while (end > 0 && IsPathSeparator(path[end - 1])) --end;
  while (end > 0 && !IsPathSeparator(path[end - 1])) --end;
  if (end == 0) return "";
  while (end > 1 && IsPathSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

}  // namespace

ConfinedTree::ConfinedTree(std::string rootPath, FolderRef root, LinkRule rule,
                           std::optional<FileId> scope, std::string scopePath)
    : m_rootPath(std::move(rootPath)),
      m_rootKey(PathKey(m_rootPath)),
      m_root(std::move(root)),
      m_rule(rule),
      m_scope(scope),
      m_scopePath(PathKey(scopePath)) {}

bool ConfinedTree::Contains(const std::string& path) const {
  const PathKeyView view(path);
  const std::string_view key = *view;
  if (key == m_rootKey) return true;
  if (!key.starts_with(m_rootKey)) return false;
  // A prefix counts only at a separator: with root key "/data", "/data/x" is inside and
  // "/database" is not; a root ending in a separator, such as "/", takes any longer key.
  return IsPathSeparator(m_rootKey.back()) || IsPathSeparator(key[m_rootKey.size()]);
}

ConfinedTree::Key ConfinedTree::KeyOf(const std::string& path) const {
  const PathKeyView view(path);
  const std::string_view key = *view;
  // Root "/data" and "/data/a/b" give "a/b"; the root itself, or any text no longer than it, gives
  // the empty key, which stands for the root.
  if (key.size() <= m_rootKey.size()) return {};
  const size_t start = m_rootKey.size() + (IsPathSeparator(m_rootKey.back()) ? 0 : 1);
  return Key(key.substr(start));
}

std::string ConfinedTree::PathOf(const Key& key) const {
  if (key.empty()) return m_rootPath;
  if (!m_rootPath.empty() && IsPathSeparator(m_rootPath.back())) return m_rootPath + key;
  return m_rootPath + kPathSeparator + key;
}

// A hit moves the entry to the front of m_uses, the most recent end, and reports whether this tree
// made the folder; a miss returns null and leaves made untouched.
FolderRef ConfinedTree::Cached(std::string_view key, bool& made) {
  std::lock_guard lock(m_mutex);
  const auto found = m_held.find(key);
  if (found == m_held.end()) return nullptr;
  m_uses.splice(m_uses.begin(), m_uses, found->second.use);
  made = found->second.made;
  return found->second.folder;
}

// The back of m_uses is the least recently used, so going past kHeldFolders drops exactly that
// one; the std::list iterators stored in Held stay valid across splices.
void ConfinedTree::Keep(const Key& key, FolderRef folder, bool made) {
  std::lock_guard lock(m_mutex);
  const auto found = m_held.find(key);
  if (found != m_held.end()) {
    m_uses.splice(m_uses.begin(), m_uses, found->second.use);
    return;  // another thread reached it first: one is enough
  }
  m_uses.push_front(key);
  m_held.emplace(key, Held{std::move(folder), m_uses.begin(), made});
  if (m_held.size() > kHeldFolders) {
    m_held.erase(m_uses.back());
    m_uses.pop_back();
  }
}

bool ConfinedTree::InScope(const std::string& finalPath) const {
  // A tree with no scope has nothing in scope, and an empty final path, left by a target that
  // could not be opened, is never inside.
  if (!m_scope || finalPath.empty()) return false;
  const std::string key = PathKey(finalPath);
  if (!m_scopePath.empty() && key.starts_with(m_scopePath) &&
      (key.size() == m_scopePath.size() || IsPathSeparator(key[m_scopePath.size()]))) {
    return true;
  }
  // By identity: another path to the same folder (a bind mount, a junction,
  // a letter of another case) gives no common text.
  for (std::string folder = key; !folder.empty(); folder = ParentOf(folder)) {
    if (HeldOs().GetFileId(folder) == m_scope) return true;
  }
  return false;
}

// kInside judges by where the opened object really is; kSurveyed follows only a link Survey
// recorded at this key, and only while it still opens to that identity, so a link repointed after
// the survey is refused.
bool ConfinedTree::Accepts(const Key& key, const FileId& id, const std::string& finalPath) {
  if (m_rule == LinkRule::kInside) return InScope(finalPath);
  std::lock_guard lock(m_mutex);
  const auto found = m_surveyedLinks.find(key);
  return found != m_surveyedLinks.end() && found->second == id;
}

TreeFailure ConfinedTree::LinkFailure(const Key& key) const {
  TreeFailure failure;
  // The link flag keeps LookUp from taking the refusal for a missing folder; error stays 0 since
  // no system call failed.
  failure.link = true;
  failure.where = PathOf(key);
  if (m_rule == LinkRule::kSurveyed) {
    failure.kind = CopyProblem::Kind::kDataRootLink;
    failure.reason = "a link in the data folder, not followed";
    failure.cause.found = Cause::Found::kDataRootLink;
  } else {
    failure.kind = CopyProblem::Kind::kOutsideLink;
    failure.reason = "link to outside the old installation, not followed";
    failure.cause.found = Cause::Found::kOutsideLink;
  }
  return failure;
}

// What the link leads to is looked at through a handle of its own, and the
// rule checked on the object opened: a link swapped in the meantime changes
// nothing. A link that leads nowhere, or to a device or pipe, is followed:
// nothing is read through it.
bool ConfinedTree::FollowsLinkAt(const Key& key, const FolderRef& parent, const std::string& name,
                                 TreeFailure& failure) {
  NodeInfo target;
  int error = 0;
  // Followed unless shown otherwise: a target that cannot be looked up, is missing, or is neither
  // folder nor file stays followed, while a folder target that cannot be opened does not.
  bool follows = true;
  if (HeldOs().LookUp(*parent, name, true, target, error)) {
    if (target.kind == EntryKind::kDirectory) {
      const FolderRef opened = HeldOs().OpenFolderAt(parent, name, true, error);
      follows = opened && Accepts(key, opened->Id(), opened->FinalPath());
    } else if (target.kind == EntryKind::kFile) {
      const std::unique_ptr<platform::OpenFile> opened =
          HeldOs().OpenForReading(parent, name, true, target, error);
      // A file that cannot be opened is read by nobody: its copy names it.
      follows = !opened || Accepts(key, target.id, opened->FinalPath());
    }
  }
  if (!follows) failure = LinkFailure(key);
  return follows;
}

TreeFolder ConfinedTree::Child(const FolderRef& parent, const Key& key, const std::string& name,
                               bool create, bool inMade, bool& made) {
  TreeFolder result;
  int error = 0;
  // In a folder this tree made, the name is made first and, if that works, opened once (the loop
  // starts at attempt 1); otherwise it is opened first and made only when not found.
  made = create && inMade && HeldOs().MakeFolder(*parent, name, error);
  for (int attempt = made ? 1 : 0; attempt < 2; ++attempt) {
    result.folder = HeldOs().OpenFolderAt(parent, name, false, error);
    if (result.folder) return result;
    if (platform::ErrorCauseOf(error) == ErrorCause::kLink) {
      // Opened as what it leads to, then checked on the folder opened.
      result.folder = HeldOs().OpenFolderAt(parent, name, true, error);
      if (!result.folder) break;
      if (Accepts(key, result.folder->Id(), result.folder->FinalPath())) return result;
      result.folder = nullptr;
      result.failure = LinkFailure(key);
      return result;
    }
    if (!create || !IsNotFound(error) || attempt > 0) break;
    // Missing: made here, then opened as any other (a link put in its place
    // meanwhile is met as a link).
    made = HeldOs().MakeFolder(*parent, name, error);
    // kExists means someone made it first: the second attempt opens it, and made stays false, so
    // it does not count as this tree's.
    if (!made && platform::ErrorCauseOf(error) != ErrorCause::kExists) break;
  }
  result.failure = SystemFailure(error, PathOf(key));
  return result;
}

TreeFolder ConfinedTree::Reach(const Key& key, bool create) {
  TreeFolder result;
  if (!m_root) {
    result.failure.reason = "the folder is not there";
    result.failure.cause.system = ErrorCause::kNotFound;
    result.failure.where = m_rootPath;
    return result;
  }
  if (key.empty()) {
    result.folder = m_root;
    return result;
  }
  // The nearest folder held on the way, then one name at a time.
  FolderRef base;
  bool baseMade = false;
  size_t done = key.size();
  // Example: for "a/b/c" with only "a" held, the cache is tried for "a/b/c", "a/b", then "a", and
  // the forward walk opens "b" and "c".
  for (;;) {
    if ((base = Cached(std::string_view(key).substr(0, done), baseMade))) break;
    const size_t separator = key.rfind(kPathSeparator, done == 0 ? 0 : done - 1);
    if (done == 0 || separator == std::string::npos) {
      base = m_root;
      done = 0;
      break;
    }
    done = separator;
  }
  while (done < key.size()) {
    // done is the separator ending the held prefix, so the next name starts just past it; at 0 no
    // prefix is held.
    const size_t start = done == 0 ? 0 : done + 1;
    size_t end = key.find(kPathSeparator, start);
    if (end == std::string::npos) end = key.size();
    const Key childKey = key.substr(0, end);
    bool made = false;
    TreeFolder child =
        Child(base, childKey, key.substr(start, end - start), create, baseMade, made);
    if (!child.folder) return child;
    Keep(childKey, child.folder, made);
    base = std::move(child.folder);
    baseMade = made;
    done = end;
  }
  result.folder = std::move(base);
  return result;
}

TreeFolder ConfinedTree::Folder(const std::string& path) { return Reach(KeyOf(path), false); }

TreeFolder ConfinedTree::MakeFolders(const std::string& path) { return Reach(KeyOf(path), true); }

TreePlace ConfinedTree::Place(const std::string& path) { return PlaceOf(KeyOf(path)); }

TreePlace ConfinedTree::PlaceOf(const Key& key) {
  TreePlace place;
  // "a/b/c" gives name "c" in the folder at "a/b"; a key without a separator is a name in the
  // root, and the empty key an empty name in the root.
  const size_t separator = key.rfind(kPathSeparator);
  place.name = separator == std::string::npos ? key : key.substr(separator + 1);
  TreeFolder parent =
      Reach(separator == std::string::npos ? Key{} : key.substr(0, separator), false);
  place.folder = std::move(parent.folder);
  place.failure = std::move(parent.failure);
  return place;
}

bool ConfinedTree::LookUp(const std::string& path, NodeInfo& info, TreeFailure& failure) {
  info = NodeInfo{};
  const Key key = KeyOf(path);
  if (key.empty()) {
    if (!m_root) return true;
    info.kind = EntryKind::kDirectory;
    info.id = m_root->Id();
    return true;
  }
  TreePlace place = PlaceOf(key);
  if (!place.folder) {
    // Below a folder that is not there, nothing is: no failure to name.
    const bool missing =
        !place.failure.link && (place.failure.error == 0 || IsNotFound(place.failure.error));
    failure = std::move(place.failure);
    return missing;
  }
  int error = 0;
  if (!HeldOs().LookUp(*place.folder, place.name, false, info, error)) {
    failure = SystemFailure(error, path);
    return false;
  }
  // A refused link returns true with info describing the link itself and failure set; only an
  // accepted link is looked up again through it.
  if (!info.isLink || !FollowsLinkAt(key, place.folder, place.name, failure)) return true;
  const bool trusted = info.trustedOwner;  // the link's own owner
  if (!HeldOs().LookUp(*place.folder, place.name, true, info, error)) {
    failure = SystemFailure(error, path);
    return false;
  }
  info.trustedOwner = trusted;
  return true;
}

bool ConfinedTree::Follows(const std::string& path, TreeFailure& failure) {
  const Key key = KeyOf(path);
  TreePlace place = PlaceOf(key);
  if (!place.folder) {
    failure = std::move(place.failure);
    return false;
  }
  return FollowsLinkAt(key, place.folder, place.name, failure);
}

std::unique_ptr<platform::OpenFile> ConfinedTree::OpenForReading(const std::string& path,
                                                                 NodeInfo& info,
                                                                 TreeFailure& failure) {
  TreePlace place = Place(path);
  if (!place.folder) {
    failure = std::move(place.failure);
    return nullptr;
  }
  int error = 0;
  std::unique_ptr<platform::OpenFile> file =
      HeldOs().OpenForReading(place.folder, place.name, false, info, error);
  // Only a failure with the link cause leads to an open that follows; Accepts then checks the
  // identity and final path of what was opened.
  if (!file && platform::ErrorCauseOf(error) == ErrorCause::kLink) {
    // Opened as what it leads to, then checked on the file opened.
    file = HeldOs().OpenForReading(place.folder, place.name, true, info, error);
    if (file && !Accepts(KeyOf(path), info.id, file->FinalPath())) {
      failure = LinkFailure(KeyOf(path));
      return nullptr;
    }
  }
  if (!file) failure = SystemFailure(error, path);
  return file;
}

// Walks the data root depth first, adding every folder's identity to folders and recording in
// m_surveyedLinks each accepted link with the identity it led to, which Accepts later requires. A
// folder met again by identity is not walked twice, though its identity is added again.
std::vector<DataRootLink> ConfinedTree::Survey(const ConfinedTree& oldInstallation, bool allUsers,
                                               std::vector<FileId>& folders) {
  std::vector<DataRootLink> links;
  if (!m_root) return links;
  std::unordered_set<std::uint64_t> seen;  // folders visited (a bind mount may repeat one)
  const auto hash = [](const FileId& id) { return id.device * 1000003u ^ id.inode; };
  std::function<void(const FolderRef&, const Key&)> visit = [&](const FolderRef& folder,
                                                                const Key& key) {
    folders.push_back(folder->Id());
    if (!seen.insert(hash(folder->Id())).second) return;
    std::vector<platform::DirEntry> entries;
    int error = 0;
    if (!HeldOs().ListFolder(*folder, entries, error)) return;  // the run meets it, and names it
    for (const platform::DirEntry& entry : entries) {
      if (entry.name == "." || entry.name == "..") continue;
      const Key childKey = key.empty() ? entry.name : key + kPathSeparator + entry.name;
      if (!entry.isLink) {
        if (entry.kind != EntryKind::kDirectory) continue;
        if (const FolderRef child = HeldOs().OpenFolderAt(folder, entry.name, false, error))
          visit(child, childKey);
        continue;
      }
      NodeInfo self;
      NodeInfo target;
      // Looked at again without following: an entry no longer a link, or one that cannot be looked
      // at, is left out.
      if (!HeldOs().LookUp(*folder, entry.name, false, self, error) || !self.isLink) continue;
      if (!HeldOs().LookUp(*folder, entry.name, true, target, error)) continue;
      DataRootLink link;
      link.path = PathOf(childKey);
      link.target = target.id;
      FolderRef child;
      // For a folder the identity recorded is that of the folder opened through the link,
      // replacing the looked-up one; a folder target that cannot be opened is left out.
      if (target.kind == EntryKind::kDirectory) {
        child = HeldOs().OpenFolderAt(folder, entry.name, true, error);
        if (!child) continue;
        link.folder = true;
        link.target = child->Id();
        link.leadsTo = child->FinalPath();
      } else if (target.kind == EntryKind::kFile) {
        NodeInfo opened;
        if (auto file = HeldOs().OpenForReading(folder, entry.name, true, opened, error))
          link.leadsTo = file->FinalPath();
      }
      // Leading into the old installation, by final path or by being its folder itself, is checked
      // first, so that reason wins over ownership; a link to nothing is never refused on scope,
      // though it can be on owner.
      if (target.kind != EntryKind::kMissing &&
          (oldInstallation.InScope(link.leadsTo) ||
           (oldInstallation.m_scope && link.target == *oldInstallation.m_scope))) {
        link.refusal = "porta nella vecchia installazione, che non si modifica";
      } else if (allUsers && !self.trustedOwner) {
        link.refusal =
            "appartiene a un altro utente: nella cartella dei dati di tutti gli utenti si seguono "
            "solo i collegamenti dell'utente o dell'amministratore";
      }
      if (link.refusal.empty() && target.kind != EntryKind::kMissing) {
        std::lock_guard lock(m_mutex);
        m_surveyedLinks[childKey] = link.target;
      }
      // Only an accepted folder link is walked into, so links below it are recorded under keys
      // that pass through it.
      const bool descend = link.refusal.empty() && child;
      links.push_back(std::move(link));
      if (descend) visit(child, childKey);
    }
  };
  visit(m_root, Key{});
  return links;
}

std::unique_ptr<RunTrees> MakeCopyTrees(const std::string& source, const std::string& target) {
  int error = 0;
  FolderRef origin = HeldOs().OpenFolder(source, error);
  std::optional<FileId> scope;
  std::string scopePath;
  if (origin) {
    scope = origin->Id();
    scopePath = origin->FinalPath();
  }
  std::string existing = target;
  // Climbs to the nearest existing folder: for "/out/new/sub" with only "/out" present the written
  // tree's root is "/out"; a text that is its own parent ends the climb.
  while (!existing.empty() && HeldOs().GetEntryKind(existing) != EntryKind::kDirectory) {
    const std::string parent = PathKey(FolderPart(PathKey(existing)));
    if (parent == PathKey(existing)) break;
    existing = parent;
  }
  FolderRef written = existing.empty() ? nullptr : HeldOs().OpenFolder(existing, error);
  return std::make_unique<RunTrees>(
      std::make_unique<ConfinedTree>(source, std::move(origin), ConfinedTree::LinkRule::kInside,
                                     scope, scopePath),
      std::make_unique<ConfinedTree>(existing, std::move(written),
                                     ConfinedTree::LinkRule::kSurveyed));
}

ConfinedTree* RunTrees::TreeOf(const std::string& path) {
  const bool target = m_target && m_target->Contains(path);
  const bool source = m_source && m_source->Contains(path);
  // Example: source "/old" and target "/old/data" both contain "/old/data/f"; the longer root, the
  // target, wins, and equal lengths go to the target too.
  if (target && source) {
    // One lies inside the other (only a copy outside a run allows it): the
    // nearer folder decides.
    return m_target->RootPath().size() >= m_source->RootPath().size() ? m_target.get()
                                                                      : m_source.get();
  }
  return target ? m_target.get() : source ? m_source.get() : nullptr;
}

}  // namespace rv
