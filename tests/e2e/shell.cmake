# The setup shell walked through its windows: the backdrop read from screenshots,
# the Main and License pages with every answer a person can give, and the whole run
# with the defaults.
# Once more on the display the test did not start: the backdrop is drawn for the
# screen it finds, and this display's size is the caller's (800 x 600 under
# scripts/test.sh, beside the two sizes of the first run; a person's own screen).
# The other tests' checks do not depend on the display, so they run on their own
# displays only.
qk_add_e2e_test(shell_backdrop e2e/shell_backdrop_test.sh SHARED_DISPLAY)
qk_add_e2e_test(shell_pages e2e/shell_pages_test.sh)
qk_add_e2e_test(shell_defaults e2e/shell_defaults_test.sh)
