# qk_add_wine_gtest(TARGET): a GoogleTest program under Wine. Starting Wine in a
# fresh prefix costs seconds, a case mostly milliseconds, so the program runs whole in
# one Wine process (scripts/wine-run.sh), and each case is still a ctest test of its
# own that reports its result:
#   - TARGET runs every case three times, each run in another random order (the seed
#     is printed), which shows state that a case leaves behind for another case or for
#     its own next run, and a case that passes only after another; its output goes to
#     TARGET.log beside the program. It passes when the program ran all its cases to
#     their end, and fails when it crashed or hung.
#   - SUITE.CASE, one test for each case that --gtest_list_tests lists after each build
#     of TARGET, reads the log (tests/wine/gtest_cases.py check): it passes when the
#     case passed in all three runs, and otherwise prints the case's output in each
#     failed run with the command that runs the program again in the same order.
#     Each requires TARGET (a ctest fixture), so `ctest -R SUITE` runs TARGET first.
# Both carry the labels wine-gtest and TARGET (`ctest -L TARGET`: one program). To
# add a program: add_executable and target_link_libraries in a fragment of tests/wine,
# then qk_add_wine_gtest(TARGET); a case added to a program is found at its next build.
# One case alone: scripts/wine-run.sh build/win32/tests/TARGET.exe --gtest_filter=SUITE.CASE.
find_program(QK_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(QK_WINE_GTEST_CASES ${CMAKE_CURRENT_LIST_DIR}/gtest_cases.py)

function(qk_add_wine_gtest target)
    set(log ${CMAKE_CURRENT_BINARY_DIR}/${target}.log)
    set(cases ${CMAKE_CURRENT_BINARY_DIR}/${target}_cases.cmake)
    set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
    set(program ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${QK_DEBIAN_PYTHON} ${QK_WINE_GTEST_CASES} list --target ${target} --log ${log}
                --output ${cases} -- ${program}
        BYPRODUCTS ${cases}
        VERBATIM)
    add_test(NAME ${target} COMMAND ${QK_DEBIAN_PYTHON} ${QK_WINE_GTEST_CASES} run --log ${log} --runs 3 -- ${program})
    set_tests_properties(${target} PROPERTIES FIXTURES_SETUP ${target} LABELS "wine-gtest;${target}" TIMEOUT 300)
    # Read by ctest as it starts: the cases' tests once the program is built.
    file(WRITE ${include}
        "if(EXISTS [==[${cases}]==])\n"
        "    include([==[${cases}]==])\n"
        "else()\n"
        "    add_test([==[${target}.cases_not_built]==] [==[${target}.cases_not_built]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
