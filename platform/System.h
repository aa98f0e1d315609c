// The POSIX calls that the program, its tools and its tests make on descriptors, each once, in the
// manner of SerenityOS's Core::System: a call that a signal interrupts (EINTR) is made again, and
// any other failure comes back as the call gives it, with errno, so that every caller keeps its
// own messages. Partial and complete transfers have different names (ReadSome, WriteAll). Every
// descriptor made here is close-on-exec: a program started later inherits the standard ones only.
#pragma once

#include "platform/FileDescriptor.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace System {

using Clock = std::chrono::steady_clock;
// When a wait gives up; none waits without limit.
using Deadline = std::optional<Clock::time_point>;

// Opens /dev/null on each of standard input, output and error that is closed, as a launcher or a
// service may start a program: otherwise the first descriptor the program makes would land there,
// and be read or written as a standard one by whatever takes them for such. Call it first.
void KeepStandardDescriptorsOpen();

// A deadline that far from now.
Deadline After(std::chrono::milliseconds limit);

// open(2); a descriptor that is not open when it fails.
FileDescriptor Open(const std::string& path, int flags, mode_t mode = 0);
// stat(2), which follows symbolic links, and lstat(2), which does not: 0 or -1.
int Status(const std::string& path, struct stat& status);
int LinkStatus(const std::string& path, struct stat& status);
// fstat(2): 0 or -1.
int DescriptorStatus(int descriptor, struct stat& status);
// faccessat(2) with the effective user and group, as open(2) checks them: whether the file may
// be opened for writing, or files made, renamed and removed in the folder.
bool CanWrite(const std::string& path);
// readlink(2): the text of a symbolic link; nullopt when it cannot be read.
std::optional<std::string> ReadLink(const std::string& path);
// rename(2) and unlink(2): 0 or -1.
int Rename(const std::string& from, const std::string& to);
int Unlink(const std::string& path);
// flock(2) with LOCK_EX, LOCK_SH or LOCK_UN, and LOCK_NB not to wait: 0 or -1.
int Lock(int descriptor, int operation);
// fcntl(2) F_DUPFD_CLOEXEC: a second descriptor on the same open file, which shares its flock(2)
// lock; not open when it fails.
FileDescriptor Duplicate(int descriptor);
// fchown(2) and fchmod(2): 0 or -1.
int ChangeOwner(int descriptor, uid_t owner, gid_t group);
int ChangeMode(int descriptor, mode_t mode);
// pipe2(2): the read end and the write end; neither open when it fails.
std::pair<FileDescriptor, FileDescriptor> Pipe(int flags);
// socket(2); not open when it fails.
FileDescriptor Socket(int domain, int type, int protocol);
// connect(2), made once: a connection that a signal interrupts goes on in the background, as one
// of a non-blocking socket does (EINPROGRESS), and is waited for in the same way. 0 or -1.
int Connect(int socket, const sockaddr* address, socklen_t length);
// The error that ended a pending connection (getsockopt(2) SO_ERROR): 0 when it succeeded, and
// errno when the question itself fails.
int PendingError(int socket);
// bind(2) and listen(2): 0 or -1.
int Bind(int socket, const sockaddr* address, socklen_t length);
int Listen(int socket, int backlog);
// getsockname(2): 0 or -1.
int LocalAddress(int socket, sockaddr* address, socklen_t& length);
// accept4(2); not open when it fails.
FileDescriptor Accept(int listener, int flags);

// read(2) and recv(2): what has arrived, at most the buffer's size; 0 at the end, -1 on failure.
ssize_t ReadSome(int descriptor, std::span<std::byte> buffer);
ssize_t Receive(int socket, std::span<std::byte> buffer);
// send(2) of what the socket takes now, without SIGPIPE (a peer that has gone away is a failure,
// EPIPE): the bytes sent, or -1.
ssize_t SendSome(int socket, std::span<const std::byte> bytes);
// Writes every byte; false when a write fails or takes nothing. Calls only write(2), so a signal
// handler may use it.
bool WriteAll(int descriptor, std::span<const std::byte> bytes);
// Sends every byte without SIGPIPE (a peer that has gone away is a failure, EPIPE). When the
// buffer of a non-blocking socket is full, waitUntilWritable is called; it returns false to give
// up, and may throw. False when a send fails or the wait gives up.
bool SendAll(int socket, std::span<const std::byte> bytes, const std::function<bool()>& waitUntilWritable);

// pidfd_open(2): a descriptor of a child process, readable once the process has ended, by which
// it is signalled and waited for whatever number the system gives later to another; not open when
// it fails.
FileDescriptor OpenProcess(pid_t process);
// pidfd_send_signal(2): 0 or -1.
int SignalProcess(int process, int signal);
// Waits until the process of the descriptor has ended, and reaps it unless the system reaps
// ended children itself.
void WaitForProcess(int process);

// poll(2) until the deadline, which an interruption does not move: the number of ready entries,
// 0 when the deadline passed first, -1 on failure.
int Poll(std::span<pollfd> watched, Deadline deadline);

// Raises std::system_error with errno and the name of the call that failed, for the tools and
// tests, whose failures are the system's own.
[[noreturn]] void ThrowError(const char* call);

// The bytes of a text, for WriteAll and SendAll.
inline std::span<const std::byte> Bytes(std::string_view text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

} // namespace System
