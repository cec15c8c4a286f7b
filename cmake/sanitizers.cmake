# Sanitizer builds. Both apply to every target of the build (library, tests, fuzz targets) so
# that no uninstrumented code sits between a fault and its report.
# float-cast-overflow is not part of "undefined": a float converted to an integer it does not
# fit is undefined behaviour all the same.
set(BRUSHCAST_SANITIZERS address,undefined,float-cast-overflow)
set(BRUSHCAST_SANITIZER_FLAGS -fsanitize=${BRUSHCAST_SANITIZERS} -fno-sanitize-recover=all
                              -fno-omit-frame-pointer)

if(BRUSHCAST_SANITIZE)
  add_compile_options(${BRUSHCAST_SANITIZER_FLAGS})
  add_link_options(-fsanitize=${BRUSHCAST_SANITIZERS})
endif()

if(BRUSHCAST_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "BRUSHCAST_FUZZ needs clang (libFuzzer), e.g. -DCMAKE_CXX_COMPILER=clang++-16 "
                        "or the 'fuzz' preset")
  endif()
  # Coverage instrumentation without libFuzzer's main everywhere; only the fuzz targets link
  # libFuzzer itself (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link ${BRUSHCAST_SANITIZER_FLAGS})
  add_link_options(-fsanitize=${BRUSHCAST_SANITIZERS})
endif()
