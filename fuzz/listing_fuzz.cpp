// Fuzzes directory handles, both listings, the tree copy and the tree
// removal over small trees of odd names built from the input in a fresh
// folder, and checks every answer against what the file system says of the
// same tree (readdir and stat, with links followed where the library
// follows them).
//
// Input: bytes 0 to 3 drive the run; the rest build the tree "s", one node
// per step (at most kMaxNodes):
//   byte 0  the node whose path is opened and listed
//   byte 1  bit 0 the hidden-names flag, bits 1-2 the member list's mode,
//           bits 3-4 the directory list's mode, bits 5-6 its kind
//   byte 2  bits 0-2 how many readdir calls come before the member list,
//           bits 3-7 which of them use the small capacity
//   byte 3  the small capacity (0 to 63 characters)
// A step: a byte whose low three bits say what is made (0, 1 a file, 2 a
// directory, 3 a link to a node made before, 4 a link out of the tree or
// nowhere, 5 a chain of directories reaching 990 to 1039 characters, 6 a
// file and 7 a directory with a name of 250 to 255 bytes), a byte choosing
// the directory it goes into, a byte more for a file's size, a link's
// target or a chain's length, and (but for a chain) the name: a length byte
// and up to 24 name bytes, or for a long name a length byte and up to four
// bytes repeated.  Name bytes 0x00 and '/' stand for '$' and '~'.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "fuzz_extension.h"
#include "qmioe/dir.h"
#include "qmioe/fs.h"

extern char** environ;

namespace {

using fuzzing::check;


constexpr size_t kMaxNodes = 24;
constexpr size_t kMaxPath = 1024;      // a member path's longest, in characters
constexpr size_t kExpandArea = 1023;   // the longest expanded name
constexpr size_t kWalkBudget = 4000;   // entries a model walk may visit
constexpr int32_t kLargeCapacity = 1024;

struct World {
  fuzzing::FuzzedExtension fuzzed;
  qmhost::Journal journal;  // the system's text of a failure, shown when a check of it fails
  std::string base;     // the process's folder
  std::string source;   // base/s: the tree
  std::string target;   // base/t: its copy
  std::string outside;  // base/o: what links may point to, never touched
};

World* world = nullptr;

// A check of a status, which the message then shows with the system text
// journaled for it.
void checkStatus(bool ok, QMStatus status, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "status %08X\n", status);
    for (const qmhost::JournalRecord& record : world->journal.records())
      if (!record.inserts.empty()) std::fprintf(stderr, "journaled: %s\n", record.insertUtf8().c_str());
  }
  check(ok, what);
}

// ---- The file system, std side ----

