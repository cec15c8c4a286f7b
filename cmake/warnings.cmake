# One place for the compiler warnings of every target.
function(brushcast_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(BRUSHCAST_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
