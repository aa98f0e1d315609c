#include "reader/ReaderLink.h"

#include "net/HttpResponseReader.h"
#include "platform/Exceptions.h"
#include "platform/MessageChannel.h"
#include "platform/TerminationRequest.h"
#include "png/PngLimits.h"
#include "reader/ReaderRecords.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The reader reads its libraries and the trust store before it says hello.
constexpr std::chrono::seconds HelloLimit(10);
// Far longer than the largest picture allowed takes to decode (about a second).
constexpr std::chrono::seconds DecodeLimit(10);
// The reader's descriptor of its link, as its program expects it.
constexpr int ReaderLinkDescriptor = 3;

// What the reader keeps of the environment: where the trust store and OpenSSL's configuration
// are, how its libraries are found and loaded, and the sanitizers' settings of a test build.
constexpr const char* KeptVariables[] = { "SSL_CERT_FILE", "SSL_CERT_DIR", "OPENSSL_CONF", "OPENSSL_MODULES",
    "LD_LIBRARY_PATH", "LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" };

const char* const ReaderGone = "The chart reader ended unexpectedly";
const char* const ReaderMalformed = "The chart reader sent a malformed answer";
const char* const ReaderSilent = "The chart reader did not answer in time";

std::vector<std::string> ReaderEnvironment()
{
    std::vector<std::string> environment;
    for (const char* name : KeptVariables) {
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    }
    return environment;
}

// posix_spawn's settings, released however the start ends.
struct SpawnSettings {
    SpawnSettings()
    {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings()
    {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// The reader gets its end of the link, standard input and output on /dev/null, the program's
// standard error for its crash reports, and no other descriptor; every signal at its default and
// none blocked.
pid_t SpawnReader(int readerEnd)
{
    SpawnSettings settings;
    ::posix_spawn_file_actions_adddup2(&settings.actions, readerEnd, ReaderLinkDescriptor);
    ::posix_spawn_file_actions_addopen(&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&settings.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&settings.actions, ReaderLinkDescriptor + 1);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&settings.attributes, &none);
    ::posix_spawnattr_setsigdefault(&settings.attributes, &all);
    ::posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string program = ReaderProgram();
    std::string window = std::to_string(::getpid());
    std::string name = "chartulo-reader";
    char* arguments[] = { name.data(), window.data(), nullptr };
    std::vector<std::string> environment = ReaderEnvironment();
    std::vector<char*> variables;
    for (std::string& variable : environment)
        variables.push_back(variable.data());
    variables.push_back(nullptr);
    pid_t reader = -1;
    if (const int error = ::posix_spawn(&reader, program.c_str(), &settings.actions, &settings.attributes, arguments, variables.data()))
        throw Exception("Cannot start the chart reader: " + std::string(std::strerror(error)));
    return reader;
}

// Whether the link is ready for the poll events; false when the deadline passes first. A request
// to terminate the program ends the wait with EAbort.
bool WaitForLink(int link, short events, System::Deadline deadline)
{
    pollfd watched[2] = { { link, events, 0 }, { TerminationRequestDescriptor(), POLLIN, 0 } };
    if (System::Poll(watched, deadline) == 0)
        return false;
    if (watched[1].revents & POLLIN)
        throw EAbort();
    return true;
}

// Bytes a row of a 24-bit bitmap takes: whole 32-bit words.
int RowBytesOf(int width)
{
    return (width * 3 + 3) / 4 * 4;
}

} // namespace

ReaderLink& ReaderLink::Shared()
{
    static ReaderLink link;
    return link;
}

ReaderLink::~ReaderLink()
{
    Stop();
}

std::string ReaderProgram()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    const std::filesystem::path candidates[] = {
        folder / "../libexec/chartulo/chartulo-reader",
        folder / "libexec/chartulo/chartulo-reader",
    };
    for (const auto& candidate : candidates) {
        if (std::filesystem::exists(candidate, error))
            return std::filesystem::weakly_canonical(candidate, error).string();
    }
    return candidates[0].string();
}

std::string DescribeReaderConfinement(const ReaderLink::Confinement& confinement)
{
    if (!confinement.confined)
        return "not confined, so it reads nothing (" + confinement.refusal + ")";
    std::string described = "own process, seccomp";
    if (confinement.landlockVersion >= 4)
        described += ", Landlock " + std::to_string(confinement.landlockVersion) + " (no files, no network)";
    else if (confinement.landlockVersion >= 1)
        described += ", Landlock " + std::to_string(confinement.landlockVersion) + " (no files)";
    else
        described += ", no Landlock";
    return described;
}

