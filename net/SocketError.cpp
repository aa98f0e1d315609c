/*
 * Turns a Linux error number or a resolver result into an exception whose text carries a Windows
 * Sockets number. A switch picks the number and the description, and Make joins them into the
 * message. Resolver results with an errno counterpart take the same route, and the rest become
 * "Host not found." The functions only return the exception; throwing it is left to the caller.
 */
#include "net/SocketError.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace {

struct WindowsSocketsError {
    int number;
    // Borrowed text: a literal, or strerror's result, which a later strerror call may overwrite,
    // so Make copies it at once.
    const char* description;
};

// Kept out of the switch because no errno stands for it; only a name lookup gives it.
constexpr WindowsSocketsError HostNotFound { 11001, "Host not found." };

// Windows Sockets numbers are 10000 plus the BSD error numbers, so each Linux errno maps to the
// Windows number of the same BSD name.
WindowsSocketsError FromSystemError(int systemError)
{
    switch (systemError) {
    case EINTR: return { 10004, "Interrupted system call." };
    case EBADF: return { 10009, "Bad file number." };
    case EACCES: return { 10013, "Access denied." };
    case EFAULT: return { 10014, "Buffer fault." };
    case EINVAL: return { 10022, "Invalid argument." };
    case EMFILE: return { 10024, "Too many open files." };
    // EAGAIN has the same value on Linux, so it lands here too, and a case of its own would not
    // compile.
    case EWOULDBLOCK: return { 10035, "Operation would block." };
    case EINPROGRESS: return { 10036, "Operation now in progress." };
    case EALREADY: return { 10037, "Operation already in progress." };
    case ENOTSOCK: return { 10038, "Socket operation on non-socket." };
    case EDESTADDRREQ: return { 10039, "Destination address required." };
    case EMSGSIZE: return { 10040, "Message too long." };
    case EPROTOTYPE: return { 10041, "Protocol wrong type for socket." };
    case ENOPROTOOPT: return { 10042, "Bad protocol option." };
    case EPROTONOSUPPORT: return { 10043, "Protocol not supported." };
    case ESOCKTNOSUPPORT: return { 10044, "Socket type not supported." };
    case EOPNOTSUPP: return { 10045, "Operation not supported on socket." };
    case EPFNOSUPPORT: return { 10046, "Protocol family not supported." };
    case EAFNOSUPPORT: return { 10047, "Address family not supported by protocol family." };
    case EADDRINUSE: return { 10048, "Address already in use." };
    case EADDRNOTAVAIL: return { 10049, "Cannot assign requested address." };
    case ENETDOWN: return { 10050, "Network is down." };
    case ENETUNREACH: return { 10051, "Network is unreachable." };
    case ENETRESET: return { 10052, "Net dropped connection or reset." };
    case ECONNABORTED: return { 10053, "Software caused connection abort." };
    // A send to a peer that has gone away: Windows reports the reset that caused it.
    case EPIPE:
    case ECONNRESET: return { 10054, "Connection reset by peer." };
    case ENOBUFS:
    // Also reached from ResolverError, which turns EAI_MEMORY into ENOMEM.
    case ENOMEM: return { 10055, "No buffer space available." };
    case EISCONN: return { 10056, "Socket is already connected." };
    case ENOTCONN: return { 10057, "Socket is not connected." };
    case ESHUTDOWN: return { 10058, "Cannot send or receive after socket is closed." };
    case ETIMEDOUT: return { 10060, "Connection timed out." };
    // The errno is 111 on x86 Linux but 61 in BSD, hence 10061.
    case ECONNREFUSED: return { 10061, "Connection refused." };
    case EHOSTDOWN: return { 10064, "Host is down." };
    case EHOSTUNREACH: return { 10065, "No route to host." };
    // An errno not listed above keeps its own number and takes the system's text.
    default: return { systemError, std::strerror(systemError) };
    }
}

Exception Make(const WindowsSocketsError& error)
{
    return Exception("Socket Error # " + std::to_string(error.number) + "\r\n" + error.description);
}

} // namespace

Exception SocketError(int systemError)
{
    return Make(FromSystemError(systemError));
}

// The second argument counts only for EAI_SYSTEM; the caller must take errno right after the
// failed lookup, before another call changes it.
Exception ResolverError(int resolverError, int systemError)
{
    switch (resolverError) {
    case EAI_SYSTEM: return SocketError(systemError);
    case EAI_MEMORY: return SocketError(ENOMEM);
    case EAI_FAMILY: return SocketError(EAFNOSUPPORT);
    case EAI_SOCKTYPE: return SocketError(ESOCKTNOSUPPORT);
    // Without a reachable name server the resolver says "try again"; for the user the host is
    // not found either way.
    default: return Make(HostNotFound);
    }
}
