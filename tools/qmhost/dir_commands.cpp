// qmhost ls and cp: a directory's members through the extension's
// directory list (or, with -a, through a directory handle that delivers
// hidden names too), and the copy of a file or a whole tree.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "qmhost/host.hpp"
#include "qmioe/dir.h"
#include "qmioe/fs.h"
#include "tree_progress.h"

namespace qmhost_tool {

namespace {

// Lists a directory in sorted order and copies files or trees. For ls the library first works out
// which directory is meant; the members then come from that same list or, with -a, from a handle
// opened on the directory the list names. Both ways fill the same Member records, which are sorted
// and printed once reading has succeeded, so a failed listing prints no members. The library's
// lists and handle are given back by the function that obtained them, after their text has been
// copied into strings.
const ChoiceList kKinds{"KIND",
                        {{"path", IOE_LIST_PATH, "the directory PATH names (default)"},
                         {"parent", IOE_LIST_PARENT, "the directory that holds PATH"},
                         {"root", IOE_LIST_ROOT, "the root directory; no PATH"},
                         {"home", IOE_LIST_HOME, "your home directory; no PATH"}}};

struct Member {
  std::string name;  // the bytes of the name on disk
  // A negative size or time means not known and is shown as "?".
  int64_t size = -1;
  double modTime = -1.0;
  bool isDir = false;
};

// A name's bytes: encoding 62 gives each byte as the character of its value.
std::string nameBytes(const QMChar* text, uint32_t length) {
  std::string bytes;
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] <= 0xFF)
      bytes += static_cast<char>(text[i]);
    else
      bytes += qmhost::toUtf8(&text[i], 1);
  }
  return bytes;
}

// "2026-12-18 20:04", or "?" for a time that is not known.
std::string shownTime(Session& session, double modTime) {
  std::string date = modTime < 0 ? std::string("?") : localDate(session, modTime, "%Y-%m-%d %H:%M", false);
  if (date.size() < 16) date.resize(16, ' ');
  return date;
}

// The members sorted by the bytes of their names, each name as it is or,
// with escape, made safe for a terminal.
void print(Session& session, std::vector<Member>& members, bool details, bool escape) {
  // std::string compares its characters as unsigned bytes.
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.name < b.name; });
  for (const Member& member : members) {
    std::string line;
    if (details) {
      const std::string size = member.size < 0 ? "?" : std::to_string(member.size);
      char head[64];
      std::snprintf(head, sizeof head, "%c %12s  ", member.isDir ? 'd' : '-', size.c_str());
      line = head + shownTime(session, member.modTime) + "  ";
    }
    line += escape ? printable(member.name) : member.name;
    line += '\n';
    if (!writeOutput(line.data(), line.size())) return;
  }
}

// The text after the last "/" of a full path.
std::string lastPart(const IoeDirEntry* entry) {
  uint32_t start = entry->nameLength;
  while (start > 0 && entry->name[start - 1] != '/') --start;
  return nameBytes(entry->name + start, entry->nameLength - start);
}

// Reads a member's size, time and directory flag from its attribute list.
void takeInfo(QMList* info, Member& member) {
  // Without an attribute list the member keeps its defaults, size and time not known and not a
  // directory.
  if (info == nullptr) return;
  for (const qmhost::ListItemView& item : qmhost::listItems(info)) {
    const auto* attribute = static_cast<const IoeAttribute*>(item.data);
    // The attribute's id decides which field of the value may be read: a 64-bit integer for the
    // size, a double for the time, the lowest bit of the first word for the directory flag. Other
    // ids are passed over.
    if (attribute->attributeId == IOE_ATTR_FILESIZE) member.size = attribute->value.i64;
    if (attribute->attributeId == IOE_ATTR_MODTIME) member.modTime = attribute->value.f64;
    if (attribute->attributeId == IOE_ATTR_ISDIR) member.isDir = (attribute->value.words[0] & 1u) != 0;
  }
}

// Every member the handle's stream still has, hidden names included.
int listThroughHandle(Session& session, const std::string& where, const QMChar* directory, uint32_t length,
                      bool details, std::vector<Member>& members) {
  IoeExtension* ext = session.ext;
  QMStatus status = QM_OK;
  IoeDirHandle* handle = ext->directoryOpen(ext, directory, static_cast<int32_t>(length),
                                            IOE_DIR_HIDDEN | IOE_DIR_OSPATH, 0, 0, "QMHOST LS", &status);
  if (handle == nullptr) return reportFailure(session, "open directory " + named(session, where), status);
  int64_t count = 0;
  QMList* list = handle->memberlist(handle, ext->pool, details ? IOE_LIST_ATTRIBUTES : 0, &count, &status);
  if (list == nullptr && status != QM_OK) {
    handle->close(handle);
    return reportFailure(session, "list members of " + named(session, where), status);
  }
  if (list != nullptr) {
    for (const qmhost::ListItemView& item : qmhost::listItems(list)) {
      const auto* entry = static_cast<const IoeDirEntry*>(item.data);
      Member member{details ? lastPart(entry) : nameBytes(entry->name, entry->nameLength)};
      takeInfo(entry->info, member);
      members.push_back(member);
    }
    list->Destroy(list);
  }
  handle->close(handle);
  return kSuccess;
}

