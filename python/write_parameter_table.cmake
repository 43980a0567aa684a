# SPDX-License-Identifier: MIT
# cmake -DZOLCTL=... -DOUTPUT=... -P write_parameter_table.cmake
# The parameter table as zolctl prints it, for the Python package.
execute_process(COMMAND ${ZOLCTL} list --json --table OUTPUT_FILE ${OUTPUT}.tmp RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "zolctl list --json --table failed: ${result}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
