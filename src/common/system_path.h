// Expanded names and system paths.  ExpandedName owns the result of
// bkioeexpand_path (what qmfio is given); SystemPath adds its NUL-terminated
// byte form in the operating-system encoding, made for one system call.
// Both release their blocks at the end of their scope, the bytes first.
#pragma once

#include <cstdint>
#include <utility>

#include "os_text.h"
#include "owners.h"
#include "qmioe/paths.h"

namespace ioe {

class ExpandedName {
 public:
  ExpandedName() = default;
  ExpandedName(const ExpandedName&) = delete;
  ExpandedName& operator=(const ExpandedName&) = delete;
  ~ExpandedName() { reset(); }

  // Expands the name into a block of the extension's pool.  Returns 0 or a
  // status of the expansion.
  QMStatus expand(IoeExtension* extension, const QMChar* name, uint32_t nameLength) {
    reset();
    if (extension == nullptr) return IOE_E_BADHANDLE;
    pool_ = extension->pool;
    return bkioeexpand_path(extension, name, nameLength, &text_, &length_);
  }

  const QMChar* text() const { return text_; }
  uint32_t length() const { return length_; }

  void reset() {
    if (text_ != nullptr) bkioeexpand_path_free(pool_, std::exchange(text_, nullptr));
    length_ = 0;
  }

 private:
  QMPool* pool_ = nullptr;
  QMChar* text_ = nullptr;
  uint32_t length_ = 0;
};

class SystemPath {
 public:
  SystemPath() = default;
  SystemPath(const SystemPath&) = delete;
  SystemPath& operator=(const SystemPath&) = delete;
  ~SystemPath() { reset(); }

  // Expands the name (bkioeexpand_path) and converts it with the extension's
  // osEncoder into a block of bytesPool (the extension's pool when null).
  // Returns 0, a status of the expansion, QM_E_NOMEM when the byte block
  // cannot be had, or IOE_E_FAILED when the conversion fails.
  QMStatus make(IoeExtension* extension, const QMChar* name, uint32_t nameLength, QMPool* bytesPool = nullptr) {
    reset();
    const QMStatus status = expanded_.expand(extension, name, nameLength);
    if (status != QM_OK) return status;
    return encode(extension, expanded_.text(), expanded_.length(), bytesPool);
  }

  // The same for a name used exactly as it stands (a path expanded before,
  // or a member path joined from one): no expansion; expanded() stays null.
  QMStatus makeExact(IoeExtension* extension, const QMChar* name, uint32_t nameLength, QMPool* bytesPool = nullptr) {
    reset();
    if (extension == nullptr) return IOE_E_BADHANDLE;
    return encode(extension, name, nameLength, bytesPool);
  }

  // The NUL-terminated bytes for the system call (null until make succeeds).
  const char* bytes() const { return bytes_.as<const char>(); }
  uint32_t byteLength() const { return byteLength_; }
  // The expanded name as QMChar text.
  const QMChar* expanded() const { return expanded_.text(); }
  uint32_t expandedLength() const { return expanded_.length(); }

  // Frees the bytes, then the expanded name.
  void reset() {
    bytes_.reset();
    byteLength_ = 0;
    expanded_.reset();
  }

 private:
  // One byte of room per character, and the NUL after the bytes made.
  QMStatus encode(IoeExtension* extension, const QMChar* text, uint32_t length, QMPool* bytesPool) {
    bytes_ = PoolBlock::alloc(bytesPool != nullptr ? bytesPool : extension->pool, length + 1);
    if (!bytes_) return QM_E_NOMEM;
    char* bytes = bytes_.as<char>();
    if (encodeText(extension->osEncoder, text, length, bytes, length, &byteLength_) != 0) return IOE_E_FAILED;
    bytes[byteLength_] = '\0';
    return QM_OK;
  }

  ExpandedName expanded_;
  PoolBlock bytes_;
  uint32_t byteLength_ = 0;
};

}  // namespace ioe