int runList(Session& session, const Arguments& args) {
  const uint32_t kind = args.choice("kind", IOE_LIST_PATH);
  const bool details = args.flag("long");
  const bool hidden = args.flag("all");
  const bool fixedKind = kind == IOE_LIST_ROOT || kind == IOE_LIST_HOME;
  if (fixedKind && !args.operands.empty())
    return reportUsage(*findCommand("ls"), "--kind root and --kind home take no PATH");
  const std::string where = args.operands.empty() ? (fixedKind ? (kind == IOE_LIST_ROOT ? "/" : "~") : ".")
                                                  : args.operands[0];
  const std::u32string path = args.operands.empty() ? std::u32string() : fromArgument(args.operands[0]);
  IoeExtension* ext = session.ext;
  int64_t count = 0;
  QMStatus status = QM_OK;
  // With -a the directory list only names the directory; a handle reads it.
  const uint32_t mode = details && !hidden ? IOE_LIST_ATTRIBUTES : 0;
  QMList* list = ext->directoryList(ext, reinterpret_cast<const QMChar*>(path.data()),
                                    static_cast<uint32_t>(path.size()), kind, mode, &count, &status);
  if (list == nullptr) {
    std::string expanded;
    struct stat info {};
    if (status == IOE_E_NOTFOUND && expandName(session, where, expanded) && ::stat(expanded.c_str(), &info) == 0 &&
        !S_ISDIR(info.st_mode))
      return reportProblem("ls " + named(session, where), "not a folder");
    return reportFailure(session, "ls " + named(session, where), status);
  }
  std::vector<Member> members;
  int result = kSuccess;
  const std::vector<qmhost::ListItemView> items = qmhost::listItems(list);
  if (hidden) {
    const auto* head = static_cast<const IoeDirEntry*>(items[0].data);
    result = listThroughHandle(session, where, head->name, head->nameLength, details, members);
  } else {
    for (size_t i = 1; i < items.size(); ++i) {
      const auto* entry = static_cast<const IoeDirEntry*>(items[i].data);
      members.push_back({nameBytes(entry->name, entry->nameLength), entry->size, entry->modTime, entry->isDir != 0});
    }
  }
  list->Destroy(list);
  if (result == kSuccess) print(session, members, details, args.flag("escape") || isatty(STDOUT_FILENO) != 0);
  return result;
}

int runCopy(Session& session, const Arguments& args) {
  const std::u32string source = fromArgument(args.operands[0]);
  const std::u32string target = fromArgument(args.operands[1]);
  IoeExtension* ext = session.ext;
  std::string sourcePath, targetPath;
  expandName(session, args.operands[0], sourcePath);
  expandName(session, args.operands[1], targetPath);
  QMStatus status = QM_OK;
  {
    TreeProgress progress("cp", sourcePath, folderOf(targetPath));
    status = ext->copy(ext, units(source), count(source), units(target), count(target));
  }
  const std::string what = named(session, args.operands[0]) + " to " + named(session, args.operands[1]);
  if (status != QM_OK) return reportFailure(session, "copy " + what, status);
  if (args.flag("verbose")) std::printf("copied %s\n", what.c_str());
  return kSuccess;
}

}  // namespace

std::vector<Command> directoryCommands() {
  return {
      {"ls", "[PATH]", "the members of a directory, sorted by the bytes of their names", 0, 1,
       {flag("all", 'a', "also the names that begin with '.', read through a directory handle"),
        flag("long", 'l', "also the kind (d: a directory), the size in bytes and the local modification time"),
        choice("kind", kKinds, "which directory to list (default path)"),
        flag("escape", 'b', "escape control characters and bytes that are not UTF-8 (the default on a terminal)")},
       runList,
       "PATH is expanded as by 'expand'; without one the current directory is listed.\n"
       "Links are followed: a link to a directory shows as a directory. Names are printed\n"
       "as they are, one a line, unless the output is a terminal or -b is given: then\n"
       "control characters and bytes that are not UTF-8 are escaped (\\n, \\x1B, ...)."},
      {"cp", "SOURCE TARGET", "copies a file, or a directory with everything in it, to a new name", 2, 2, {verbose()},
       runCopy,
       "TARGET must not exist; nothing is ever overwritten. Files and directories get\n"
       "their source's permissions narrowed by the file-creation mask. Links are\n"
       "followed; pipes and devices are refused. What was copied before a failure stays.\n"
       "Nothing is printed on success; -v says what was copied."},
  };
}

}  // namespace qmhost_tool
