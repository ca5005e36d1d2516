# The setup shell walked through its windows: the backdrop read from screenshots,
# the Main and License pages with every answer a person can give, and the whole run
# with the defaults.
qk_add_e2e_test(shell_backdrop e2e/shell_backdrop_test.sh)
qk_add_e2e_test(shell_pages e2e/shell_pages_test.sh)
qk_add_e2e_test(shell_defaults e2e/shell_defaults_test.sh)
