/*
 * Forks, runs both functions in the child and carries one text back over a pipe. Its first byte
 * becomes the outcome's setUp flag and the rest its text; the exit status tells whether the text
 * was sent whole.
 */
#include "testing/ChildProcess.h"

#include "platform/FileDescriptor.h"
#include "platform/System.h"

#include <cerrno>
#include <exception>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The first byte the child sends: whether it ran the piece or says why it could not be set up.
constexpr char Ran = 'r';
constexpr char NotSetUp = 'n';

} // namespace

ChildOutcome InChildProcess(const std::function<std::string()>& setUp, const std::function<std::string()>& run)
{
    auto [readEnd, writeEnd] = System::Pipe(O_CLOEXEC);
    if (!readEnd.IsOpen())
        System::ThrowError("pipe2");
    const pid_t child = ::fork();
    if (child < 0)
        System::ThrowError("fork");
    if (child == 0) {
        std::string outcome;
        try {
            const std::string unavailable = setUp();
            outcome = unavailable.empty() ? Ran + run() : NotSetUp + unavailable;
        } catch (const std::exception& error) {
            outcome = Ran + std::string("exception: ") + error.what();
        }
        ::_exit(System::WriteAll(writeEnd.Get(), System::Bytes(outcome)) ? 0 : 1);
    }
    // While the parent held this end open, the read loop below would never see the end of the
    // pipe.
    writeEnd.Close();
    std::string outcome;
    std::byte piece[4096];
    // Reading comes before waitpid, as a child with more text than the pipe holds blocks until
    // someone reads.
    for (ssize_t received; (received = System::ReadSome(readEnd.Get(), piece)) > 0;)
        outcome.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(received));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            System::ThrowError("waitpid");
    }
    // A child that crashed or sent nothing counts as set up, so that it shows as a wrong text and
    // not as an unavailable environment.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || outcome.empty())
        return { true, "the child process failed with status " + std::to_string(status) };
    return { outcome[0] == Ran, outcome.substr(1) };
}
