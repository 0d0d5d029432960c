// qmhost info, fsinfo, exists, rm, mv and mkdir: the extension's
// file-system operations by name, attributes printed one per line.
#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "command.h"
#include "qmioe/fs.h"
#include "tree_progress.h"

namespace qmhost_tool {

namespace {

// One attribute: its name, then its value as its type says.  The library's
// only floating-point attribute is a date-time, shown as an ISO date with
// the raw value after it.
void printAttribute(Session& session, const IoeAttribute& record) {
  const std::string name = toOutput(record.name, record.nameLength);
  const IoeAttributeValue& value = record.value;
  switch (record.valueType) {
    case IOE_VALUE_INT64:
      std::printf("%-10s %lld\n", name.c_str(), static_cast<long long>(value.i64));
      break;
    case IOE_VALUE_UINT64:
      std::printf("%-10s %llu\n", name.c_str(), static_cast<unsigned long long>(value.u64));
      break;
    case IOE_VALUE_UINT32:
      std::printf("%-10s %u (0x%08X)\n", name.c_str(), value.words[0], value.words[0]);
      break;
    case IOE_VALUE_DOUBLE:
      std::printf("%-10s %s (%.17g)\n", name.c_str(),
                  localDate(session, value.f64, "%Y-%m-%dT%H:%M:%S", true).c_str(), value.f64);
      break;
    case IOE_VALUE_FLAG:
      std::printf("%-10s %s\n", name.c_str(), (value.words[0] & 1) != 0 ? "yes" : "no");
      break;
    default:
      std::printf("%-10s (value type %u) 0x%08X%08X\n", name.c_str(), record.valueType, value.words[1],
                  value.words[0]);
  }
}

// Prints the records of a list and destroys it.
void printList(Session& session, QMList* list) {
  for (const qmhost::ListItemView& item : qmhost::listItems(list))
    printAttribute(session, *static_cast<const IoeAttribute*>(item.data));
  list->Destroy(list);
}

int runInfo(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  const std::u32string name = fromArgument(path);
  QMExtensionHost* extensionHost = session.host.extensionHost();
  static constexpr uint32_t kPoolAttributes[3] = {};
  QMPool* pool = extensionHost->CreatePool(extensionHost, kPoolAttributes, 0, "qmhost info");
  if (pool == nullptr) return reportFailure(session, "info " + named(session, path), QM_E_NOMEM);
  QMStatus status = QM_OK;
  QMList* list = session.ext->info(session.ext, pool, units(name), count(name), &status);
  if (list != nullptr) printList(session, list);
  pool->Destroy(pool);
  return list != nullptr ? kSuccess : reportFailure(session, "info " + named(session, path), status);
}

int runFsInfo(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  const std::u32string name = fromArgument(path);
  QMStatus status = QM_OK;
  QMList* list = session.ext->fsInfo(session.ext, units(name), count(name), &status);
  if (list == nullptr) return reportFailure(session, "fsinfo " + named(session, path), status);
  printList(session, list);
  return kSuccess;
}

int runExists(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  const std::u32string name = fromArgument(path);
  const QMStatus status = session.ext->exist(session.ext, units(name), count(name));
  if (status != QM_OK) return reportFailure(session, "exists " + named(session, path), status);
  std::printf("%s exists\n", named(session, path).c_str());
  return kSuccess;
}

// The last part of a name, the slashes at its end aside: "b" of "/a/b/".
std::string lastPart(const std::string& argument) {
  const size_t end = argument.find_last_not_of('/');
  if (end == std::string::npos) return "";
  const size_t slash = argument.find_last_of('/', end);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return argument.substr(start, end + 1 - start);
}

// A link the tree removal stops at: to a folder, or to nothing.
const char* stoppingLink(const char* path) {
  struct stat link {}, target {};
  if (::lstat(path, &link) != 0 || !S_ISLNK(link.st_mode)) return nullptr;
  if (::stat(path, &target) != 0) return "a link to nothing";
  return S_ISDIR(target.st_mode) ? "a link to a folder" : nullptr;
}

// The first link inside a tree that a tree removal stops at.
std::string firstStoppingLink;
int findStoppingLink(const char* path, const struct stat*, int type, struct FTW*) {
  if (type != FTW_SL && type != FTW_SLN) return 0;
  if (stoppingLink(path) == nullptr) return 0;
  firstStoppingLink = path;
  return 1;
}

// The words for a removal that found no file: the library leaves links to
// folders and links to nothing as they stand, the named one or one inside
// the tree, and names no file then; empty when nothing is there.
std::string whyNotRemoved(Session& session, const std::string& path) {
  std::string expanded;
  if (!expandName(session, path, expanded)) return "";
  if (const char* kind = stoppingLink(expanded.c_str()))
    return std::string("is ") + kind + ", which is not removed (nor what it points to)";
  struct stat info {};
  if (::lstat(expanded.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "";
  firstStoppingLink.clear();
  if (nftw(expanded.c_str(), findStoppingLink, 16, FTW_PHYS) != 1) return "";
  return "stopped at " + quoted(firstStoppingLink) + ", " + stoppingLink(firstStoppingLink.c_str()) +
         ", which stays with what it points to; what was removed before it stays removed";
}

int runRemove(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  if (const std::string last = lastPart(path); last == "." || last == "..")
    return reportProblem("rm " + quoted(path), "'.' and '..' are never removed");
  const std::u32string name = fromArgument(path);
  const uint32_t flags = args.flag("recursive") ? IOE_REMOVE_TREE : 0;
  std::string expanded;
  expandName(session, path, expanded);
  QMStatus status = QM_OK;
  {
    TreeProgress progress("rm", flags != 0 ? expanded : std::string(), expanded);
    status = session.ext->remove(session.ext, units(name), count(name), flags);
  }
  if (status == IOE_E_NOTFOUND) {
    const std::string why = whyNotRemoved(session, path);
    if (!why.empty()) return reportProblem("rm " + named(session, path), why);
  }
  if (status != QM_OK) return reportFailure(session, "rm " + named(session, path), status);
  if (args.flag("verbose")) std::printf("removed %s\n", named(session, path).c_str());
  return kSuccess;
}

// Whether a name stands for a folder (links followed).
bool isFolder(Session& session, const std::string& path) {
  std::string expanded;
  struct stat info {};
  return expandName(session, path, expanded) && ::stat(expanded.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The device of the folder that holds (or would hold) a name.
bool deviceOfFolder(Session& session, const std::string& path, dev_t& device) {
  std::string expanded;
  struct stat info {};
  if (!expandName(session, path, expanded) || ::stat(folderOf(expanded).c_str(), &info) != 0) return false;
  device = info.st_dev;
  return true;
}

// Whether OLD and the folder NEW goes into are on different file systems.
bool acrossFileSystems(Session& session, const std::string& from, const std::string& to) {
  std::string expanded;
  struct stat source {};
  dev_t target = 0;
  return expandName(session, from, expanded) && ::lstat(expanded.c_str(), &source) == 0 &&
         deviceOfFolder(session, to, target) && source.st_dev != target;
}

int runRename(Session& session, const Arguments& args) {
  const std::string& from = args.operands[0];
  std::string to = args.operands[1];
  // Into a folder that is there, under the source's own name.
  if (isFolder(session, to)) {
    if (to.back() != '/') to.push_back('/');
    to.append(lastPart(from));
  }
  const std::string what = "mv " + named(session, from) + " " + named(session, to);
  const std::u32string oldName = fromArgument(from), newName = fromArgument(to);
  IoeExtension* ext = session.ext;
  QMStatus status = ext->rename(ext, units(oldName), count(oldName), units(newName), count(newName));
  if (status != QM_OK && acrossFileSystems(session, from, to)) {
    // Another file system: a copy, then the removal of the source.
    session.journal.clear();
    status = ext->copy(ext, units(oldName), count(oldName), units(newName), count(newName));
    if (status != QM_OK) return reportFailure(session, what + ": copy", status);
    status = ext->remove(ext, units(oldName), count(oldName), IOE_REMOVE_TREE);
    if (status != QM_OK) return reportFailure(session, what + ": copied, but removing the source", status);
  }
  if (status != QM_OK) return reportFailure(session, what, status);
  if (args.flag("verbose"))
    std::printf("renamed %s to %s\n", named(session, from).c_str(), named(session, to).c_str());
  return kSuccess;
}

int runMakeDirectory(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  std::vector<std::string> folders{path};
  if (args.flag("parents")) {
    // Each folder above the named one, from the top down.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
      if (path[slash - 1] != '/') folders.insert(folders.end() - 1, path.substr(0, slash));
  }
  for (const std::string& folder : folders) {
    const std::u32string name = fromArgument(folder);
    const QMStatus status = session.ext->makeDirectory(session.ext, units(name), count(name));
    if (status != QM_OK) return reportFailure(session, "mkdir " + named(session, folder), status);
  }
  if (args.flag("verbose")) std::printf("made folder %s\n", named(session, path).c_str());
  return kSuccess;
}

}  // namespace

std::vector<Command> fsCommands() {
  const Option kVerbose = verbose();
  return {
      {"info", "PATH", "a file's size, modification time and whether it is a folder", 1, 1, {}, runInfo,
       "Symbolic links are followed. MODTIME is shown as the local date and time of the\n"
       "instant, with that instant's offset from GMT, and then as the library's raw value:\n"
       "seconds since 1960-01-01, local time by the offset the zone has now."},
      {"fsinfo", "PATH", "the free space and identifier of the file system holding PATH", 1, 1, {}, runFsInfo,
       "FREESPACE counts the bytes an unprivileged user may still use."},
      {"exists", "PATH", "whether a file or folder exists (exit 0 when it does)", 1, 1, {}, runExists,
       "Symbolic links are followed: a link to nothing does not exist."},
      {"rm", "PATH", "removes a file or an empty folder; with -r a folder and all it holds", 1, 1,
       {flag("recursive", 'r', "remove a folder with everything in it"), kVerbose}, runRemove,
       "Symbolic links are never followed, and a link to a folder or a link to nothing is\n"
       "never removed: named, it is refused; inside a tree, the removal stops at it and\n"
       "says so, leaving the link, what it points to and what was not yet removed. '.' and\n"
       "'..' are refused. Nothing is printed on success; -v says what went."},
      {"mv", "OLD NEW", "renames a file or folder; NEW may be a folder to move it into", 2, 2, {kVerbose}, runRename,
       "When NEW is a folder that is there, OLD goes into it under its own name. Across\n"
       "file systems OLD is copied and then removed; a failure of either step is said.\n"
       "Nothing is printed on success; -v says what was done."},
      {"mkdir", "PATH", "makes a folder; an existing folder is fine", 1, 1,
       {flag("parents", 'p', "also make the folders above it that are missing"), kVerbose}, runMakeDirectory,
       "Without -p the folder above must exist. Nothing is printed on success; -v says\n"
       "what was made."},
  };
}

}  // namespace qmhost_tool
