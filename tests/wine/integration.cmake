# The shortcut and the uninstall entry under Wine, against scratch registry keys.
add_executable(qk_integration_tests wine/integration_test.cpp)
target_link_libraries(qk_integration_tests PRIVATE qk_integration qk_product_settings_1 gtest shlwapi)
gtest_discover_tests(qk_integration_tests DISCOVERY_TIMEOUT 120)
