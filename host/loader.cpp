// Loading extensions by name: lib<name>.so on the extension path, its
// qmextent(kernel) and its entry function of the library's name.  Every
// object handed out with a Release gets a counting forwarder in word 2.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

#include "qmhost/guarded.hpp"
#include "state.h"

// The default extension path; "$ORIGIN" in it stands for the folder of the
// running program, so that a program finds the libraries beside it both in
// the build tree and where it is installed.
#ifndef QMHOST_DEFAULT_EXTENSION_PATH
#define QMHOST_DEFAULT_EXTENSION_PATH "."
#endif

namespace qmhost::detail {
namespace {

using ReleaseFunction = uint32_t (*)(QMExtensionObject*);
using EntryFunction = QMExtensionObject* (*)(QMExtensionHost*, uint32_t);
using ExtentFunction = void (*)(QMKernel*);

constexpr uint32_t kLongestName = 64;

// What the forwarder in an object's word 2 needs.  Entries outlive their
// Host (state null then), so an object that survives its Host still reaches
// its own Release.
struct Forward {
  ReleaseFunction release;
  State* state;
  std::string name;
};

std::mutex& forwardMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<QMExtensionObject*, Forward>& forwards() {
  static auto* table = new std::map<QMExtensionObject*, Forward>();
  return *table;
}

// The counters of the name exist from the object's registration on, so
// that counting a release allocates nothing.
uint32_t countingRelease(QMExtensionObject* object) {
  ReleaseFunction release = nullptr;
  {
    std::lock_guard guard(forwardMutex());
    auto found = forwards().find(object);
    if (found == forwards().end()) return QM_E_BADPARM;
    release = found->second.release;
    if (State* state = found->second.state) {
      std::lock_guard stateGuard(state->mutex);
      ++state->releases.find(found->second.name)->second;
      --state->heldExtensions;
    }
  }
  return release(object);
}

// Counts the load of an object and gives one with a Release its counting
// forwarder.  Everything that allocates comes first, so that an exception
// (no memory) leaves the tables as they were.
void registerObject(State& state, QMExtensionObject* object, const std::string& name) {
  std::lock_guard guard(forwardMutex());
  Forward forward{object->Release, &state, name};
  const bool counted = object->Release != nullptr;
  std::lock_guard stateGuard(state.mutex);
  const auto loads = state.loads.try_emplace(name, 0);
  try {
    if (counted) {
      state.releases.try_emplace(name, 0);
      auto [entry, added] = forwards().try_emplace(object, std::move(forward));
      if (!added) {  // an object at an address seen before
        entry->second.name = name;
        entry->second.state = &state;
        // The same object again keeps the extension's own Release.
        if (object->Release != countingRelease) entry->second.release = object->Release;
      }
    }
  } catch (...) {
    if (loads.second) state.loads.erase(loads.first);
    throw;
  }
  ++loads.first->second;
  if (!counted) return;
  ++state.heldExtensions;
  object->Release = countingRelease;
}

// The extension's name in bytes, or "" when it cannot name a library.
std::string libraryName(const QMChar* name, uint32_t length) {
  if (name == nullptr || length == 0 || length > kLongestName) return {};
  std::string out;
  for (uint32_t i = 0; i < length; ++i) {
    QMChar c = name[i];
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return {};
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// The path with every "$ORIGIN" replaced by the running program's folder.
std::string withOrigin(std::string path) {
  const std::string mark = "$ORIGIN";
  if (path.find(mark) == std::string::npos) return path;
  char program[4096];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  std::string origin = ".";
  if (length > 0) {
    origin.assign(program, static_cast<size_t>(length));
    const size_t slash = origin.rfind('/');
    if (slash != std::string::npos) origin.erase(slash == 0 ? 1 : slash);
  }
  for (size_t at; (at = path.find(mark)) != std::string::npos;) path.replace(at, mark.size(), origin);
  return path;
}

QMExtensionObject* fail(State& state, std::string why) {
  std::lock_guard guard(state.mutex);
  state.lastLoadError = std::move(why);
  return nullptr;
}

}  // namespace

std::string extensionSearchPath(State& state) {
  {
    std::lock_guard guard(state.mutex);
    if (!state.extensionPath.empty()) return state.extensionPath;
  }
  const char* environment = std::getenv("QMHOST_EXTENSION_PATH");
  return environment != nullptr && *environment != 0 ? environment : withOrigin(QMHOST_DEFAULT_EXTENSION_PATH);
}

namespace {

QMExtensionObject* loadExtensionOf(State& state, const QMChar* name, uint32_t length, uint32_t flags) {
  std::string base = libraryName(name, length);
  {
    std::lock_guard guard(state.mutex);
    state.loadRequests.push_back({base, flags});
  }
  if (state.countAndCheck(Event::LoadExtension, base)) return fail(state, "load of '" + base + "' failed on purpose");
  if (base.empty()) return fail(state, "not an extension name");
  std::string file = "lib" + base + ".so";
  std::string path = extensionSearchPath(state);
  {
    // Room for the handle before it is opened: a handle is never lost.
    std::lock_guard guard(state.mutex);
    state.libraries.reserve(state.libraries.size() + 1);
  }
  void* handle = nullptr;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string folder = path.substr(start, end - start);
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + file;
    if (access(candidate.c_str(), F_OK) == 0) {
      handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) return fail(state, dlerror());
      break;
    }
    start = end + 1;
  }
  if (handle == nullptr) return fail(state, file + " is not on the extension path " + path);
  {
    std::lock_guard guard(state.mutex);
    state.libraries.push_back(handle);
  }
  if (auto extent = reinterpret_cast<ExtentFunction>(dlsym(handle, "qmextent"))) extent(&state.kernel.abi);
  auto entry = reinterpret_cast<EntryFunction>(dlsym(handle, base.c_str()));
  if (entry == nullptr) return fail(state, file + " has no entry " + base);
  QMExtensionObject* object = entry(&state.extensionHost.abi, flags);
  if (object == nullptr) return fail(state, base + " returned no object");
  // An object the host cannot keep account of is not handed out.
  if (!guarded(false, [&] {
        registerObject(state, object, base);
        return true;
      })) {
    if (object->Release != nullptr) object->Release(object);
    return nullptr;
  }
  {
    std::lock_guard guard(state.mutex);
    state.lastLoadError.clear();
  }
  return object;
}

}  // namespace

// Null also when no memory is left (the request is recorded all the same,
// and a library opened stays open until the Host goes, as every one does).
QMExtensionObject* loadExtension(State& state, const QMChar* name, uint32_t length, uint32_t flags) {
  return guarded<QMExtensionObject*>(nullptr, [&] { return loadExtensionOf(state, name, length, flags); });
}

void forgetHost(State& state) {
  std::lock_guard guard(forwardMutex());
  for (auto& [object, entry] : forwards())
    if (entry.state == &state) entry.state = nullptr;
  // A library that stays loaded (linked into the program, or opened by
  // someone else) must not keep this kernel after it is gone.
  for (void* handle : state.libraries)
    if (auto** kept = static_cast<QMKernel**>(dlsym(handle, "Exported_QMHandle")); kept && *kept == &state.kernel.abi)
      *kept = nullptr;
  for (auto it = state.libraries.rbegin(); it != state.libraries.rend(); ++it) dlclose(*it);
  state.libraries.clear();
}

}  // namespace qmhost::detail
