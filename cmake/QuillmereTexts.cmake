# quillmere_program_texts(<target>)
#
# Makes the program's manual page and bash completion at build time by running
# it with --manual and --bash-completion, so both come from the option table
# that --help is made from, and installs them where man and bash look.
set(QUILLMERE_RUN_TO_FILE ${CMAKE_CURRENT_LIST_DIR}/run_to_file.cmake)

function(quillmere_program_texts target)
  set(man ${PROJECT_BINARY_DIR}/man/${target}.1)
  set(completion ${PROJECT_BINARY_DIR}/completions/${target})
  add_custom_command(OUTPUT ${man} ${completion}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DOPTION=--manual -DOUTPUT=${man}
            -P ${QUILLMERE_RUN_TO_FILE}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DOPTION=--bash-completion -DOUTPUT=${completion}
            -P ${QUILLMERE_RUN_TO_FILE}
    DEPENDS ${target} ${QUILLMERE_RUN_TO_FILE}
    COMMENT "Manual page and completion of ${target}" VERBATIM)
  add_custom_target(${target}_texts ALL DEPENDS ${man} ${completion})
  install(FILES ${man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endfunction()
