// The directory list's chain: the listed directory's own record, then one
// record per member whose name does not begin with ".".
#include <dirent.h>

#include "common/system_path.h"
#include "posix/dir_list.h"
#include "posix/dir_records.h"
#include "posix/dir_stream.h"
#include <sys/stat.h>

#include "common/date_time.h"
#include "common/syscall.h"
#include "common/text.h"
#include "qmioe/paths.h"

namespace ioe {
namespace {

// Which directory a kind lists: the path given (or the one that holds it),
// or a fixed directory.
struct ListKind {
  bool givenPath;
  bool parent;
  QMChar fixed;
};
constexpr ListKind kKinds[] = {
    {true, false, 0},    // IOE_LIST_PATH
    {true, true, 0},     // IOE_LIST_PARENT
    {false, false, '/'}, // IOE_LIST_ROOT
    {false, false, '~'}, // IOE_LIST_HOME
};

// Keeps the directory part of a built path in a block of its own; the
// split's copy and the built path go.
QMStatus parentOf(IoeExtension* extension, PoolBlock& built, uint32_t& length) {
  QMChar* parts[4] = {};
  int32_t lengths[4] = {};
  const QMStatus split =
      extension->splitPath(extension, built.as<QMChar>(), static_cast<int32_t>(length), &parts[0], &lengths[0],
                           &parts[1], &lengths[1], &parts[2], &lengths[2], &parts[3], &lengths[3]);
  if (split != QM_OK) return split;
  struct SplitParts {
    IoeExtension* extension;
    QMChar** parts;
    ~SplitParts() { extension->splitPathDestroy(extension, parts[0], parts[1], parts[2], parts[3]); }
  } release{extension, parts};
  // The split gives an absent part as (null, 0).
  if (lengths[1] == 0) return IOE_E_NONAME;
  const auto directoryLength = static_cast<uint32_t>(lengths[0]);
  PoolBlock directory = PoolBlock::alloc(extension->pool, directoryLength * kQMCharBytes);
  if (!directory) return QM_E_NOMEM;
  for (uint32_t i = 0; i < directoryLength; ++i) directory.as<QMChar>()[i] = parts[0][i];
  built = std::move(directory);
  length = directoryLength;
  return QM_OK;
}

// The listed directory's full path, in a block of the extension's pool.
QMStatus listedDirectory(IoeExtension* extension, const QMChar* path, uint32_t pathLength, uint32_t kind,
                         PoolBlock& directory, uint32_t& length) {
  if (kind >= sizeof kKinds / sizeof kKinds[0]) return QM_E_BADPARM;
  const ListKind& row = kKinds[kind];
  if (row.givenPath && pathLength > IOE_DIR_MAX_PATH) return IOE_E_NAMETOOLONG;
  // A path that ends in "/" names a directory and no member of it; its
  // expansion drops the slash, so the split alone would take the directory
  // for the member and list its parent.
  if (row.parent) {
    const uint32_t given = pathPartLength(path, pathLength);
    if (given != 0 && path[given - 1] == '/') return IOE_E_NONAME;
  }
  QMChar* built = nullptr;
  int32_t builtLength = 0;
  const QMStatus status =
      row.givenPath
          ? bkioebuildpath(extension, path, static_cast<int32_t>(pathLength), nullptr, 0, nullptr, 0, &built,
                           &builtLength)
          : bkioebuildpath(extension, &row.fixed, 1, nullptr, 0, nullptr, 0, &built, &builtLength);
  if (status != QM_OK) return status;
  directory = PoolBlock(extension->pool, built);
  length = static_cast<uint32_t>(builtLength);
  return row.parent ? parentOf(extension, directory, length) : QM_OK;
}

// Copies a member's size, modification time and directory flag into its
// record, asking for the status of the name exactly as the directory lists
// it (links followed).  A member whose status cannot be had keeps the
// values of one not known, and the listing goes on.
void takeAttributes(int directoryFd, double gmtOffset, const DirEntryName& member, IoeDirEntry& record) {
  struct stat status;
  if (sysCall([&] { return ::fstatat(directoryFd, member.bytes, &status, 0); }).failed()) return;
  record.size = static_cast<int64_t>(status.st_size);
  record.modTime = localDateTime(status, gmtOffset);
  record.isDir = S_ISDIR(status.st_mode) ? 1 : 0;
}

}  // namespace

QMStatus bkioedirectorylist(IoeExtension* extension, const QMChar* path, uint32_t pathLength, uint32_t kind,
                            uint32_t mode, DirEntryChain& result, int64_t* count) {
  if (extension == nullptr) return IOE_E_BADHANDLE;
  QMPool* pool = extension->pool;
  PoolBlock directory;
  uint32_t directoryLength = 0;
  const QMStatus located = listedDirectory(extension, path, pathLength, kind, directory, directoryLength);
  if (located != QM_OK) return located;
  if (directoryLength > IOE_DIR_MAX_PATH) return IOE_E_NAMETOOLONG;
  *count = 0;

  // The built path is expanded already: it goes to the system as it stands.
  SystemPath systemPath;
  const QMStatus converted = systemPath.makeExact(extension, directory.as<QMChar>(), directoryLength);
  if (converted != QM_OK) return converted;
  DirectoryOwner stream;
  const QMStatus opened = openDirStream(extension, systemPath.bytes(), stream);
  if (opened != QM_OK) return opened;

  DirEntryChain chain;
  DirEntryOwner head;
  const QMStatus headMade = makeDirectoryEntry(pool, directory, directoryLength, head);
  if (headMade != QM_OK) return headMade;
  const QMText directoryText{head.get()->name, directoryLength};
  chain.append(head);
  int64_t made = 1;
  const MemberNaming naming{pool, directoryText, (mode & IOE_LIST_FULLPATH) != 0};
  const bool attributes = (mode & IOE_LIST_ATTRIBUTES) != 0;
  // The offset from GMT is asked once for the whole listing.
  const double gmtOffset = attributes ? localGmtOffset() : 0.0;
  const int directoryFd = ::dirfd(stream.get());
  const QMStatus status = collectMembers(extension, stream.get(), false, naming, chain, made,
                                         [&](IoeDirEntry& record, const DirEntryName& member) {
                                           if (attributes) takeAttributes(directoryFd, gmtOffset, member, record);
                                           return QMStatus(QM_OK);
                                         });
  if (status != QM_OK) return status;
  *count = made;
  result = std::move(chain);
  return QM_OK;
}

}  // namespace ioe
