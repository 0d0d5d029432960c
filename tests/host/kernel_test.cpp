// The kernel's option, time zone and data words; extension loading by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "qmhost/host.hpp"
#include "qmioe/qmioe.h"
#include "support/temp_dir.h"

namespace {

// Asks for an option by name and length, the length being strlen without the terminator. The
// defaults form the valid request, so a test can spoil one argument at a time.
QMStatus processIdOption(QMKernel* kernel, uint32_t* value, uint32_t* size, const char* name = "host.process_id",
                         uint32_t kind = 3) {
  return kernel->GetOption(kernel, name, static_cast<uint32_t>(std::strlen(name)), kind, value, size);
}

TEST(Kernel, ProcessIdOption) {
  qmhost::Host host;
  uint32_t value = 0, size = 4;
  ASSERT_EQ(processIdOption(host.kernel(), &value, &size), QM_OK);
  EXPECT_EQ(value, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(size, 4u);
  // A set process id replaces the real one in later queries of the same host.
  host.setProcessId(4711);
  ASSERT_EQ(processIdOption(host.kernel(), &value, &size), QM_OK);
  EXPECT_EQ(value, 4711u);

  // The size is both input and output. Given 2 bytes for a 4-byte value the call fails and writes
  // back 4; the two calls after it therefore have room enough and can fail just for their name or
  // kind.
  size = 2;
  EXPECT_NE(processIdOption(host.kernel(), &value, &size), QM_OK);
  EXPECT_EQ(size, 4u);  // what it needs
  // One letter more than the real name: a known name as a prefix is not a match.
  EXPECT_NE(processIdOption(host.kernel(), &value, &size, "host.process_ids"), QM_OK);
  EXPECT_NE(processIdOption(host.kernel(), &value, &size, "host.process_id", 1), QM_OK);
}

// The word counts seconds west of Greenwich, while tm_gmtoff counts seconds east, hence the minus
// sign. One hour east of UTC, tm_gmtoff is 3600 and the word is -3600, the value set below.
TEST(Kernel, TimeZoneWordFollowsTheLocalZoneAndTests) {
  qmhost::Host host;
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  ASSERT_NE(host.kernel()->timeZoneWest, nullptr);
  EXPECT_EQ(*host.kernel()->timeZoneWest, -local.tm_gmtoff);
  host.setTimeZoneWest(-3600);
  EXPECT_EQ(*host.kernel()->timeZoneWest, -3600);
}

// Taking the service away clears the pointer in the extension host; the host object still returns
// its own service from nls().
TEST(Kernel, ExtensionHostCarriesTheServiceUnlessRemoved) {
  qmhost::Host host;
  EXPECT_EQ(host.extensionHost()->nls, host.nls());
  host.setNls(nullptr);
  EXPECT_EQ(host.extensionHost()->nls, nullptr);
  EXPECT_NE(host.nls(), nullptr);
}

// libqmhostprobe.so: words 3 to 5 of its object are the host, the flags and
// the kernel its qmextent was given.
struct Probe {
  // These two hold places so that Release and the fields after it fall on the right words; words
  // are counted from 0, which makes host word 3.
  void* reserved0;
  void* reserved1;
  uint32_t (*Release)(Probe*);
  QMExtensionHost* host;
  // On a 64-bit platform the compiler pads these 4 bytes up to the alignment of the next pointer,
  // so flags still takes a whole word and kernel is word 5.
  uint32_t flags;
  QMKernel* kernel;
};

// Widens each char to one QMChar without adding a terminator, so callers must pass the length: 11
// for "qmhostprobe". Meant for ASCII names, where widening does not change the value.
std::vector<QMChar> qmName(const char* name) { return std::vector<QMChar>(name, name + std::strlen(name)); }

// The two ways in must lead to the same loader. Different flags, 7 and 9, tell the objects apart;
// loads() counts requests by name, while the census counts the objects now alive, so it falls back
// to 0 after the two releases.
TEST(Loader, LoadsByNameThroughKernelAndExtensionHost) {
  qmhost::Host host;
  auto name = qmName("qmhostprobe");
  auto* viaKernel = reinterpret_cast<Probe*>(host.kernel()->LoadExtension(host.kernel(), name.data(), 11, 7));
  ASSERT_NE(viaKernel, nullptr) << host.lastLoadError();
  EXPECT_EQ(viaKernel->host, host.extensionHost());
  EXPECT_EQ(viaKernel->flags, 7u);
  EXPECT_EQ(viaKernel->kernel, host.kernel());
  QMExtensionHost* extensionHost = host.extensionHost();
  auto* viaHost = reinterpret_cast<Probe*>(extensionHost->LoadExtension(extensionHost, name.data(), 11, 9));
  ASSERT_NE(viaHost, nullptr);
  EXPECT_EQ(viaHost->flags, 9u);
  EXPECT_EQ(host.accounting().loads("qmhostprobe"), 2u);
  EXPECT_EQ(host.accounting().census().extensions, 2);

  // Release gives 0 for each of the two objects, so a second load did not just add a reference to
  // the first object.
  EXPECT_EQ(viaKernel->Release(viaKernel), 0u);
  EXPECT_EQ(viaHost->Release(viaHost), 0u);
  EXPECT_EQ(host.accounting().releases("qmhostprobe"), 2u);
  EXPECT_EQ(host.accounting().census().extensions, 0);
}

// The second round runs after the first host is gone; a kernel pointer kept from round one would
// differ from the new host's or dangle.
TEST(Loader, EveryHostHandsItsOwnKernelToTheExtension) {
  for (int round = 0; round < 2; ++round) {
    qmhost::Host host;
    auto* probe = reinterpret_cast<Probe*>(host.loadExtension("qmhostprobe"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->kernel, host.kernel());
    probe->Release(probe);
  }
}

TEST(Loader, AGoneHostLeavesNoKernelInALibraryThatStays) {
  // libqmioe is linked into this program, so closing it does not unload it.
  {
    // The inner block ends the host's life before the last check, since it is the host's
    // destruction that must reset the global.
    qmhost::Host host;
    QMExtensionObject* extension = host.loadExtension("qmioe");
    EXPECT_EQ(Exported_QMHandle, host.kernel());
    // The object is given back while its host is still alive. The load itself is not asserted,
    // because the handle is what this test is about.
    if (extension != nullptr) qmioedestroy(reinterpret_cast<IoeExtension*>(extension));
  }
  EXPECT_EQ(Exported_QMHandle, nullptr);
}

TEST(Loader, WhatCannotBeLoadedGivesNull) {
  qmhost::Host host;
  // Besides an absent library these are names that must not be turned into a file name: a path, a
  // blank inside, and a name that already carries its suffix. Each refusal must also leave an
  // error text.
  for (const char* name : {"qmnosuchextension", "", "../lib/qmhostprobe", "qm hostprobe", "qmhostprobe.so"}) {
    EXPECT_EQ(host.loadExtension(name), nullptr) << name;
    EXPECT_NE(host.lastLoadError(), "") << name;
  }
  // Here the library is found and its entry runs, but it returns no object for these flags; the
  // load fails without counting as a live extension.
  EXPECT_EQ(host.loadExtension("qmhostprobe", 0xDEAD), nullptr);  // the entry gave no object
  const QMChar nonAscii[] = {'q', 'm', 0xE9};
  EXPECT_EQ(host.kernel()->LoadExtension(host.kernel(), nonAscii, 3, 0), nullptr);
  EXPECT_EQ(host.kernel()->LoadExtension(host.kernel(), nullptr, 0, 0), nullptr);
  EXPECT_EQ(host.accounting().census().extensions, 0);
  // Failed loads are requests all the same, each with its flags; a name that
  // cannot name a library is recorded as "".
  const std::vector<qmhost::LoadRequest> requests = host.accounting().loadRequests();
  // Five names from the loop, one with the flags 0xDEAD, one non-ASCII and one null make 8,
  // recorded in call order. Index 5 is thus the 0xDEAD request and index 6 the non-ASCII one.
  ASSERT_EQ(requests.size(), 8u);
  EXPECT_EQ(requests[0].name, "qmnosuchextension");
  EXPECT_EQ(requests[5].name, "qmhostprobe");
  EXPECT_EQ(requests[5].flags, 0xDEADu);
  EXPECT_EQ(requests[6].name, "");
}

TEST(Loader, SearchesTheExtensionPathInOrder) {
  qmhost::Host host;
  // The original folder is kept because it is needed twice: as the second entry of the search path
  // and as the value expected at the end.
  std::string folder = host.extensionPath();
  qmtest::TempDir empty;
  host.setExtensionPath(empty.path());
  EXPECT_EQ(host.loadExtension("qmhostprobe"), nullptr);
  // A miss in the first folder must not end the search.
  host.setExtensionPath(empty.path() + ":" + folder);
  auto* probe = reinterpret_cast<Probe*>(host.loadExtension("qmhostprobe"));
  ASSERT_NE(probe, nullptr);
  probe->Release(probe);

  host.setExtensionPath("");
  // The host exists already, so the variable must be read at the time of the load and not at
  // construction. Unsetting it also keeps it from reaching later tests in the same process.
  setenv("QMHOST_EXTENSION_PATH", empty.path().c_str(), 1);
  EXPECT_EQ(host.loadExtension("qmhostprobe"), nullptr);
  unsetenv("QMHOST_EXTENSION_PATH");
  EXPECT_EQ(host.extensionPath(), folder);
}

}  // namespace
