# Warning flags for every target of the project.
option(KALVOSH_WERROR "Treat warnings as errors" OFF)

function(kalvosh_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(KALVOSH_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