void removeAll(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return;
  if (S_ISDIR(status.st_mode)) {
    if (DIR* d = opendir(path.c_str())) {
      std::vector<std::string> names;
      while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
      closedir(d);
      for (const std::string& name : names) removeAll(path + "/" + name);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Every name readdir gives, "." and ".." included.
std::vector<std::string> osNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  check(d != nullptr, "the model opens the directory");
  while (dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

size_t openDescriptors() {
  size_t count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++count;
    closedir(d);
  }
  return count;
}

std::string readFile(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "<unreadable>";
  char buffer[512];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(got));
  close(fd);
  return bytes;
}

std::string trimBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// What expansion does at the end of an absolute name: "/" after the first goes.
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string joined(const std::string& directory, const std::string& name) {
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// ---- Text ----

std::vector<QMChar> chars(const std::string& bytes) {
  std::vector<QMChar> out;
  for (unsigned char byte : bytes) out.push_back(byte);
  return out;
}

// QMChar text back into bytes; a character above 0xFF is no name byte.
std::string bytesOf(const QMChar* text, uint32_t length) {
  std::string out;
  for (uint32_t i = 0; i < length; ++i) {
    check(text[i] != 0 && text[i] <= 0xFF, "names hold operating-system characters");
    out.push_back(static_cast<char>(text[i]));
  }
  return out;
}

// The environment the library sees: empty, so "$" in a name stands for
// itself, or HOME alone.
class Environment {
 public:
  Environment() : saved_(environ) { set({}); }
  ~Environment() { environ = saved_; }
  void set(const std::vector<std::string>& entries) {
    entries_ = entries;
    pointers_.clear();
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
    environ = pointers_.data();
  }

 private:
  char** saved_;
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// ---- Input and the tree ----

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

char nameByte(uint8_t byte) {
  if (byte == 0) return '$';
  if (byte == '/') return '~';
  return static_cast<char>(byte);
}

std::string shortName(Input& in) {
  const size_t length = in.next() % 24 + 1;
  std::string name;
  for (size_t i = 0; i < length && in.more(); ++i) name.push_back(nameByte(in.next()));
  return name.empty() ? std::string("x") : name;
}

std::string longName(Input& in) {
  const size_t length = 250 + in.next() % 6;
  std::string pattern;
  for (int i = 0; i < 4 && in.more(); ++i) pattern.push_back(nameByte(in.next()));
  if (pattern.empty()) pattern = "L";
  std::string name;
  while (name.size() < length) name.push_back(pattern[name.size() % pattern.size()]);
  return name;
}

struct Tree {
  std::vector<std::string> nodes;        // every path made, the tree's own first
  std::vector<std::string> directories;  // where steps put what they make
};

bool makeFile(const std::string& path, size_t size, char fill) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  const std::string bytes(size, fill);
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return written;
}

void buildTree(Input& in, Tree& tree) {
  const World& w = *world;
  tree.nodes = {w.source};
  tree.directories = {w.source};
  while (in.more() && tree.nodes.size() < kMaxNodes) {
    const uint8_t what = in.next() & 7;
    const std::string& parent = tree.directories[in.next() % tree.directories.size()];
    const uint8_t detail = in.next();
    if (what == 5) {
      // Directories of up to 200 bytes until the path has the length asked for.
      const size_t goal = 990 + detail % 50;
      std::string path = parent;
      while (path.size() + 2 <= goal) {
        const size_t room = goal - path.size() - 1;
        const std::string next = path + "/" + std::string(std::min<size_t>(room, 200), static_cast<char>('a' + detail % 26));
        if (mkdir(next.c_str(), 0755) != 0) break;
        path = next;
        tree.nodes.push_back(path);
        tree.directories.push_back(path);
      }
      continue;
    }
    const std::string name = what >= 6 ? longName(in) : shortName(in);
    const std::string path = parent + "/" + name;
    bool made = false;
    switch (what) {
      case 0:
      case 1:
      case 6:
        made = makeFile(path, detail % 64, name[0]);
        break;
      case 2:
      case 7:
        made = mkdir(path.c_str(), 0755) == 0;
        if (made) tree.directories.push_back(path);
        break;
      case 3:
        made = symlink(tree.nodes[detail % tree.nodes.size()].c_str(), path.c_str()) == 0;
        break;
      case 4: {
        static const char* const kOutside[] = {"/file", "/dir", "/nowhere"};
        made = symlink((w.outside + kOutside[detail % 3]).c_str(), path.c_str()) == 0;
        break;
      }
    }
    if (made) tree.nodes.push_back(path);
  }
}

// ---- The handle ----

struct ReadState {
  std::set<std::string> delivered;
  size_t lost = 0;              // entries consumed by a read whose buffer was too small
  int32_t smallestLoss = INT32_MAX;
};

// The name bytes a visible set holds that the reads have not delivered.
std::vector<std::string> undelivered(const std::vector<std::string>& visible, const ReadState& reads) {
  std::vector<std::string> out;
  for (const std::string& name : visible)
    if (reads.delivered.count(name) == 0) out.push_back(name);
  return out;
}

// The lost entries must be names too long for the buffer that lost them.
void checkLosses(const std::vector<std::string>& missing, const ReadState& reads) {
  check(missing.size() == reads.lost, "each entry is delivered or lost, exactly once");
  for (const std::string& name : missing)
    check(static_cast<int32_t>(name.size()) > reads.smallestLoss, "only a name too long for its buffer is lost");
}

QMStatus existStatus(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) == 0) return QM_OK;
  if (errno == ENOENT) return IOE_E_NOTFOUND;
  if (errno == EACCES) return IOE_E_ACCESS;
  return IOE_E_SYSTEM;
}

// The member test builds the member's path the way paths are built from
// parts: blanks at the end of the directory and of the name go.
void checkMemberExist(IoeDirHandle* handle, const std::string& directory, const std::string& name) {
  const std::vector<QMChar> text = chars(name);
  const QMStatus status = handle->memberexist(handle, text.data(), static_cast<int32_t>(text.size()));
  std::string built = trimBlanks(directory) + "/" + trimBlanks(name);
  QMStatus expected;
  if (built.size() > kExpandArea) {
    expected = IOE_E_NAMETOOLONG;
  } else {
    expected = existStatus(withoutTrailingSlashes(built));
  }
  checkStatus(status == expected, status, "the member test answers as stat does for the built path");
}

void checkInfo(QMList* info, const struct stat& status) {
  check(info != nullptr, "an info list with attributes");
  bool size = false, directory = false;
  for (const qmhost::ListItemView& item : qmhost::listItems(info)) {
    const auto* attribute = static_cast<const IoeAttribute*>(item.data);
    if (attribute->attributeId == IOE_ATTR_FILESIZE) {
      check(attribute->value.i64 == static_cast<int64_t>(status.st_size), "FILESIZE is the size");
      size = true;
    } else if (attribute->attributeId == IOE_ATTR_ISDIR) {
      check(attribute->value.words[0] == (S_ISDIR(status.st_mode) ? 1u : 0u), "ISDIR is the type");
      directory = true;
    }
  }
  check(size && directory, "FILESIZE and ISDIR are there");
}

void checkMemberList(IoeDirHandle* handle, const std::string& directory, const std::vector<std::string>& visible,
                     const ReadState& reads, uint32_t mode) {
  IoeExtension* extension = world->fuzzed.extension;
  const std::vector<std::string> left = undelivered(visible, reads);
  const bool fullPaths = (mode & (IOE_LIST_FULLPATH | IOE_LIST_ATTRIBUTES)) != 0;
  const bool attributes = (mode & IOE_LIST_ATTRIBUTES) != 0;
  // What could make the list fail: a member path too long, a member whose
  // status cannot be had.
  bool mayFail = false;
  for (const std::string& name : left) {
    struct stat status;
    if (fullPaths && joined(directory, name).size() > kMaxPath) mayFail = true;
    if (attributes && stat(joined(directory, name).c_str(), &status) != 0) mayFail = true;
  }
  int64_t count = -1;
  QMStatus status = 1;
  QMList* list = handle->memberlist(handle, extension->pool, mode, &count, &status);
  if (status != QM_OK) {
    check(list == nullptr && count == 0, "a failed member list delivers nothing");
    checkStatus(mayFail && (status == IOE_E_NAMETOOLONG || status == IOE_E_NOTFOUND), status,
                "a member list fails only for cause");
    return;
  }
  std::vector<std::string> listed;
  if (list != nullptr) {
    for (const qmhost::ListItemView& item : qmhost::listItems(list)) {
      const auto* entry = static_cast<const IoeDirEntry*>(item.data);
      check(entry->pool == extension->pool, "records come from the caller's pool");
      std::string name = bytesOf(entry->name, entry->nameLength);
      if (fullPaths) {
        const std::string prefix = joined(directory, "");
        check(name.compare(0, prefix.size(), prefix) == 0, "a full path begins with the directory's path");
        name.erase(0, prefix.size());
      }
      listed.push_back(name);
      if (attributes) {
        struct stat status;
        check(stat(joined(directory, name).c_str(), &status) == 0, "a member with attributes has a status");
        checkInfo(entry->info, status);
      } else {
        check(entry->info == nullptr, "no info list without attributes");
      }
    }
    list->Destroy(list);
  }
  check(static_cast<int64_t>(listed.size()) == count, "the count is the records listed");
  check((list == nullptr) == (count == 0), "a list exactly when something is left");
  std::sort(listed.begin(), listed.end());
  check(std::adjacent_find(listed.begin(), listed.end()) == listed.end(), "every member listed once");
  std::vector<std::string> missing;
  for (const std::string& name : left)
    if (!std::binary_search(listed.begin(), listed.end(), name)) missing.push_back(name);
  check(missing.size() + listed.size() == left.size(), "members listed are members not yet delivered");
  checkLosses(missing, reads);

  // The stream is at its end now: no entry, no member.
  QMChar buffer[4];
  int32_t length = 4;
  check(handle->readdir(handle, buffer, &length) == IOE_E_EOF, "the end after the member list");
  list = handle->memberlist(handle, extension->pool, mode, &count, &status);
  check(list == nullptr && status == QM_OK && count == 0, "nothing left after the end");
}

void checkHandle(const std::string& path, bool hidden, uint8_t reads, int32_t smallCapacity, uint32_t mode) {
  IoeExtension* extension = world->fuzzed.extension;
  const std::vector<QMChar> text = chars(path);
  QMStatus status = 1;
  IoeDirHandle* handle = extension->directoryOpen(extension, text.data(), static_cast<int32_t>(text.size()),
                                                  hidden ? IOE_DIR_HIDDEN : 0, 0, 0, "fuzz", &status);
  DIR* model = path.size() <= kExpandArea ? opendir(path.c_str()) : nullptr;
  if (model == nullptr) {
    const QMStatus expected = path.size() > kExpandArea ? IOE_E_NAMETOOLONG
                              : errno == ENOENT || errno == ENOTDIR ? IOE_E_NOTFOUND
                                                                    : IOE_E_SYSTEM;
    checkStatus(handle == nullptr && status == expected, status, "an open fails as opendir does");
    return;
  }
  closedir(model);
  checkStatus(handle != nullptr && status == QM_OK, status, "a directory opens");

  std::vector<std::string> visible;
  for (const std::string& name : osNames(path))
    if (hidden || name[0] != '.') visible.push_back(name);

  ReadState state;
  for (int i = 0; i < (reads & 7); ++i) {
    const int32_t capacity = (reads >> (3 + i % 5)) & 1 ? smallCapacity : kLargeCapacity;
    QMChar buffer[kLargeCapacity];
    int32_t length = capacity;
    const QMStatus read = handle->readdir(handle, buffer, &length);
    if (read == IOE_E_EOF) {
      checkLosses(undelivered(visible, state), state);
      break;
    }
    if (read == IOE_E_BUFTOOSMALL) {
      check(length == capacity, "a lost entry leaves the length as it was");
      ++state.lost;
      state.smallestLoss = std::min(state.smallestLoss, capacity);
      continue;
    }
    check(read == QM_OK, "readdir delivers, loses or ends");
    check(length <= capacity, "a name fits its buffer");
    const std::string name = bytesOf(buffer, static_cast<uint32_t>(length));
    check(std::binary_search(visible.begin(), visible.end(), name), "readdir gives names on disk");
    check(hidden || name[0] != '.', "hidden names only with the flag");
    check(state.delivered.insert(name).second, "readdir gives each name once");
  }

  // The member test: a member, a name that is none, one with a blank more.
  const std::string some = visible.empty() ? std::string("none") : visible[reads % visible.size()];
  for (const std::string& name : {some, some + " ", std::string("\x01missing")}) checkMemberExist(handle, path, name);
  const QMChar one = 'x';
  check(handle->memberexist(handle, &one, 0) == IOE_E_BADNAME, "a member test without a name");

  checkMemberList(handle, path, visible, state, mode);
  check(handle->close(handle) == QM_OK, "close");
}

// ---- The directory list ----

void checkDirectoryList(const std::string& chosen, uint32_t kind, uint32_t mode, Environment& environment) {
  IoeExtension* extension = world->fuzzed.extension;
  std::string given, listedPath;
  bool tooLong = false;
  switch (kind) {
    case IOE_LIST_PATH:
      given = chosen;
      listedPath = trimBlanks(chosen);
      tooLong = given.size() > kMaxPath || listedPath.size() > kExpandArea;
      listedPath = withoutTrailingSlashes(listedPath);
      break;
    case IOE_LIST_PARENT:
      given = chosen + "/x";
      listedPath = chosen;
      tooLong = given.size() > kExpandArea;
      break;
    case IOE_LIST_ROOT:
      listedPath = "/";
      break;
    default:
      listedPath = world->source;
      environment.set({"HOME=" + world->source});
      break;
  }
  const std::vector<QMChar> text = chars(given);
  int64_t count = -1;
  QMStatus status = 1;
  QMList* list = extension->directoryList(extension, text.empty() ? nullptr : text.data(),
                                          static_cast<uint32_t>(text.size()), kind, mode, &count, &status);
  environment.set({});
  if (tooLong) {
    check(list == nullptr && status == IOE_E_NAMETOOLONG, "a directory list of a path too long");
    return;
  }
  DIR* model = opendir(listedPath.c_str());
  if (model == nullptr) {
    const QMStatus expected = errno == ENOENT || errno == ENOTDIR ? IOE_E_NOTFOUND : IOE_E_SYSTEM;
    check(list == nullptr && status == expected, "a directory list fails as opendir does");
    return;
  }
  closedir(model);
  std::vector<std::string> members;
  bool mayFail = false;
  for (const std::string& name : osNames(listedPath)) {
    if (name[0] == '.') continue;
    members.push_back(name);
    if ((mode & IOE_LIST_FULLPATH) != 0 && joined(listedPath, name).size() > kMaxPath) mayFail = true;
  }
  if (status != QM_OK) {
    check(mayFail && status == IOE_E_NAMETOOLONG && list == nullptr, "a directory list fails only for cause");
    return;
  }
  check(list != nullptr, "a directory list");
  const std::vector<qmhost::ListItemView> items = qmhost::listItems(list);
  check(static_cast<int64_t>(items.size()) == count && !items.empty(), "the count is the records, head included");
  const auto* head = static_cast<const IoeDirEntry*>(items[0].data);
  check(bytesOf(head->name, head->nameLength) == listedPath, "the head names the directory");
  check(head->isDir == 1 && head->size == -1, "the head is a directory of no known size");
  const double gmtOffset = ioe::localGmtOffset();
  std::vector<std::string> listed;
  for (size_t i = 1; i < items.size(); ++i) {
    const auto* entry = static_cast<const IoeDirEntry*>(items[i].data);
    std::string name = bytesOf(entry->name, entry->nameLength);
    if ((mode & IOE_LIST_FULLPATH) != 0) {
      const std::string prefix = joined(listedPath, "");
      check(name.compare(0, prefix.size(), prefix) == 0, "a full path begins with the directory's path");
      name.erase(0, prefix.size());
    }
    listed.push_back(name);
    check(entry->auxTime == -1.0 && entry->info == nullptr, "no auxiliary time, no info list");
    struct stat status;
    const bool known = (mode & IOE_LIST_ATTRIBUTES) != 0 && stat(joined(listedPath, name).c_str(), &status) == 0;
    if (known) {
      check(entry->isDir == (S_ISDIR(status.st_mode) ? 1u : 0u), "a member's directory flag");
      // Others change the root's members (/tmp) while the run goes on.
      if (kind != IOE_LIST_ROOT) {
        check(entry->size == static_cast<int64_t>(status.st_size), "a member's size");
        check(entry->modTime == ioe::localDateTime(status, gmtOffset), "a member's modification time");
      }
    } else {
      check(entry->size == -1 && entry->modTime == -1.0 && entry->isDir == 0, "attributes not known");
    }
  }
  list->Destroy(list);
  std::sort(listed.begin(), listed.end());
  check(listed == members, "every visible member listed once, exactly as on disk");
}

// ---- Copy and remove ----

struct Walk {
  std::map<std::string, std::string> files;  // path below the top: contents
  std::set<std::string> directories;
  size_t visited = 0;
  bool fails = false;  // the copy cannot reproduce the tree
};

// What a copy of top gives, links followed, with the paths it joins.
void walkCopy(const std::string& path, const std::string& relative, std::vector<std::pair<dev_t, ino_t>>& above,
              Walk& walk) {
  for (const std::string& name : osNames(path)) {
    if (name == "." || name == ".." || walk.fails) continue;
    if (++walk.visited > kWalkBudget) return;
    const std::string member = path + "/" + name;
    const std::string below = relative + "/" + name;
    struct stat status;
    if (member.size() > kMaxPath || stat(member.c_str(), &status) != 0) {
      walk.fails = true;
      return;
    }
    if (S_ISDIR(status.st_mode)) {
      const std::pair<dev_t, ino_t> id{status.st_dev, status.st_ino};
      if (std::find(above.begin(), above.end(), id) != above.end()) {
        walk.fails = true;  // a tree that reaches itself
        return;
      }
      walk.directories.insert(below);
      above.push_back(id);
      walkCopy(member, below, above, walk);
      above.pop_back();
    } else {
      walk.files[below] = readFile(member);
    }
  }
}

// What is there, links not followed: the copy must hold no link.
void walkCopied(const std::string& path, const std::string& relative, Walk& walk) {
  for (const std::string& name : osNames(path)) {
    if (name == "." || name == "..") continue;
    const std::string member = path + "/" + name;
    struct stat status;
    check(lstat(member.c_str(), &status) == 0, "the copy's members have a status");
    check(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode), "the copy holds files and directories only");
    if (S_ISDIR(status.st_mode)) {
      walk.directories.insert(relative + "/" + name);
      walkCopied(member, relative + "/" + name, walk);
    } else {
      walk.files[relative + "/" + name] = readFile(member);
    }
  }
}

