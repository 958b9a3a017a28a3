# cat_add_rcc(<target> <file.qrc> DESTINATION <file.rcc>): compiles a Qt resource collection into
# a binary resource file, built with the ALL target. Unlike qt5_add_binary_resources it makes the
# destination's folder first: Ninja creates output folders by itself, Make does not.
function(cat_add_rcc target qrc)
    cmake_parse_arguments(ARG "" "DESTINATION" "" ${ARGN})
    get_filename_component(_qrc ${qrc} ABSOLUTE)
    get_filename_component(_dir ${ARG_DESTINATION} DIRECTORY)
    get_target_property(_rcc Qt5::rcc IMPORTED_LOCATION)

    # The files the collection names, so that editing one rebuilds it; a change of the list
    # itself reconfigures.
    execute_process(COMMAND ${_rcc} --list ${_qrc}
        OUTPUT_VARIABLE _listed RESULT_VARIABLE _status ERROR_VARIABLE _error)
    if(NOT _status EQUAL 0)
        message(FATAL_ERROR "rcc cannot read ${_qrc}: ${_error}")
    endif()
    string(REGEX REPLACE "\n$" "" _listed "${_listed}")
    string(REPLACE "\n" ";" _listed "${_listed}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_qrc})

    add_custom_command(
        OUTPUT ${ARG_DESTINATION}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
        COMMAND Qt5::rcc --binary --name ${target} --output ${ARG_DESTINATION} ${_qrc}
        DEPENDS ${_qrc} ${_listed}
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${ARG_DESTINATION})
endfunction()
