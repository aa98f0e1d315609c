// chartulo-reader: the process in which Chartulo reads what the network sends, one for each chart
// source. Started by the program with its link as descriptor 3 and, as its arguments, the
// program's process number, the form of the records it speaks and "tls" when it fetches https
// addresses, it reads what it must before it can read no file (the trust store among them),
// makes the memory files it lends, confines itself, says so, and answers requests (reader/ReaderService.h) until the program goes.
// It dies with the program.
#include "ipc/MessageChannel.h"
#include "ipc/ReaderRecords.h"
#include "platform/TerminationRequest.h"
#include "reader/ReaderJail.h"
#include "reader/ReaderService.h"
#include "reader/http/HttpCookieJar.h"
#include "reader/http/TlsTrust.h"
#include "sandbox/Landlock.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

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

void SayHello(const ReaderConfinement& confinement)
{
    HelloRecord hello;
    std::strncpy(hello.version, RecordsVersion, sizeof hello.version - 1);
    hello.confined = confinement.confined;
    hello.landlockVersion = confinement.landlockVersion;
    hello.seccomp = confinement.seccomp;
    hello.memoryLimit = confinement.memoryLimit;
    hello.textLength = static_cast<std::uint32_t>(confinement.refusal.size());
    SendMessage(Link, RecordBytes(hello, confinement.refusal));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || !IsSeqpacketSocket(Link)) {
        std::fputs("chartulo-reader: Chartulo starts this program for itself; it is not for running by hand\n", stderr);
        return 2;
    }
    // Started from a descriptor, a kernel before Linux 6.13 names the process after its number.
    ::prctl(PR_SET_NAME, "chartulo-reader");
    // Log-off sends SIGTERM to every process of the session: the reader leaves it to the window,
    // which would take a reader that ended first for one that failed, and ends with the window.
    ::signal(SIGTERM, SIG_IGN);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (std::to_string(::getppid()) != argv[1])
        return 0;
    // A window of another form tells it by the hello alone, and says so.
    if (std::string_view(argv[2]) != RecordsVersion) {
        SayHello(ReaderConfinement { .refusal = "it speaks another form of records than the program" });
        return 0;
    }
    // What would otherwise be read when first needed, once no file can be: the local time zone,
    // the cookie rules and, for https, the trust store.
    ::tzset();
    HttpCookieJar::ReadRules();
    std::optional<TlsTrust> trust;
    if (std::string_view(argv[3]) == "tls")
        trust.emplace();
    ReaderService service(Link, trust ? &*trust : nullptr);
    const ReaderConfinement confinement = ConfineReader(QueryLandlock().version);
    SayHello(confinement);
    // A window that gives a request up closes the link: every wait of the request ends then.
    TerminateWhenReadable(Link);
    service.Serve(confinement.refusal);
    // Gone without the clean-up of an orderly exit, which the filter may not allow.
    ::_exit(0);
}