void ReaderLink::Start()
{
    if (m_process > 0) {
        // A reader that has gone since its last answer, or says something unasked, is replaced.
        pollfd watched { m_link.Get(), POLLIN, 0 };
        if (!m_confinement || System::Poll(std::span(&watched, 1), System::After(std::chrono::milliseconds(0))) == 0)
            return;
        Stop();
    }
    ReapStopped();
    int ends[2] = { -1, -1 };
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        throw Exception("Cannot start the chart reader: " + std::string(std::strerror(errno)));
    FileDescriptor ours(ends[0]);
    const FileDescriptor theirs(ends[1]);
    // The reader's end blocks: it waits for requests.
    ::fcntl(theirs.Get(), F_SETFL, 0);
    m_process = SpawnReader(theirs.Get());
    ++m_started;
    m_link = std::move(ours);
}

const ReaderLink::Confinement& ReaderLink::Confined()
{
    Start();
    if (!m_confinement) {
        const Message hello = Receive(sizeof(HelloRecord) + InlineText, 0, System::After(HelloLimit));
        const std::optional<HelloRecord> head = HeadOf<HelloRecord>(hello);
        const std::string_view text = TextAfter<HelloRecord>(hello);
        if (!head || text.size() != head->textLength || head->confined > 1 || head->seccomp > 1)
            Fail(ReaderMalformed);
        m_confinement = Confinement { head->confined == 1, head->landlockVersion, head->seccomp == 1, head->memoryLimit,
            std::string(text) };
    }
    return *m_confinement;
}

SealedMapping ReaderLink::Get(std::uint32_t session, bool https, const std::string& url, FileDescriptor connection)
{
    if (const Confinement& confinement = Confined(); !confinement.confined)
        throw Exception("The chart reader cannot confine itself: " + confinement.refusal);
    GetRecord head;
    head.session = session;
    head.https = https;
    head.urlLength = url.size();
    std::vector<FileDescriptor> handed;
    handed.push_back(std::move(connection));
    if (url.size() > InlineText) {
        MemoryFileWriter file;
        std::memcpy(file.Room(url.size()).data(), url.data(), url.size());
        file.Commit(url.size());
        handed.push_back(file.Seal());
        head.urlInFile = 1;
    }
    const Message answer = Exchange(RecordBytes(head, head.urlInFile ? std::string_view() : url), std::move(handed), std::nullopt);
    const std::optional<FetchedRecord> fetched = HeadOf<FetchedRecord>(answer);
    const std::string_view text = TextAfter<FetchedRecord>(answer);
    if (!fetched || text.size() != fetched->textLength || fetched->failed > 1)
        Fail(ReaderMalformed);
    if (fetched->failed) {
        if (fetched->bodySize != 0 || !answer.descriptors.empty())
            Fail(ReaderMalformed);
        throw Exception(std::string(text));
    }
    if (!text.empty() || fetched->bodySize > HttpResponseReader::MaxBodySize
        || answer.descriptors.size() != (fetched->bodySize > 0 ? 1u : 0u))
        Fail(ReaderMalformed);
    if (fetched->bodySize == 0)
        return {};
    std::optional<SealedMapping> body = m_lentFiles.View(answer.descriptors[0].Get(), fetched->bodySize, GiveBackWhenDone(fetched->file));
    if (!body)
        Fail(ReaderMalformed);
    return std::move(*body);
}

