# The end-to-end tests' trailer editor.
add_executable(qk_trailer_edit_tests native/trailer_edit_test.cpp)
target_link_libraries(qk_trailer_edit_tests PRIVATE qk_package GTest::gtest_main)
target_compile_definitions(qk_trailer_edit_tests PRIVATE TRAILER_EDIT_PATH="$<TARGET_FILE:trailer_edit>")
add_dependencies(qk_trailer_edit_tests trailer_edit)
gtest_discover_tests(qk_trailer_edit_tests)
