# The shortcut, the uninstall entry, the success prompt, the launch and UnInstal.Exe.
add_executable(integration_probe WIN32 e2e/integration_probe.cpp)
target_link_libraries(integration_probe PRIVATE qk_integration qk_product_settings_1)

qk_add_e2e_test(integration_entry e2e/integration_entry_test.sh)
qk_add_e2e_test(integration_install e2e/integration_install_test.sh)
qk_add_e2e_test(integration_no_group e2e/integration_no_group_test.sh)
qk_add_e2e_test(integration_two_installs e2e/integration_two_installs_test.sh)
qk_add_e2e_test(integration_uninstall e2e/integration_uninstall_test.sh)
