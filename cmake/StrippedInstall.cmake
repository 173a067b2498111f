# Installing the program and its ZIP library stripped, their debug information kept beside them.
#
# kestrune_install_stripped(<target> <destination>) installs <target> into <destination> and then
# (unless KESTRUNE_INSTALL_STRIPPED is OFF) moves its debug information into
# <destination>/.debug/<file name>.debug, where gdb looks for it through the .gnu_debuglink the
# installed file gets. The debug file is taken from the build's copy, so `cmake --install --strip`
# keeps it too.

option(KESTRUNE_INSTALL_STRIPPED
       "Install programs stripped, with their debug information in separate .debug files" ON)

function(kestrune_install_stripped target destination)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        install(TARGETS ${target} RUNTIME DESTINATION ${destination})
    else()
        install(TARGETS ${target} LIBRARY DESTINATION ${destination})
    endif()
    if(NOT KESTRUNE_INSTALL_STRIPPED)
        return()
    endif()
    if(NOT CMAKE_OBJCOPY OR NOT CMAKE_STRIP)
        message(FATAL_ERROR "KESTRUNE_INSTALL_STRIPPED needs objcopy and strip; "
                            "configure with -DKESTRUNE_INSTALL_STRIPPED=OFF without them")
    endif()
    install(CODE "
        set(built \"$<TARGET_FILE:${target}>\")
        set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}\")
        set(installed \"\${folder}/$<TARGET_FILE_NAME:${target}>\")
        set(debug \"\${folder}/.debug/$<TARGET_FILE_NAME:${target}>.debug\")
        file(MAKE_DIRECTORY \"\${folder}/.debug\")
        message(STATUS \"Debug information: \${debug}\")
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${built}\" \"\${debug}\"
                        COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${installed}\"
                        COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.gnu_debuglink
                                \"--add-gnu-debuglink=\${debug}\" \"\${installed}\"
                        COMMAND_ERROR_IS_FATAL ANY)
    ")
endfunction()
