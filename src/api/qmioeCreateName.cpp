// Unique names for work files: a sequence number of the extension and the
// process id in a name, joined with a directory and an extension by the
// path builder.  No file is created.
#include <cstdarg>
#include <cstdint>

#include "common/text.h"
#include "qmioe/format.h"
#include "qmioe/qmioe.h"
#include "qmioe/runtime.h"

namespace {

constexpr int32_t kNameArea = 1024;  // characters of the work area and of the formatted name
// The sequence runs 1 to 65534, then 0, then 1 again.
constexpr uint32_t kSequenceCycle = 65535;
constexpr char kProcessIdOption[] = "host.process_id";
constexpr uint32_t kIntegerOption = 3;
constexpr ioe::QMLiteral kUtilityForm = "NOX_util%04X%08X_%*s";
constexpr ioe::QMLiteral kPrefixForm = "%*s%04X%06X";
static_assert(kUtilityForm.length() == 20 && kPrefixForm.length() == 11);

// The next sequence number.  A caller whose increment passed the cycle
// takes its place in the cycle and moves the counter back by one cycle with
// a compare-and-set from the value it saw; when the counter has moved on
// meanwhile, the caller holding the newer value does that.  So concurrent
// callers keep distinct numbers also across the wrap.
uint32_t nextSequence(IoeExtension* extension) {
  const int32_t value = qmAtomicAdd(&extension->nameCounter, 1);
  const uint32_t seen = static_cast<uint32_t>(value);
  if (seen < kSequenceCycle) return seen;
  const uint32_t sequence = seen % kSequenceCycle;
  qmAtomicSet(&extension->nameCounter, value, static_cast<int32_t>(sequence));
  return sequence;
}

QMStatus processId(uint32_t& id) {
  QMKernel* kernel = Exported_QMHandle;
  if (kernel == nullptr) return IOE_E_FAILED;
  uint32_t size = sizeof id;
  return kernel->GetOption(kernel, kProcessIdOption, sizeof kProcessIdOption - 1, kIntegerOption, &id, &size);
}

// The form is taken by value: the parameter before "..." must not be a
// reference, or va_start is undefined.
QMStatus formatName(QMChar* name, int32_t& nameLength, ioe::QMText form, ...) {
  va_list args;
  va_start(args, form);
  const QMStatus status = qmzFormatBuffV(nullptr, form.data, static_cast<int32_t>(form.length), name, kNameArea,
                                         &nameLength, args);
  va_end(args);
  return status;
}

// Copies text into the work area with a terminating 0.
void terminatedCopy(const QMChar* text, uint32_t length, QMChar* area) {
  for (uint32_t i = 0; i < length; ++i) area[i] = text[i];
  area[length] = 0;
}

}  // namespace

QMIOE_API QMStatus qmioecreatename(IoeExtension* extension, const QMChar* directory, uint32_t directoryLength,
                                   const UniqueNameRequest* request, QMChar** path, uint32_t* pathLength) {
  if (extension == nullptr) return IOE_E_BADHANDLE;
  if (request == nullptr) return IOE_E_FAILED;
  const uint32_t sequence = nextSequence(extension);  // advanced even when a later step fails
  uint32_t id = 0;
  if (const QMStatus status = processId(id); status != QM_OK) return status;
  const uint32_t flags = request->flags;
  const bool utility = (flags & UNIQUE_NAME_UTILITY) != 0;
  uint32_t extensionLength = 0;
  if (flags & UNIQUE_NAME_EXTENSION)
    extensionLength = request->extensionLength;
  else if ((flags & (UNIQUE_NAME_PREFIX | UNIQUE_NAME_UTILITY)) == 0)
    return IOE_E_BADFLAGS;

  QMChar area[kNameArea];
  QMChar name[kNameArea];
  int32_t nameLength = 0;
  QMStatus status;
  if (utility) {
    const uint32_t hostLength = extension->hostNameLength;
    terminatedCopy(extension->hostName, hostLength, area);
    status = formatName(name, nameLength, kUtilityForm.text(), sequence, id, hostLength, area);
  } else {
    const uint32_t prefixLength = request->prefix != nullptr ? request->prefixLength : 0;
    // A prefix that fills the work area leaves no room for the digits: the name cannot fit.
    if (prefixLength >= kNameArea) return QM_E_TRUNCATED;
    terminatedCopy(request->prefix, prefixLength, area);
    status = formatName(name, nameLength, kPrefixForm.text(), prefixLength, area, id & 0xFFFF, sequence);
  }
  if (status != QM_OK) return status;

  QMChar* built = nullptr;
  int32_t builtLength = 0;
  status = extension->buildPath(extension, directory, directoryLength, name, nameLength, request->extensionPart,
                                extensionLength, &built, &builtLength);
  if (status != QM_OK) return status;
  *path = built;
  *pathLength = static_cast<uint32_t>(builtLength);
  return QM_OK;
}
