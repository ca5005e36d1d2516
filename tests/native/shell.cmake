# The portable arithmetic of the setup shell: backdrop colours, meter geometry and
# percentages, the destination pattern.
set(QK_SHELL_ARITHMETIC_TESTS
    native/shell_backdrop_colours_test.cpp native/shell_meter_geometry_test.cpp
    native/shell_destination_pattern_test.cpp)
add_executable(qk_shell_tests ${QK_SHELL_ARITHMETIC_TESTS})
target_link_libraries(qk_shell_tests PRIVATE qk_setup_core GTest::gtest_main)
gtest_discover_tests(qk_shell_tests)
