// Reading a handle's next member name.
#include <dirent.h>

#include "common/os_text.h"
#include "posix/dir_stream.h"
#include "qmioe/dir.h"

// The capacity checked, and the room the conversion gets, is the name's
// length in bytes of the operating-system encoding; the length delivered is
// the number of characters the conversion produced (the same for a
// single-byte encoding, never more).
QMIOE_API QMStatus bkioereaddir(IoeDirHandle* handle, QMChar* buffer, int32_t* length) {
  if (handle == nullptr || handle->extension == nullptr || handle->dirStream == nullptr ||
      *handle->dirStream == nullptr)
    return IOE_E_BADHANDLE;
  if (buffer == nullptr || length == nullptr) return IOE_E_BADARG;
  IoeExtension* extension = handle->extension;
  ioe::DirEntryName name;
  const QMStatus read = ioe::readDirEntry(extension, static_cast<DIR*>(*handle->dirStream),
                                          (handle->flags & IOE_DIR_HIDDEN) != 0, handle->journal, name);
  if (read != QM_OK) return read;
  // The entry is consumed either way: a later call delivers the next one.
  if (*length < static_cast<int32_t>(name.length)) return IOE_E_BUFTOOSMALL;
  uint32_t units = 0;
  const QMStatus converted = ioe::decodeText(extension->osDecoder, name.bytes, name.length, buffer, name.length, &units);
  *length = static_cast<int32_t>(units);
  return converted;
}
