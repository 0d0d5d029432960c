// An open given the opener's name: the name's copy is one more block of the
// file's pool, and a refused block of any of them fails the whole open.
#include <unistd.h>

#include "engine/engine_fixture.h"
#include "support/failure_sweep.h"

namespace {

using qmtest::EngineTest;

class NamedOpenTest : public EngineTest {};

TEST_F(NamedOpenTest, EveryRefusedBlockFailsTheOpenAndLeavesNoFile) {
  const std::string name = path("named");
  auto operation = [&]() -> QMStatus {
    ::unlink(name.c_str());
    QMStatus status = 0xFFFFFFFFu;
    IoeFile* file = open(name, qmtest::makeParams({}), &status, "opener's name");
    EXPECT_EQ(file != nullptr, status == QM_OK);
    if (file != nullptr) {
      EXPECT_STREQ(file->name, "opener's name");
      EXPECT_EQ(file->close(file), QM_OK);
    }
    return status;
  };
  const uint64_t runs = qmtest::sweep(host(), qmhost::Event::Alloc, operation, [&](const qmtest::SweepStep& step) {
    SCOPED_TRACE(step.k);
    EXPECT_EQ(step.status, step.injected ? QM_E_NOMEM : QM_OK) << ioe_status_name(step.status);
    if (step.injected) {
      EXPECT_NE(::access(name.c_str(), F_OK), 0) << "a refused open created the file";
    }
  });
  // The file object, the name, the path, the record buffer, the system file.
  EXPECT_GE(runs, 5u);
  expectBaseline();
}

}  // namespace
