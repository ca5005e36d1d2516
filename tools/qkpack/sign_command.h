#pragma once
// Runs the publisher's signing step (qkpack --sign-command CMD) on one file. CMD is
// run with the file's path as its last argument: on POSIX through /bin/sh, as
// `sh -c 'CMD "$1"' qkpack-sign PATH`, so CMD may use the shell but the path is
// never part of the text the shell parses; on Windows with CreateProcess, no shell
// between, as the command line CMD "PATH". The command signs the file in place. Its
// standard output goes to qkpack's standard error, so that qkpack's own report
// stays apart.

#include <string>

// Runs the command and waits for it. Returns its exit code; -1 when it could not be
// started or ended by a signal.
int RunSignCommand(const std::string& command, const std::string& path);