ReaderLink::Picture ReaderLink::Decode(FileDescriptor file, const char* libpngVersion, const Pixels* backdrop)
{
    if (const Confinement& confinement = Confined(); !confinement.confined)
        throw Exception("The chart reader cannot confine itself: " + confinement.refusal);
    DecodeRecord head;
    std::strncpy(head.libpngVersion, libpngVersion, sizeof head.libpngVersion - 1);
    std::vector<FileDescriptor> handed;
    handed.push_back(std::move(file));
    if (backdrop) {
        head.backdropWidth = backdrop->width;
        head.backdropHeight = backdrop->height;
        head.backdropRowBytes = backdrop->rowBytes;
        MemoryFileWriter rows;
        const auto size = static_cast<std::size_t>(backdrop->rowBytes) * static_cast<std::size_t>(backdrop->height);
        std::memcpy(rows.Room(size).data(), backdrop->rows, size);
        rows.Commit(size);
        handed.push_back(rows.Seal());
    }
    const Message answer = Exchange(RecordBytes(head), std::move(handed), System::After(DecodeLimit));
    const std::optional<DecodedRecord> decoded = HeadOf<DecodedRecord>(answer);
    const std::string_view text = TextAfter<DecodedRecord>(answer);
    if (!decoded || text.size() != decoded->textLength || decoded->failed > 1)
        Fail(ReaderMalformed);
    if (decoded->failed) {
        if (decoded->width != 0 || decoded->height != 0 || decoded->rowBytes != 0 || !answer.descriptors.empty())
            Fail(ReaderMalformed);
        throw Exception(std::string(text));
    }
    Picture picture { decoded->width, decoded->height, decoded->rowBytes, {} };
    const bool empty = picture.width == 0 && picture.height == 0 && picture.rowBytes == 0;
    if (!text.empty() || (empty && !answer.descriptors.empty()))
        Fail(ReaderMalformed);
    if (empty)
        return picture;
    if (picture.width <= 0 || picture.height <= 0 || std::int64_t { picture.width } * picture.height > MaxPicturePixels
        || picture.rowBytes != RowBytesOf(picture.width) || answer.descriptors.size() != 1)
        Fail(ReaderMalformed);
    const auto size = static_cast<std::size_t>(picture.rowBytes) * static_cast<std::size_t>(picture.height);
    std::optional<SealedMapping> rows = m_lentFiles.View(answer.descriptors[0].Get(), size, GiveBackWhenDone(decoded->file));
    if (!rows)
        Fail(ReaderMalformed);
    picture.rows = std::move(*rows);
    return picture;
}

// Gives the lent file back to the reader that lent it, once the window is done with it; a reader
// started since has lent nothing under that number.
std::function<void()> ReaderLink::GiveBackWhenDone(std::uint32_t file)
{
    return [this, file, lender = m_started] {
        if (m_process <= 0 || !m_confinement || lender != m_started)
            return;
        GiveBackRecord head;
        head.file = file;
        SendMessage(m_link.Get(), RecordBytes(head));
    };
}

void ReaderLink::Forget(std::uint32_t session) noexcept
{
    if (m_process <= 0 || !m_confinement)
        return;
    ForgetRecord head;
    head.session = session;
    // Nothing waits for it: a reader that cannot take it now is replaced before it matters.
    SendMessage(m_link.Get(), RecordBytes(head));
}

// Sends the request with the descriptors it hands over, closes them, for from then on the reader
// alone holds them, and takes the answer.
Message ReaderLink::Exchange(std::span<const std::byte> request, std::vector<FileDescriptor> handed, System::Deadline deadline)
{
    std::vector<int> descriptors;
    for (const FileDescriptor& descriptor : handed)
        descriptors.push_back(descriptor.Get());
    while (!SendMessage(m_link.Get(), request, descriptors)) {
        if (errno != EAGAIN)
            Fail(ReaderGone);
        if (!WaitForLink(m_link.Get(), POLLOUT, deadline))
            Fail(ReaderSilent);
    }
    handed.clear();
    return Receive(sizeof(DecodedRecord) + sizeof(FetchedRecord) + InlineText, 1, deadline);
}

Message ReaderLink::Receive(std::size_t maxBytes, std::size_t maxDescriptors, System::Deadline deadline)
{
    for (;;) {
        if (std::optional<Message> message = ReceiveMessage(m_link.Get(), maxBytes, maxDescriptors))
            return std::move(*message);
        if (errno == EMSGSIZE)
            Fail(ReaderMalformed);
        if (errno != EAGAIN)
            Fail(ReaderGone);
        try {
            if (!WaitForLink(m_link.Get(), POLLIN, deadline))
                Fail(ReaderSilent);
        } catch (const EAbort&) {
            // An answer that came after this request was given up must never be taken for the
            // next one's.
            Stop();
            throw;
        }
    }
}

void ReaderLink::Fail(const std::string& message)
{
    Stop();
    throw Exception(message);
}

// A reader that the window's signals reach is killed and waited for. One that was started before
// the window process confined itself is outside its Landlock domain, which no signal of the
// window's leaves: the closed link ends it, or, should it be busy or take no notice, the end of the
// window process (its parent-death signal). It is not waited for; a later start reaps it.
void ReaderLink::Stop() noexcept
{
    m_link.Close();
    m_confinement.reset();
    m_lentFiles.Clear();
    if (m_process > 0) {
        if (::kill(m_process, SIGKILL) == 0) {
            while (::waitpid(m_process, nullptr, 0) < 0 && errno == EINTR) {
            }
        } else {
            m_stopped.push_back(m_process);
        }
        m_process = -1;
    }
    ReapStopped();
}

void ReaderLink::ReapStopped() noexcept
{
    std::erase_if(m_stopped, [](pid_t stopped) { return ::waitpid(stopped, nullptr, WNOHANG) != 0; });
}
