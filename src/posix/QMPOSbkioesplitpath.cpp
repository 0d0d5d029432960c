// Splitting a path into directory, name, base and extension: one copy of the
// path in the extension's pool, with the four parts pointing into it.
#include <cstdint>

#include "common/os_text.h"
#include "common/owners.h"
#include "qmioe/paths.h"

namespace {

constexpr QMChar kSlash = '/';
constexpr QMChar kDot = '.';

void setPart(QMChar** part, int32_t* partLength, QMChar* at, uint32_t length) {
  *part = at;
  *partLength = static_cast<int32_t>(length);
}

}  // namespace

// Splits path: the directory is the text before the last "/" ("/" itself
// when that is the first character), the name the text after it, the
// extension the text after the name's last "." (none when that "." is the
// name's first or last character), the base the name without ".extension".
// An absent part is (null, 0).  Returns 0; 1 for a null path or a length of
// 0 (nothing stored); IOE_E_BADARG for a negative length (nothing stored);
// QM_E_NOMEM when the copy cannot be allocated (also for a length whose
// byte size exceeds 32 bits); IOE_E_BADHANDLE for a null extension.  The
// first non-null part is the copy, which bkioesplitpathdestroy releases.
QMIOE_API QMStatus bkioesplitpath(IoeExtension* extension, const QMChar* path, int32_t length,
                                  QMChar** directory, int32_t* directoryLength, QMChar** name,
                                  int32_t* nameLength, QMChar** base, int32_t* baseLength,
                                  QMChar** extensionPart, int32_t* extensionLength) {
  if (length < 0) return IOE_E_BADARG;
  if (path == nullptr || length == 0) return 1;
  if (extension == nullptr) return IOE_E_BADHANDLE;
  const auto pathLength = static_cast<uint32_t>(length);
  if (pathLength > UINT32_MAX / ioe::kQMCharBytes) return QM_E_NOMEM;
  ioe::PoolBlock block = ioe::PoolBlock::alloc(extension->pool, pathLength * ioe::kQMCharBytes);
  if (!block) return QM_E_NOMEM;
  QMChar* copy = block.as<QMChar>();
  for (uint32_t i = 0; i < pathLength; ++i) copy[i] = path[i];

  uint32_t d = pathLength;  // characters up to and including the last "/"
  while (d > 0 && copy[d - 1] != kSlash) --d;
  setPart(directory, directoryLength, d == 0 ? nullptr : copy, d == 0 ? 0 : (d == 1 ? 1 : d - 1));
  setPart(name, nameLength, nullptr, 0);
  setPart(base, baseLength, nullptr, 0);
  setPart(extensionPart, extensionLength, nullptr, 0);
  block.release();
  if (d == pathLength) return QM_OK;

  uint32_t dot = pathLength;
  while (dot > d && copy[dot - 1] != kDot) --dot;  // one past the name's last "."
  uint32_t extLength = 0;
  if (dot > d + 1 && dot < pathLength) {
    extLength = pathLength - dot;
    setPart(extensionPart, extensionLength, copy + dot, extLength);
  }
  const uint32_t nameChars = pathLength - d;
  setPart(name, nameLength, copy + d, nameChars);
  setPart(base, baseLength, copy + d, extLength == 0 ? nameChars : nameChars - extLength - 1);
  return QM_OK;
}

// Releases the copy of a split: the first of the four parts that is not
// null, and only that one.  Returns 0; with all four null it does nothing
// (IOE_E_BADHANDLE for a part to release without an extension).
QMIOE_API QMStatus bkioesplitpathdestroy(IoeExtension* extension, QMChar* directory, QMChar* name, QMChar* base,
                                         QMChar* extensionPart) {
  QMChar* parts[] = {directory, name, base, extensionPart};
  for (QMChar* part : parts) {
    if (part != nullptr) {
      if (extension == nullptr) return IOE_E_BADHANDLE;
      extension->pool->Free(extension->pool, part);
      break;
    }
  }
  return QM_OK;
}
