/*
 * Wraps POSIX calls on files, sockets, pipes and processes. Most go through Retrying, which
 * repeats a call that a signal interrupted and hands any other result back with errno untouched.
 * New descriptors come back in a FileDescriptor, which is not open when the call failed, so
 * callers check that and then read errno before making another call. Poll and After share one
 * steady clock, so a change of the wall clock does not move a deadline.
 */
#include "platform/System.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace System {

namespace {

// Calls the system until no signal interrupts it.
template <typename Call>
auto Retrying(Call call)
{
    for (;;) {
        const auto result = call();
        // errno means something only after a negative result; a successful call may leave an old
        // EINTR in it.
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

} // namespace

void KeepStandardDescriptorsOpen()
{
    // Going upwards matters, because open takes the lowest free number. With 0 and 2 closed, the
    // first open gets 0, 1 is passed over, and the second gets 2. O_CLOEXEC is left out so that
    // programs started later inherit these too.
    for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
        if (::fcntl(standard, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor is the one just found closed; it stays open for good.
            [[maybe_unused]] const int opened = Retrying([] { return ::open("/dev/null", O_RDWR); });
        }
    }
}

Deadline After(std::chrono::milliseconds limit)
{
    return Clock::now() + limit;
}

FileDescriptor Open(const std::string& path, int flags, mode_t mode)
{
    // The mode has an effect only when the flags let open create a file.
    return FileDescriptor(Retrying([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); }));
}

int Status(const std::string& path, struct stat& status)
{
    return Retrying([&] { return ::stat(path.c_str(), &status); });
}

int LinkStatus(const std::string& path, struct stat& status)
{
    return Retrying([&] { return ::lstat(path.c_str(), &status); });
}

int DescriptorStatus(int descriptor, struct stat& status)
{
    return Retrying([&] { return ::fstat(descriptor, &status); });
}

bool CanWrite(const std::string& path)
{
    // A path that does not exist gives false as well, since any failure does.
    return Retrying([&] { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS); }) == 0;
}

std::optional<std::string> ReadLink(const std::string& path)
{
    // A link's text is shorter than PATH_MAX; a reply that fills the buffer may be cut short.
    char text[PATH_MAX];
    const ssize_t length = Retrying([&] { return ::readlink(path.c_str(), text, sizeof text); });
    if (length < 0 || static_cast<std::size_t>(length) == sizeof text)
        return std::nullopt;
    // readlink adds no terminating null, so the length has to come from its result.
    return std::string(text, static_cast<std::size_t>(length));
}

int Rename(const std::string& from, const std::string& to)
{
    return Retrying([&] { return ::rename(from.c_str(), to.c_str()); });
}

int Unlink(const std::string& path)
{
    return Retrying([&] { return ::unlink(path.c_str()); });
}

int Lock(int descriptor, int operation)
{
    // Without LOCK_NB, a signal that arrives while another holder has the lock does not end the
    // wait; it starts again.
    return Retrying([&] { return ::flock(descriptor, operation); });
}

FileDescriptor Duplicate(int descriptor)
{
    return FileDescriptor(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
}

int ChangeOwner(int descriptor, uid_t owner, gid_t group)
{
    return Retrying([&] { return ::fchown(descriptor, owner, group); });
}

int ChangeMode(int descriptor, mode_t mode)
{
    return Retrying([&] { return ::fchmod(descriptor, mode); });
}

std::pair<FileDescriptor, FileDescriptor> Pipe(int flags)
{
    int ends[2] = { -1, -1 };
    if (::pipe2(ends, flags | O_CLOEXEC) != 0)
        return {};
    return { FileDescriptor(ends[0]), FileDescriptor(ends[1]) };
}

FileDescriptor Socket(int domain, int type, int protocol)
{
    return FileDescriptor(::socket(domain, type | SOCK_CLOEXEC, protocol));
}

int Connect(int socket, const sockaddr* address, socklen_t length)
{
    // Not repeated on EINTR: the attempt is still under way, and a second call would report
    // EALREADY rather than its outcome.
    return ::connect(socket, address, length);
}

int PendingError(int socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so ask once per attempt and keep the answer; a second
    // question would return 0 even after a failure.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

int Bind(int socket, const sockaddr* address, socklen_t length)
{
    return ::bind(socket, address, length);
}

int Listen(int socket, int backlog)
{
    return ::listen(socket, backlog);
}

int LocalAddress(int socket, sockaddr* address, socklen_t& length)
{
    return ::getsockname(socket, address, &length);
}

FileDescriptor Accept(int listener, int flags)
{
    // The flags apply to the accepted socket, which on Linux does not inherit O_NONBLOCK from the
    // listener.
    return FileDescriptor(Retrying([&] { return ::accept4(listener, nullptr, nullptr, flags | SOCK_CLOEXEC); }));
}

ssize_t ReadSome(int descriptor, std::span<std::byte> buffer)
{
    return Retrying([&] { return ::read(descriptor, buffer.data(), buffer.size()); });
}

ssize_t Receive(int socket, std::span<std::byte> buffer)
{
    return Retrying([&] { return ::recv(socket, buffer.data(), buffer.size(), 0); });
}

ssize_t SendSome(int socket, std::span<const std::byte> bytes)
{
    return Retrying([&] { return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
}

bool WriteAll(int descriptor, std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = Retrying([&] { return ::write(descriptor, bytes.data(), bytes.size()); });
        // A write that takes nothing ends the loop too, which could otherwise spin forever. Bytes
        // written before a failure stay written, and the caller is not told how many.
        if (written <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool SendAll(int socket, std::span<const std::byte> bytes, const std::function<bool()>& waitUntilWritable)
{
    while (!bytes.empty()) {
        const ssize_t sent = SendSome(socket, bytes);
        if (sent >= 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
            continue;
        }
        // The wait is called only when the socket's buffer is full, and afterwards the same
        // remaining bytes are offered again. On a blocking socket the send itself waits, so the
        // callback is normally not reached.
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitUntilWritable())
            return false;
    }
    return true;
}

FileDescriptor OpenProcess(pid_t process)
{
    return FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, process, 0)));
}

int SignalProcess(int process, int signal)
{
    // With no siginfo given, the kernel fills it in as kill(2) would.
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0));
}

void WaitForProcess(int process)
{
    pollfd ended { process, POLLIN, 0 };
    // The poll does the waiting, with no time limit. It also works where ended children are reaped
    // by the system; the waitid after it then finds nothing to collect, and its result is ignored.
    Retrying([&] { return ::poll(&ended, 1, -1); });
    siginfo_t status {};
    Retrying([&] { return ::waitid(P_PIDFD, static_cast<id_t>(process), &status, WEXITED | WNOHANG); });
}

int Poll(std::span<pollfd> watched, Deadline deadline)
{
    for (;;) {
        // A negative timeout makes poll wait without limit, which is what an empty deadline asks
        // for.
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            // A deadline already past must become 0, since a negative number would wait forever:
            // -5 gives 0, so the entries are still looked at once. Time left is rounded up, so 0.3
            // ms gives 1 and the loop does not wake early.
            timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
        }
        const int ready = ::poll(watched.data(), watched.size(), timeout);
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

void ThrowError(const char* call)
{
    // errno must still be that of the failed call, so nothing that may change it can come between
    // the two.
    throw std::system_error(errno, std::generic_category(), call);
}

} // namespace System
