# The tools as the README shows them: every command there runs as written.
qk_add_e2e_test(readme_commands e2e/readme_commands_test.sh)
# qkpack.exe and qkunpack.exe with a name the ANSI code page holds otherwise than UTF-8.
qk_add_e2e_test(tools_names e2e/tools_names_test.sh)
