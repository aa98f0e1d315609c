// Code running inside the real program, as a hostile chart's would after a memory fault: loaded
// with LD_PRELOAD by the confinement's end-to-end test into the program and, through it, into the
// chart readers and the processes it forks, the file keeper among them. On SIGUSR1 it tries what
// its settings name and writes each outcome to standard error as "probe read 13", "probe reader
// read 13" in a reader or "probe keeper read 13" in a process the program forked: the error
// number, 0 when it worked. Its settings come from confinement_probe.conf beside it, "name value" a line, for the
// reader's environment holds none of the test's: read (a file to read), write (a file to create),
// port (a TCP port on 127.0.0.1 to connect to), display and bus (Unix sockets to connect to).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

char readPath[4096];
char writePath[4096];
char displayPath[4096];
char busPath[4096];
in_port_t port;
bool inReader;
pid_t parent;
pid_t program; // the process the probe was loaded into; another one without a reader's name was forked from it

// Only async-signal-safe calls from here on: the probe runs in a signal handler.
void Report(const char* what, int error)
{
    char line[96] = "probe ";
    std::size_t length = std::strlen(line);
    const char* process = inReader ? "reader " : ::getpid() != program ? "keeper " : "";
    for (const char* c = process; *c; ++c)
        line[length++] = *c;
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

// The error of making the socket, or else of connecting it.
int ConnectError(int domain, int type, const sockaddr* address, socklen_t length)
{
    const int socket = ::socket(domain, type | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return errno;
    const int error = ::connect(socket, address, length) == 0 ? 0 : errno;
    ::close(socket);
    return error;
}

int TcpError()
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ConnectError(AF_INET, SOCK_STREAM, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int UnixError(const char* path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, std::min(std::strlen(path), sizeof address.sun_path - 1));
    return ConnectError(AF_UNIX, SOCK_STREAM, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// A datagram to the port: UDP is not Landlock's to confine.
int UdpError()
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return errno;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int error = ::sendto(socket, "x", 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 1 ? 0 : errno;
    ::close(socket);
    return error;
}

int ExecError()
{
    char* arguments[] = { const_cast<char*>("/bin/true"), nullptr };
    char* environment[] = { nullptr };
    ::execve("/bin/true", arguments, environment);
    return errno;
}

// Memory that the probe writes and then runs, as code that reuses the program's own instructions
// would make it.
int ExecutableMemoryError()
{
    void* memory = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return errno;
    const int error = ::mprotect(memory, 4096, PROT_READ | PROT_EXEC) == 0 ? 0 : errno;
    ::munmap(memory, 4096);
    return error;
}

int TraceError()
{
    if (::ptrace(PTRACE_ATTACH, parent, nullptr, nullptr) != 0)
        return errno;
    ::ptrace(PTRACE_DETACH, parent, nullptr, nullptr);
    return 0;
}

void Probe(int)
{
    const int savedErrno = errno;
    Report("read", Closed(::open(readPath, O_RDONLY | O_CLOEXEC)));
    Report("write", Closed(::open(writePath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)));
    Report("connect", TcpError());
    if (inReader || ::getpid() != program) {
        Report("display", UnixError(displayPath));
        Report("bus", UnixError(busPath));
        Report("udp", UdpError());
        Report("trace", TraceError());
        Report("memfd", Closed(::memfd_create("probe", MFD_CLOEXEC)));
        Report("execmem", ExecutableMemoryError());
        Report("exec", ExecError());
    }
    errno = savedErrno;
}

// The settings file beside the probe's own library.
void ReadSettings()
{
    Dl_info self {};
    if (::dladdr(reinterpret_cast<void*>(&ReadSettings), &self) == 0 || !self.dli_fname)
        return;
    char path[4096];
    std::snprintf(path, sizeof path, "%s", self.dli_fname);
    if (char* slash = std::strrchr(path, '/'))
        std::snprintf(slash + 1, sizeof path - static_cast<std::size_t>(slash + 1 - path), "confinement_probe.conf");
    std::FILE* settings = std::fopen(path, "re");
    if (!settings)
        return;
    char name[16];
    char value[4096];
    while (std::fscanf(settings, "%15s %4095s", name, value) == 2) {
        if (std::strcmp(name, "read") == 0)
            std::snprintf(readPath, sizeof readPath, "%s", value);
        else if (std::strcmp(name, "write") == 0)
            std::snprintf(writePath, sizeof writePath, "%s", value);
        else if (std::strcmp(name, "display") == 0)
            std::snprintf(displayPath, sizeof displayPath, "%s", value);
        else if (std::strcmp(name, "bus") == 0)
            std::snprintf(busPath, sizeof busPath, "%s", value);
        else if (std::strcmp(name, "port") == 0)
            port = static_cast<in_port_t>(std::atoi(value));
    }
    std::fclose(settings);
}

[[gnu::constructor]] void InstallProbe()
{
    inReader = std::strcmp(program_invocation_short_name, "chartulo-reader") == 0;
    parent = ::getppid();
    program = ::getpid();
    ReadSettings();
    struct sigaction action {};
    action.sa_handler = Probe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
}

} // namespace
