/*
 * Starts a program with posix_spawn, its two output streams redirected into files, then waits for
 * it and reads the files back. With files instead of pipes, the child cannot block on a full pipe
 * while this process waits.
 */
#include "testing/ProgramRun.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

ProgramRun RunProgram(std::vector<std::string> arguments, const TempDir& folder, const std::vector<std::string>& unset)
{
    std::vector<char*> argv;
    // These pointers lead into the strings of `arguments`, which must stay unchanged until the
    // spawn.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view entry = *variable;
        const std::string_view name = entry.substr(0, entry.find('='));
        // Whole names are compared: unsetting "HOME" leaves "HOMEPAGE=x" in place.
        if (std::find(unset.begin(), unset.end(), name) == unset.end())
            environment.push_back(*variable);
    }
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, folder.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, folder.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // argv[0] is taken as a path, without a search through PATH; the error comes back as the
    // result.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return { -1, "", std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned) };
    int status = 0;
    waitpid(pid, &status, 0);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, folder.Read("stdout"), folder.Read("stderr") };
}
