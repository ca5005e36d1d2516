# The encoder and the package writer.
add_executable(qk_pack_tests
    native/encoder_test.cpp native/package_writer_test.cpp native/windows_1252_test.cpp
    native/concurrent_expansion_test.cpp)
target_link_libraries(qk_pack_tests PRIVATE qk_package qk_package_in_memory GTest::gtest_main)
gtest_discover_tests(qk_pack_tests)

# The qkpack tool, in-process, and the one mapping of both tools' errors to exit
# codes; qkpack_program_test.cpp runs qkpack and qkunpack as programs, for what only
# a process shows.
add_executable(qk_qkpack_tests
    native/qkpack_inputs_test.cpp native/qkpack_medium_test.cpp native/qkpack_sign_test.cpp
    native/qkpack_program_test.cpp native/qkpack_read_back_test.cpp native/tool_failure_test.cpp)
target_link_libraries(qk_qkpack_tests PRIVATE qk_qkpack qk_unpack GTest::gtest_main)
target_compile_definitions(qk_qkpack_tests PRIVATE
    QKPACK_PATH="$<TARGET_FILE:qkpack>" QKUNPACK_PATH="$<TARGET_FILE:qkunpack>" QK_VERSION="${PROJECT_VERSION}")
add_dependencies(qk_qkpack_tests qkpack qkunpack)
gtest_discover_tests(qk_qkpack_tests)
