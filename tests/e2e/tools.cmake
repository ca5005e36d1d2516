# The tools as the README shows them: every command there runs as written.
qk_add_e2e_test(readme_commands e2e/readme_commands_test.sh)
