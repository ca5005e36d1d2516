# qk_windows_program(TARGET FILE_NAME name DESCRIPTION text LEVEL level [GUI] [ICON])
#
# Makes TARGET an executable that Windows itself accepts: an application manifest
# that asks for LEVEL (requireAdministrator or asInvoker), a version record with the
# project's version and FILE_NAME as its original file name, ASLR and DEP kept by the
# linker, and for a GUI program the terminal-server flag. ICON puts the program icon
# first among its icons, for Explorer and the UAC prompt. Elsewhere than on Windows
# it does nothing, so that portable tools call it unconditionally.
#
# With QK_SIGN_CERT and QK_SIGN_KEY (PEM files) the build signs each such program
# right after linking it (Authenticode, with osslsigncode), so that everything that
# runs on it, tests/pe first, sees the signed file.
include_guard(GLOBAL)

set(QK_COMPANY "Quillmark Software")
set(QK_SIGN_CERT "" CACHE FILEPATH "PEM certificate (or chain) the Windows programs are signed with; empty: none")
set(QK_SIGN_KEY "" CACHE FILEPATH "PEM private key of QK_SIGN_CERT")
if(WIN32 AND (QK_SIGN_CERT OR QK_SIGN_KEY))
    if(NOT QK_SIGN_CERT OR NOT QK_SIGN_KEY)
        message(FATAL_ERROR "signing needs both QK_SIGN_CERT and QK_SIGN_KEY")
    endif()
    find_program(QK_OSSLSIGNCODE osslsigncode REQUIRED)
endif()

# Signs the target's file in place once it is linked; osslsigncode writes a new file.
function(qk_sign_after_link target description)
    set(file $<TARGET_FILE:${target}>)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E rm -f ${file}.signed
        COMMAND ${QK_OSSLSIGNCODE} sign -certs ${QK_SIGN_CERT} -key ${QK_SIGN_KEY} -n ${description}
                -in ${file} -out ${file}.signed
        COMMAND ${CMAKE_COMMAND} -E rename ${file}.signed ${file}
        COMMENT "Signing ${target}"
        VERBATIM)
endfunction()

function(qk_windows_program target)
    if(NOT WIN32)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 QK "GUI;ICON" "FILE_NAME;DESCRIPTION;LEVEL" "")
    if(NOT QK_LEVEL MATCHES "^(requireAdministrator|asInvoker)$")
        message(FATAL_ERROR "qk_windows_program(${target}): LEVEL must be requireAdministrator or asInvoker")
    endif()
    get_filename_component(QK_INTERNAL_NAME ${QK_FILE_NAME} NAME_WE)
    set(QK_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")

    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_program)
    set(QK_MANIFEST ${generated}.manifest)
    set(depends ${QK_MANIFEST})
    set(QK_ICON_LINE "")
    set(QK_ICON_NOTE "")
    if(QK_ICON)
        # Drawn by resources/draw_logo.py (target qk_art).
        set(icon ${CMAKE_BINARY_DIR}/resources/art/setup.ico)
        set(QK_ICON_LINE "MAINICON ICON \"${icon}\"")
        set(QK_ICON_NOTE " and the program icon")
        list(APPEND depends ${icon})
        add_dependencies(${target} qk_art)
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/resources/program.manifest.in ${QK_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/resources/program.rc.in ${generated}.rc @ONLY)
    set_source_files_properties(${generated}.rc PROPERTIES OBJECT_DEPENDS "${depends}")
    target_sources(${target} PRIVATE ${generated}.rc)

    target_link_options(${target} PRIVATE -Wl,--dynamicbase -Wl,--nxcompat $<$<BOOL:${QK_GUI}>:-Wl,--tsaware>)
    if(QK_SIGN_CERT)
        qk_sign_after_link(${target} "${QK_DESCRIPTION}")
    endif()
endfunction()
