# The decoder and its reference are compiled into the target, so that the fuzzer sees
# their coverage. A short run from the seeds is part of the test suite; new inputs it
# finds go to a corpus folder in the build tree.
add_executable(qk_lzhuf_fuzz fuzz/lzhuf_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/package/lzhuf/lzhuf.cpp reference/lzhuf_reference.cpp)
target_compile_options(qk_lzhuf_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(qk_lzhuf_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(qk_lzhuf_fuzz PRIVATE qk_runtime)

set(lzhuf_fuzz_corpus ${CMAKE_CURRENT_BINARY_DIR}/lzhuf_fuzz_corpus)
file(MAKE_DIRECTORY ${lzhuf_fuzz_corpus})
add_test(NAME lzhuf_fuzz
    COMMAND qk_lzhuf_fuzz -max_total_time=10 -runs=100000 -max_len=4096
            ${lzhuf_fuzz_corpus} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/lzhuf_seeds)
