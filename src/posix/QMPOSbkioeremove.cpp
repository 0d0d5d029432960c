// Removing a file, an empty directory or, on request, a whole tree.
//
// The named path is looked up once: the directory that holds its last
// component is opened (O_PATH, it is only looked in), and the test, the
// removal and, for a tree, the open of the named directory all name the
// component in that descriptor.  The directory the walk opens must be the
// one the test saw (device and inode): a component above it or the
// directory itself swapped between the test and the open cannot lead the
// walk into another directory.  A name whose last component is "." or ".."
// is refused before anything is looked up, as rm refuses it: removing it
// would remove the directory it stands in, or that one's parent.
//
// A tree is walked through directory descriptors: each member directory is
// opened relative to its parent's descriptor with O_NOFOLLOW | O_DIRECTORY,
// and its members are tested and removed relative to it (fstatat,
// unlinkat).  A directory replaced by a symbolic link while the walk runs
// is refused by the open, so the removal never leaves the tree.  Since
// every member is reached through its directory's descriptor, a member
// path is never spelled out: only its length is kept, to refuse one above
// 1024 characters.  Each level of the walk is one small pool block and one
// open directory, names are decoded in one work area on the stack, and the
// walk is a loop, not a recursion: the deepest tree the 1024-character
// member path allows needs no more stack than a flat one.
// A member the listing shows as a directory or as a file that is no
// symbolic link needs no status call to be told apart; a link (whose
// target decides) or an untyped entry is tested with fstatat.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "common/limits.h"
#include "common/os_text.h"
#include "posix/dir_stream.h"
#include "posix/fs_status.h"
#include "qmioe/fs.h"

namespace ioe {
namespace {

constexpr ErrnoStatus kRemoveErrors[] = {
    {EPERM, IOE_E_ACCESS},     {EACCES, IOE_E_ACCESS},  {EROFS, IOE_E_ACCESS},        {ENOENT, IOE_E_NOTFOUND},
    {ENOTDIR, IOE_E_NOTFOUND}, {ETXTBSY, IOE_E_INUSE}, {ENOTEMPTY, IOE_E_NOTEMPTY},
};

// Where a file is removed: a directory's descriptor (or AT_FDCWD) and the
// file's name there; for the named path its last component in the
// directory that holds it (NamedPlace), for a member its name in the
// directory being walked.
struct Place {
  int dirFd;
  const char* name;
};

// rmdir or unlink of the place.
SysResult<int> removeAt(Place place, bool directory) {
  return sysCall([&] { return ::unlinkat(place.dirFd, place.name, directory ? AT_REMOVEDIR : 0); });
}

// What the directory listing says of a member's type: a directory, another
// file that is no symbolic link, or nothing certain (a link, whose target
// decides, or a file system that does not tell).
constexpr QMStatus kTypeUnknown = 2;

QMStatus listedType(unsigned char type) {
  if (type == DT_DIR) return kIsDirectory;
  return type == DT_LNK || type == DT_UNKNOWN ? kTypeUnknown : kIsOtherFile;
}

// Tests the place as a directory (unless the listing told already; seen,
// when given, receives the status the test read) and removes it with rmdir
// or unlink.  A failed test (its system error journaled) gives
// IOE_E_NOTFOUND.
QMStatus removeOne(IoeExtension* extension, Place place, bool* directory, QMStatus listed = kTypeUnknown,
                   struct stat* seen = nullptr) {
  const QMStatus test = listed != kTypeUnknown ? listed : testDirectoryAt(extension, place.dirFd, place.name, seen);
  if (test != kIsDirectory && test != kIsOtherFile) return IOE_E_NOTFOUND;
  *directory = test == kIsDirectory;
  const SysResult<int> removed = removeAt(place, *directory);
  return removed.failed() ? mapSystemError(extension, kRemoveErrors, removed.error) : QM_OK;
}

bool isDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// One directory being emptied.
struct Level {
  Level* up;           // the directory this one is a member of; null at the top
  DIR* stream;         // open while the level exists
  Place place;         // where this directory is removed once it is empty
  uint32_t pathLength;        // characters in this directory's path, at most kPathArea
  uint32_t memberPathLength;  // the current member's: pathLength, "/" and its name
};

// The levels of a walk, deepest first; whatever is still open at the end
// is closed and released.
class TreeWalk {
 public:
  explicit TreeWalk(IoeExtension* extension) : extension_(extension) {}
  TreeWalk(const TreeWalk&) = delete;
  TreeWalk& operator=(const TreeWalk&) = delete;
  ~TreeWalk() {
    while (deepest_ != nullptr) pop();
  }

  Level* deepest() const { return deepest_; }

  // Opens the directory at place (never through a symbolic link) as the
  // new deepest level.  0, QM_E_NOMEM, or the open's error mapped.
  QMStatus push(Place place, uint32_t pathLength) {
    PoolBlock block = PoolBlock::alloc(extension_->pool, sizeof(Level));
    if (!block) return QM_E_NOMEM;
    DirectoryOwner stream;
    const QMStatus opened = openDirStreamAt(extension_, place.dirFd, place.name, stream);
    if (opened != QM_OK) return opened;
    Level* level = new (block.release()) Level;
    level->up = deepest_;
    level->stream = stream.release();
    level->place = place;
    level->pathLength = pathLength;
    level->memberPathLength = 0;
    deepest_ = level;
    return QM_OK;
  }

  // Closes the deepest directory and releases its level.
  void pop() {
    Level* level = deepest_;
    deepest_ = level->up;
    ::closedir(level->stream);
    extension_->pool->Free(extension_->pool, level);
  }

