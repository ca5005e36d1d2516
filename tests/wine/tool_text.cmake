# The tools' Windows layer: the file layer and the tools' paths in UTF-8
# (qk_utf8_paths), and UTF-8 text written to a console.
add_executable(qk_tool_text_win32_tests wine/tool_text_test.cpp)
target_link_libraries(qk_tool_text_win32_tests PRIVATE qk_utf8_paths qk_tool_common gtest_main)
qk_add_wine_gtest(qk_tool_text_win32_tests)
