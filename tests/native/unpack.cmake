# qkunpack: list, test and extract on small media built with the encoder and the
# trailer writer.
add_executable(qk_unpack_tests
    native/qkunpack_medium_test.cpp native/qkunpack_extract_test.cpp native/qkunpack_expansion_test.cpp
    native/package_checks_test.cpp native/integrity_test.cpp native/qkunpack_signature_test.cpp)
target_link_libraries(qk_unpack_tests PRIVATE qk_unpack GTest::gtest_main)
target_compile_definitions(qk_unpack_tests PRIVATE QK_VERSION="${PROJECT_VERSION}")
gtest_discover_tests(qk_unpack_tests)
