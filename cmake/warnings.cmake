# One place for the compiler warnings of every target.
function(brushcast_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 reports a false -Wrestrict inside libstdc++ for "text" + std::string at -O2
    # (GCC bug 105329); it would bury real warnings of Release builds.
    # Likewise -Wstringop-overflow at -O3, for std::copy into a std::array and
    # std::vector::insert of a few bytes, where the sizes are checked just before.
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow)
  endif()
  if(BRUSHCAST_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
