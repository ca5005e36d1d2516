add_executable(qk_lzhuf_tests native/lzhuf_test.cpp native/lzhuf_blocks_test.cpp native/lzhuf_exchange.cpp
                              native/lzhuf_known_answer_test.cpp native/lzhuf_threads_test.cpp)
find_package(Threads REQUIRED)
target_link_libraries(qk_lzhuf_tests PRIVATE qk_lzhuf qk_lzhuf_reference qk_package GTest::gtest_main Threads::Threads)
gtest_discover_tests(qk_lzhuf_tests)

# The decodes on several threads once more under ThreadSanitizer. It cannot share a
# build with AddressSanitizer, so the program sets its own flags in place of the
# tree's and compiles the decoder and the reference tree (which the test's stream
# writer uses) from their sources.
if(QK_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(qk_lzhuf_tsan_tests native/lzhuf_threads_test.cpp ${CMAKE_SOURCE_DIR}/package/lzhuf/lzhuf.cpp
                                       reference/lzhuf_reference.cpp ${CMAKE_SOURCE_DIR}/runtime/proceed.cpp)
    set_property(TARGET qk_lzhuf_tsan_tests PROPERTY COMPILE_OPTIONS -Wall -Wextra -fsanitize=thread)
    set_property(TARGET qk_lzhuf_tsan_tests PROPERTY LINK_OPTIONS -fsanitize=thread)
    target_include_directories(qk_lzhuf_tsan_tests PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(qk_lzhuf_tsan_tests PRIVATE GTest::gtest_main Threads::Threads)
    add_test(NAME LzhExpandBlocksThreads.tsan COMMAND qk_lzhuf_tsan_tests)
    set_tests_properties(LzhExpandBlocksThreads.tsan PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1" TIMEOUT 60)
endif()
