// What every fuzz target shares: the reference host with the kernel handed
// over and the extension built by its own entry, as a host builds it; the
// check that ends a run on a failed expectation; and the host's census
// taken around a run, so that whatever a run leaves alive or misuses ends it.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "qmhost/host.hpp"
#include "qmioe/qmioe.h"

namespace fuzzing {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// The host and the extension, made once per process (libFuzzer's
// initialisation); the extension is destroyed when the process exits, so
// its shut-down runs under the sanitizers too.
struct FuzzedExtension {
  qmhost::Host host;
  IoeExtension* extension = nullptr;

  FuzzedExtension() {
    qmextent(host.kernel());
    extension = qmioe(host.extensionHost(), 0);
    check(extension != nullptr, "the extension is built (are the sibling extensions beside the target?)");
    static IoeExtension* built = extension;
    std::atexit([] { check(built->destroy(built) == QM_OK, "the extension is destroyed"); });
  }
  FuzzedExtension(const FuzzedExtension&) = delete;
  FuzzedExtension& operator=(const FuzzedExtension&) = delete;
};

// Takes the census when made; finish() ends the run when the host then
// counts other live objects, a misuse, a second destroy, or a pool
// destroyed while it still held blocks.
class CensusGuard {
 public:
  explicit CensusGuard(qmhost::Host& host) : host_(host), before_(host.accounting().census()) {}
  void finish() const {
    const qmhost::Census after = host_.accounting().census();
    check(after.sameLive(before_), "nothing left alive");
    check(after.misuses == before_.misuses, "no misuse of a host object");
    check(after.doubleDestroys == before_.doubleDestroys, "nothing destroyed twice");
    check(after.blocksAtDestroy == before_.blocksAtDestroy, "every pool emptied by its user before its destroy");
  }

 private:
  qmhost::Host& host_;
  qmhost::Census before_;
};

}  // namespace fuzzing
