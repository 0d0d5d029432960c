// A GoogleTest fixture that boots the reference host and loads "qmioe" by
// name, as a host does.  At the end it destroys the extension and checks that
// nothing the test made is left alive.
#pragma once

#include <gtest/gtest.h>

#include "qmhost/host.hpp"
#include "qmioe/qmioe.h"

namespace qmtest {

class ExtensionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  qmhost::Host& host() { return host_; }
  IoeExtension* ext() { return extension_; }

 private:
  qmhost::Host host_;
  qmhost::Census baseline_;
  IoeExtension* extension_ = nullptr;
};

// Loads "qmioe" through the host's kernel; null when it cannot be built.
IoeExtension* loadQmioe(qmhost::Host& host, uint32_t flags = 0);

}  // namespace qmtest
