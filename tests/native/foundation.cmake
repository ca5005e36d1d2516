add_executable(qk_foundation_tests
    native/join_path_test.cpp native/file_layer_test.cpp native/package_format_test.cpp
    native/trailer_place_test.cpp)
target_link_libraries(qk_foundation_tests PRIVATE qk_package qk_setup_core GTest::gtest_main)
gtest_discover_tests(qk_foundation_tests)
