# kalvosh_library(name SOURCES sources... [LINKS libraries...] [EXPORT_NAME name]
#                 [VERSION_SCRIPT file])
#
# One static library of the project: its sources, the project's libraries it builds on, and,
# with EXPORT_NAME, the installed name kalvosh::<name>. Its code is position-independent, so that
# a shared object can link it. The project's own code includes from the project's folder and
# from the files the build makes (the top CMakeLists.txt). An installed library's users include
# its public headers (cmake/headers.cmake) from the include folder (<kalvosh/check/kalvosh.h>,
# <kalvosh/kalvosh.h>) and, as before, from include/kalvosh (<check/kalvosh.h>), in the build
# folder when this project is built inside theirs, and where it is installed.
#
# With BUILD_SHARED_LIBS, an installed library (EXPORT_NAME) also has a shared twin,
# <name>_shared, made from the same sources: only the calls marked KALVOSH_API (check/api.h) and
# KALVOSH_C_API (kalvosh/kalvosh.h) are visible, the C calls with the versions that
# VERSION_SCRIPT gives them, and its SONAME carries the major version. That twin is what is
# installed and exported; the project's own program and tests keep linking the static library.
#
# In a Windows build with tests, the unit tests run against the stand-in for the Windows calls,
# as they do natively. A library that makes Windows calls (it links kalvosh_platform, or a
# library that does) then has a twin, <name>_standin, made from the same sources against the
# stand-in's declarations (kalvosh_platform_standin) and linked to the twins of its libraries.
# The stand-in's calls are C++ functions, so they do not clash with the real ones. The program
# itself never links a twin; libraries without Windows calls need none.
if(BUILD_SHARED_LIBS AND WIN32)
  message(FATAL_ERROR "BUILD_SHARED_LIBS: the shared libraries are made for ELF systems; a "
                      "Windows build links the static ones")
endif()

# The C++ runtime: the libraries that the C++ compiler links into every program and the C
# compiler does not (with g++: stdc++ and m).
set(KALVOSH_CXX_RUNTIME ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
if(CMAKE_C_IMPLICIT_LINK_LIBRARIES)
  list(REMOVE_ITEM KALVOSH_CXX_RUNTIME ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
endif()
list(REMOVE_DUPLICATES KALVOSH_CXX_RUNTIME)

# Each function and variable of `target` in a section of its own (but on Windows): the native
# program's static link keeps only what it uses, and puts what a run touches together
# (program/startup_order.ld).
function(kalvosh_own_sections target)
  if(NOT WIN32)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  endif()
endfunction()

function(kalvosh_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXPORT_NAME;VERSION_SCRIPT" "SOURCES;LINKS")
  if(arg_EXPORT_NAME)
    set(include_roots $<BUILD_INTERFACE:${KALVOSH_PUBLIC_INCLUDE_DIR}>
                      $<BUILD_INTERFACE:${KALVOSH_PUBLIC_INCLUDE_DIR}/kalvosh>
                      $<INSTALL_INTERFACE:include> $<INSTALL_INTERFACE:include/kalvosh>)
  else()
    set(include_roots $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                      $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>)
  endif()
  add_library(${name} STATIC ${arg_SOURCES})
  kalvosh_own_sections(${name})
  target_include_directories(${name} PUBLIC ${include_roots})
  target_link_libraries(${name} PUBLIC ${arg_LINKS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # A program that the C compiler links (a C program that uses the C interface) gets the C++
  # runtime that the library needs from it; the C++ compiler links that by itself.
  foreach(runtime IN LISTS KALVOSH_CXX_RUNTIME)
    target_link_libraries(${name} INTERFACE $<$<LINK_LANGUAGE:C>:${runtime}>)
  endforeach()
  kalvosh_warnings(${name})
  if(arg_EXPORT_NAME)
    set(installed ${name})
    if(BUILD_SHARED_LIBS)
      set(installed ${name}_shared)
      add_library(${installed} SHARED ${arg_SOURCES})
      target_include_directories(${installed} PUBLIC ${include_roots})
      target_link_libraries(${installed} PUBLIC ${arg_LINKS})
      set_target_properties(${installed} PROPERTIES
        OUTPUT_NAME ${name}
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
      kalvosh_warnings(${installed})
      if(arg_VERSION_SCRIPT)
        target_link_options(${installed} PRIVATE -Wl,--version-script=${arg_VERSION_SCRIPT})
        set_property(TARGET ${installed} APPEND PROPERTY LINK_DEPENDS ${arg_VERSION_SCRIPT})
      endif()
    endif()
    add_library(kalvosh::${arg_EXPORT_NAME} ALIAS ${installed})
    set_target_properties(${installed} PROPERTIES EXPORT_NAME ${arg_EXPORT_NAME})
    # What a program that includes the library's headers needs of its compiler.
    target_compile_features(${installed} PUBLIC cxx_std_20)
  endif()

  if(WIN32 AND BUILD_TESTING)
    kalvosh_standin_twins(twins ${arg_LINKS})
    if(NOT "${twins}" STREQUAL "${arg_LINKS}")
      add_library(${name}_standin STATIC EXCLUDE_FROM_ALL ${arg_SOURCES})
      target_include_directories(${name}_standin PUBLIC ${PROJECT_SOURCE_DIR}
                                                        ${PROJECT_BINARY_DIR}/generated)
      target_link_libraries(${name}_standin PUBLIC ${twins})
      kalvosh_warnings(${name}_standin)
    endif()
  endif()
endfunction()

# The given project libraries with each replaced by its stand-in twin where it has one (see
# kalvosh_library), into `out`.
function(kalvosh_standin_twins out)
  set(twins "")
  foreach(lib IN LISTS ARGN)
    if(lib STREQUAL "kalvosh_platform")
      list(APPEND twins kalvosh_platform_standin)
    elseif(TARGET ${lib}_standin)
      list(APPEND twins ${lib}_standin)
    else()
      list(APPEND twins ${lib})
    endif()
  endforeach()
  set(${out} ${twins} PARENT_SCOPE)
endfunction()
