# One case of the layer check: checks FILE (under FIXTURES, the source root of
# the case) as the only file of a layer that may include MAY_INCLUDE (comma
# separated) with or without QT, then expects EXPECT: "pass", or the check
# failing with the file named and the message containing EXPECT.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" may "${MAY_INCLUDE}")
set(config "${WORK}/${NAME}.cmake")
file(WRITE "${config}"
  "set(LAYER \"fixture_${NAME}\")\nset(FILES \"${FIXTURES}/${FILE}\")\nset(MAY_INCLUDE \"${may}\")\n"
  "set(QT_ALLOWED ${QT})\nset(SOURCE_ROOT \"${FIXTURES}\")\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -DCONFIG=${config} -P "${CHECK}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(EXPECT STREQUAL "pass")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the check refused ${FILE}, which it should pass:\n${err}")
  endif()
  return()
endif()
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed ${FILE}, which it should refuse")
endif()
string(FIND "${err}" "${FIXTURES}/${FILE}" named)
string(FIND "${err}" "${EXPECT}" said)
if(named EQUAL -1 OR said EQUAL -1)
  message(FATAL_ERROR "the check refused ${FILE} without naming it and saying \"${EXPECT}\":\n${err}")
endif()
