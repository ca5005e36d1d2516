# The encoder, the package writer and the qkpack tool.
add_executable(qk_pack_tests native/encoder_test.cpp native/package_writer_test.cpp)
target_link_libraries(qk_pack_tests PRIVATE qk_package GTest::gtest_main)
gtest_discover_tests(qk_pack_tests)

add_executable(qk_qkpack_tests native/qkpack_test.cpp)
target_link_libraries(qk_qkpack_tests PRIVATE qk_package GTest::gtest_main)
target_compile_definitions(qk_qkpack_tests PRIVATE
    QKPACK_PATH="$<TARGET_FILE:qkpack>" QK_DISK_COUNT=${QK_DISK_COUNT})
add_dependencies(qk_qkpack_tests qkpack)
gtest_discover_tests(qk_qkpack_tests)
