// The entry points the library and the extensions call are C functions, and
// the code on their other side is built without exceptions: an exception
// thrown through one (a std::bad_alloc from a container of the host) would
// end the process.  So every entry point that allocates runs its body
// through guarded, which gives the entry's failure value (0, null or a
// status) instead.  What the body changed before it threw must be undone by
// the body itself (its owners, or the strong guarantee of the standard
// containers).
#pragma once

#include <type_traits>

namespace qmhost {

template <typename Result, typename Body>
Result guarded(Result failure, const Body& body) noexcept {
  static_assert(std::is_convertible_v<std::invoke_result_t<const Body&>, Result>);
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace qmhost
