# What Windows reads of each shipped executable before it runs it (manifest, version
# record, security flags, imports, icon, and the signature of a signing build), read from the built files with Debian's
# python3-pefile. Runs natively, not under Wine.
find_program(QK_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

# qk_check_program(TARGET FILE_NAME LEVEL [GUI] [ICON])
function(qk_check_program target file_name level)
    cmake_parse_arguments(PARSE_ARGV 3 QK "GUI;ICON" "" "")
    set(options)
    if(QK_GUI)
        list(APPEND options --gui)
    endif()
    if(QK_ICON)
        list(APPEND options --icon ${CMAKE_BINARY_DIR}/resources/art/setup.ico)
    endif()
    if(QK_SIGN_CERT)
        list(APPEND options --signed)
    endif()
    add_test(NAME pe.${target}
             COMMAND ${QK_DEBIAN_PYTHON} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_program.py
                     $<TARGET_FILE:${target}> --level ${level} --version ${PROJECT_VERSION}
                     --file-name ${file_name} ${options})
endfunction()

qk_check_program(Setup      Setup.exe    requireAdministrator GUI ICON)
qk_check_program(SetupDisk3 Setup.exe    requireAdministrator GUI ICON)
qk_check_program(UnInstal   UnInstal.Exe requireAdministrator GUI ICON)
qk_check_program(qkpack     qkpack.exe   asInvoker)
qk_check_program(qkunpack   qkunpack.exe asInvoker)
