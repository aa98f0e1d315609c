#include "keeper/KeeperService.h"

#include "ipc/KeeperRecords.h"
#include "ipc/MessageChannel.h"
#include "keeper/KeeperJail.h"
#include "keeper/OutputFile.h"
#include "platform/Exceptions.h"
#include "platform/FileDescriptor.h"
#include "platform/System.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void Answer(int link, int error, const std::string& text, int handed = -1)
{
    KeeperAnswer answer;
    answer.error = error;
    answer.textLength = static_cast<std::uint32_t>(std::min(text.size(), MaxKeeperText));
    SendMessage(link, RecordBytes(answer, std::string_view(text).substr(0, MaxKeeperText)),
        handed >= 0 ? std::span(&handed, 1) : std::span<const int>());
}

// The file opened for reading. A pipe is opened without waiting for a writer, which it would
// otherwise do for ever where none comes; its reads then wait as usual.
FileDescriptor OpenForReading(const std::string& name)
{
    FileDescriptor file = System::Open(name, O_RDONLY | O_NONBLOCK);
    if (file.IsOpen())
        ::fcntl(file.Get(), F_SETFL, 0);
    return file;
}

// The next request of the program's, waiting for it; nullopt once the program's end has closed.
// Anything else on the link is passed over.
std::optional<KeeperRequest> NextRequest(int link)
{
    for (;;) {
        const std::optional<Message> message = ReceiveMessage(link, sizeof(KeeperRequest), 0);
        if (!message && errno != EMSGSIZE)
            return std::nullopt;
        if (const std::optional<KeeperRequest> request = message ? HeadOf<KeeperRequest>(*message) : std::nullopt)
            return request;
    }
}

// A keeper's whole life: it serves requests until the program's end closes. A write begun and
// neither finished nor abandoned when the program goes leaves no temporary file behind.
void KeepFiles(int link, const std::vector<std::string>& fileNames)
{
    std::map<std::uint32_t, std::unique_ptr<OutputFile>> writes;
    while (const std::optional<KeeperRequest> request = NextRequest(link)) {
        if (request->file >= fileNames.size())
            continue;
        const std::string& name = fileNames[request->file];
        switch (request->operation) {
        case KeeperOperation::BeginWriting:
            try {
                writes[request->file] = std::make_unique<OutputFile>(name);
                Answer(link, 0, "", writes[request->file]->Descriptor());
            } catch (const Exception& error) {
                writes.erase(request->file);
                Answer(link, EIO, error.Message());
            }
            break;
        case KeeperOperation::FinishWriting:
            try {
                if (const auto write = writes.find(request->file); write != writes.end())
                    write->second->Close();
                Answer(link, 0, "");
            } catch (const Exception& error) {
                Answer(link, EIO, error.Message());
            }
            writes.erase(request->file);
            break;
        case KeeperOperation::AbandonWriting:
            writes.erase(request->file);
            break;
        case KeeperOperation::OpenToRead: {
            const FileDescriptor file = OpenForReading(name);
            Answer(link, file.IsOpen() ? 0 : errno, "", file.Get());
            break;
        }
        case KeeperOperation::AnotherKeeper:
            break;
        }
    }
}

// A keeper, forked with a link of its own and confined by its filter: the program's end of the
// link, or a closed one with errno. It holds its end alone, not the maker's link, and goes with
// the maker.
FileDescriptor MakeKeeper(int makerLink, const std::vector<std::string>& fileNames, const SystemCallFilter& filter)
{
    int ends[2] = { -1, -1 };
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return {};
    FileDescriptor programEnd(ends[0]);
    FileDescriptor keeperEnd(ends[1]);
    const pid_t maker = ::getpid();
    const pid_t keeper = ::fork();
    if (keeper < 0)
        return {};
    if (keeper == 0) {
        ::prctl(PR_SET_NAME, "chartulo-keeper");
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != maker)
            ::_exit(0);
        ::close(makerLink);
        programEnd.Close();
        if (filter.Load())
            KeepFiles(keeperEnd.Get(), fileNames);
        ::_exit(0);
    }
    return programEnd;
}

} // namespace

void ServeKeepers(int link, const std::vector<std::string>& fileNames, const LandlockRules& rules)
{
    // Its keepers are reaped by the system as they end.
    ::signal(SIGCHLD, SIG_IGN);
    try {
        ConfineWithLandlock(rules, QueryLandlock().version, LandlockThreads::CallingOnly);
    } catch (const Exception& error) {
        Answer(link, EPERM, error.Message());
        return;
    }
    const SystemCallFilter keeperFilter = KeeperFilter();
    if (!ConfineKeepersMaker()) {
        Answer(link, EPERM, "Cannot confine the program: its file keeper cannot load its system-call filter");
        return;
    }
    // Without a first keeper, the program asks for one when it needs it.
    const FileDescriptor first = MakeKeeper(link, fileNames, keeperFilter);
    Answer(link, 0, "", first.Get());
    while (const std::optional<KeeperRequest> request = NextRequest(link)) {
        if (request->operation != KeeperOperation::AnotherKeeper)
            continue;
        const FileDescriptor keeper = MakeKeeper(link, fileNames, keeperFilter);
        Answer(link, keeper.IsOpen() ? 0 : errno, "", keeper.Get());
    }
}
