# The UI driver: its probe program and the walks that check qkdrive and the
# Setup.exe behaviours that need no pages.
add_executable(driver_probe WIN32 e2e/driver_probe.cpp e2e/driver_probe.rc)
target_link_libraries(driver_probe PRIVATE qk_runtime user32 gdi32)

qk_add_e2e_test(driver_probe e2e/driver_probe_test.sh)
qk_add_e2e_test(driver_fatal e2e/driver_fatal_test.sh)

# Setup.exe without its resources: no page template, so the run ends at start-up.
add_executable(driver_setup_no_pages WIN32 ${CMAKE_SOURCE_DIR}/setup/main.cpp)
target_link_libraries(driver_setup_no_pages PRIVATE qk_setup_driver qk_product_settings_1)

qk_add_e2e_test(driver_setup e2e/driver_setup_test.sh)
