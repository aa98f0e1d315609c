#include "net/HostLookup.h"

#include "net/SocketError.h"
#include "net/TerminableWait.h"
#include "platform/FileDescriptor.h"
#include "platform/System.h"

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <netdb.h>

void FreeAddresses::operator()(addrinfo* addresses) const
{
    ::freeaddrinfo(addresses);
}

namespace {

addrinfo StreamHints(int flags)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | flags;
    return hints;
}

// One lookup, shared by the thread that makes it and the thread that waits for it: whichever
// lets go last frees it, and with it whatever was found.
struct PendingLookup {
    HostLookup lookup { nullptr };
    std::string host;
    std::string service;
    int result { 0 };
    int systemError { 0 };
    AddressList found;
    std::atomic<bool> done { false };
    // Readable once the lookup is done.
    FileDescriptor doneReadEnd;
    FileDescriptor doneWriteEnd;

    void Run()
    {
        const addrinfo hints = StreamHints(0);
        addrinfo* addresses = nullptr;
        result = lookup(host.c_str(), service.c_str(), &hints, &addresses);
        // Each thread has its own errno; the waiting thread needs this one's for EAI_SYSTEM.
        systemError = errno;
        found.reset(addresses);
        done.store(true, std::memory_order_release);
        const std::byte signal {};
        System::WriteAll(doneWriteEnd.Get(), std::span(&signal, 1));
    }
};

AddressList LookUpOnItsOwnThread(HostLookup lookup, const std::string& host, const std::string& service)
{
    auto pending = std::make_shared<PendingLookup>();
    pending->lookup = lookup;
    pending->host = host;
    pending->service = service;
    std::tie(pending->doneReadEnd, pending->doneWriteEnd) = System::Pipe(O_CLOEXEC);
    if (!pending->doneReadEnd.IsOpen())
        throw SocketError(errno);
    try {
        std::thread([pending] { pending->Run(); }).detach();
    } catch (const std::system_error& error) {
        throw SocketError(error.code().value());
    }
    while (!pending->done.load(std::memory_order_acquire))
        WaitUntilReady(pending->doneReadEnd.Get(), POLLIN, std::nullopt);
    if (pending->result != 0)
        throw ResolverError(pending->result, pending->systemError);
    return std::move(pending->found);
}

} // namespace

AddressList FindHostAddresses(HostLookup lookup, const std::string& host, std::uint16_t port)
{
    const std::string service = std::to_string(port);
    // Reading digits asks no name server, so it needs no thread.
    const addrinfo numeric = StreamHints(AI_NUMERICHOST);
    addrinfo* addresses = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &numeric, &addresses) == 0)
        return AddressList(addresses);
    return LookUpOnItsOwnThread(lookup, host, service);
}
