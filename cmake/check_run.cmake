# Runs one program and checks its exit status and output, for process-level CTest tests
# (PASS_REGULAR_EXPRESSION alone would ignore the exit status).
#
#   cmake -DPROGRAM=<command, '|' between its words> -DARGS=<'|'-separated arguments>
#         -DEXPECT_STATUS=<n> [-DSTDOUT_MATCH=<regex>] [-DSTDERR_MATCH=<regex>]
#         [-DSTDOUT_REJECT=<regex>] -P check_run.cmake
#
# '|' separates words because CTest would split a ';' list into separate arguments. Standard
# input is empty, so a program that waits for Enter goes on at once instead of hanging.
foreach(required PROGRAM EXPECT_STATUS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_run: ${required} is not set")
  endif()
endforeach()

string(REPLACE "|" ";" command "${PROGRAM}")
if(DEFINED ARGS AND NOT ARGS STREQUAL "")
  string(REPLACE "|" ";" arguments "${ARGS}")
  list(APPEND command ${arguments})
endif()

if(CMAKE_HOST_WIN32)
  set(empty_input NUL)
else()
  set(empty_input /dev/null)
endif()
execute_process(COMMAND ${command}
                INPUT_FILE "${empty_input}"
                OUTPUT_VARIABLE out
                ERROR_VARIABLE err
                RESULT_VARIABLE status
                TIMEOUT 60)

# Text written by the Windows build ends its lines with CR LF.
string(REPLACE "\r\n" "\n" out "${out}")
string(REPLACE "\r\n" "\n" err "${err}")

message("status: ${status}\n--- stdout ---\n${out}\n--- stderr ---\n${err}")
set(failures "")
if(NOT status STREQUAL EXPECT_STATUS)
  string(APPEND failures "  exit status ${status}, expected ${EXPECT_STATUS}\n")
endif()
if(DEFINED STDOUT_MATCH AND NOT out MATCHES "${STDOUT_MATCH}")
  string(APPEND failures "  standard output does not match '${STDOUT_MATCH}'\n")
endif()
if(DEFINED STDERR_MATCH AND NOT err MATCHES "${STDERR_MATCH}")
  string(APPEND failures "  standard error does not match '${STDERR_MATCH}'\n")
endif()
if(DEFINED STDOUT_REJECT AND out MATCHES "${STDOUT_REJECT}")
  string(APPEND failures "  standard output matches '${STDOUT_REJECT}'\n")
endif()
if(failures)
  message(FATAL_ERROR "check_run failed:\n${failures}")
endif()
