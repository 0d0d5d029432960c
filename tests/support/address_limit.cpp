#include "support/address_limit.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace qmtest {

size_t mappedBytes() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[128];
  size_t kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "VmSize: %zu kB", &kib) == 1) break;
  std::fclose(status);
  return kib * 1024;
}

int exitCodeUnderAddressLimit(size_t headroom, const std::function<int()>& body) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t child = fork();
  if (child < 0) return -100;
  if (child == 0) {
    const size_t mapped = mappedBytes();
    const rlimit limit{mapped + headroom, RLIM_INFINITY};
    if (mapped == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
    // An exception that escapes ends the child as it ends a caller built
    // without exceptions: with std::terminate.
    _exit([&]() noexcept { return body(); }());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -100;
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  const int code = WEXITSTATUS(status);
  return code == 100 ? -100 : code;
}

void liftAddressLimit() {
  const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &none);
}

namespace {

void* volatile taken = nullptr;  // the blocks, chained, so that no call can be left out

void takeAll(size_t size) {
  while (void* block = std::malloc(size)) {
    *static_cast<void**>(block) = taken;
    taken = block;
  }
}

}  // namespace

void exhaustMemory() {
  // Large blocks first, then ever smaller ones, so that this takes few
  // calls; then every small size, as malloc keeps freed small blocks in
  // lists by their exact size, which only a request of that size takes.
  size_t size = size_t{1} << 20;
  for (; size > 2048; size /= 2) takeAll(size);
  for (; size >= sizeof(void*); size -= sizeof(void*)) takeAll(size);
}

}  // namespace qmtest
