# qkunpack over whole media. Its own sources, the trailer code and the decoder are
# compiled into the target, so that the fuzzer sees their coverage; the encoder that
# makes the packed cases, and the tools' shared layer, come from the libraries. A short run is part of the test suite.
get_target_property(unpack_dir qk_unpack SOURCE_DIR)
get_target_property(unpack_sources qk_unpack SOURCES)
list(TRANSFORM unpack_sources PREPEND ${unpack_dir}/)
add_executable(qkunpack_fuzz fuzz/qkunpack_fuzz.cpp ${unpack_sources}
    ${CMAKE_SOURCE_DIR}/package/package_format.cpp ${CMAKE_SOURCE_DIR}/package/file_names.cpp
    ${CMAKE_SOURCE_DIR}/package/placement.cpp
    ${CMAKE_SOURCE_DIR}/package/lzhuf/lzhuf.cpp)
target_compile_options(qkunpack_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(qkunpack_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(qkunpack_fuzz PRIVATE qk_tool_common qk_package qk_runtime)

set(qkunpack_fuzz_corpus ${CMAKE_CURRENT_BINARY_DIR}/qkunpack_fuzz_corpus)
file(MAKE_DIRECTORY ${qkunpack_fuzz_corpus})
add_test(NAME qkunpack_fuzz
    COMMAND qkunpack_fuzz -max_total_time=10 -max_len=2048 -timeout=20
            ${qkunpack_fuzz_corpus} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/qkunpack_seeds)
