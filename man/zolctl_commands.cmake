# SPDX-License-Identifier: MIT
# cmake -DZOLCTL=... -DINCLUDE=... -DOUTPUT=... -P zolctl_commands.cmake
# The help2man include of zolctl(1): the hand-written sections of INCLUDE and
# a COMMANDS section with each command's own help (zolctl help NAME), in the
# order of zolctl --help.
execute_process(COMMAND ${ZOLCTL} --help OUTPUT_VARIABLE summary RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "zolctl --help failed: ${result}")
endif()
string(REGEX REPLACE ".*\ncommands:\n" "" listing "${summary}")
string(REGEX REPLACE "\n\n.*" "" listing "${listing}")
string(REGEX MATCHALL "\n  [a-z][a-z-]*" names "\n${listing}")

file(READ ${INCLUDE} text)
string(APPEND text "[COMMANDS]\n")
foreach(name ${names})
  string(STRIP "${name}" name)
  execute_process(COMMAND ${ZOLCTL} help ${name} OUTPUT_VARIABLE help RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "zolctl help ${name} failed: ${result}")
  endif()
  string(REGEX REPLACE "^usage: zolctl ([^\n]*)\n" "" body "${help}")
  set(call "${CMAKE_MATCH_1}")
  # roff: a backslash is written twice; a line may not start with a dot or a quote.
  string(REPLACE "\\" "\\\\" body "${body}")
  string(REPLACE "\\" "\\\\" call "${call}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" body "${body}")
  string(REGEX REPLACE "\n\n+" "\n.br\n" body "${body}")
  string(REGEX REPLACE "\n$" "" body "${body}")
  string(APPEND text ".TP\n.B zolctl ${call}\n.nf\n${body}\n.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
