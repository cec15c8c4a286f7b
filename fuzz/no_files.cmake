# Runs a fuzz target once over each seed of its corpus in an empty folder, which is also its
# working directory and temporary folder, and fails when the run leaves anything there: the
# level readers' targets read levels and textures from memory and write no file.
#
#   cmake -DTARGET=<program> -DCORPUS=<seed folder> -DFOLDER=<scratch folder> -P no_files.cmake
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
file(GLOB seeds LIST_DIRECTORIES false ${CORPUS}/*)
if(NOT seeds)
  message(FATAL_ERROR "no seeds in ${CORPUS}")
endif()
set(ENV{TMPDIR} ${FOLDER})
execute_process(COMMAND ${TARGET} ${seeds} WORKING_DIRECTORY ${FOLDER} RESULT_VARIABLE result
                OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TARGET} ended with ${result}:\n${errors}")
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES true ${FOLDER}/*)
if(left)
  message(FATAL_ERROR "${TARGET} left files behind: ${left}")
endif()
list(LENGTH seeds count)
message(STATUS "${count} seeds read, no file written")
