// The system path of a name: the expanded QMChar name and its NUL-terminated
// byte form in the operating-system encoding, made for one system call.
// Both blocks are released at the end of the owner's scope, the bytes first.
#pragma once

#include <cstdint>

#include "owners.h"
#include "qmioe/paths.h"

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
  QMStatus make(IoeExtension* extension, const QMChar* name, uint32_t nameLength, QMPool* bytesPool = nullptr) {
    reset();
    if (extension == nullptr) return IOE_E_BADHANDLE;
    expandedPool_ = extension->pool;
    const QMStatus status = bkioeexpand_path(extension, name, nameLength, &expanded_, &expandedLength_);
    if (status != QM_OK) return status;
    bytes_ = PoolBlock::alloc(bytesPool != nullptr ? bytesPool : extension->pool, expandedLength_ + 1);
    if (!bytes_) return QM_E_NOMEM;
    char* bytes = bytes_.as<char>();
    QMTranscoder* encoder = extension->osEncoder;
    uint32_t converted = expandedLength_;
    if (encoder->Transcode(encoder, expanded_, static_cast<int32_t>(expandedLength_ * 4), bytes, expandedLength_,
                           &converted, 0) != 0)
      return IOE_E_FAILED;
    byteLength_ = converted < expandedLength_ ? converted : expandedLength_;
    bytes[byteLength_] = '\0';
    return QM_OK;
  }

  // The NUL-terminated bytes for the system call (null until make succeeds).
  const char* bytes() const { return bytes_.as<const char>(); }
  uint32_t byteLength() const { return byteLength_; }
  // The expanded name as QMChar text (what qmfio is given).
  const QMChar* expanded() const { return expanded_; }
  uint32_t expandedLength() const { return expandedLength_; }

  // Frees the bytes, then the expanded name.
  void reset() {
    bytes_.reset();
    byteLength_ = 0;
    if (expanded_ != nullptr) bkioeexpand_path_free(expandedPool_, expanded_);
    expanded_ = nullptr;
    expandedLength_ = 0;
  }

 private:
  QMPool* expandedPool_ = nullptr;
  QMChar* expanded_ = nullptr;
  uint32_t expandedLength_ = 0;
  PoolBlock bytes_;
  uint32_t byteLength_ = 0;
};

}  // namespace ioe
