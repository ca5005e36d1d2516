# Installations of the sample product under Wine, walked through their windows: the
# defaults, three volumes with their prompts, cancels, failures and kept files.
qk_add_e2e_test(install e2e/install_test.sh)
qk_add_e2e_test(install_disks e2e/install_disks_test.sh)
qk_add_e2e_test(install_cancel e2e/install_cancel_test.sh)
qk_add_e2e_test(install_failures e2e/install_failures_test.sh)
qk_add_e2e_test(install_kept e2e/install_kept_test.sh)
qk_add_e2e_test(install_names e2e/install_names_test.sh)
qk_add_e2e_test(install_hostile e2e/install_hostile_test.sh)
qk_add_e2e_test(install_checksum e2e/install_checksum_test.sh)
qk_add_e2e_test(install_signed e2e/install_signed_test.sh)
qk_add_e2e_test(install_sources e2e/install_sources_test.sh)
qk_add_e2e_test(install_reinstall e2e/install_reinstall_test.sh)
qk_add_e2e_test(install_faults e2e/install_faults_test.sh)

# Setup.exe with the file layer that fails on purpose (tests/faults/file_faults.h),
# armed from QK_FILE_FAULT: the setup executable of the media of install_faults.
add_executable(SetupFaults WIN32 ${CMAKE_SOURCE_DIR}/setup/main.cpp)
target_link_libraries(SetupFaults PRIVATE qk_file_faults qk_setup_driver qk_product_settings_1 qk_resources)
qk_windows_program(SetupFaults GUI ICON FILE_NAME Setup.exe DESCRIPTION "Quillmark Setup"
                   LEVEL requireAdministrator)
