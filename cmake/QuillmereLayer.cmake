# quillmere_layer(<target> MAY_INCLUDE <folder>... [QT])
#
# Declares which folders the sources of <target> may include from ("model" for
# "model/..."). An include of any other folder, in quotes or angle brackets,
# directly or through "../", fails the configure and the build, naming the
# file; without QT a Qt header fails the same way. The link lines already keep
# a layer from linking upwards; this catches a header-only use that the linker
# never sees.
#
# quillmere_layer_files_listed() then fails for a source of a layer's folder
# that no layer lists, since the check reads only listed files.
set(QUILLMERE_CHECK_LAYER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_layer.cmake)

function(quillmere_layer target)
  cmake_parse_arguments(ARG "QT" "" "MAY_INCLUDE" ${ARGN})
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(files)
  foreach(s IN LISTS srcs)
    if(s MATCHES "\\.(cpp|h)$")
      if(NOT IS_ABSOLUTE "${s}")
        set(s "${dir}/${s}")
      endif()
      list(APPEND files "${s}")
    endif()
  endforeach()
  set(config "${CMAKE_CURRENT_BINARY_DIR}/${target}_layer.cmake")
  set(qt 0)
  if(ARG_QT)
    set(qt 1)
  endif()
  file(WRITE "${config}" "set(LAYER \"${target}\")\nset(FILES \"${files}\")\nset(MAY_INCLUDE \"${ARG_MAY_INCLUDE}\")\nset(QT_ALLOWED ${qt})\nset(SOURCE_ROOT \"${PROJECT_SOURCE_DIR}\")\n")
  set_property(GLOBAL APPEND PROPERTY QUILLMERE_LAYER_FILES ${files})
  set_property(GLOBAL APPEND PROPERTY QUILLMERE_LAYER_DIRS "${dir}")

  # Now, so a wrong include is reported before anything compiles ...
  set(LAYER ${target})
  set(FILES ${files})
  set(MAY_INCLUDE ${ARG_MAY_INCLUDE})
  set(QT_ALLOWED ${qt})
  set(SOURCE_ROOT "${PROJECT_SOURCE_DIR}")
  set(CONFIG "")
  include(${QUILLMERE_CHECK_LAYER_SCRIPT})

  # ... and at every build that changes one of the files.
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_layer.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -DCONFIG=${config} -P ${QUILLMERE_CHECK_LAYER_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS ${files} "${config}" ${QUILLMERE_CHECK_LAYER_SCRIPT}
    COMMENT "Checking the includes of ${target}"
    VERBATIM)
  add_custom_target(${target}_layer_check DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_layer_check)
endfunction()

# Every .cpp and .h in a layer's folder must be a source of some layer, so
# that none escapes the check (a header no list names is read by nobody).
function(quillmere_layer_files_listed)
  get_property(listed GLOBAL PROPERTY QUILLMERE_LAYER_FILES)
  get_property(dirs GLOBAL PROPERTY QUILLMERE_LAYER_DIRS)
  list(REMOVE_DUPLICATES dirs)
  foreach(d IN LISTS dirs)
    file(GLOB found CONFIGURE_DEPENDS "${d}/*.cpp" "${d}/*.h")
    foreach(f IN LISTS found)
      if(NOT f IN_LIST listed)
        message(FATAL_ERROR "${f} is in a layer's folder but no layer lists it: add it to ${d}/CMakeLists.txt")
      endif()
    endforeach()
  endforeach()
endfunction()
