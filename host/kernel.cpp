// The kernel and the extension host: object creation, options, loading.
#include <cstring>

#include "state.h"

namespace qmhost::detail {
namespace {

// Fills the kernel's and the extension host's function tables and answers the calls made through
// them. Each callback finds its State through the back pointer beside the table and passes the
// work to createLock, createList, createPool or loadExtension; only GetOption is answered here.
// initKernel must run before a handle is used, and the State must then stay where it is, since the
// tables and loaded libraries hold addresses inside it.
State& kernelState(QMKernel* kernel) { return *reinterpret_cast<KernelObject*>(kernel)->state; }
State& hostState(QMExtensionHost* host) { return *reinterpret_cast<ExtensionHostObject*>(host)->state; }

QMLock* kernelCreateLock(QMKernel* kernel, const void*, uint32_t, const char* name) {
  return createLock(kernelState(kernel), name);
}

// The count is ignored: createList copies six words from attributes unless it is null, so a caller
// must supply all six.
QMList* kernelCreateList(QMKernel* kernel, const uint32_t* attributes, uint32_t, const char* name) {
  return createList(kernelState(kernel), attributes, name);
}

QMExtensionObject* kernelLoadExtension(QMKernel* kernel, const QMChar* name, uint32_t length, uint32_t flags) {
  return loadExtension(kernelState(kernel), name, length, flags);
}

constexpr std::string_view kProcessIdOption = "host.process_id";
constexpr uint32_t kIntegerKind = 3;

// The one option: "host.process_id", kind 3, a 4-byte value.  *size holds
// the room on entry and the bytes written (or needed) on return.
QMStatus kernelGetOption(QMKernel* kernel, const char* name, uint32_t length, uint32_t kind, void* value,
                         uint32_t* size) {
  State& state = kernelState(kernel);
  std::string_view option = name != nullptr ? std::string_view(name, length) : std::string_view();
  // The call is counted before its arguments are checked, so a refused one counts too.
  if (state.countAndCheck(Event::GetOption, option)) return QM_E_NOMEM;
  // The name is compared by length, without a NUL: 15 matches, 16 does not. Asking for the size
  // still needs a non-null value.
  if (option != kProcessIdOption || kind != kIntegerKind || value == nullptr || size == nullptr)
    return QM_E_BADPARM;
  uint32_t id;
  {
    std::lock_guard guard(state.mutex);
    id = state.processId;
  }
  // With *size 2 the caller gets 4 back and value is untouched; with 8, four bytes are written and
  // *size becomes 4.
  if (*size < sizeof id) {
    *size = sizeof id;
    return QM_E_TRUNCATED;
  }
  std::memcpy(value, &id, sizeof id);
  *size = sizeof id;
  return QM_OK;
}

QMPool* hostCreatePool(QMExtensionHost* host, const void*, uint32_t flags, const char* name) {
  return createPool(hostState(host), flags, name);
}

QMExtensionObject* hostLoadExtension(QMExtensionHost* host, const QMChar* name, uint32_t length, uint32_t flags) {
  return loadExtension(hostState(host), name, length, flags);
}

}  // namespace

void initKernel(State& state) {
  state.kernel.state = &state;
  state.kernel.abi.CreateLock = kernelCreateLock;
  state.kernel.abi.CreateList = kernelCreateList;
  state.kernel.abi.LoadExtension = kernelLoadExtension;
  state.kernel.abi.GetOption = kernelGetOption;
  // These are addresses, not copies, so a later change in State shows through the table.
  state.kernel.abi.charService = &state.charService;
  state.kernel.abi.timeZoneWest = &state.timeZoneWest;

  state.extensionHost.state = &state;
  state.extensionHost.abi.CreatePool = hostCreatePool;
  state.extensionHost.abi.LoadExtension = hostLoadExtension;
  state.extensionHost.abi.nls = &state.nls.abi;
}

}  // namespace qmhost::detail
