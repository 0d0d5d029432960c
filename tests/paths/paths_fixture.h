// What the names-and-paths tests share: an extension with the reference
// host's pool and transcoders, scoped changes of the environment and of the
// current directory, and QMChar results shown as text.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qmhost/host.hpp"
#include "qmioe/paths.h"
#include "support/extension_fixture.h"
#include "support/qmtext.h"

namespace qmtest {

// Sets and removes environment variables; every variable touched gets its
// old value back at the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }
  ScopedEnv& set(const std::string& name, const std::string& value) {
    save(name);
    setenv(name.c_str(), value.c_str(), 1);
    return *this;
  }
  ScopedEnv& unset(const std::string& name) {
    save(name);
    unsetenv(name.c_str());
    return *this;
  }

 private:
  void save(const std::string& name) {
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Changes the current directory and returns to the previous one at the end.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& path) {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) != nullptr) saved_ = buffer;
    EXPECT_EQ(chdir(path.c_str()), 0) << path;
  }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;
  ~ScopedCwd() {
    if (!saved_.empty()) {
      EXPECT_EQ(chdir(saved_.c_str()), 0) << saved_;
    }
  }

 private:
  std::string saved_;
};

// The outcome of one expansion: status, text and whether a block came back.
struct Expansion {
  QMStatus status = QM_OK;
  std::string text;
  uint32_t length = 0;
  bool block = false;
};

inline std::string statusName(QMStatus status) {
  const char* name = ioe_status_name(status);
  return name ? name : std::to_string(status);
}

// The extension loaded by name through the reference host, with the
// number of its pool's blocks counted from the start of the test.
class PathsTest : public ExtensionTest {
 protected:
  void SetUp() override {
    ExtensionTest::SetUp();
    ASSERT_NE(ext(), nullptr);
    baseline_ = host().accounting().census();
  }

  // Blocks of the extension's pool made by the test and still alive.
  int64_t extraBlocks() {
    return static_cast<int64_t>(host().accounting().census().blocks) - static_cast<int64_t>(baseline_.blocks);
  }
  // Misuses of host objects since the start of the test.
  uint64_t misuses() { return host().accounting().census().misuses - baseline_.misuses; }
  // Expands QMChar text and frees the result.
  Expansion expand(const std::u32string& name) { return expand(units(name), length(name)); }
  Expansion expand(const QMChar* name, uint32_t nameLength) {
    Expansion result;
    QMChar* expanded = nullptr;
    uint32_t expandedLength = 0;
    result.status = bkioeexpand_path(ext(), name, nameLength, &expanded, &expandedLength);
    result.block = expanded != nullptr;
    if (expanded != nullptr) {
      if (result.status == QM_OK) {
        result.text = utf8(expanded, expandedLength);
        result.length = expandedLength;
      }
      EXPECT_EQ(bkioeexpand_path_free(ext()->pool, expanded), QM_OK);
    }
    return result;
  }
  // Expands UTF-8 text.
  Expansion expandText(std::string_view name) { return expand(qm(name)); }

 private:
  qmhost::Census baseline_;
};

// The current directory as the system reports it.
inline std::string currentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

}  // namespace qmtest
