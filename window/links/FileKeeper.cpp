/*
 * Turns each operation on a kept file into one request to a keeper process and, except when a
 * write is abandoned, one awaited answer. The public operations go through Exchange, which names
 * the file by its place in the list and gets its link from Keeper. Keeper reuses the last link
 * while it is quiet and otherwise asks the maker for a new one. The maker's first message is its
 * hello, so Refusal must take that off the link before another answer can be read there. The
 * answers carry no request number, so order alone pairs them with requests.
 */
#include "window/links/FileKeeper.h"

#include "ipc/KeeperRecords.h"
#include "ipc/MessageChannel.h"
#include "keeper/KeeperService.h"
#include "platform/Exceptions.h"
#include "platform/System.h"
#include "platform/TerminationRequest.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>

namespace {

FileKeeper* runningKeeper = nullptr;

// A keeper makes, renames or opens one file; the maker forks. Either takes a moment, unless the
// system itself hangs.
constexpr std::chrono::seconds AnswerLimit(10);

const char* const FilesGone = "The program can no longer write its files: the process that keeps them has ended. "
                              "Start Chartulo again to have them written";
const char* const KeeperGone = "The file keeper ended unexpectedly";
const char* const KeeperSilent = "The file keeper did not answer in time";

// The failure of a wait for the link's answer; none once the program is asked to end, whose
// request ends the wait with EAbort.
[[noreturn]] void Fail(const char* message)
{
    if (TerminationRequested())
        throw EAbort();
    throw Exception(message);
}

// The next answer on the link, within the limit; nullopt with errno 0 when the other side has
// gone, ETIMEDOUT when it kept silent.
std::optional<Message> ReceiveAnswer(int link)
{
    pollfd watched[2] = { { link, POLLIN, 0 }, { TerminationRequestDescriptor(), POLLIN, 0 } };
    if (System::Poll(watched, System::After(AnswerLimit)) == 0) {
        errno = ETIMEDOUT;
        return std::nullopt;
    }
    // Looked at before the link, so a termination request wins even when an answer has arrived
    // too.
    if (watched[1].revents & POLLIN)
        throw EAbort();
    return ReceiveMessage(link, sizeof(KeeperAnswer) + MaxKeeperText, 1);
}

// Whether the other side of the link has gone, or said something unasked.
bool HasGone(int link)
{
    pollfd watched { link, POLLIN, 0 };
    // The zero wait only asks. No answer is due between requests, so readiness means a hang-up or
    // a stray message, such as a late answer that must not be taken for the next one.
    return System::Poll(std::span(&watched, 1), System::After(std::chrono::milliseconds(0))) != 0;
}

} // namespace

// The names and rules are declared ahead of the maker, so they are filled by the time its function
// uses them.
FileKeeper::FileKeeper(std::vector<std::string> fileNames, LandlockRules rules)
    : m_fileNames(std::move(fileNames))
    , m_rules(std::move(rules))
    , m_maker("chartulo-files", [this](int link) { ServeKeepers(link, m_fileNames, m_rules); })
{
    if (m_maker.Running())
        runningKeeper = this;
}

FileKeeper::~FileKeeper()
{
    // Another keeper may have registered since, or this one never did; its entry must stay.
    if (runningKeeper == this)
        runningKeeper = nullptr;
}

FileKeeper* FileKeeper::Running()
{
    return runningKeeper;
}

bool FileKeeper::Keeps(const std::string& fileName) const
{
    return std::find(m_fileNames.begin(), m_fileNames.end(), fileName) != m_fileNames.end();
}

std::string FileKeeper::Refusal()
{
    if (m_refusal)
        return *m_refusal;
    // Stored before the wait, so that an early return or an abort leaves a refusal behind and the
    // hello is never awaited twice.
    m_refusal = "Cannot confine the program: its file keeper has gone";
    std::optional<Message> hello = ReceiveAnswer(m_maker.Requests());
    if (!hello || !HeadOf<KeeperAnswer>(*hello))
        return *m_refusal;
    if (HeadOf<KeeperAnswer>(*hello)->error != 0) {
        m_refusal = std::string(TextAfter<KeeperAnswer>(*hello));
        return *m_refusal;
    }
    m_refusal = "";
    // The hello can bring a first keeper's link, which saves asking for one.
    if (!hello->descriptors.empty())
        m_keeper = std::move(hello->descriptors.front());
    return *m_refusal;
}

