# LimitDllSearchToSystem under Wine, against a DLL of our own (qkplant.dll, built
# beside the test program) that the test plants by a bare name.
add_library(qk_planted_dll SHARED wine/planted_dll.cpp)
set_target_properties(qk_planted_dll PROPERTIES PREFIX "" OUTPUT_NAME qkplant)
add_executable(qk_dll_search_tests wine/dll_search_test.cpp)
target_link_libraries(qk_dll_search_tests PRIVATE qk_runtime gtest_main)
add_dependencies(qk_dll_search_tests qk_planted_dll)
qk_add_wine_gtest(qk_dll_search_tests)
