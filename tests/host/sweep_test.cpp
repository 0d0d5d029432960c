// The failure sweep on small operations of this test's own: one that cleans
// up on every path, and ones that leak or destroy twice, which it must catch.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "qmhost/host.hpp"
#include "support/failure_sweep.h"

namespace {

using qmhost::Event;

const uint32_t kNoAttributes[3] = {};

// Makes a pool with two blocks, a lock, a list with one item and a decoder
// that converts one character; releases all of it on every path.
QMStatus tidyOperation(qmhost::Host& host, bool leakOnFailure = false) {
  QMExtensionHost* extensionHost = host.extensionHost();
  QMKernel* kernel = host.kernel();
  QMPool* pool = extensionHost->CreatePool(extensionHost, kNoAttributes, 0, "sweep pool");
  if (pool == nullptr) return QM_E_NOMEM;
  QMStatus status = QM_E_NOMEM;
  void* first = pool->Alloc(pool, 8, 0);
  void* second = first != nullptr ? pool->Alloc(pool, 16, 0) : nullptr;
  if (second != nullptr) {
    if (QMLock* lock = kernel->CreateLock(kernel, kNoAttributes, 0, "sweep lock")) {
      if (QMList* list = kernel->CreateList(kernel, nullptr, 0, "sweep list")) {
        if (list->AddItem(list, 0, 0, second, nullptr, nullptr, 0, 0) != 0) {
          if (QMTranscoder* decoder = host.nls()->CreateDecoder(host.nls(), QM_ENC_UTF8, 0, 0)) {
            QMChar out;
            status = decoder->Transcode(decoder, "x", 1, &out, 4, nullptr, 0);
            decoder->nls->DestroyTranscoder(decoder);
          }
        }
        list->Destroy(list);
      }
      lock->Destroy(lock);
    }
  }
  if (status != QM_OK && leakOnFailure) return status;
  pool->Free(pool, second);
  pool->Free(pool, first);
  pool->Destroy(pool);
  return status;
}

TEST(FailureSweep, CountsTheEventsOfATidyOperation) {
  qmhost::Host host;
  const std::pair<Event, uint64_t> events[] = {{Event::Alloc, 2},      {Event::CreatePool, 1},
                                               {Event::CreateLock, 1}, {Event::CreateList, 1},
                                               {Event::AddItem, 1},    {Event::CreateTranscoder, 1},
                                               {Event::Transcode, 1},  {Event::LoadExtension, 0}};
  for (auto [kind, expected] : events) {
    std::vector<std::pair<uint64_t, QMStatus>> seen;
    uint64_t runs = qmtest::sweep(host, kind, [&] { return tidyOperation(host); },
                                  [&](uint64_t k, QMStatus status) { seen.emplace_back(k, status); });
    EXPECT_EQ(runs, expected) << qmhost::eventName(kind);
    // Both modes: each injected run failed, each mode's last run succeeded.
    ASSERT_EQ(seen.size(), 2 * (expected + 1)) << qmhost::eventName(kind);
    for (size_t i = 0; i < seen.size(); ++i) {
      bool last = seen[i].first == expected + 1;
      EXPECT_EQ(seen[i].second == QM_OK, last) << qmhost::eventName(kind) << " k " << seen[i].first;
    }
  }
}

TEST(FailureSweep, StepsTellWhetherAFailureWasInjected) {
  qmhost::Host host;
  std::vector<qmtest::SweepStep> steps;
  qmtest::sweepAll(host, [&] { return tidyOperation(host); },
                   [&](const qmtest::SweepStep& step) { steps.push_back(step); });
  for (const auto& step : steps) EXPECT_EQ(step.injected, step.status != QM_OK) << qmhost::eventName(step.kind);
  EXPECT_EQ(steps.size(), 2u * (3 + 2 + 2 + 2 + 2 + 2 + 2 + 1));
}

qmhost::Host* sweptHost = nullptr;

// Destroys its pool with a block in it: the block goes with the pool.
QMStatus leaveABlockToThePool() {
  QMExtensionHost* extensionHost = sweptHost->extensionHost();
  QMPool* pool = extensionHost->CreatePool(extensionHost, kNoAttributes, 0, "careless");
  if (pool == nullptr) return QM_E_NOMEM;
  void* block = pool->Alloc(pool, 4, 0);
  pool->Destroy(pool);
  return block != nullptr ? QM_OK : QM_E_NOMEM;
}

QMStatus destroyPoolTwice() {
  QMExtensionHost* extensionHost = sweptHost->extensionHost();
  QMPool* pool = extensionHost->CreatePool(extensionHost, kNoAttributes, 0, "twice");
  if (pool == nullptr) return QM_E_NOMEM;
  void* block = pool->Alloc(pool, 4, 0);
  pool->Free(pool, block);
  pool->Destroy(pool);
  if (block == nullptr) pool->Destroy(pool);  // the fault's clean-up destroys again
  return block != nullptr ? QM_OK : QM_E_NOMEM;
}

TEST(FailureSweep, ReportsLeaksAndSecondDestroys) {
  qmhost::Host host;
  sweptHost = &host;
  EXPECT_NONFATAL_FAILURE(qmtest::sweepOne(*sweptHost, Event::Transcode, qmtest::SweepMode::Once,
                                           [] { return tidyOperation(*sweptHost, true); }, {}),
                          "left alive after the run");
  EXPECT_NONFATAL_FAILURE(
      qmtest::sweepOne(*sweptHost, Event::Alloc, qmtest::SweepMode::Persistent, destroyPoolTwice, {}),
      "destroyed twice");
  EXPECT_NONFATAL_FAILURE(
      qmtest::sweepOne(*sweptHost, Event::Alloc, qmtest::SweepMode::Once, leaveABlockToThePool, {}),
      "destroyed with blocks still allocated");
  // An operation whose blocks are meant to go with their pool says so.
  qmtest::sweepOne(*sweptHost, Event::Alloc, qmtest::SweepMode::Once, leaveABlockToThePool, {},
                   {.blocksLeftAtDestroy = 1});
  sweptHost = nullptr;
}

}  // namespace
