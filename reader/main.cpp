// chartulo-reader: the process in which Chartulo reads what the network sends. Started by the
// program with its link as descriptor 3 and the program's process number as its argument, it
// starts OpenSSL and reads the trust store, confines itself, says so, and answers requests
// (reader/ReaderService.h) until the program goes. It dies with the program.
#include "net/HttpCookieJar.h"
#include "net/TlsTrust.h"
#include "platform/MessageChannel.h"
#include "platform/TerminationRequest.h"
#include "reader/ReaderJail.h"
#include "reader/ReaderRecords.h"
#include "reader/ReaderService.h"
#include "sandbox/Landlock.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Link = 3;

bool IsSeqpacketSocket(int descriptor)
{
    int type = 0;
    socklen_t length = sizeof type;
    return ::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_SEQPACKET;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || !IsSeqpacketSocket(Link)) {
        std::fputs("chartulo-reader: Chartulo starts this program for itself; it is not for running by hand\n", stderr);
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (std::to_string(::getppid()) != argv[1])
        return 0;
    // What would otherwise be read when first needed, once no file can be: the local time zone,
    // the cookie rules and the trust store.
    ::tzset();
    HttpCookieJar::ReadRules();
    const TlsTrust trust;
    const ReaderConfinement confinement = ConfineReader(QueryLandlock().version);

    HelloRecord hello;
    hello.confined = confinement.confined;
    hello.landlockVersion = confinement.landlockVersion;
    hello.seccomp = confinement.seccomp;
    hello.memoryLimit = confinement.memoryLimit;
    hello.textLength = static_cast<std::uint32_t>(confinement.refusal.size());
    SendMessage(Link, RecordBytes(hello, confinement.refusal));
    // A window that gives a request up closes the link: every wait of the request ends then.
    TerminateWhenReadable(Link);
    ReaderService(Link, trust, confinement.refusal).Serve();
    // Gone without the clean-up of an orderly exit, which the filter may not allow.
    ::_exit(0);
}
