// The system-call fault shim as a library to preload into a program the
// tests start (the command-line host): the same interposed calls as the test
// binaries, with one fault armed from the environment when the program
// starts.
//
//   QMSHIM_FAULT=call,nth,error   fail the nth call of call (nth 0: only count)
//   QMSHIM_FAULT=call,nth,short=N cut the nth transfer to N bytes
//   QMSHIM_FAULT=*                count the calls of every kind
//
// When the program ends the library prints "qmshim: CALL calls N injected M"
// to standard error for each call armed (with "*" each one made), so that a
// test can first count the calls of a run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/syscall_fault.h"

namespace {

qmtest::SyscallFault* gFault = nullptr;
char gCall[32];

// With "*": a counter for every function the shim interposes.
std::vector<std::pair<std::string, qmtest::SyscallFault*>>* gCounters = nullptr;

__attribute__((constructor)) void armFromEnvironment() {
  const char* plan = std::getenv("QMSHIM_FAULT");
  if (plan == nullptr) return;
  if (std::strcmp(plan, "*") == 0) {
    gCounters = new std::vector<std::pair<std::string, qmtest::SyscallFault*>>;
    for (std::string_view name : qmtest::shimmedFunctions())
      gCounters->emplace_back(std::string(name), new qmtest::SyscallFault(name, {.nth = 0}));
    return;
  }
  unsigned nth = 0;
  char rest[32] = {};
  if (std::sscanf(plan, "%31[^,],%u,%31s", gCall, &nth, rest) != 3) {
    std::fprintf(stderr, "qmshim: bad QMSHIM_FAULT \"%s\"\n", plan);
    std::abort();
  }
  qmtest::FaultPlan fault{.nth = nth};
  int count = 0;
  if (std::sscanf(rest, "short=%d", &count) == 1)
    fault.shortCount = count;
  else
    fault.error = std::atoi(rest);
  // Lives as long as the program: the calls are counted to its last one.
  gFault = new qmtest::SyscallFault(gCall, fault);
}

__attribute__((destructor)) void reportCalls() {
  if (gCounters != nullptr)
    for (const auto& [name, counter] : *gCounters)
      if (counter->calls() != 0) std::fprintf(stderr, "qmshim: %s calls %u injected 0\n", name.c_str(), counter->calls());
  if (gFault == nullptr) return;
  std::fprintf(stderr, "qmshim: %s calls %u injected %u\n", gCall, gFault->calls(), gFault->injected());
}

}  // namespace
