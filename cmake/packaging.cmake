# The native tools as a system installs them: beside the programs, their manual
# pages, their bash completion and the project's documents; and a Debian package
# of all that, "cpack -G DEB" in the build folder (README, "Installing the tools").
include_guard(GLOBAL)

set(QK_PACKAGE_MAINTAINER "The Quillmark Setup developers" CACHE STRING
    "The Maintainer of the Debian package: \"Name <address>\"")

foreach(page qkpack qkunpack)
    configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # One script completes both tools; bash-completion loads it by the command's name.
    install(FILES ${CMAKE_SOURCE_DIR}/tools/completion/tools.bash
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${page})
endforeach()
install(FILES README.md CHANGELOG.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmark-tools)
set(CPACK_PACKAGE_VENDOR "${QK_COMPANY}")
set(CPACK_PACKAGE_CONTACT "${QK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "build, list, test and extract Quillmark Setup media")
set(CPACK_PACKAGE_DESCRIPTION
    "qkpack turns a product folder into an installation medium of Quillmark\n"
    "Setup, a Windows setup program: the setup executable with its member\n"
    "table and the LZHUF-compressed volumes. qkunpack lists, tests and\n"
    "extracts such a medium without running it.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link (libc6, libstdc++6, libgcc-s1), with the versions
# their symbols need, as dpkg-shlibdeps reads them from the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# osslsigncode for qkpack --sign-command; bash-completion loads the completion.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "osslsigncode, bash-completion")
include(CPack)
