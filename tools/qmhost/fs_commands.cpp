// qmhost info, fsinfo, exists, rm, mv and mkdir: the extension's
// file-system operations by name, attributes printed one per line.
#include <cstdio>
#include <ctime>

#include "command.h"
#include "qmioe/fs.h"

namespace qmhost_tool {

namespace {

// One attribute: its name, then its value as its type says.  The library's
// only floating-point attribute is a date-time, shown as an ISO date with
// the raw value after it.
void printAttribute(const IoeAttribute& record) {
  // The name comes with a length, which is passed on instead of relying on a terminator. Going
  // through toOutput also makes it printable.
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
      // Decimal and hexadecimal show the same word, so that an identifier can be compared in
      // either form.
      std::printf("%-10s %u (0x%08X)\n", name.c_str(), value.words[0], value.words[0]);
      break;
    case IOE_VALUE_DOUBLE:
      // Seventeen significant digits are enough to get exactly the same double back from the
      // printed text, which the date, cut to whole seconds, cannot offer.
      std::printf("%-10s %s (%.17g)\n", name.c_str(), localDate(value.f64, "%Y-%m-%dT%H:%M:%S").c_str(), value.f64);
      break;
    case IOE_VALUE_FLAG:
      // Only the lowest bit decides; the other bits of the word are ignored.
      std::printf("%-10s %s\n", name.c_str(), (value.words[0] & 1) != 0 ? "yes" : "no");
      break;
    default:
      // A type not handled above still prints, with its number and all 64 bits, high word first:
      // words[1] = 1 and words[0] = 2 show as 0x0000000100000002.
      std::printf("%-10s (value type %u) 0x%08X%08X\n", name.c_str(), record.valueType, value.words[1],
                  value.words[0]);
  }
}

// Prints the records of a list and destroys it.
void printList(QMList* list) {
  // Each item's data is taken to be an IoeAttribute, so only lists from info and fsInfo belong
  // here. The records are read before Destroy, and the caller must not use the list afterwards.
  for (const qmhost::ListItemView& item : qmhost::listItems(list))
    printAttribute(*static_cast<const IoeAttribute*>(item.data));
  list->Destroy(list);
}

int runInfo(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  // fromArgument turns each byte into one unit without decoding UTF-8, so a file name of arbitrary
  // bytes reaches the library unchanged. A two-byte letter such as C3 A9 becomes the units 0xC3
  // and 0xA9. The other commands here build their names the same way.
  const std::u32string name = fromArgument(path);
  QMExtensionHost* extensionHost = session.host.extensionHost();
  static constexpr uint32_t kPoolAttributes[3] = {};
  // The info operation takes a pool from its caller, unlike fsInfo. This one lives for a single
  // command and is destroyed on success and failure alike.
  QMPool* pool = extensionHost->CreatePool(extensionHost, kPoolAttributes, 0, "qmhost info");
  if (pool == nullptr) return reportFailure(session, "info", path, QM_E_NOMEM);
  QMStatus status = QM_OK;
  QMList* list = session.ext->info(session.ext, pool, units(name), count(name), &status);
  // The list has to go before the pool that was handed over for it, so printList, which destroys
  // it, runs ahead of pool->Destroy.
  if (list != nullptr) printList(list);
  pool->Destroy(pool);
  // The list is already destroyed here; its pointer serves only to tell success from failure and
  // must not be followed.
  return list != nullptr ? kSuccess : reportFailure(session, "info", path, status);
}

int runFsInfo(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  const std::u32string name = fromArgument(path);
  QMStatus status = QM_OK;
  QMList* list = session.ext->fsInfo(session.ext, units(name), count(name), &status);
  // A null list is the sign of failure, and status then holds the reason.
  if (list == nullptr) return reportFailure(session, "fsinfo", path, status);
  printList(list);
  return kSuccess;
}

int runExists(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  const std::u32string name = fromArgument(path);
  const QMStatus status = session.ext->exist(session.ext, units(name), count(name));
  // Any status but QM_OK ends as a failure, so a missing file and a path that could not be
  // examined differ in the message, not in the kind of result.
  if (status != QM_OK) return reportFailure(session, "exists", path, status);
  std::printf("%s exists\n", shownName(path).c_str());
  return kSuccess;
}

int runRemove(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  const std::u32string name = fromArgument(path);
  // Without --recursive the flags are 0, and it is left to the library to turn down a folder that
  // still has something in it. No check is made here beforehand.
  const uint32_t flags = args.flag("recursive") ? IOE_REMOVE_TREE : 0;
  const QMStatus status = session.ext->remove(session.ext, units(name), count(name), flags);
  if (status != QM_OK) return reportFailure(session, "rm", path, status);
  std::printf("removed %s\n", shownName(path).c_str());
  return kSuccess;
}

int runRename(Session& session, const Arguments& args) {
  const std::string& from = args.operands[0];
  const std::string& to = args.operands[1];
  const std::u32string oldName = fromArgument(from), newName = fromArgument(to);
  const QMStatus status = session.ext->rename(session.ext, units(oldName), count(oldName), units(newName),
                                              count(newName));
  // Both operands go into the report, since either name may be the cause of the failure.
  if (status != QM_OK) return reportFailure(session, "mv", args.operands, status);
  std::printf("renamed %s to %s\n", shownName(from).c_str(), shownName(to).c_str());
  return kSuccess;
}

int runMakeDirectory(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  const std::u32string name = fromArgument(path);
  const QMStatus status = session.ext->makeDirectory(session.ext, units(name), count(name));
  if (status != QM_OK) return reportFailure(session, "mkdir", path, status);
  // The wording does not claim that the folder was made, because a folder that already existed
  // also counts as success.
  std::printf("folder %s is there\n", shownName(path).c_str());
  return kSuccess;
}

}  // namespace

// The two numbers in each entry are the fewest and the most operands. The handlers index
// args.operands without checking, so mv needs its minimum of 2 and the others their minimum of 1.
// The option name "recursive" must stay the same as the one runRemove asks for.
std::vector<Command> fsCommands() {
  return {
      {"info", "PATH", "a file's size, modification time and whether it is a folder", 1, 1, {}, runInfo,
       "Symbolic links are followed. MODTIME is local time, shown as an ISO date and as\n"
       "the library's raw value: seconds since 1960-01-01."},
      {"fsinfo", "PATH", "the free space and identifier of the file system holding PATH", 1, 1, {}, runFsInfo,
       "FREESPACE counts the bytes an unprivileged user may still use."},
      {"exists", "PATH", "whether a file or folder exists (exit 0 when it does)", 1, 1, {}, runExists,
       "Symbolic links are followed: a link to nothing does not exist."},
      {"rm", "PATH", "removes a file or an empty folder; with -r a folder and all it holds", 1, 1,
       {flag("recursive", 'r', "remove a folder with everything in it")}, runRemove,
       "Symbolic links are removed, never followed: a link to a folder is refused, and\n"
       "links inside a tree go without what they point to."},
      {"mv", "OLD NEW", "renames a file or folder within one file system", 2, 2, {}, runRename,
       "Nothing is copied: moving to another file system fails."},
      {"mkdir", "PATH", "makes a folder (its parent must exist); an existing folder is fine", 1, 1, {},
       runMakeDirectory},
  };
}

}  // namespace qmhost_tool
