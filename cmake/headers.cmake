# The libraries' public headers laid out as their users include them, in include/ of the build
# folder:
#
#   kalvosh/kalvosh.h, kalvosh/version.h   the C interface and the version
#   kalvosh/check/*.h                      the check (<kalvosh/check/kalvosh.h>)
#   kalvosh/text/value_text.h              the texts (<kalvosh/text/value_text.h>)
#
# This folder is what the targets kalvosh::check and kalvosh::text give a project that builds
# this one inside its own (add_subdirectory, FetchContent), and what is installed, so both see
# the same headers. In this tree the headers name each other from the project's root
# ("check/api.h"); here each such include is written relative to the header that holds it
# ("api.h", "../check/api.h", "../version.h"). A compiler looks for a quoted include beside the
# header that names it before it searches any include folder, so the headers find each other
# whatever folders a user's include path holds: a check/api.h of the user's own, or the headers
# of another kalvosh installed elsewhere. A header that includes a file of the project that is
# not among them stops the configuration.
#
# The list below is every public header; KALVOSH_PUBLIC_HEADER_FILES is set to their paths in
# the folder, for the install rules.
set(KALVOSH_PUBLIC_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
set(kalvosh_public_headers kalvosh/kalvosh.h check/api.h check/kalvosh.h check/char_set.h
                           check/scan.h check/version.h text/value_text.h)

# kalvosh_public_path(out path): where the project's header `path` ("check/api.h") lies among
# the public headers ("kalvosh/check/api.h"): the C interface's folder is kalvosh/ already.
function(kalvosh_public_path out path)
  if(path MATCHES "^kalvosh/")
    set(${out} ${path} PARENT_SCOPE)
  else()
    set(${out} kalvosh/${path} PARENT_SCOPE)
  endif()
endfunction()

set(KALVOSH_PUBLIC_HEADER_FILES "")
foreach(header IN LISTS kalvosh_public_headers ITEMS kalvosh/version.h)
  if(header STREQUAL "kalvosh/version.h")
    set(source ${PROJECT_BINARY_DIR}/generated/kalvosh/version.h)  # kalvosh/CMakeLists.txt
  else()
    set(source ${PROJECT_SOURCE_DIR}/${header})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  endif()
  kalvosh_public_path(public ${header})
  get_filename_component(public_dir ${public} DIRECTORY)
  file(READ ${source} text)
  set(text "\n${text}")  # so that every line, the first too, starts after a line end
  # Each quoted include at the start of a line (a comment's mention of one is left as it is).
  string(REGEX MATCHALL "\n[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"" includes "${text}")
  list(REMOVE_DUPLICATES includes)
  foreach(include IN LISTS includes)
    string(REGEX MATCH "\"([^\"]+)\"" named "${include}")
    set(named ${CMAKE_MATCH_1})
    if(NOT named IN_LIST kalvosh_public_headers AND NOT named STREQUAL "kalvosh/version.h")
      message(FATAL_ERROR "${header} is a public header, and it includes \"${named}\", which "
                          "is none (cmake/headers.cmake lists them)")
    endif()
    kalvosh_public_path(target ${named})
    file(RELATIVE_PATH relative /${public_dir} /${target})
    string(REPLACE "\"${named}\"" "\"${relative}\"" relative_include "${include}")
    string(REPLACE "${include}" "${relative_include}" text "${text}")
  endforeach()
  string(SUBSTRING "${text}" 1 -1 text)
  # Written only when it changed, so that the files that include it are not rebuilt for nothing.
  set(scratch ${PROJECT_BINARY_DIR}/CMakeFiles/kalvosh_public_header.tmp)
  file(WRITE ${scratch} "${text}")
  file(MAKE_DIRECTORY ${KALVOSH_PUBLIC_INCLUDE_DIR}/${public_dir})
  file(COPY_FILE ${scratch} ${KALVOSH_PUBLIC_INCLUDE_DIR}/${public} ONLY_IF_DIFFERENT)
  file(REMOVE ${scratch})
  list(APPEND KALVOSH_PUBLIC_HEADER_FILES ${KALVOSH_PUBLIC_INCLUDE_DIR}/${public})
endforeach()
