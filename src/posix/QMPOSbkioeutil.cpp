// Path expansion: environment variables, "~" and "~user", leading "./" and
// "../" steps, the current directory and trailing "/", worked on the bytes
// of the operating-system encoding in fixed areas of 1024 bytes.
//
// Nothing is ever cut to fit or left half expanded: whatever does not fit its
// area (the name's byte form, copied text, a variable's value, a prefix, a
// home directory), and variables that nest deeper or need more lookups than
// are expanded, refuse the name with IOE_E_NAMETOOLONG, since a shortened or
// half-expanded path names another file.
#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/limits.h"
#include "common/os_text.h"
#include "common/owners.h"
#include "common/syscall.h"
#include "common/text.h"
#include "qmioe/paths.h"

// File information (bkioeinfo, at the end of this file).
#include "common/attribute_list.h"
#include "common/date_time.h"
#include "posix/fs_status.h"
#include "qmioe/fs.h"
#include "qmioe/runtime.h"

namespace ioe {
namespace {

// Every work area is kPathArea bytes: 1023 bytes of text and a terminating NUL.
// Variable names of up to 111 bytes are looked up; longer ones stay text.
constexpr uint32_t kVariableNameArea = 112;
// Values that contain "$" are expanded again, up to this many texts deep
// (the name and the values within it).  A deeper nesting, which only a value
// that refers back to itself reaches in practice, refuses the name.
constexpr uint32_t kMaxValueDepth = 32;
// Lookups per expansion: a name of 1023 bytes holds at most 512 "$"; more
// lookups than this are only reached through values that multiply
// references, and refuse the name, so no environment makes the expansion
// run long.
constexpr uint32_t kMaxLookups = 1024;
// The password-database scratch area starts on the stack and grows in a
// pool block when the system asks for more, up to this size.
constexpr size_t kMaxPasswdScratch = 1u << 20;

// Results of the home-directory lookups: found, not found (or the lookup
// failed), or a status that refuses the expansion.
constexpr uint32_t kHomeFound = 0;
constexpr uint32_t kHomeMissing = 1;

// Appends n bytes at *out, which may reach last + 1 at most.
bool put(char*& out, char* last, const char* bytes, size_t n) {
  if (n > static_cast<size_t>(last + 1 - out)) return false;
  std::memcpy(out, bytes, n);
  out += n;
  return true;
}

// Expands the NUL-terminated text into out, never beyond last, and stores
// the number of bytes written.  A "$" starts a variable name that runs to the
// next "/", ".", "$" or the end; a defined variable is replaced by its value,
// whose part from its first "$" on is expanded again; an undefined one or an
// empty name stays as text.  The texts under expansion are held as a stack of
// positions (the environment's strings stay in place), so the nesting costs
// one pointer a level.  Returns IOE_E_NAMETOOLONG when the output does not
// fit, a value's "$" part does not fit its area, or the nesting or the
// lookups reach their bound: a result with "$" text left in it would name
// another file.
QMStatus expand_env(const char* text, char* out, char* last, uint32_t* written) {
  const char* pending[kMaxValueDepth];  // [0, depth): each text's next byte
  uint32_t depth = 0;
  pending[depth++] = text;
  uint32_t lookups = 0;
  char* at = out;
  while (depth > 0) {
    const char*& p = pending[depth - 1];
    if (*p == '\0') {
      --depth;
      continue;
    }
    const char* dollar = strchrnul(p, '$');
    if (!put(at, last, p, static_cast<size_t>(dollar - p))) return IOE_E_NAMETOOLONG;
    p = dollar;
    if (*dollar == '\0') continue;
    const char* nameStart = dollar + 1;
    const char* nameEnd = nameStart + std::strcspn(nameStart, "/.$");
    const size_t nameLength = static_cast<size_t>(nameEnd - nameStart);
    p = nameEnd;
    const char* value = nullptr;
    if (nameLength > 0 && nameLength < kVariableNameArea) {
      if (lookups == kMaxLookups) return IOE_E_NAMETOOLONG;
      ++lookups;
      char variable[kVariableNameArea];
      std::memcpy(variable, nameStart, nameLength);
      variable[nameLength] = '\0';
      value = std::getenv(variable);
    }
    if (value == nullptr) {
      if (!put(at, last, dollar, static_cast<size_t>(nameEnd - dollar))) return IOE_E_NAMETOOLONG;
      continue;
    }
    const char* valueDollar = strchrnul(value, '$');
    if (!put(at, last, value, static_cast<size_t>(valueDollar - value))) return IOE_E_NAMETOOLONG;
    if (*valueDollar == '\0') continue;
    if (strnlen(valueDollar, kPathArea) == kPathArea || depth == kMaxValueDepth) return IOE_E_NAMETOOLONG;
    pending[depth++] = valueDollar;
  }
  *written = static_cast<uint32_t>(at - out);
  return QM_OK;
}

// Runs a reentrant password-database lookup and copies the entry's home
// directory into home (kPathArea bytes).  The scratch area grows in a block of
// the pool while the system reports ERANGE, up to kMaxPasswdScratch.
template <typename Lookup>
uint32_t homeFromPasswd(Lookup lookup, char* home, QMPool* pool) {
  char scratch[kPathArea];
  char* buffer = scratch;
  size_t size = sizeof scratch;
  PoolBlock grown;
  for (;;) {
    passwd entry;
    passwd* found = nullptr;
    const int error = sysCallReturningError([&] { return lookup(&entry, buffer, size, &found); });
    if (error == ERANGE) {
      if (size >= kMaxPasswdScratch) return kHomeMissing;
      size *= 4;
      grown.reset();
      grown = PoolBlock::alloc(pool, static_cast<uint32_t>(size));
      if (!grown) return QM_E_NOMEM;
      buffer = grown.as<char>();
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return kHomeMissing;
    const size_t length = std::strlen(found->pw_dir);
    if (length >= kPathArea) return IOE_E_NAMETOOLONG;
    std::memcpy(home, found->pw_dir, length + 1);
    return kHomeFound;
  }
}

// The home directory of the named user: kHomeFound, kHomeMissing, or
// IOE_E_NAMETOOLONG / QM_E_NOMEM.
uint32_t vvzgthm(const char* userName, char* home, QMPool* pool) {
  return homeFromPasswd(
      [userName](passwd* entry, char* buffer, size_t size, passwd** found) {
        return getpwnam_r(userName, entry, buffer, size, found);
      },
      home, pool);
}

// The same by user id.
uint32_t vvzgthmu(uid_t userId, char* home, QMPool* pool) {
  return homeFromPasswd(
      [userId](passwd* entry, char* buffer, size_t size, passwd** found) {
        return getpwuid_r(userId, entry, buffer, size, found);
      },
      home, pool);
}

// Reads the current directory; it must be absolute and fit kPathArea bytes.
bool readCurrentDirectory(char* cwd, size_t* length) {
  if (sysCallPointer([&] { return getcwd(cwd, kPathArea); }).failed() || cwd[0] != '/') return false;
  *length = std::strlen(cwd);
  return true;
}

// Resolves the leading "./" and "../" steps of text (which begins with ".")
// against the current directory: *prefixLength receives the length of the
// directory that remains and *restAt where the rest of the text begins.
QMStatus leadingDotSteps(const char* text, const char* cwd, size_t cwdLength, size_t* prefixLength,
                         size_t* restAt) {
  ptrdiff_t end = static_cast<ptrdiff_t>(cwdLength) - 1;  // the end mark, on the directory's last byte
  size_t dot = 0;                                         // the "." looked at
  for (;;) {
    const char next = text[dot + 1];
    size_t after;
    if (next == '\0') {
      *restAt = dot + 1;
      break;
    } else if (next == '/') {
      after = dot + 1;
    } else if (next == '.' && (text[dot + 2] == '/' || text[dot + 2] == '\0')) {
      while (end >= 0 && cwd[end] == '/') --end;
      while (end >= 0 && cwd[end] != '/') --end;
      if (end < 0) return IOE_E_FAILED;  // above the root
      after = dot + 2;
    } else {
      *restAt = dot;  // ".name", "..name", "...": the dots belong to the name
      break;
    }
    while (text[after] == '/') ++after;
    if (text[after] != '.') {
      *restAt = after;
      break;
    }
    dot = after;
  }
  *prefixLength = static_cast<size_t>(end + 1);
  return QM_OK;
}

// Expands the NUL-terminated name bytes (below kPathArea of them) into path
// (kPathArea bytes) and stores the length of the result.  The text is the
// name itself, or its variables expanded into an area of their own; the
// prefix is read or copied to the start of path and the rest of the text
// copied once after it, so a relative name costs the reading of the
// current directory and one copy.  The name's bytes are written to while
// a user name is looked up, and restored.
QMStatus expandBytes(char* name, char* path, uint32_t* length, QMPool* pool) {
  char* text = name;
  size_t textLength = std::strlen(name);
  char expanded[kPathArea];
  if (std::memchr(name, '$', textLength) != nullptr) {
    uint32_t written = 0;
    const QMStatus status = expand_env(name, expanded, expanded + kPathArea - 2, &written);
    if (status != QM_OK) return status;
    expanded[written] = '\0';
    text = expanded;
    textLength = written;
  }

  const char* prefix = nullptr;  // path itself when it is the current directory
  size_t prefixLength = 0;
  size_t restAt = 0;
  char home[kPathArea];
  if (text[0] == '/') {
    // Absolute: stays as it is.
  } else if (text[0] == '~') {
    char* userEnd = strchrnul(text + 1, '/');
    uint32_t found;
    if (userEnd == text + 1) {
      const char* variable = std::getenv("HOME");
      if (variable != nullptr) {
        prefix = variable;
        found = kHomeFound;
      } else {
        found = vvzgthmu(getuid(), home, pool);
        prefix = home;
      }
    } else {
      const char saved = *userEnd;
      *userEnd = '\0';
      found = vvzgthm(text + 1, home, pool);
      *userEnd = saved;
      prefix = home;
    }
    if (found == kHomeFound) {
      prefixLength = std::strlen(prefix);
      restAt = static_cast<size_t>(userEnd - text);
    } else if (found == kHomeMissing) {
      prefix = nullptr;  // no home: the text stays as it is
    } else {
      return found;
    }
  } else {
    size_t cwdLength;
    if (!readCurrentDirectory(path, &cwdLength)) return IOE_E_FAILED;
    prefix = path;
    prefixLength = cwdLength;
    if (text[0] == '.') {
      const QMStatus status = leadingDotSteps(text, path, cwdLength, &prefixLength, &restAt);
      if (status != QM_OK) return status;
    }
  }

  size_t pathLength;
  if (prefixLength > 0) {
    size_t trimmed = prefixLength;
    while (trimmed > 0 && prefix[trimmed - 1] == '/') --trimmed;
    if (trimmed > 1) prefixLength = trimmed;  // a root prefix stays whole
    while (text[restAt] == '/') ++restAt;
    const size_t restLength = textLength - restAt;
    if (restLength + prefixLength + 2 > kPathArea) return IOE_E_NAMETOOLONG;
    if (prefix != path) std::memcpy(path, prefix, prefixLength);
    path[prefixLength] = '/';
    std::memcpy(path + prefixLength + 1, text + restAt, restLength);
    pathLength = prefixLength + 1 + restLength;
  } else {
    pathLength = textLength - restAt;  // restAt above 0: a "~" with an empty home is dropped
    std::memcpy(path, text + restAt, pathLength);
  }
  while (pathLength > 1 && path[pathLength - 1] == '/') --pathLength;
  path[pathLength] = '\0';
  *length = static_cast<uint32_t>(pathLength);
  return QM_OK;
}

}  // namespace
}  // namespace ioe

using namespace ioe;

// Expands name into a new block of the extension's pool (QMChar text, no
// terminator).  Returns 0; QM_E_NOMEM when a block cannot be had;
// IOE_E_FAILED when a conversion fails, a leading ".." climbs above the root
// or the current directory cannot be read; IOE_E_NAMETOOLONG when the name or
// anything of its expansion does not fit 1023 bytes, or when the values of
// variables nest deeper or need more lookups than are expanded; IOE_E_BADARG for a null
// name with a length; IOE_E_BADHANDLE for a null extension.  *expanded is
// written only on success and when the final conversion fails (the caller
// then frees the block).
QMIOE_API QMStatus bkioeexpand_path(IoeExtension* extension, const QMChar* name, uint32_t nameLength,
                                    QMChar** expanded, uint32_t* expandedLength) {
  if (extension == nullptr) return IOE_E_BADHANDLE;
  if (name == nullptr && nameLength > 0) return IOE_E_BADARG;
  // The name ends at its first NUL; one of kPathArea characters or more does
  // not fit, wherever its first NUL lies beyond that.
  const uint32_t length = name == nullptr ? 0 : lengthBeforeNul(name, nameLength < kPathArea ? nameLength : kPathArea);
  if (length >= kPathArea) return IOE_E_NAMETOOLONG;

  QMPool* pool = extension->pool;
  PoolBlock nameBytes = PoolBlock::alloc(pool, length + 1);
  if (!nameBytes) return QM_E_NOMEM;
  char* bytes = nameBytes.as<char>();
  uint32_t converted = 0;
  if (encodeText(extension->osEncoder, name, length, bytes, length, &converted) != 0) return IOE_E_FAILED;
  bytes[converted] = '\0';

  char path[kPathArea];
  uint32_t pathLength = 0;
  const QMStatus status = expandBytes(bytes, path, &pathLength, pool);
  if (status != QM_OK) return status;

  PoolBlock result = PoolBlock::alloc(pool, pathLength * kQMCharBytes);
  if (!result) return QM_E_NOMEM;
  uint32_t decodedLength = 0;
  const QMStatus decoded =
      decodeText(extension->osDecoder, path, pathLength, result.as<QMChar>(), pathLength, &decodedLength);
  *expanded = static_cast<QMChar*>(result.release());
  if (decoded != 0) {
    *expandedLength = pathLength;  // the block's length, for the caller that releases it
    return IOE_E_FAILED;
  }
  // A multi-byte system encoding decodes into fewer characters than bytes.
  *expandedLength = decodedLength;
  return QM_OK;
}

// Frees a block returned by bkioeexpand_path; returns what the pool's Free returns.
QMIOE_API QMStatus bkioeexpand_path_free(QMPool* pool, QMChar* expanded) { return pool->Free(pool, expanded); }

// ---- File information ----

namespace ioe {
namespace {

constexpr QMLiteral kFileSize = "FILESIZE";
constexpr QMLiteral kModTime = "MODTIME";
constexpr QMLiteral kIsDir = "ISDIR";
constexpr uint32_t kFileAttributes = 3;

}  // namespace
}  // namespace ioe

// Builds FILESIZE, MODTIME and ISDIR of the named file in pool.  Returns 0
// with *records (three pointers, from pool) and *count 3; on failure *count
// is 0 and nothing stays allocated: IOE_E_FAILED (null name or pool, a path
// that cannot be converted), IOE_E_BADARG (null out-parameter), QM_E_NOMEM,
// IOE_E_NOTFOUND, IOE_E_ACCESS, IOE_E_SYSTEM (journaled) or a status of the
// expansion.
QMIOE_API QMStatus bkioeinfo(IoeExtension* extension, QMPool* pool, const QMChar* name, uint32_t nameLength,
                             IoeAttribute*** records, uint32_t* count) {
  if (records == nullptr || count == nullptr) return IOE_E_BADARG;
  *count = 0;
  *records = nullptr;
  if (name == nullptr || pool == nullptr) return IOE_E_FAILED;
  struct stat status;
  const QMStatus found = statName(extension, name, nameLength, kInfoErrors, &status, pool);
  if (found != QM_OK) return found;
  return fileAttributes(pool, status, records, count);
}

namespace ioe {

QMStatus fileAttributes(QMPool* pool, const struct stat& status, IoeAttribute*** records, uint32_t* count) {
  AttributeArray array;
  if (!array.allocate(pool, kFileAttributes)) return QM_E_NOMEM;
  IoeAttribute* size = array.add(kFileSize.text(), IOE_VALUE_INT64, IOE_ATTR_FILESIZE);
  if (size == nullptr) return QM_E_NOMEM;
  size->value.i64 = static_cast<int64_t>(status.st_size);
  IoeAttribute* modTime = array.add(kModTime.text(), IOE_VALUE_DOUBLE, IOE_ATTR_MODTIME);
  if (modTime == nullptr) return QM_E_NOMEM;
  modTime->value.f64 = localDateTime(status, localGmtOffset());
  IoeAttribute* isDir = array.add(kIsDir.text(), IOE_VALUE_FLAG, IOE_ATTR_ISDIR);
  if (isDir == nullptr) return QM_E_NOMEM;
  isDir->value.words[0] = isDirectoryMode(status.st_mode) ? 1u : 0u;
  *records = array.take(count);
  return QM_OK;
}

}  // namespace ioe
