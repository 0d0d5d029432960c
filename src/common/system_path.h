// The system path of a name: the expanded QMChar name and its NUL-terminated
// byte form in the operating-system encoding, made for one system call.
// Both blocks are released at the end of the owner's scope, the bytes first.
#pragma once

#include <cstdint>

#include "common/owners.h"
#include "qmioe/qmioe.h"

namespace ioe {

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
  QMStatus make(IoeExtension* extension, const QMChar* name, uint32_t nameLength, QMPool* bytesPool = nullptr);

  // The NUL-terminated bytes for the system call (null before make succeeds).
  const char* bytes() const { return bytes_.as<const char>(); }
  uint32_t byteLength() const { return byteLength_; }
  // The expanded name as QMChar text (what qmfio is given).
  const QMChar* expanded() const { return expanded_; }
  uint32_t expandedLength() const { return expandedLength_; }

  void reset();

 private:
  QMPool* expandedPool_ = nullptr;
  QMChar* expanded_ = nullptr;
  uint32_t expandedLength_ = 0;
  PoolBlock bytes_;
  uint32_t byteLength_ = 0;
};

}  // namespace ioe
