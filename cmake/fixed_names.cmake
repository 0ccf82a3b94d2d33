# The program's fixed names (paths, section, messages), read from the one
# header that defines them, as variables NFTEST_SETTINGS_PATH and so on for
# configure_file: the unit, the init script and the end-to-end tests get the
# names the program has.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/formats/fixed_names.h nftest_name_defines
  REGEX "^#define NFTEST_[A-Z_]+ \"[^\"]*\"$")
foreach(line IN LISTS nftest_name_defines)
  string(REGEX MATCH "^#define (NFTEST_[A-Z_]+) \"([^\"]*)\"$" matched "${line}")
  set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
foreach(name NFTEST_ROOT_PATH NFTEST_SCRATCH_PATH NFTEST_SETTINGS_PATH NFTEST_TEMP_SUFFIX
             NFTEST_RUN_SECTION NFTEST_PASS_MESSAGE NFTEST_ERR_MESSAGE NFTEST_EXCEPTION_MESSAGE
             NFTEST_READ_ERR_MESSAGE NFTEST_KERNEL_LOG_PATH NFTEST_KERNEL_LOG_PREFIX NFTEST_STARTED_MESSAGE
             NFTEST_SAVE_FAILING_MESSAGE NFTEST_SAVE_RESUMED_MESSAGE NFTEST_STARTED_HELD_MESSAGE
             NFTEST_LINE_SAVED NFTEST_LINE_NOT_SAVED NFTEST_MEDIUM_MESSAGE)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "src/formats/fixed_names.h does not define ${name}")
  endif()
endforeach()
# The same names for shell scripts: the end-to-end tests, the demo run and the benchmarks.
set(NFTEST_NAMES_FILE ${CMAKE_BINARY_DIR}/names.sh)
configure_file(${PROJECT_SOURCE_DIR}/cmake/names.sh.in ${NFTEST_NAMES_FILE} @ONLY)
