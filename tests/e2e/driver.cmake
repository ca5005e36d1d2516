# The UI driver: its probe program and the walks that check qkdrive and the
# Setup.exe behaviours that need no pages.
add_executable(driver_probe WIN32 e2e/driver_probe.cpp e2e/driver_probe.rc)
target_link_libraries(driver_probe PRIVATE qk_runtime user32 gdi32)

qk_add_e2e_test(driver_probe e2e/driver_probe_test.sh)
qk_add_e2e_test(driver_fatal e2e/driver_fatal_test.sh)
