add_executable(qk_foundation_tests
    native/join_path_test.cpp native/file_layer_test.cpp native/package_format_test.cpp
    native/trailer_place_test.cpp native/processors_test.cpp)
target_link_libraries(qk_foundation_tests PRIVATE qk_package qk_setup_core GTest::gtest_main)
gtest_discover_tests(qk_foundation_tests)

# The all-or-nothing placement and its recovery, over a file layer that fails on purpose.
add_executable(qk_placement_tests native/placement_journal_test.cpp)
target_link_libraries(qk_placement_tests PRIVATE qk_file_faults qk_package GTest::gtest_main)
gtest_discover_tests(qk_placement_tests)
