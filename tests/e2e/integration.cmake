# The shortcut, the uninstall entry, the success prompt, the launch and UnInstal.Exe.
add_executable(integration_probe WIN32 e2e/integration_probe.cpp)
qk_add_setup_code(integration_probe 1)

qk_add_e2e_test(integration_entry e2e/integration_entry_test.sh)
