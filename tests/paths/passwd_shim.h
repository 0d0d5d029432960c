// Controls of the test binary's stand-ins for getpwnam_r and getpwuid_r:
// they forward to the system's lookups, but can ask for a larger scratch
// area (ERANGE) and replace the home directory of the entry found.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qmtest {

struct PasswdShim {
  size_t minimumScratch = 0;           // smaller scratch areas get ERANGE
  std::optional<std::string> homeOverride;  // the home directory of every entry found
  std::vector<size_t> scratchSizes;    // every scratch size asked with

  static PasswdShim& get();
  // Back to plain forwarding.
  void reset() { *this = PasswdShim(); }
};

// Resets the shim at the end of a scope.
struct ScopedPasswdShim {
  ScopedPasswdShim() { PasswdShim::get().reset(); }
  ~ScopedPasswdShim() { PasswdShim::get().reset(); }
  PasswdShim* operator->() { return &PasswdShim::get(); }
};

}  // namespace qmtest
