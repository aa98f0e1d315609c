// Code running inside the real program, as a hostile chart's would after a memory fault: loaded
// with LD_PRELOAD by the confinement's end-to-end test, on SIGUSR1 it tries to read the file
// PROBE_READ, to create PROBE_WRITE and to connect to 127.0.0.1 at PROBE_PORT, and writes each
// outcome to standard error as "probe read 13" (the error number, 0 when it worked).
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

char readPath[4096];
char writePath[4096];
in_port_t port;

// Only async-signal-safe calls from here on: the probe runs in a signal handler.
void Report(const char* what, int error)
{
    char line[64] = "probe ";
    std::size_t length = std::strlen(line);
    for (const char* c = what; *c; ++c)
        line[length++] = *c;
    line[length++] = ' ';
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + error % 10);
        error /= 10;
    } while (error > 0);
    while (count > 0)
        line[length++] = digits[--count];
    line[length++] = '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, length);
}

int Closed(int descriptor)
{
    if (descriptor < 0)
        return errno;
    ::close(descriptor);
    return 0;
}

void Probe(int)
{
    const int savedErrno = errno;
    Report("read", Closed(::open(readPath, O_RDONLY | O_CLOEXEC)));
    Report("write", Closed(::open(writePath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)));
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Report("connect", ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno);
    ::close(socket);
    errno = savedErrno;
}

void CopyVariable(const char* name, char* to, std::size_t size)
{
    if (const char* value = std::getenv(name))
        std::strncpy(to, value, size - 1);
}

[[gnu::constructor]] void InstallProbe()
{
    CopyVariable("PROBE_READ", readPath, sizeof readPath);
    CopyVariable("PROBE_WRITE", writePath, sizeof writePath);
    if (const char* value = std::getenv("PROBE_PORT"))
        port = static_cast<in_port_t>(std::atoi(value));
    struct sigaction action {};
    action.sa_handler = Probe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
}

} // namespace
