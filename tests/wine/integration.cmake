# The shortcut and the uninstall entry under Wine, against scratch registry keys.
# Each case starts SetupState with the driver's start-up (FillSetupState).
add_executable(qk_integration_tests wine/integration_test.cpp)
target_link_libraries(qk_integration_tests PRIVATE qk_setup_driver qk_product_settings_1 gtest shlwapi)
qk_add_wine_gtest(qk_integration_tests)
