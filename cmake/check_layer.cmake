# Fails when a file of a layer includes a header of a layer it may not use.
# Run as a script (cmake -DCONFIG=<file> -P check_layer.cmake) at build time
# and included at configure time; CONFIG sets LAYER, FILES, MAY_INCLUDE and
# QT_ALLOWED.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()
if(CONFIG)
  include("${CONFIG}")
endif()
foreach(f IN LISTS FILES)
  file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z_]+)/")
      if(NOT CMAKE_MATCH_1 IN_LIST MAY_INCLUDE)
        string(REPLACE ";" ", " allowed "${MAY_INCLUDE}")
        message(FATAL_ERROR "${f}: ${line}\n  layer ${LAYER} may include only ${allowed}")
      endif()
    elseif(NOT QT_ALLOWED AND line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]Q")
      message(FATAL_ERROR "${f}: ${line}\n  layer ${LAYER} must stay free of Qt")
    endif()
  endforeach()
endforeach()
