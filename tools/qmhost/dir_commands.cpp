// qmhost ls and cp: a directory's members through the extension's
// directory list (or, with -a, through a directory handle that delivers
// hidden names too), and the copy of a file or a whole tree.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "qmhost/host.hpp"
#include "qmioe/dir.h"
#include "qmioe/fs.h"

namespace qmhost_tool {

namespace {

const ChoiceList kKinds{"KIND",
                        {{"path", IOE_LIST_PATH, "the directory PATH names (default)"},
                         {"parent", IOE_LIST_PARENT, "the directory that holds PATH"},
                         {"root", IOE_LIST_ROOT, "the root directory; no PATH"},
                         {"home", IOE_LIST_HOME, "your home directory; no PATH"}}};

struct Member {
  std::string name;  // printable
  int64_t size = -1;
  double modTime = -1.0;
  bool isDir = false;
};

// "2026-12-18 20:04", or "?" for a time that is not known.
std::string shownTime(double modTime) {
  std::string date = modTime < 0 ? std::string("?") : localDate(modTime, "%Y-%m-%d %H:%M");
  if (date.size() < 16) date.resize(16, ' ');
  return date;
}

void print(std::vector<Member>& members, bool details) {
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.name < b.name; });
  for (const Member& member : members) {
    if (!details) {
      std::printf("%s\n", member.name.c_str());
      continue;
    }
    const std::string size = member.size < 0 ? "?" : std::to_string(member.size);
    std::printf("%c %12s  %s  %s\n", member.isDir ? 'd' : '-', size.c_str(), shownTime(member.modTime).c_str(),
                member.name.c_str());
  }
}

// The text after the last "/" of a full path.
std::string lastPart(const IoeDirEntry* entry) {
  uint32_t start = entry->nameLength;
  while (start > 0 && entry->name[start - 1] != '/') --start;
  return toOutput(entry->name + start, entry->nameLength - start);
}

// Reads a member's size, time and directory flag from its attribute list.
void takeInfo(QMList* info, Member& member) {
  if (info == nullptr) return;
  for (const qmhost::ListItemView& item : qmhost::listItems(info)) {
    const auto* attribute = static_cast<const IoeAttribute*>(item.data);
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
  if (handle == nullptr) return reportFailure(session, "open directory", where, status);
  int64_t count = 0;
  QMList* list = handle->memberlist(handle, ext->pool, details ? IOE_LIST_ATTRIBUTES : 0, &count, &status);
  if (list == nullptr && status != QM_OK) {
    handle->close(handle);
    return reportFailure(session, "list members of", where, status);
  }
  if (list != nullptr) {
    for (const qmhost::ListItemView& item : qmhost::listItems(list)) {
      const auto* entry = static_cast<const IoeDirEntry*>(item.data);
      Member member{details ? lastPart(entry) : toOutput(entry->name, entry->nameLength)};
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
  if (list == nullptr) return reportFailure(session, "list", where, status);
  std::vector<Member> members;
  int result = kSuccess;
  const std::vector<qmhost::ListItemView> items = qmhost::listItems(list);
  if (hidden) {
    const auto* head = static_cast<const IoeDirEntry*>(items[0].data);
    result = listThroughHandle(session, where, head->name, head->nameLength, details, members);
  } else {
    for (size_t i = 1; i < items.size(); ++i) {
      const auto* entry = static_cast<const IoeDirEntry*>(items[i].data);
      members.push_back({toOutput(entry->name, entry->nameLength), entry->size, entry->modTime, entry->isDir != 0});
    }
  }
  list->Destroy(list);
  if (result == kSuccess) print(members, details);
  return result;
}

int runCopy(Session& session, const Arguments& args) {
  const std::u32string source = fromArgument(args.operands[0]);
  const std::u32string target = fromArgument(args.operands[1]);
  IoeExtension* ext = session.ext;
  const QMStatus status = ext->copy(ext, units(source), count(source), units(target), count(target));
  if (status != QM_OK) return reportFailure(session, "copy", args.operands, status);
  std::printf("copied %s to %s\n", shownName(args.operands[0]).c_str(), shownName(args.operands[1]).c_str());
  return kSuccess;
}

}  // namespace

std::vector<Command> directoryCommands() {
  return {
      {"ls", "[PATH]", "the members of a directory, sorted by name", 0, 1,
       {flag("all", 'a', "also the names that begin with '.', read through a directory handle"),
        flag("long", 'l', "also the kind (d: a directory), the size in bytes and the local modification time"),
        choice("kind", kKinds, "which directory to list (default path)")},
       runList,
       "PATH is expanded as by 'expand'; without one the current directory is listed.\n"
       "Links are followed: a link to a directory shows as a directory."},
      {"cp", "SOURCE TARGET", "copies a file, or a directory with everything in it, to a new name", 2, 2, {},
       runCopy,
       "TARGET must not exist; nothing is ever overwritten. Files and directories get\n"
       "their source's permissions narrowed by the file-creation mask. Links are\n"
       "followed; pipes and devices are refused. What was copied before a failure stays."},
  };
}

}  // namespace qmhost_tool