  // Decodes a member's name and sets the length of its member path at the
  // deepest level: 0, the transcoder's status, or IOE_E_NAMETOOLONG.
  QMStatus nameMember(const DirEntryName& member) {
    Level* level = deepest_;
    QMChar decodedName[kPathArea];
    uint32_t nameLength = 0;
    const QMStatus decoded =
        decodeText(extension_->osDecoder, member.bytes, member.length, decodedName, kPathArea, &nameLength);
    if (decoded != QM_OK) return decoded;
    if (level->pathLength + 1 + nameLength > kPathArea) return IOE_E_NAMETOOLONG;
    level->memberPathLength = level->pathLength + 1 + nameLength;
    return QM_OK;
  }

 private:
  IoeExtension* extension_;
  Level* deepest_ = nullptr;
};

// 0 when the open directory is the file the test saw, else IOE_E_NOTFOUND.
// The status of an open descriptor that cannot be read is a system fault
// whatever its error: IOE_E_SYSTEM, journaled.
QMStatus isTested(IoeExtension* extension, DIR* stream, const struct stat& tested) {
  struct stat opened;
  const SysResult<int> result = sysCall([&] { return ::fstat(dirfd(stream), &opened); });
  if (result.failed()) {
    bkioeerror(extension, result.error, extension->journal);
    return IOE_E_SYSTEM;
  }
  return opened.st_dev == tested.st_dev && opened.st_ino == tested.st_ino ? QM_OK : IOE_E_NOTFOUND;
}

// Empties the directory at top (which rmdir found not empty; its expanded
// path has pathLength characters; tested is what its test saw)
// depth-first, in the order the system lists each directory, and removes
// it.  A directory opened at top that is not the one tested gives
// IOE_E_NOTFOUND and is not entered.  The first member that fails ends the
// walk with its status.
QMStatus removeTree(IoeExtension* extension, Place top, uint32_t pathLength, const struct stat& tested) {
  TreeWalk walk(extension);
  QMStatus status = walk.push(top, pathLength);
  if (status == QM_OK) status = isTested(extension, walk.deepest()->stream, tested);
  if (status != QM_OK) return status;
  while (Level* level = walk.deepest()) {
    DirEntryName entry;
    const QMStatus read = readDirEntry(extension, level->stream, true, extension->journal, entry);
    if (read == IOE_E_EOF) {
      // Every member is gone: close the directory, then remove it.  Its
      // name lies in its parent's entry, which stays until the parent reads
      // on (the named directory's in the system path).
      const Place place = level->place;
      walk.pop();
      const SysResult<int> removed = removeAt(place, true);
      if (removed.failed()) return mapSystemError(extension, kRemoveErrors, removed.error);
      continue;
    }
    if (read != QM_OK) return read;
    if (isDotOrDotDot(entry.bytes)) continue;
    status = walk.nameMember(entry);
    if (status != QM_OK) return status;
    const Place member = {dirfd(level->stream), entry.bytes};
    bool directory = false;
    status = removeOne(extension, member, &directory, listedType(entry.type));
    if (status == IOE_E_NOTEMPTY && directory) status = walk.push(member, level->memberPathLength);
    if (status != QM_OK) return status;
  }
  return QM_OK;
}

// The named path as the removal looks it up: its last component in the
// directory that holds it, opened once.  A path without a directory part
// is looked up in the current directory; the root, which has no last
// component, is named whole.
class NamedPlace {
 public:
  // Splits the system path (length bytes) and opens its directory part.
  // 0; IOE_E_BADARG for a last component "." or ".." (nothing is looked
  // up); IOE_E_NOTFOUND when the directory part cannot be opened (its
  // system error journaled as the directory test journals it).
  QMStatus locate(IoeExtension* extension, const char* path, uint32_t length) {
    place_ = {AT_FDCWD, path};
    uint32_t slash = length;
    while (slash > 0 && path[slash - 1] != '/') --slash;
    const char* last = path + slash;
    if (isDotOrDotDot(last)) return IOE_E_BADARG;
    if (slash == 0 || *last == '\0') return QM_OK;
    // The directory part without the "/" before the last component, except
    // that the root keeps its one "/"; an expanded name has at most 1023
    // bytes, so it fits the work area.
    char directory[kPathArea];
    const uint32_t directoryLength = slash > 1 ? slash - 1 : slash;
    for (uint32_t i = 0; i < directoryLength; ++i) directory[i] = path[i];
    directory[directoryLength] = '\0';
    const SysResult<int> opened = sysCall([&] { return ::open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (opened.failed()) {
      failedDirectoryTest(extension, opened.error);
      return IOE_E_NOTFOUND;
    }
    directory_ = DescriptorOwner(opened.value);
    place_ = {directory_.get(), last};
    return QM_OK;
  }

  Place place() const { return place_; }

 private:
  DescriptorOwner directory_;
  Place place_ = {AT_FDCWD, nullptr};
};

}  // namespace
}  // namespace ioe

QMIOE_API QMStatus bkioeremove(IoeExtension* extension, const QMChar* name, uint32_t nameLength, uint32_t flags) {
  ioe::SystemPath path;
  const QMStatus made = path.make(extension, name, nameLength);
  if (made != QM_OK) return made;
  ioe::NamedPlace named;
  const QMStatus located = named.locate(extension, path.bytes(), path.byteLength());
  if (located != QM_OK) return located;
  bool directory = false;
  struct stat tested;
  const QMStatus status = ioe::removeOne(extension, named.place(), &directory, ioe::kTypeUnknown, &tested);
  if (status != IOE_E_NOTEMPTY || (flags & IOE_REMOVE_TREE) == 0 || !directory) return status;
  return ioe::removeTree(extension, named.place(), path.expandedLength(), tested);
}
