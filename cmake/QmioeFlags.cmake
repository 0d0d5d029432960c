# Compile and link settings shared by every target of the project.

option(QMIOE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QMIOE_COVERAGE "Build with line and branch coverage counters (gcov)" OFF)
option(QMIOE_HELGRIND "Announce the reference host's own locks to valgrind's helgrind" OFF)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "qmioe is built for i386: configure with -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake")
endif()

# 64-bit offsets and time on every target, so that both sides of an ABI agree.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64 _GNU_SOURCE)

if(QMIOE_SANITIZE)
  set(QMIOE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${QMIOE_SANITIZER_FLAGS})
  add_link_options(${QMIOE_SANITIZER_FLAGS})
  # Reports need line tables, not full debugging information, and -O1 keeps
  # them exact: the build takes half the time of -O2 -g.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
endif()

if(QMIOE_HELGRIND)
  # valgrind/helgrind.h's client requests, which cost nothing outside valgrind.
  add_compile_definitions(QMIOE_HELGRIND=1)
endif()

if(QMIOE_COVERAGE)
  include(${CMAKE_CURRENT_LIST_DIR}/QmioeCoverage.cmake)
endif()

# Warnings as errors for the project's own code (not for GoogleTest).
set(QMIOE_WARNINGS -Wall -Wextra -Werror -Wshadow -Wno-missing-field-initializers)
if(QMIOE_SANITIZE)
  # GCC 12 reports false overlaps in libstdc++'s string code under the sanitizers.
  list(APPEND QMIOE_WARNINGS -Wno-restrict)
endif()

# The library's own C++: no exceptions, no run-time type information, no
# start-up code for statics, hidden symbols.
set(QMIOE_LIBRARY_CXX_FLAGS
    -fno-exceptions -fno-rtti -fno-threadsafe-statics -fvisibility=hidden -fvisibility-inlines-hidden
    -fno-asynchronous-unwind-tables)

function(qmioe_project_target target)
  target_compile_options(${target} PRIVATE ${QMIOE_WARNINGS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
endfunction()