void checkCopy() {
  const World& w = *world;
  IoeExtension* extension = w.fuzzed.extension;
  Walk expected;
  std::vector<std::pair<dev_t, ino_t>> above;
  struct stat top;
  check(stat(w.source.c_str(), &top) == 0, "the tree is there");
  above.push_back({top.st_dev, top.st_ino});
  walkCopy(w.source, "", above, expected);
  if (expected.visited > kWalkBudget) return;  // links make it too big for one run
  const std::vector<QMChar> source = chars(w.source), target = chars(w.target);
  const QMStatus status = extension->copy(extension, source.data(), static_cast<uint32_t>(source.size()),
                                          target.data(), static_cast<uint32_t>(target.size()));
  if (expected.fails) {
    // A tree that reaches itself ends where the system refuses the path of
    // too many links: at a status call or directory open (IOE_E_SYSTEM) or
    // at the open of a file (IOE_E_FAILED), both with the system's text.
    const bool journaled = !world->journal.records().empty();
    checkStatus(status == IOE_E_NOTFOUND || status == IOE_E_NAMETOOLONG ||
                    ((status == IOE_E_SYSTEM || status == IOE_E_FAILED) && journaled),
                status, "a copy that cannot be made fails for its cause");
    return;
  }
  checkStatus(status == QM_OK, status, "a copy of a tree");
  Walk copied;
  walkCopied(w.target, "", copied);
  check(copied.directories == expected.directories, "the copy has the tree's directories");
  check(copied.files == expected.files, "the copy has the tree's files with their bytes");
}

