// Whether a named file exists.
#include "posix/fs_status.h"
#include "qmioe/fs.h"

namespace {

constexpr ioe::ErrnoStatus kExistErrors[] = {{ENOENT, IOE_E_NOTFOUND}, {EACCES, IOE_E_ACCESS}};

}  // namespace

namespace ioe {

QMStatus existsAsItStands(IoeExtension* extension, const QMChar* name, uint32_t nameLength) {
  SystemPath path;
  const QMStatus made = path.makeExact(extension, name, nameLength);
  if (made != QM_OK) return made;
  struct stat status;
  return statPath(extension, path, kExistErrors, &status);
}

}  // namespace ioe

QMIOE_API QMStatus bkioeexist(IoeExtension* extension, const QMChar* name, uint32_t nameLength) {
  // Needed only as the out-parameter of statName: its contents are dropped, and the caller gets
  // just the returned status.
  struct stat status;
  return ioe::statName(extension, name, nameLength, kExistErrors, &status);
}
