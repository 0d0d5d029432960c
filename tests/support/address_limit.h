// Real allocation failures: a forked child whose address space is limited
// (RLIMIT_AS) a little past what it has mapped, so that malloc, operator new
// and mmap fail there as they do on a machine out of memory.  Not usable
// under AddressSanitizer, whose shadow memory leaves no limit to set.
#pragma once

#include <cstddef>
#include <functional>

namespace qmtest {

// The address space the process has mapped, in bytes (0 when unknown).
size_t mappedBytes();

// Runs body in a forked child that may map at most headroom bytes more than
// it has when body starts.  Returns body's result as the child's exit code,
// or -(the signal) when the child was killed (an abort, a crash, an
// exception that escaped body); -100 when the limit could not be set.  The
// child ends with _exit.
int exitCodeUnderAddressLimit(size_t headroom, const std::function<int()>& body);

// In such a child: lifts the limit again (to look at the host's accounting,
// which needs memory of its own).
void liftAddressLimit();

// In such a child: takes every byte malloc can still give in small blocks,
// so that the next allocation of any size fails.  The blocks are never freed.
void exhaustMemory();

}  // namespace qmtest
