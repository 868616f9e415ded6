# quillmere_layer(<target> MAY_INCLUDE <folder>... [QT])
#
# Declares which folders the sources of <target> may include from ("model" for
# "model/..."). An include of any other folder fails the configure and the
# build, naming the file; without QT a Qt header fails the same way. The link
# lines already keep a layer from linking upwards; this catches a header-only
# use that the linker never sees.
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
  file(WRITE "${config}" "set(LAYER \"${target}\")\nset(FILES \"${files}\")\nset(MAY_INCLUDE \"${ARG_MAY_INCLUDE}\")\nset(QT_ALLOWED ${qt})\n")

  # Now, so a wrong include is reported before anything compiles ...
  set(LAYER ${target})
  set(FILES ${files})
  set(MAY_INCLUDE ${ARG_MAY_INCLUDE})
  set(QT_ALLOWED ${qt})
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
