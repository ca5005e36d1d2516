# qkunpack over whole media. Its own sources, the trailer code and the decoder are
# compiled into the target, so that the fuzzer sees their coverage; the encoder that
# makes the packed cases, and the tools' shared layer, come from the libraries. A
# short run is part of the test suite.
set(qkunpack_dir ${CMAKE_SOURCE_DIR}/tools/qkunpack)
add_executable(qkunpack_fuzz fuzz/qkunpack_fuzz.cpp
    ${qkunpack_dir}/command_line.cpp ${qkunpack_dir}/expansion.cpp ${qkunpack_dir}/extraction.cpp
    ${qkunpack_dir}/medium.cpp ${qkunpack_dir}/placement.cpp ${qkunpack_dir}/report.cpp
    ${qkunpack_dir}/signature.cpp ${CMAKE_SOURCE_DIR}/package/pe_signature.cpp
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
