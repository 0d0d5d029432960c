// The inside of a Host: every host object is its ABI block followed by the
// host's state, so an operation finds its Host from the object it is given.
// Objects are kept until the Host is destroyed, so a second Destroy or a use
// after Destroy is noticed and counted instead of touching freed memory.
#pragma once

#include <iconv.h>
#include <pthread.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qmhost/host.hpp"

namespace qmhost::detail {

struct State;

struct KernelObject {
  QMKernel abi;
  State* state;
};

struct ExtensionHostObject {
  QMExtensionHost abi;
  State* state;
};

struct NlsObject {
  QMNls abi;
  State* state;
};

struct PoolObject {
  QMPool abi;
  State* state;
  std::string name;
  uint32_t flags = 0;
  uint32_t destroyCalls = 0;
  uint64_t allocations = 0;
  uint64_t liveBytes = 0;
  std::unordered_map<void*, uint32_t> blocks;  // block -> size asked for
};

struct LockObject {
  QMLock abi;
  State* state;
  std::string name;
  pthread_mutex_t mutex;
  bool destroyed = false;
};

struct ListItemObject {
  QMListItem abi;
  std::string key;
};

struct ListObject {
  QMList abi;
  State* state;
  std::string name;
  std::array<uint32_t, 6> attributes{};
  QMListItemDestroy itemDestroy = nullptr;
  std::vector<std::unique_ptr<ListItemObject>> items;
  bool destroyed = false;
};

struct TranscoderObject {
  QMTranscoder abi;
  State* state;
  uint32_t from = 0;
  uint32_t to = 0;
  uint32_t sourceUnit = 1;  // bytes of one code unit of the source (for NUL-terminated text)
  uint32_t flags = 0;
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  std::mutex mutex;  // one conversion at a time on this transcoder's iconv_t
  bool destroyed = false;
  bool internal = false;  // the kernel's own, not counted as alive
};

struct FaultArm {
  bool armed = false;
  uint64_t nth = 1;
  FaultMode mode = FaultMode::Once;
  std::string name;
  uint64_t seen = 0;   // matching events since arming
  uint64_t fired = 0;  // events failed
};

struct State {
  mutable std::mutex mutex;  // guards everything below that changes

  KernelObject kernel{};
  QMKernelCharService charService{};
  ExtensionHostObject extensionHost{};
  NlsObject nls{};
  int32_t timeZoneWest = 0;
  uint32_t processId = 0;
  std::string extensionPath;  // empty: environment or default
  std::string osCharset = "ISO-8859-1";
  TranscoderObject* charTranscoder = nullptr;

  std::vector<std::unique_ptr<PoolObject>> pools;
  std::vector<std::unique_ptr<LockObject>> locks;
  std::vector<std::unique_ptr<ListObject>> lists;
  std::vector<std::unique_ptr<TranscoderObject>> transcoders;
  uint64_t livePools = 0, liveLocks = 0, liveLists = 0, liveTranscoders = 0;
  uint64_t liveBlocks = 0, liveBytes = 0;
  uint64_t doubleDestroys = 0, misuses = 0;
  int64_t heldExtensions = 0;  // objects with a Release handed out, less the releases

  std::array<uint64_t, kEventKinds> counts{};
  std::array<FaultArm, kEventKinds> faults{};

  std::map<std::string, uint64_t, std::less<>> loads;
  std::map<std::string, uint64_t, std::less<>> releases;
  std::vector<void*> libraries;  // dlopen handles, closed with the Host
  std::string lastLoadError;

  // Counts an event and tells whether it must fail.  Takes the mutex.
  bool shouldFail(Event event, std::string_view name);
  void misuse() {
    std::lock_guard guard(mutex);
    ++misuses;
  }
};

// True while an object is not destroyed; a use after Destroy is counted.
inline bool usable(State& state, const bool& destroyed) {
  std::lock_guard guard(state.mutex);
  if (!destroyed) return true;
  ++state.misuses;
  return false;
}

// Marks an object destroyed; false (and counted) when it was already.  The
// caller holds the state's mutex.
inline bool markDestroyed(State& state, bool& destroyed, uint64_t& live) {
  if (destroyed) {
    ++state.doubleDestroys;
    return false;
  }
  destroyed = true;
  --live;
  return true;
}

// Keeps a new object until the Host goes and counts it alive.
template <typename Object>
Object& adopt(State& state, std::vector<std::unique_ptr<Object>>& table, uint64_t& live,
              std::unique_ptr<Object> object) {
  std::lock_guard guard(state.mutex);
  ++live;
  table.push_back(std::move(object));
  return *table.back();
}

// Builders of the host objects (each file fills its own).
void initKernel(State& state);
void initNls(State& state);
QMPool* createPool(State& state, uint32_t flags, const char* name);
QMLock* createLock(State& state, const char* name);
QMList* createList(State& state, const uint32_t* attributes, const char* name);
QMTranscoder* createTranscoder(State& state, uint32_t from, uint32_t to, uint32_t flags, bool internal);
bool knownCharset(std::string_view charset);
std::string extensionSearchPath(State& state);  // setExtensionPath, environment or default
QMExtensionObject* loadExtension(State& state, const QMChar* name, uint32_t length, uint32_t flags);
void forgetHost(State& state);  // detaches forwarders and Exported_QMHandle, closes the libraries
void destroyAll(State& state);  // frees what the objects still hold

inline State& stateOf(const QMPool* pool) { return *reinterpret_cast<const PoolObject*>(pool)->state; }

}  // namespace qmhost::detail
