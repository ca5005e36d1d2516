#!/usr/bin/env bash
# The uninstall entry, the success prompt and the launch, as the driver calls them
# after the Group page (integration_probe), in the test's own prefix.
. "$(dirname "$0")/lib.sh"
qk_e2e_begin integration_entry
probe=$QK_BUILD_WIN32/tests/integration_probe.exe
key='HKLM\Software\microsoft\windows\currentversion\uninstall\Quillmark'

expect_entry() {
    local name command
    name=$(qk_reg_query "$key" DisplayName) || qk_fail "no DisplayName in $key"
    command=$(qk_reg_query "$key" UnInstallString) || qk_fail "no UnInstallString in $key"
    [ "$name" = Quillmark ] || qk_fail "DisplayName is '$name'"
    [ "$command" = "$1" ] || qk_fail "UnInstallString is '$command', not '$1'"
}

# The default destination; No starts nothing (qk_end waits for every program of the
# prefix, so a started program would have written its file by then).
default=$QK_DRIVE_C/Program\ Files/Quillmark
mkdir -p "$default"
cp "$probe" "$default/Quillmark.Exe"
qk_drive integration_success_no "$probe" finish 'C:\Program Files\Quillmark' || qk_fail "prompt answered No"
qk_end
qk_expect_no_file "$default/launched.txt"
expect_entry '"C:\Program Files\Quillmark\UnInstal.Exe"'

# A second installation elsewhere: one entry, naming the later folder; Yes starts the
# program of that folder, in that folder.
later=$QK_DRIVE_C/Apps/Later
mkdir -p "$later"
cp "$probe" "$later/Quillmark.Exe"
qk_drive integration_success_yes "$probe" finish 'C:\Apps\Later' || qk_fail "prompt answered Yes"
qk_end
qk_expect_file "$later/launched.txt"
[ "$(tr -d '\r' <"$later/launched.txt")" = $'C:\\Apps\\Later\\Quillmark.Exe\nC:\\Apps\\Later' ] ||
    qk_fail "the launch ran: $(cat "$later/launched.txt")"
expect_entry '"C:\Apps\Later\UnInstal.Exe"'

# An uninstall key that cannot be opened for writing (an access list the prefix's
# wineserver keeps while it runs, so it stays up from the lock to the end): the
# fatal report, exit code 1, no prompt, and the entry as it was; the same for a
# whole installation by Setup.exe.
qk_end
wineserver -p
wine "$probe" lock-uninstall-key || qk_fail "locking the uninstall key"
qk_drive integration_entry_locked "$probe" finish 'C:\Locked' || qk_fail "the probe with a locked uninstall key"
expect_entry '"C:\Apps\Later\UnInstal.Exe"'
. "$(dirname "$0")/integration_lib.sh"
qk_make_medium "$QK_WORK/medium"
qk_drive integration_install_locked "$QK_WORK/medium/Setup.exe" || qk_fail "Setup.exe with a locked uninstall key"
expect_entry '"C:\Apps\Later\UnInstal.Exe"'
wineserver -k
echo "integration_entry: passed"
