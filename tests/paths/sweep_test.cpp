// Every operation of the layer with each host allocation and each
// transcoder call failing in turn: the status names the failure and nothing
// stays alive.
#include <pwd.h>

#include "../../src/common/system_path.h"
#include "paths/passwd_shim.h"
#include "paths/paths_fixture.h"
#include "support/failure_sweep.h"
#include "support/temp_dir.h"

namespace qmtest {
namespace {

class SweepTest : public PathsTest {
 protected:
  // V's value names W, so expanding $V takes a second round: "/v$W" becomes "/vw".
  SweepTest() : cwd_(temp_.path()) { env_.set("HOME", "/h").set("V", "/v$W").set("W", "w"); }

  // Frees whatever an expansion returned and hands back its status.
  QMStatus expandAndFree(const std::u32string& name) {
    QMChar* expanded = nullptr;
    uint32_t length = 0;
    // The function needs its namespace here because the local variable length hides it.
    const QMStatus status = bkioeexpand_path(ext(), units(name), qmtest::length(name), &expanded, &length);
    if (expanded != nullptr) bkioeexpand_path_free(ext()->pool, expanded);
    return status;
  }

  // Sweeps allocations and transcoder calls; transcodeStatus is what a
  // failed conversion gives (per step, from its number).
  void sweepOperation(const SweepOperation& operation, std::function<QMStatus(uint64_t)> transcodeStatus,
                      bool allocates = true) {
    // The operation runs repeatedly, with the failure placed at a different allocation in each
    // step. A step whose failure was injected must give QM_E_NOMEM; one where it was not must
    // succeed. Operations therefore have to free their own results on each run.
    const uint64_t allocRuns = sweep(host(), qmhost::Event::Alloc, operation, [&](const SweepStep& step) {
      EXPECT_EQ(statusName(step.status), statusName(step.injected ? QMStatus(QM_E_NOMEM) : QMStatus(QM_OK)))
          << "allocation " << step.k;
    });
    // Guards against an operation that stops allocating, or starts to, without the test noticing.
    EXPECT_EQ(allocRuns > 0, allocates);
    sweep(host(), qmhost::Event::Transcode, operation, [&](const SweepStep& step) {
      EXPECT_EQ(statusName(step.status), statusName(step.injected ? transcodeStatus(step.k) : QMStatus(QM_OK)))
          << "transcode " << step.k;
    });
    // An operation must not create pools, transcoders or lists, nor load extensions, so these
    // sweeps find nothing to fail.
    for (qmhost::Event kind : {qmhost::Event::CreatePool, qmhost::Event::CreateTranscoder, qmhost::Event::CreateList,
                               qmhost::Event::LoadExtension})
      EXPECT_EQ(sweep(host(), kind, operation), 0u) << qmhost::eventName(kind);
  }

  // The order of these members matters: cwd_ is built from temp_'s path, and at the end the old
  // directory is restored before temp_ is destroyed.
  TempDir temp_;
  ScopedCwd cwd_;
  ScopedEnv env_;
};

// For operations where a failed conversion gives the same status whichever call it was.
const auto kFailed = [](uint64_t) { return QMStatus(IOE_E_FAILED); };

TEST_F(SweepTest, Expansion) {
  for (const char* name : {"rel/a", "./x/../y", "~/h", "$V/x", "/abs//", "~nosuchuser"})
    sweepOperation([&] { return expandAndFree(qm(name)); }, kFailed);
}

TEST_F(SweepTest, ExpansionWithAGrownPasswordScratch) {
  ScopedPasswdShim shim;
  // Scratch areas of 1024 and 4096 bytes are refused and 16384 is accepted, so the two grown
  // blocks join the allocations that fail in turn.
  shim->minimumScratch = 5000;
  sweepOperation([&] { return expandAndFree(qm("~root/x")); }, kFailed);
}

TEST_F(SweepTest, SystemPath) {
  sweepOperation(
      [&] {
        ioe::SystemPath path;
        const std::u32string name = qm("sub/$V");
        const QMStatus status = path.make(ext(), units(name), length(name));
        if (status == QM_OK) {
          // $V gives "/vw", and the slash already in front of it stays, hence the double one.
          EXPECT_EQ(std::string(path.bytes()), temp_.path() + "/sub//vw");
        }
        return status;
      },
      kFailed);
}

TEST_F(SweepTest, Split) {
  sweepOperation(
      [&] {
        QMChar* p[4];
        int32_t n[4];
        const std::u32string path = qm("/a/b.c");
        const QMStatus status =
            bkioesplitpath(ext(), units(path), length(path), &p[0], &n[0], &p[1], &n[1], &p[2], &n[2], &p[3], &n[3]);
        if (status == QM_OK) bkioesplitpathdestroy(ext(), p[0], p[1], p[2], p[3]);
        return status;
      },
      kFailed);
}

QMStatus buildAndFree(IoeExtension* extension, const std::u32string* directory, const std::u32string& name) {
  QMChar* result = nullptr;
  int32_t length = 0;
  const QMStatus status = bkioebuildpath(extension, directory ? units(*directory) : nullptr,
                                         directory ? static_cast<int32_t>(directory->size()) : 0, units(name),
                                         static_cast<int32_t>(name.size()), units(U"txt"), 3, &result, &length);
  if (status != QM_OK) {
    EXPECT_EQ(result, nullptr);
  }
  bkioebuildpathdestroy(extension, result);
  return status;
}

TEST_F(SweepTest, BuildInTheCurrentDirectory) {
  // The first conversion is the current directory's: it gives 1.
  sweepOperation([&] { return buildAndFree(ext(), nullptr, U"f"); },
                 [](uint64_t k) { return k == 1 ? QMStatus(1) : QMStatus(IOE_E_FAILED); });
}

TEST_F(SweepTest, BuildWithADirectory) {
  const std::u32string directory = U"~/d";
  sweepOperation([&] { return buildAndFree(ext(), &directory, U"f"); }, kFailed);
}

TEST_F(SweepTest, ErrorReport) {
  // Made outside the operation, so that creating the journal is not part of what is swept. The
  // report itself must allocate nothing, and it gives QM_OK even when a conversion fails.
  auto journal = host().newJournal();
  sweepOperation([&] { return bkioeerror(ext(), 2, journal->get()); }, [](uint64_t) { return QMStatus(QM_OK); },
                 false);
}

}  // namespace
}  // namespace qmtest
