# GoogleTest, and kalvosh_add_test(name sources... LIBS libs... [TIMEOUT seconds]
# [TWIN twin_name TWIN_LIBS libs... [TWIN_PREFIX prefix]]), each test ending after 300 seconds
# unless told otherwise. A twin is the same test program, from the same objects, linked to other
# libraries (a library built another way); its tests are named with the prefix before them.
#
# Native builds take GoogleTest from the host's packages. Cross builds compile it from its
# sources (Debian ships them in /usr/src/googletest) with the cross compiler, and CTest runs the
# test programs through CMAKE_CROSSCOMPILING_EMULATOR, set by the toolchain file: Wine for the
# Windows builds, where each test program is one test, and qemu for 64-bit ARM Linux, where, as
# natively, each GoogleTest case is a test of its own.
if(NOT BUILD_TESTING)
  return()
endif()

if(CMAKE_CROSSCOMPILING)
  set(KALVOSH_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KALVOSH_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_googletest
                   EXCLUDE_FROM_ALL SYSTEM)
  # GoogleTest names its targets GTest::* itself from 1.11 on.
  foreach(lib IN ITEMS gtest gtest_main gmock)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

function(kalvosh_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;TWIN;TWIN_PREFIX" "LIBS;TWIN_LIBS")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  if(WIN32)
    # Against the stand-in, through the libraries' twins (cmake/library.cmake).
    kalvosh_standin_twins(arg_LIBS ${arg_LIBS})
  endif()
  # The test's sources are compiled once, into objects that the program and its twin share.
  add_library(${name}_objects OBJECT ${arg_UNPARSED_ARGUMENTS})
  kalvosh_warnings(${name}_objects)
  target_include_directories(${name}_objects PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_objects PRIVATE ${arg_LIBS} GTest::gmock GTest::gtest)
  kalvosh_test_program(${name} ${name}_objects ${arg_TIMEOUT} "" ${arg_LIBS})
  if(arg_TWIN)
    kalvosh_test_program(${arg_TWIN} ${name}_objects ${arg_TIMEOUT} "${arg_TWIN_PREFIX}"
                         ${arg_TWIN_LIBS})
  endif()
endfunction()

# kalvosh_test_program(name objects timeout test_prefix libs...): a test program of an object
# library's objects linked to the given libraries, its tests known to CTest (each GoogleTest case
# a test of its own, named after the prefix; under Wine the program is one test).
function(kalvosh_test_program name objects timeout prefix)
  add_executable(${name} $<TARGET_OBJECTS:${objects}>)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gmock GTest::gtest_main)
  if(WIN32)
    target_link_options(${name} PRIVATE -static)
    add_test(NAME ${name} COMMAND ${name})
    kalvosh_test_under_wine(${name} TIMEOUT ${timeout})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${prefix}"
                         PROPERTIES TIMEOUT ${timeout})
  endif()
endfunction()

# A test of a cross build: its programs run under Wine, in the build's prefix (tests/wine). Exit
# code 77 means that this machine cannot run the build's programs at all (32-bit Wine on a kernel
# without 32-bit x86): the test is skipped.
function(kalvosh_test_under_wine name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix SKIP_RETURN_CODE 77
                                          TIMEOUT ${arg_TIMEOUT})
endfunction()
