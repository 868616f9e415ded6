# Fails when a file of a layer includes a header of a layer it may not use.
# Run as a script (cmake -DCONFIG=<file> -P check_layer.cmake) at build time
# and included at configure time; CONFIG sets LAYER, FILES, MAY_INCLUDE,
# QT_ALLOWED and SOURCE_ROOT. Its own variables start with _cl_, since at
# configure time it runs in the scope of quillmere_layer.
#
# An include is judged by the file it reaches, however it is spelled: quoted
# or in angle brackets, through "../" or "./", the folder of the source tree it
# lands in must be one the layer may include. An include that names no header
# in quotes or angle brackets (a macro) cannot be judged and fails too.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()
if(CONFIG)
  include("${CONFIG}")
endif()
if(NOT SOURCE_ROOT)
  message(FATAL_ERROR "check_layer.cmake: SOURCE_ROOT is not set")
endif()
cmake_path(SET _cl_root NORMALIZE "${SOURCE_ROOT}/")
string(REPLACE ";" ", " _cl_allowed "${MAY_INCLUDE}")

foreach(_cl_file IN LISTS FILES)
  file(STRINGS "${_cl_file}" _cl_lines REGEX "^[ \t]*#[ \t]*include")
  cmake_path(GET _cl_file PARENT_PATH _cl_dir)
  foreach(_cl_line IN LISTS _cl_lines)
    if(NOT _cl_line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
      message(FATAL_ERROR "${_cl_file}: ${_cl_line}\n  layer ${LAYER}: an include must name its header in quotes or angle brackets")
    endif()
    set(_cl_quoted 0)
    if(CMAKE_MATCH_1 STREQUAL "\"")
      set(_cl_quoted 1)
    endif()
    set(_cl_path "${CMAKE_MATCH_2}")

    # Where the compiler finds it: a quoted name first beside the file, then
    # (like an angle-bracket one) from the source root on the include path.
    set(_cl_relative 0)
    if(_cl_quoted AND (_cl_path MATCHES "^\\.\\.?/" OR EXISTS "${_cl_dir}/${_cl_path}"))
      set(_cl_relative 1)
      cmake_path(SET _cl_reached NORMALIZE "${_cl_dir}/${_cl_path}")
    else()
      cmake_path(SET _cl_reached NORMALIZE "${_cl_root}${_cl_path}")
    endif()

    set(_cl_folder "")
    cmake_path(IS_PREFIX _cl_root "${_cl_reached}" _cl_inTree)
    if(_cl_inTree)
      file(RELATIVE_PATH _cl_rel "${_cl_root}" "${_cl_reached}")
      # The match is read after the if: its variables expand before it runs.
      if(_cl_rel MATCHES "^([^/]+)/")
        set(_cl_first "${CMAKE_MATCH_1}")
        if(IS_DIRECTORY "${_cl_root}${_cl_first}")
          set(_cl_folder "${_cl_first}")
        endif()
      endif()
    elseif(_cl_relative)
      message(FATAL_ERROR "${_cl_file}: ${_cl_line}\n  layer ${LAYER}: a relative include must stay inside the source tree")
    endif()

    if(_cl_folder)
      if(NOT _cl_folder IN_LIST MAY_INCLUDE)
        message(FATAL_ERROR "${_cl_file}: ${_cl_line}\n  layer ${LAYER} may include only ${_cl_allowed}")
      endif()
    elseif(NOT QT_ALLOWED AND (_cl_path MATCHES "^Q" OR _cl_path MATCHES "(^|/)qt[0-9]*/"
                               OR _cl_path MATCHES "(^|/)Qt[A-Z][A-Za-z]*/"))
      message(FATAL_ERROR "${_cl_file}: ${_cl_line}\n  layer ${LAYER} must stay free of Qt")
    endif()
  endforeach()
endforeach()
