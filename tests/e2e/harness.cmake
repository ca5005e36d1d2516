# qk_add_e2e_test(NAME SCRIPT [SHARED_DISPLAY]): registers an end-to-end test, a bash
# script that sources tests/e2e/lib.sh: e2e.NAME, on an Xvfb display of its own, side
# by side with the others. SHARED_DISPLAY registers it once more as e2e.NAME.shared,
# on the display that ctest's caller has (QK_SHARED_DISPLAY=1; scripts/test.sh gives
# one of 800 x 600, a person's own screen is any size), one such test at a time: only
# for a test whose checks differ on a display it did not start, and the comment above
# its call says how. SCRIPT is relative to tests/ (e2e/x_test.sh) or to tests/e2e
# (x_test.sh). The script learns the build trees from QK_BUILD_WIN32 and
# QK_BUILD_NATIVE. To add a test: a script NAME_test.sh beside the others (begun with
# qk_e2e_begin NAME; media from qk_make_medium) and a call in the fragment of its area.
# To watch any of them run: DISPLAY=:0 QK_SHARED_DISPLAY=1 bash tests/e2e/NAME_test.sh.
include_guard(GLOBAL)

# The tests pack, read and damage media with native programs (qkpack, qkunpack,
# trailer_edit), so this tree names the native tree that builds them.
set(QK_NATIVE_BUILD_DIR "" CACHE PATH
    "The native build tree whose qkpack, qkunpack and trailer_edit the end-to-end tests run")
if(QK_NATIVE_BUILD_DIR STREQUAL "")
    message(WARNING "QK_NATIVE_BUILD_DIR is not set, so the end-to-end tests that make a medium will "
        "fail. Name the native build tree with -DQK_NATIVE_BUILD_DIR=DIR (scripts/build.sh names build/native).")
else()
    get_filename_component(qk_native_build ${QK_NATIVE_BUILD_DIR} ABSOLUTE BASE_DIR ${CMAKE_BINARY_DIR})
    if(NOT EXISTS ${qk_native_build}/CMakeCache.txt)
        message(FATAL_ERROR "QK_NATIVE_BUILD_DIR is ${qk_native_build}, which is no CMake build tree: "
            "configure the native tree there first (scripts/build.sh does both).")
    endif()
endif()

function(qk_add_e2e_test name script)
    cmake_parse_arguments(PARSE_ARGV 2 QK "SHARED_DISPLAY" "" "")
    set(path ${script})
    if(NOT IS_ABSOLUTE ${path})
        if(EXISTS ${CMAKE_SOURCE_DIR}/tests/${script})
            set(path ${CMAKE_SOURCE_DIR}/tests/${script})
        else()
            set(path ${CMAKE_SOURCE_DIR}/tests/e2e/${script})
        endif()
    endif()
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "qk_add_e2e_test(${name}): no script ${script}")
    endif()
    set(trees "QK_BUILD_WIN32=${CMAKE_BINARY_DIR};QK_BUILD_NATIVE=${qk_native_build}")
    add_test(NAME e2e.${name} COMMAND bash ${path})
    set_tests_properties(e2e.${name} PROPERTIES TIMEOUT 420 LABELS e2e
        ENVIRONMENT "${trees};QK_SHARED_DISPLAY=0")
    if(QK_SHARED_DISPLAY)
        add_test(NAME e2e.${name}.shared COMMAND bash ${path})
        set_tests_properties(e2e.${name}.shared PROPERTIES TIMEOUT 420 LABELS "e2e;shared-display"
            RESOURCE_LOCK qk_shared_display ENVIRONMENT "${trees};QK_SHARED_DISPLAY=1")
    endif()
endfunction()
