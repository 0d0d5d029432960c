// The failure sweep: run an operation with the k-th host event of a kind
// failing, for k = 1, 2, ... until a run ends without reaching k, once with
// a single failure and once with every later event failing too.
//
// After every run the helper asserts (GoogleTest) that the host holds
// exactly what it held before the run (pools, blocks, locks, lists,
// transcoders, extension references) and that nothing was destroyed twice
// or misused, and that every pool the run destroyed was empty by then (each
// block freed before its pool went; SweepRules allows blocks that are meant
// to go with their pool).  So the operation must release whatever it made on success
// too (open, then close; make a list, then destroy it) and return the status
// to check.  The caller's check sees every run: (k, status), or the whole
// SweepStep; its last run is the one without an injected failure.
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>

#include "qmhost/host.hpp"

namespace qmtest {

enum class SweepMode { Once, Persistent };

struct SweepStep {
  qmhost::Event kind;
  SweepMode mode;
  uint64_t k;       // the event that was to fail
  QMStatus status;  // what the operation returned
  bool injected;    // false: the run ended before the k-th event (the last run)
};

// What a run may leave to the pools it destroys: by default nothing.  An
// operation whose object goes with its pool (the extension object with the
// extension's pool) allows as many blocks as each run may leave that way.
struct SweepRules {
  uint64_t blocksLeftAtDestroy = 0;
};

using SweepOperation = std::function<QMStatus()>;
using SweepCheck = std::function<void(const SweepStep&)>;

// The kinds every operation is swept with.
inline constexpr qmhost::Event kSweepKinds[] = {
    qmhost::Event::Alloc,     qmhost::Event::CreatePool,       qmhost::Event::CreateLock,
    qmhost::Event::CreateList, qmhost::Event::CreateTranscoder, qmhost::Event::AddItem,
    qmhost::Event::Transcode, qmhost::Event::LoadExtension,
};

// One kind, one mode.  Returns the number of runs with an injected failure.
uint64_t sweepOne(qmhost::Host& host, qmhost::Event kind, SweepMode mode, const SweepOperation& operation,
                  const SweepCheck& check, const SweepRules& rules = {});

template <typename Check>
SweepCheck asSweepCheck(Check check) {
  if constexpr (std::is_same_v<Check, std::nullptr_t>)
    return {};
  else if constexpr (std::is_invocable_v<Check, const SweepStep&>)
    return SweepCheck(std::move(check));
  else
    return [check = std::move(check)](const SweepStep& step) { check(step.k, step.status); };
}

// One kind in both modes; returns the injected runs of the single-failure mode.
template <typename Check = std::nullptr_t>
uint64_t sweep(qmhost::Host& host, qmhost::Event kind, const SweepOperation& operation, Check check = nullptr,
               const SweepRules& rules = {}) {
  SweepCheck wrapped = asSweepCheck(std::move(check));
  uint64_t runs = sweepOne(host, kind, SweepMode::Once, operation, wrapped, rules);
  sweepOne(host, kind, SweepMode::Persistent, operation, wrapped, rules);
  return runs;
}

// Every kind of kSweepKinds in both modes.
template <typename Check = std::nullptr_t>
void sweepAll(qmhost::Host& host, const SweepOperation& operation, Check check = nullptr,
              const SweepRules& rules = {}) {
  SweepCheck wrapped = asSweepCheck(std::move(check));
  for (qmhost::Event kind : kSweepKinds) sweep(host, kind, operation, wrapped, rules);
}

}  // namespace qmtest
