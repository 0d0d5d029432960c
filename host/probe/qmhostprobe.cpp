// A tiny extension for testing the host's loader: it remembers the kernel
// handed to qmextent and the host and flags given to its entry, and hands
// out an object whose Release frees it.  Flags 0xDEAD make the entry fail.
#include <cstdlib>

#include "qmioe/host.h"

namespace {

// Word layout of the probe object, as tests read it.
struct ProbeObject {
  QMExtensionObject header;  // words 0 to 2, Release at word 2
  QMExtensionHost* host;     // word 3
  uint32_t flags;            // word 4
  QMKernel* kernel;          // word 5: what qmextent was given before the entry
};

QMKernel* extentKernel = nullptr;

uint32_t probeRelease(QMExtensionObject* object) {
  std::free(object);
  return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void qmextent(QMKernel* kernel) { extentKernel = kernel; }

__attribute__((visibility("default"))) QMExtensionObject* qmhostprobe(QMExtensionHost* host, uint32_t flags) {
  if (flags == 0xDEADu) return nullptr;
  auto* object = static_cast<ProbeObject*>(std::calloc(1, sizeof(ProbeObject)));
  if (object == nullptr) return nullptr;
  object->header.Release = probeRelease;
  object->host = host;
  object->flags = flags;
  object->kernel = extentKernel;
  return &object->header;
}
}
