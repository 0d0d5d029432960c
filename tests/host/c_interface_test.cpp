// The host's C interface: boot options, loading by name, the journal's
// newest message, the items of a list, and a null host.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "qmhost/qmhost.h"
#include "qmioe/dir.h"
#include "qmioe/fs.h"
#include "qmioe/paths.h"
#include "support/qmtext.h"
#include "support/temp_dir.h"

namespace qmtest {
namespace {

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// A host booted with the given options and the library loaded from it;
// both go at the end of the scope.
class Booted {
 public:
  explicit Booted(const QMHostOptions* options) : host_(qmhost_boot(options, &status_)) {
    if (host_ != nullptr) ioe_ = reinterpret_cast<IoeExtension*>(qmhost_load(host_, "qmioe", 0));
  }
  ~Booted() {
    if (ioe_ != nullptr) ioe_->destroy(ioe_);
    qmhost_shutdown(host_);
  }
  Booted(const Booted&) = delete;
  Booted& operator=(const Booted&) = delete;

  QMHost* host() const { return host_; }
  IoeExtension* ioe() const { return ioe_; }
  QMStatus status() const { return status_; }

 private:
  QMStatus status_ = 0xFFFFFFFFu;
  QMHost* host_;
  IoeExtension* ioe_ = nullptr;
};

// Changes the environment variable for the scope; restores it afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(CInterface, BootsWithDefaultsAndLoadsTheLibrary) {
  ScopedVariable path("QMHOST_EXTENSION_PATH", nullptr);
  Booted booted(nullptr);
  ASSERT_NE(booted.host(), nullptr);
  EXPECT_EQ(booted.status(), QM_OK);
  ASSERT_NE(booted.ioe(), nullptr) << qmhost_load_error(booted.host());
  EXPECT_EQ(booted.ioe()->eyecatcher, QMIOE_EYECATCHER);
  EXPECT_STREQ(qmhost_load_error(booted.host()), "");
  // Without QMHOST_JOURNAL there is no journal and nothing to read.
  EXPECT_EQ(qmhost_journal(booted.host()), nullptr);
  EXPECT_EQ(qmhost_last_message(booted.host(), nullptr), nullptr);
}

TEST(CInterface, TheExtensionPathOptionWinsOverTheEnvironment) {
  TempDir empty;
  {
    ScopedVariable path("QMHOST_EXTENSION_PATH", empty.path().c_str());
    Booted fromEnvironment(nullptr);
    EXPECT_EQ(fromEnvironment.ioe(), nullptr);
    EXPECT_NE(std::string(qmhost_load_error(fromEnvironment.host())).find(empty.path()), std::string::npos)
        << qmhost_load_error(fromEnvironment.host());

    const std::string library = QMIOE_LIBRARY_FILE;
    const std::string folder = library.substr(0, library.rfind('/'));
    QMHostOptions options{};
    options.extensionPath = folder.c_str();
    Booted fromOption(&options);
    EXPECT_NE(fromOption.ioe(), nullptr) << qmhost_load_error(fromOption.host());
  }
  QMHostOptions options{};
  options.extensionPath = empty.path().c_str();
  Booted nowhere(&options);
  ASSERT_NE(nowhere.host(), nullptr);
  EXPECT_EQ(nowhere.ioe(), nullptr);
  EXPECT_EQ(qmhost_load(nowhere.host(), "no/such", 0), nullptr);
  EXPECT_STREQ(qmhost_load_error(nowhere.host()), "not an extension name");
}

// The operating-system encoding decides the bytes of a name on disk: the
// euro sign is byte 0xA4 in ISO-8859-15 and has no byte in ISO-8859-1.
TEST(CInterface, TheOsEncodingOptionGivesTheBytesOfNames) {
  struct Case {
    const char* charset;  // null: the default
    QMStatus made;
  };
  const Case cases[] = {{nullptr, IOE_E_FAILED}, {"ISO-8859-15", QM_OK}};
  for (const Case& c : cases) {
    TempDir temp;
    QMHostOptions options{};
    options.osEncoding = c.charset;
    Booted booted(&options);
    ASSERT_NE(booted.ioe(), nullptr) << qmhost_load_error(booted.host());
    const std::u32string name = qm(temp.path() + "/\u20AC");
    EXPECT_EQ(booted.ioe()->makeDirectory(booted.ioe(), units(name), length(name)), c.made)
        << (c.charset ? c.charset : "default");
    EXPECT_EQ(exists(temp / "\xA4"), c.made == QM_OK);
  }
  QMHostOptions unknown{};
  unknown.osEncoding = "KLINGON";
  QMStatus status = QM_OK;
  EXPECT_EQ(qmhost_boot(&unknown, &status), nullptr);
  EXPECT_EQ(status, QM_E_BADPARM);
}

// Modification times are local: the host's zone west of GMT is taken off.
TEST(CInterface, TheTimeZoneOptionGivesLocalTimes) {
  TempDir temp;
  writeFile(temp / "f", "x");
  const std::u32string folder = qm(temp.path());
  double modTime[2] = {};
  const int32_t west[2] = {0, 5400};
  for (int i = 0; i < 2; ++i) {
    QMHostOptions options{};
    options.flags = QMHOST_TIME_ZONE;
    options.timeZoneWest = west[i];
    Booted booted(&options);
    ASSERT_NE(booted.ioe(), nullptr) << qmhost_load_error(booted.host());
    int64_t count = 0;
    QMStatus status = QM_OK;
    QMList* list = booted.ioe()->directoryList(booted.ioe(), units(folder), length(folder), IOE_LIST_PATH,
                                               IOE_LIST_ATTRIBUTES, &count, &status);
    ASSERT_NE(list, nullptr) << ioe_status_name(status);
    // The folder's own record, then its one member; nothing past the end.
    ASSERT_EQ(qmhost_list_count(list), 2u);
    EXPECT_EQ(static_cast<IoeDirEntry*>(qmhost_list_data(list, 0))->isDir, 1u);
    const auto* member = static_cast<IoeDirEntry*>(qmhost_list_data(list, 1));
    EXPECT_EQ(utf8(member->name, member->nameLength), "f");
    EXPECT_EQ(qmhost_list_data(list, 2), nullptr);
    modTime[i] = member->modTime;
    list->Destroy(list);
    EXPECT_EQ(qmhost_list_count(list), 0u) << "a destroyed list has no items";
  }
  EXPECT_DOUBLE_EQ(modTime[0] - modTime[1], 5400.0);
  EXPECT_EQ(qmhost_list_count(nullptr), 0u);
  EXPECT_EQ(qmhost_list_data(nullptr, 0), nullptr);
}

// The newest message since the last read, with its status; reading takes
// the messages away.
TEST(CInterface, TheJournalsNewestMessageIsReadOnce) {
  QMHostOptions options{};
  options.flags = QMHOST_JOURNAL;
  Booted booted(&options);
  QMJournal* journal = qmhost_journal(booted.host());
  ASSERT_NE(journal, nullptr);
  EXPECT_EQ(qmhost_last_message(booted.host(), nullptr), nullptr);

  const std::u32string older = qm("older"), newer = qm("No such file or directory \u00E9");
  EXPECT_EQ(qmlStatusToJnl(journal, 4, IOE_E_SYSTEM, units(older)), QM_OK);
  EXPECT_EQ(qmlStatusToJnl(journal, 4, IOE_E_SYSTEM, units(newer)), QM_OK);
  QMStatus status = 0;
  const char* text = qmhost_last_message(booted.host(), &status);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "No such file or directory \u00E9");
  EXPECT_EQ(status, IOE_E_SYSTEM);
  EXPECT_EQ(qmhost_last_message(booted.host(), &status), nullptr);

  // A status without a text gives its status and no text.
  EXPECT_EQ(qmlStatusToJnl(journal, 4, IOE_E_NOTFOUND), QM_OK);
  text = qmhost_last_message(booted.host(), &status);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(status, IOE_E_NOTFOUND);
}

TEST(CInterface, ANullHostIsRefusedEverywhere) {
  EXPECT_EQ(qmhost_load(nullptr, "qmioe", 0), nullptr);
  EXPECT_STREQ(qmhost_load_error(nullptr), "");
  EXPECT_EQ(qmhost_journal(nullptr), nullptr);
  EXPECT_EQ(qmhost_last_message(nullptr, nullptr), nullptr);
  qmhost_shutdown(nullptr);
}

}  // namespace
}  // namespace qmtest
