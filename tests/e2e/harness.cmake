# qk_add_e2e_test(NAME SCRIPT): registers an end-to-end test, a bash script that
# sources tests/e2e/lib.sh. SCRIPT is relative to tests/ (e2e/x_test.sh) or to
# tests/e2e (x_test.sh). The script learns the build trees from QK_BUILD_WIN32 and
# QK_BUILD_NATIVE.
include_guard(GLOBAL)

set(QK_NATIVE_BUILD_DIR ${CMAKE_BINARY_DIR}/../native CACHE PATH
    "The native build tree, whose tools (qkpack, qkunpack) the end-to-end tests use")

function(qk_add_e2e_test name script)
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
    get_filename_component(native_dir ${QK_NATIVE_BUILD_DIR} ABSOLUTE)
    add_test(NAME e2e.${name} COMMAND bash ${path})
    set_tests_properties(e2e.${name} PROPERTIES
        TIMEOUT 420
        LABELS e2e
        ENVIRONMENT "QK_BUILD_WIN32=${CMAKE_BINARY_DIR};QK_BUILD_NATIVE=${native_dir}")
endfunction()
