// Building a path from a directory, a name and an extension in a work area
// of 1024 characters, then expanding it into a block of the extension's pool.
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "common/limits.h"
#include "common/os_text.h"
#include "common/owners.h"
#include "common/syscall.h"
#include "common/text.h"
#include "qmioe/paths.h"

namespace {

using ioe::kPathArea;
constexpr QMChar kBlank = ' ';
constexpr QMChar kSlash = '/';
constexpr QMChar kDot = '.';

// The work area: text appended at the end, with the count of space left.
struct BuildArea {
  QMChar text[kPathArea];
  uint32_t length = 0;
  uint32_t spaceLeft = kPathArea;

  BuildArea() {
    for (QMChar& unit : text) unit = kBlank;
  }
  void append(const QMChar* units, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) text[length + i] = units[i];
    length += count;
    spaceLeft -= count;
  }
};

}  // namespace

// Joins directory (the current directory when null or empty), "/", name and
// "." extension, each up to its first NUL and without trailing blanks, and
// expands the result.  A
// directory of blanks only counts as none appended: no "/" is written before
// the name, which is then taken relative to the current directory.  Returns
// 0 with *result (a block of the extension's pool, freed with
// bkioebuildpathdestroy) and *resultLength; 1 when the directory exceeds 1024
// characters or the current directory cannot be converted; QM_E_NOMEM;
// IOE_E_FAILED when the current directory cannot be read; IOE_E_NAMETOOLONG
// when the separator, the name or the extension does not fit; IOE_E_BADARG
// when nothing was built, a length is negative or the name is null with a
// length; any status of bkioeexpand_path.  On failure *result is null.
QMIOE_API QMStatus bkioebuildpath(IoeExtension* extension, const QMChar* directory, int32_t directoryLength,
                                  const QMChar* name, int32_t nameLength, const QMChar* extensionPart,
                                  int32_t extensionLength, QMChar** result, int32_t* resultLength) {
  *result = nullptr;
  *resultLength = 0;
  if (extension == nullptr) return IOE_E_BADHANDLE;
  if (directoryLength < 0 || nameLength < 0 || extensionLength < 0) return IOE_E_BADARG;
  if (name == nullptr && nameLength > 0) return IOE_E_BADARG;
  QMPool* pool = extension->pool;
  BuildArea area;
  ioe::PoolBlock currentDirectory;

  if (directory == nullptr || directoryLength == 0) {
    char cwd[kPathArea];
    if (ioe::sysCallPointer([&] { return getcwd(cwd, sizeof cwd); }).failed()) return IOE_E_FAILED;
    const uint32_t bytes = static_cast<uint32_t>(std::strlen(cwd));
    currentDirectory = ioe::PoolBlock::alloc(pool, bytes * ioe::kQMCharBytes);
    if (!currentDirectory) return QM_E_NOMEM;
    uint32_t units = 0;
    if (ioe::decodeText(extension->osDecoder, cwd, bytes, currentDirectory.as<QMChar>(), bytes, &units) != 0) return 1;
    area.append(currentDirectory.as<QMChar>(), units);
  } else {
    const uint32_t length = ioe::pathPartLength(directory, static_cast<uint32_t>(directoryLength));
    if (length > area.spaceLeft) return 1;
    area.append(directory, length);
  }

  if ((nameLength != 0 || extensionLength != 0) && area.length > 0 && area.text[area.length - 1] != kSlash) {
    if (area.spaceLeft < 2) return IOE_E_NAMETOOLONG;
    area.append(&kSlash, 1);
  }

  const uint32_t nameChars = ioe::pathPartLength(name, static_cast<uint32_t>(nameLength));
  if (nameChars > area.spaceLeft) return IOE_E_NAMETOOLONG;
  area.append(name, nameChars);

  if (extensionPart != nullptr && extensionLength > 0) {
    const uint32_t extensionChars = ioe::pathPartLength(extensionPart, static_cast<uint32_t>(extensionLength));
    if (extensionChars > area.spaceLeft || area.spaceLeft - extensionChars <= 1) return IOE_E_NAMETOOLONG;
    // The "." is counted in the text but not in the space left.
    area.text[area.length++] = kDot;
    area.append(extensionPart, extensionChars);
  }

  if (area.length == 0) return IOE_E_BADARG;

  QMChar* expanded = nullptr;
  uint32_t expandedLength = 0;
  QMStatus status = bkioeexpand_path(extension, area.text, area.length, &expanded, &expandedLength);
  ioe::PoolBlock expandedBlock(pool, expanded);
  if (status != QM_OK) return status;

  ioe::PoolBlock built = ioe::PoolBlock::alloc(pool, expandedLength * ioe::kQMCharBytes);
  if (!built) return QM_E_NOMEM;
  if (expandedLength > 0) std::memcpy(built.get(), expanded, expandedLength * ioe::kQMCharBytes);
  *result = static_cast<QMChar*>(built.release());
  *resultLength = static_cast<int32_t>(expandedLength);
  return QM_OK;
}

// Frees a path returned by bkioebuildpath (or by qmioecreatename); 0 for
// null, else what the pool's Free returns.
QMIOE_API QMStatus bkioebuildpathdestroy(IoeExtension* extension, QMChar* result) {
  if (result == nullptr) return QM_OK;
  if (extension == nullptr) return IOE_E_BADHANDLE;
  return extension->pool->Free(extension->pool, result);
}
