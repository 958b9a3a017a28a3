# cat_add_qm(<target> TS <file.ts> QM <file.qm>): compiles a translation with lrelease.
find_program(LRELEASE_EXECUTABLE lrelease HINTS /usr/lib/qt5/bin REQUIRED)

function(cat_add_qm target)
    cmake_parse_arguments(ARG "" "TS;QM" "" ${ARGN})
    get_filename_component(_qm_dir ${ARG_QM} DIRECTORY)
    add_custom_command(
        OUTPUT ${ARG_QM}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_qm_dir}
        COMMAND ${LRELEASE_EXECUTABLE} -silent ${ARG_TS} -qm ${ARG_QM}
        DEPENDS ${ARG_TS}
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${ARG_QM})
endfunction()
