# The Win32 bodies of the file layer under Wine.
add_executable(qk_file_layer_win32_tests wine/file_layer_test.cpp)
target_link_libraries(qk_file_layer_win32_tests PRIVATE qk_runtime gtest_main)
qk_add_wine_gtest(qk_file_layer_win32_tests)