// Whether a removal of the tree must fail, may fail, or must remove it all:
// a member link is tested by what it points to, so a link to a directory
// or to nothing stops the removal, and a link to a file of the tree stops
// it when that file went first.
struct RemoveOutlook {
  bool mustFail = false;
  bool mayFail = false;
};

void lookAhead(const std::string& path, RemoveOutlook& outlook) {
  for (const std::string& name : osNames(path)) {
    if (name == "." || name == "..") continue;
    const std::string member = path + "/" + name;
    struct stat link, status;
    check(lstat(member.c_str(), &link) == 0, "a member has a status");
    if (member.size() > kMaxPath) outlook.mustFail = true;
    if (S_ISLNK(link.st_mode)) {
      if (stat(member.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) outlook.mustFail = true;
      char target[4096];
      const ssize_t length = readlink(member.c_str(), target, sizeof target);
      if (length > 0 && std::string(target, static_cast<size_t>(length)).rfind(world->source, 0) == 0)
        outlook.mayFail = true;
    } else if (S_ISDIR(link.st_mode)) {
      lookAhead(member, outlook);
    }
  }
}

QMStatus removeTree(const std::string& path) {
  IoeExtension* extension = world->fuzzed.extension;
  const std::vector<QMChar> text = chars(path);
  return extension->remove(extension, text.data(), static_cast<uint32_t>(text.size()), IOE_REMOVE_TREE);
}

bool exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

void checkRemove() {
  const World& w = *world;
  if (exists(w.target)) {
    const QMStatus removed = removeTree(w.target);
    checkStatus(removed == QM_OK, removed, "a copy, which holds no link, is removed");
    check(!exists(w.target), "the removed copy is gone");
  }
  RemoveOutlook outlook;
  lookAhead(w.source, outlook);
  const QMStatus status = removeTree(w.source);
  if (status == QM_OK) {
    check(!outlook.mustFail, "a removal succeeds only when it can");
    check(!exists(w.source), "a removed tree is gone");
  } else {
    check(outlook.mustFail || outlook.mayFail, "a removal fails only for cause");
    checkStatus(status == IOE_E_NOTFOUND || status == IOE_E_NAMETOOLONG, status,
                "a removal fails with the member's status");
    check(exists(w.source), "a failed removal leaves the tree's top");
  }
  check(readFile(w.outside + "/file") == "outside" && exists(w.outside + "/dir/keep"),
        "nothing outside the tree is touched");
}

void setUp() {
  world = new World;
  World& w = *world;
  // In memory where the machine has it: a run makes and removes a tree.
  struct stat shm;
  char inMemory[] = "/dev/shm/qmioe-listing-XXXXXX";
  char onDisk[] = "/tmp/qmioe-listing-XXXXXX";
  const bool shared = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0;
  char* made = mkdtemp(shared ? inMemory : onDisk);
  check(made != nullptr, "a folder for the trees");
  w.base = made;
  w.fuzzed.extension->journal = w.journal.get();
  w.source = w.base + "/s";
  w.target = w.base + "/t";
  w.outside = w.base + "/o";
  check(mkdir(w.outside.c_str(), 0755) == 0 && mkdir((w.outside + "/dir").c_str(), 0755) == 0, "outside");
  check(makeFile(w.outside + "/file", 0, 'x') && makeFile(w.outside + "/dir/keep", 1, 'k'), "outside files");
  const int fd = open((w.outside + "/file").c_str(), O_WRONLY);
  check(fd >= 0 && write(fd, "outside", 7) == 7 && close(fd) == 0, "outside contents");
  std::atexit([] { removeAll(world->base); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  World& w = *world;
  const uint8_t chosen = data[0], flags = data[1], reads = data[2];
  const int32_t smallCapacity = data[3] % 64;
  Input in(data + 4, size - 4);
  check(mkdir(w.source.c_str(), 0755) == 0, "a fresh tree");
  Tree tree;
  buildTree(in, tree);

  w.journal.clear();
  const size_t descriptors = openDescriptors();
  const fuzzing::CensusGuard census(w.fuzzed.host);
  {
    Environment environment;
    const std::string& path = tree.nodes[chosen % tree.nodes.size()];
    checkHandle(path, (flags & 1) != 0, reads, smallCapacity, (flags >> 1) & 3);
    checkDirectoryList(path, (flags >> 5) & 3, (flags >> 3) & 3, environment);
    checkCopy();
    checkRemove();
  }
  census.finish();
  check(openDescriptors() == descriptors, "no descriptor left open");
  removeAll(w.source);
  removeAll(w.target);
  return 0;
}
