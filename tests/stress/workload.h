// The concurrency stress: one mixed workload run by many threads at once
// against one host and one extension, each thread in a folder of its own
// and all of them in one shared folder.
//
// Every round of work is made from a seed.  The rounds are first run on one
// thread, and what each gave (records, bytes, statuses) is kept; then the
// threads run the same rounds for a while, and each compares what it gets
// with the one-thread run.  The shared folder's opens depend on timing, so
// there only what holds in every order is checked: a granted exclusive lock
// is held by no one else, a shared one by no writer; every status is one an
// open may give; no appended record is lost.  Likewise the unique names'
// numbers, drawn by every thread from the extension's one counter, are
// those of the counter's cycle, each as often as due.  At the end the host's census and
// the process's descriptors are as they were before the work began, and
// nothing was misused or destroyed twice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmstress {

struct Report {
  uint64_t rounds = 0;        // rounds run by the threads
  uint64_t sharedOpens = 0;   // opens tried in the shared folder
  uint64_t sharedRefused = 0; // of those, refused because the file was locked
  std::vector<std::string> failures;
};

// Runs the workload on `threads` threads for about `seconds` seconds (every
// thread runs at least one round) in a new folder under TMPDIR.
Report run(double seconds, unsigned threads);

}  // namespace qmstress
