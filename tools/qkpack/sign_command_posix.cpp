/*
 * Runs the sign command through the shell, with its output sent to standard error, and waits for
 * its end.
 */
#include "sign_command.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

int RunSignCommand(const std::string& command, const std::string& path)
{
    // For the command "sign -k x" the script is: sign -k x "$1". The word after it in argv becomes
    // $0, and the path $1.
    const std::string script = command + " \"$1\"";
    std::vector<char*> argv{const_cast<char*>("sh"),           const_cast<char*>("-c"),
                            const_cast<char*>(script.c_str()), const_cast<char*>("qkpack-sign"),
                            const_cast<char*>(path.c_str()),   nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t child = 0;
    const int started = posix_spawn(&child, "/bin/sh", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    // A signal handled by qkpack can interrupt the wait; waiting again keeps the child's exit code
    // from being lost.
    while (waitpid(child, &status, 0) == -1)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