int FileKeeper::Keeper()
{
    if (m_keeper.IsOpen() && !HasGone(m_keeper.Get()))
        return m_keeper.Get();
    m_keeper.Close();
    KeeperRequest request;
    request.operation = KeeperOperation::AnotherKeeper;
    // Refusal comes first: if the hello is still unread, it would be taken for the answer to this
    // request.
    if (!Refusal().empty() || !SendMessage(m_maker.Requests(), RecordBytes(request)))
        Fail(FilesGone);
    std::optional<Message> message = ReceiveAnswer(m_maker.Requests());
    const std::optional<KeeperAnswer> answer = message ? HeadOf<KeeperAnswer>(*message) : std::nullopt;
    if (!answer || answer->error != 0 || message->descriptors.size() != 1)
        Fail(FilesGone);
    m_keeper = std::move(message->descriptors.front());
    return m_keeper.Get();
}

Message FileKeeper::Exchange(KeeperOperation operation, const std::string& fileName)
{
    KeeperRequest request;
    request.operation = operation;
    // With three names, the second is sent as 1; a name not in the list would give 3, one past the
    // last.
    request.file = static_cast<std::uint32_t>(std::find(m_fileNames.begin(), m_fileNames.end(), fileName) - m_fileNames.begin());
    const int keeper = Keeper();
    if (!SendMessage(keeper, RecordBytes(request))) {
        // Closing the link makes the next request fetch a new keeper; this one fails and is not
        // repeated.
        m_keeper.Close();
        Fail(KeeperGone);
    }
    if (operation == KeeperOperation::AbandonWriting)
        return {};
    std::optional<Message> message = ReceiveAnswer(keeper);
    if (!message || !HeadOf<KeeperAnswer>(*message)) {
        // Taken before Close, which may change errno; a malformed message leaves no errno to go
        // by.
        const bool silent = !message && errno == ETIMEDOUT;
        // A keeper that broke its word is asked for nothing more.
        m_keeper.Close();
        Fail(silent ? KeeperSilent : KeeperGone);
    }
    return std::move(*message);
}

FileDescriptor FileKeeper::BeginWriting(const std::string& fileName)
{
    Message message = Exchange(KeeperOperation::BeginWriting, fileName);
    // Exchange has already checked that the answer has a head.
    const KeeperAnswer answer = *HeadOf<KeeperAnswer>(message);
    if (answer.error != 0 || message.descriptors.size() != 1)
        throw Exception(std::string(TextAfter<KeeperAnswer>(message)));
    return std::move(message.descriptors.front());
}

void FileKeeper::FinishWriting(const std::string& fileName)
{
    const Message message = Exchange(KeeperOperation::FinishWriting, fileName);
    if (HeadOf<KeeperAnswer>(message)->error != 0)
        throw Exception(std::string(TextAfter<KeeperAnswer>(message)));
}

void FileKeeper::AbandonWriting(const std::string& fileName) noexcept
{
    try {
        Exchange(KeeperOperation::AbandonWriting, fileName);
    } catch (const Exception&) {
        // A keeper that is gone has dropped the write with itself.
    }
}

FileDescriptor FileKeeper::OpenToRead(const std::string& fileName)
{
    Message message = Exchange(KeeperOperation::OpenToRead, fileName);
    const KeeperAnswer answer = *HeadOf<KeeperAnswer>(message);
    if (answer.error != 0 || message.descriptors.size() != 1) {
        // An answer without an error but without exactly one descriptor becomes EIO, so the caller
        // finds a reason in errno. A lost keeper raises instead.
        errno = answer.error != 0 ? answer.error : EIO;
        return {};
    }
    return std::move(message.descriptors.front());
}

FileDescriptor OpenToRead(const std::string& fileName)
{
    if (FileKeeper* keeper = FileKeeper::Running(); keeper && keeper->Keeps(fileName))
        return keeper->OpenToRead(fileName);
    return System::Open(fileName, O_RDONLY);
}
