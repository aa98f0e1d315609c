// Programs started from a file opened beforehand: they get the descriptors handed to them under
// the numbers asked for, whatever numbers those and the program file had, and nothing else; a
// program that cannot be run is an error; an ended process is known as such.
#include "platform/SpawnedProcess.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// What the process writes into the pipe until it ends.
std::string ReadAll(const FileDescriptor& pipe)
{
    std::string read;
    std::byte piece[256];
    for (ssize_t count; (count = System::ReadSome(pipe.Get(), piece)) > 0;)
        read.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(count));
    return read;
}

TEST(SpawnedProcess, GetsWhatItIsHandedUnderItsNumbersWhateverTheirOwn)
{
    const FileDescriptor nullDevice = System::Open("/dev/null", O_RDWR);
    const FileDescriptor program = System::Open("/bin/sh", O_PATH);
    auto [readEnd, writeEnd] = System::Pipe(0);
    // So many descriptors that the program file's own number is one they become, and a copy made
    // in the wrong order would overwrite it.
    std::vector<int> handed { writeEnd.Get() };
    handed.insert(handed.end(), 40, nullDevice.Get());
    ASSERT_LT(static_cast<std::size_t>(program.Get()), 3 + handed.size());
    const std::optional<SpawnedProcess> process = SpawnedProcess::Start(program.Get(),
        { "sh", "-c", "echo \"$0\" >&3; ls /proc/self/fd | sort -n | tr '\\n' ' ' >&3", "started" }, {},
        { nullDevice.Get(), nullDevice.Get(), nullDevice.Get(), handed });
    ASSERT_TRUE(process) << std::strerror(errno);
    writeEnd.Close();
    // Descriptors 0 to 43, and 44, the one ls lists with.
    std::string listed;
    for (int descriptor = 0; descriptor <= 44; ++descriptor)
        listed += std::to_string(descriptor) + " ";
    EXPECT_EQ(ReadAll(readEnd), "started\n" + listed);
}

TEST(SpawnedProcess, AFileThatCannotBeRunIsAnError)
{
    const FileDescriptor notAProgram = System::Open("/etc/hostname", O_PATH);
    errno = 0;
    EXPECT_FALSE(SpawnedProcess::Start(notAProgram.Get(), { "hostname" }, {}, { 0, 1, 2, {} }));
    // EACCES, or ENOEXEC where the file may be run but is no program.
    EXPECT_TRUE(errno == EACCES || errno == ENOEXEC) << std::strerror(errno);
}

TEST(SpawnedProcess, IsKnownToHaveEndedAndEndsWhenKilled)
{
    const FileDescriptor shell = System::Open("/bin/sh", O_PATH);
    std::optional<SpawnedProcess> ended = SpawnedProcess::Start(shell.Get(), { "sh", "-c", "exit 0" }, {}, { 0, 1, 2, {} });
    ASSERT_TRUE(ended);
    pollfd watched { ended->EndDescriptor(), POLLIN, 0 };
    ASSERT_EQ(System::Poll(std::span(&watched, 1), System::After(std::chrono::seconds(10))), 1);
    EXPECT_TRUE(ended->Ended());

    std::optional<SpawnedProcess> waiting = SpawnedProcess::Start(shell.Get(), { "sh", "-c", "exec sleep 100" }, {}, { 0, 1, 2, {} });
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting->Ended());
    const pid_t id = waiting->Id();
    waiting->KillAndWait();
    EXPECT_TRUE(waiting->Ended());
    EXPECT_NE(::kill(id, 0), 0);
}

} // namespace
