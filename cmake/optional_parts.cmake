# The parts that need more than a compiler: voltmeter-board (CLI11's
# headers) and the tests (GoogleTest, and the board tool they run the
# programs on). Each of VOLTMETER_BOARD_TOOL and VOLTMETER_TESTS is AUTO, ON
# or OFF: AUTO builds the part where what it needs is found, ON stops with
# what to install when it is not, OFF leaves the part out. What AUTO leaves
# out is said in one line. Sets BUILD_BOARD_TOOL, BUILD_TESTS and
# CLI11_INCLUDE_DIR.

foreach(part VOLTMETER_BOARD_TOOL VOLTMETER_TESTS)
  string(TOUPPER "${${part}}" ${part}_CHOICE)
  if(${part}_CHOICE MATCHES "^(1|YES|TRUE|Y)$")
    set(${part}_CHOICE ON)
  elseif(${part}_CHOICE MATCHES "^(0|NO|FALSE|N)$")
    set(${part}_CHOICE OFF)
  endif()
  if(NOT ${part}_CHOICE MATCHES "^(AUTO|ON|OFF)$")
    message(FATAL_ERROR "${part} is AUTO, ON or OFF, not '${${part}}'")
  endif()
endforeach()

set(LEFT_OUT "")
set(TO_INSTALL "")

find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp CMAKE_FIND_ROOT_PATH_BOTH)
set(BUILD_BOARD_TOOL OFF)
if(NOT VOLTMETER_BOARD_TOOL_CHOICE STREQUAL "OFF")
  if(CLI11_INCLUDE_DIR)
    set(BUILD_BOARD_TOOL ON)
  elseif(VOLTMETER_BOARD_TOOL_CHOICE STREQUAL "ON")
    message(FATAL_ERROR "voltmeter-board needs CLI11's headers: apt-get install libcli11-dev "
      "(./dev deps installs it), or configure with -DVOLTMETER_BOARD_TOOL=OFF")
  else()
    list(APPEND LEFT_OUT "voltmeter-board (needs CLI11)")
    list(APPEND TO_INSTALL libcli11-dev)
  endif()
endif()

# GoogleTest from its sources (Debian's googletest), so that a cross build
# gets one for its target, or an installed one.
set(BUILD_TESTS OFF)
if(NOT VOLTMETER_TESTS_CHOICE STREQUAL "OFF")
  set(GTEST_SOURCE_DIR /usr/src/googletest)
  set(HAVE_GTEST OFF)
  if(EXISTS ${GTEST_SOURCE_DIR}/CMakeLists.txt)
    set(HAVE_GTEST ON)
  else()
    find_package(GTest QUIET)
    if(GTest_FOUND)
      set(HAVE_GTEST ON)
    endif()
  endif()
  set(TESTS_NEED "")
  if(NOT HAVE_GTEST)
    list(APPEND TESTS_NEED GoogleTest)
  endif()
  if(NOT BUILD_BOARD_TOOL)
    list(APPEND TESTS_NEED voltmeter-board)
  endif()
  if(NOT TESTS_NEED)
    set(BUILD_TESTS ON)
  else()
    string(REPLACE ";" " and " TESTS_NEED_TEXT "${TESTS_NEED}")
    if(VOLTMETER_TESTS_CHOICE STREQUAL "ON")
      message(FATAL_ERROR "the tests need ${TESTS_NEED_TEXT}: apt-get install googletest "
        "libcli11-dev (./dev deps installs them), or configure with -DVOLTMETER_TESTS=OFF")
    endif()
    list(APPEND LEFT_OUT "the tests (need ${TESTS_NEED_TEXT})")
    if(NOT HAVE_GTEST)
      list(APPEND TO_INSTALL googletest)
    endif()
  endif()
endif()

if(LEFT_OUT)
  string(REPLACE ";" " and " LEFT_OUT_TEXT "${LEFT_OUT}")
  list(REMOVE_DUPLICATES TO_INSTALL)
  string(REPLACE ";" " " TO_INSTALL_TEXT "${TO_INSTALL}")
  if(TO_INSTALL_TEXT)
    set(HOW "to build them: sudo apt-get install ${TO_INSTALL_TEXT} (or ./dev deps)")
  else()
    set(HOW "-DVOLTMETER_BOARD_TOOL=OFF leaves out what the tests run on")
  endif()
  message(STATUS "Left out: ${LEFT_OUT_TEXT}; ${HOW}")
endif()
