# The setup shell under Wine: the page templates, the input pages driven from inside
# their modal loops, the progress meter drawn into a work page, and the portable
# arithmetic once more as the 32-bit x87 build computes it. The page and meter tests
# start SetupState with the driver's start-up (FillSetupState).
add_executable(qk_shell_page_tests
    wine/shell_templates_test.cpp wine/shell_pages_test.cpp wine/shell_page_driver.cpp)
target_link_libraries(qk_shell_page_tests PRIVATE qk_setup_driver qk_product_settings_1 qk_resources gtest_main)
qk_add_wine_gtest(qk_shell_page_tests)

# Reads pixels of the screen: of its own display, as every run of scripts/wine-run.sh
# has one, so it runs beside the other tests.
add_executable(qk_shell_meter_tests wine/shell_meter_test.cpp wine/shell_page_driver.cpp)
target_link_libraries(qk_shell_meter_tests PRIVATE qk_setup_driver qk_product_settings_1 qk_resources gtest_main)
qk_add_wine_gtest(qk_shell_meter_tests)

add_executable(qk_shell_arithmetic_win32_tests
    native/shell_backdrop_colours_test.cpp native/shell_meter_geometry_test.cpp
    native/shell_destination_pattern_test.cpp)
target_link_libraries(qk_shell_arithmetic_win32_tests PRIVATE qk_setup_core gtest_main)
qk_add_wine_gtest(qk_shell_arithmetic_win32_tests)
