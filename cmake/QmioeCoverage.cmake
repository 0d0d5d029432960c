# Coverage counters for every target, and the gcov tool that reads them.
# The tool must come from the same compiler release as the compiler: the
# counter files change format between releases, and a mismatched gcov reads
# them wrongly or not at all.  QMIOE_GCOV_COMMAND holds the command to hand
# to gcovr (`gcov-12`, or `llvm-cov-14 gcov` for clang).

if(QMIOE_SANITIZE)
  message(FATAL_ERROR "QMIOE_COVERAGE and QMIOE_SANITIZE are separate builds")
endif()

string(REGEX MATCH "^[0-9]+" qmioe_compiler_major "${CMAKE_CXX_COMPILER_VERSION}")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_program(QMIOE_GCOV NAMES gcov-${qmioe_compiler_major} gcov REQUIRED)
  set(qmioe_gcov_version_command ${QMIOE_GCOV} --version)
  set(qmioe_gcov_command ${QMIOE_GCOV})
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_program(QMIOE_GCOV NAMES llvm-cov-${qmioe_compiler_major} llvm-cov REQUIRED)
  set(qmioe_gcov_version_command ${QMIOE_GCOV} --version)
  set(qmioe_gcov_command "${QMIOE_GCOV} gcov")
else()
  message(FATAL_ERROR "QMIOE_COVERAGE needs gcc or clang, not ${CMAKE_CXX_COMPILER_ID}")
endif()

execute_process(COMMAND ${qmioe_gcov_version_command} OUTPUT_VARIABLE qmioe_gcov_version
                ERROR_VARIABLE qmioe_gcov_version RESULT_VARIABLE qmioe_gcov_status)
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" qmioe_gcov_release "${qmioe_gcov_version}")
if(NOT qmioe_gcov_status EQUAL 0 OR NOT qmioe_gcov_release VERSION_EQUAL CMAKE_CXX_COMPILER_VERSION)
  message(FATAL_ERROR "${QMIOE_GCOV} is release '${qmioe_gcov_release}', the compiler "
                      "${CMAKE_CXX_COMPILER} is ${CMAKE_CXX_COMPILER_VERSION}: install the gcov of the same release")
endif()
set(QMIOE_GCOV_COMMAND "${qmioe_gcov_command}" CACHE INTERNAL "gcov command matching the compiler")

# Without optimisation, so that lines and branches map onto the source; with
# gcc the counters are updated atomically where the target can (the tests run
# threads).
set(QMIOE_COVERAGE_FLAGS --coverage -O0)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND QMIOE_COVERAGE_FLAGS -fprofile-update=prefer-atomic)
endif()
add_compile_options(${QMIOE_COVERAGE_FLAGS})
add_link_options(--coverage)
# Tests that read the built libraries' imports know the gcov runtime is in them.
add_compile_definitions(QMIOE_COVERAGE_BUILD)
