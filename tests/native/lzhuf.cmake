add_executable(qk_lzhuf_tests native/lzhuf_test.cpp native/lzhuf_blocks_test.cpp native/lzhuf_exchange.cpp)
target_link_libraries(qk_lzhuf_tests PRIVATE qk_lzhuf qk_lzhuf_reference qk_package GTest::gtest_main)
gtest_discover_tests(qk_lzhuf_tests)
