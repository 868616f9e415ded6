# Runs PROGRAM OPTION and writes what it prints to OUTPUT, whole or not at all.
# cmake -DPROGRAM=<file> -DOPTION=<option> -DOUTPUT=<file> -P run_to_file.cmake
cmake_minimum_required(VERSION 3.25)
# Only text is asked for: no display, and a sanitizer build's leak check at exit
# belongs to the tests, not to the build.
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
                        "${PROGRAM}" "${OPTION}"
                OUTPUT_FILE "${OUTPUT}.part" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.part")
  message(FATAL_ERROR "${PROGRAM} ${OPTION} failed: ${status}")
endif()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
