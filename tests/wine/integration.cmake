# The shortcut and the uninstall entry under Wine, against scratch registry keys.
add_executable(qk_integration_tests wine/integration_test.cpp)
qk_add_setup_code(qk_integration_tests 1)
target_link_libraries(qk_integration_tests PRIVATE gtest shlwapi)
gtest_discover_tests(qk_integration_tests DISCOVERY_TIMEOUT 120)
