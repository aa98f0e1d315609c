#include "window/links/ReaderLink.h"

#include "ipc/LentFileMappings.h"
#include "ipc/MessageChannel.h"
#include "ipc/ReaderRecords.h"
#include "platform/Exceptions.h"
#include "platform/SpawnedProcess.h"
#include "platform/System.h"
#include "platform/TerminationRequest.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The reader reads its libraries and the trust store before it says hello.
constexpr std::chrono::seconds HelloLimit(10);
// Far longer than the largest picture allowed takes to decode (about a second).
constexpr std::chrono::seconds DecodeLimit(10);

// What the reader keeps of the environment: where the trust store and OpenSSL's configuration
// are, how its libraries are found and loaded, and the sanitizers' settings of a test build.
constexpr const char* KeptVariables[] = { "SSL_CERT_FILE", "SSL_CERT_DIR", "OPENSSL_CONF", "OPENSSL_MODULES",
    "LD_LIBRARY_PATH", "LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" };

const char* const ReaderGone = "The chart reader ended unexpectedly";
const char* const ReaderMalformed = "The chart reader sent a malformed answer";
const char* const ReaderSilent = "The chart reader did not answer in time";

// What is passed on of a line the reader writes to its standard error, at most.
constexpr std::size_t LongestErrorLine = 4096;

// A reader lost: it died, broke the form of its answers, or kept silent past its time. It is
// replaced, and the request fails with the message.
class ReaderLost : public Exception {
    using Exception::Exception;
};

// What every reader is started from, opened before the window confines itself.
struct ReaderStart {
    FileDescriptor program;
    int programError { 0 };
    FileDescriptor nullDevice;
};

ReaderStart& StartOfReaders()
{
    static ReaderStart start;
    return start;
}

std::vector<std::string> ReaderEnvironment()
{
    std::vector<std::string> environment;
    for (const char* name : KeptVariables) {
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    }
    return environment;
}

// Bytes a row of a 24-bit bitmap takes: whole 32-bit words.
int RowBytesOf(int width)
{
    return (width * 3 + 3) / 4 * 4;
}

// The version a hello says, read from its first bytes alone, which every version keeps.
std::string_view VersionOf(const Message& hello)
{
    constexpr std::size_t end = offsetof(HelloRecord, version) + sizeof HelloRecord::version;
    RecordKind kind {};
    if (hello.bytes.size() < end)
        return {};
    std::memcpy(&kind, hello.bytes.data(), sizeof kind);
    if (kind != RecordKind::Hello)
        return {};
    const auto* version = reinterpret_cast<const char*>(hello.bytes.data()) + offsetof(HelloRecord, version);
    return { version, ::strnlen(version, sizeof HelloRecord::version) };
}

// A line of the reader's, as the window's standard error gets it: anything but printable ASCII
// becomes "?", so that no escape sequence reaches the user's terminal.
std::string Printable(std::string_view line)
{
    std::string shown(line);
    std::replace_if(shown.begin(), shown.end(), [](char c) { return c < ' ' || c > '~'; }, '?');
    return shown;
}

} // namespace

// One reader's life: its process, the link to it, its standard error, what it said of its
// confinement and the files it lent. A lent file goes back to the reader that lent it, and to no
// later one; once the reader is gone, nothing goes back.
class ReaderLink::Reader : public std::enable_shared_from_this<Reader> {
public:
    explicit Reader(bool https);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    pid_t Process() const { return m_process->Id(); }
    // Ended, or it said something unasked: it serves no further request.
    bool Gone() const;
    const Confinement& Confined();
    // Sends the request with the descriptors it hands over, closes them, for from then on the
    // reader alone holds them, and takes the answer.
    Message Exchange(std::span<const std::byte> request, std::vector<FileDescriptor> handed, System::Deadline deadline);
    // The first `size` bytes of the file the reader lent under its number.
    SealedMapping View(const FileDescriptor& file, std::size_t size, std::uint32_t number);

private:
    Message Receive(std::size_t maxBytes, std::size_t maxDescriptors, System::Deadline deadline);
    // Whether the link is ready for the poll events; false when the deadline passes first. The
    // reader's lines are passed on meanwhile; a termination request ends the wait with EAbort.
    bool WaitForLink(short events, System::Deadline deadline);
    void PassOnErrors() noexcept;
    void GiveBack(std::uint32_t number) noexcept;

    FileDescriptor m_link;
    FileDescriptor m_errors; // the read end of its standard error
    std::string m_errorLine;
    std::optional<SpawnedProcess> m_process;
    std::optional<Confinement> m_confinement;
    LentFileMappings m_lentFiles;
};

void PrepareReaderStart()
{
    ReaderStart& start = StartOfReaders();
    if (start.program.IsOpen() || start.programError != 0)
        return;
    start.program = System::Open(ReaderProgram(), O_PATH);
    start.programError = start.program.IsOpen() ? 0 : errno;
    start.nullDevice = System::Open("/dev/null", O_RDWR);
}

int ReaderProgramFile()
{
    return StartOfReaders().program.Get();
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

// The reader gets its end of the link as descriptor 3, standard input and output on /dev/null, a
// pipe of the window's as its standard error, and nothing else: not the user's terminal.
ReaderLink::Reader::Reader(bool https)
{
    PrepareReaderStart();
    const ReaderStart& start = StartOfReaders();
    if (!start.program.IsOpen())
        throw Exception("Cannot start the chart reader: " + std::string(std::strerror(start.programError)));
    int ends[2] = { -1, -1 };
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        throw Exception("Cannot start the chart reader: " + std::string(std::strerror(errno)));
    m_link = FileDescriptor(ends[0]);
    const FileDescriptor theirs(ends[1]);
    // The reader's ends block: it waits for requests, and for the window to take its lines.
    ::fcntl(theirs.Get(), F_SETFL, 0);
    auto [errors, errorsEnd] = System::Pipe(0);
    if (!errors.IsOpen())
        throw Exception("Cannot start the chart reader: " + std::string(std::strerror(errno)));
    ::fcntl(errors.Get(), F_SETFL, O_NONBLOCK);
    m_errors = std::move(errors);

    const std::vector<std::string> arguments { "chartulo-reader", std::to_string(::getpid()), RecordsVersion, https ? "tls" : "plain" };
    const int linkEnd = theirs.Get();
    m_process = SpawnedProcess::Start(start.program.Get(), arguments, ReaderEnvironment(),
        { start.nullDevice.Get(), start.nullDevice.Get(), errorsEnd.Get(), std::span(&linkEnd, 1) });
    if (!m_process)
        throw Exception("Cannot start the chart reader: " + std::string(std::strerror(errno)));
}

ReaderLink::Reader::~Reader()
{
    m_link.Close();
    m_process.reset();
    // Its last words, a crash report among them, are in the pipe by now.
    PassOnErrors();
    if (!m_errorLine.empty()) {
        const std::string line = "chartulo-reader: " + Printable(m_errorLine) + "\n";
        System::WriteAll(STDERR_FILENO, System::Bytes(line));
    }
}

bool ReaderLink::Reader::Gone() const
{
    pollfd watched { m_link.Get(), POLLIN, 0 };
    return m_process->Ended() || (m_confinement && System::Poll(std::span(&watched, 1), System::After(std::chrono::milliseconds(0))) != 0);
}

const ReaderLink::Confinement& ReaderLink::Reader::Confined()
{
    if (!m_confinement) {
        const Message hello = Receive(sizeof(HelloRecord) + MaxRecordText, 0, System::After(HelloLimit));
        if (const std::string_view version = VersionOf(hello); !version.empty() && version != RecordsVersion)
            throw ReaderLost("The chart reader is of another version (" + std::string(version) + ") than the program ("
                + RecordsVersion + "): start Chartulo again");
        const std::optional<HelloRecord> head = HeadOf<HelloRecord>(hello);
        const std::string_view text = TextAfter<HelloRecord>(hello);
        if (!head || text.size() != head->textLength || head->confined > 1 || head->seccomp > 1)
            throw ReaderLost(ReaderMalformed);
        m_confinement = Confinement { head->confined == 1, head->landlockVersion, head->seccomp == 1, head->memoryLimit,
            std::string(text) };
    }
    return *m_confinement;
}

Message ReaderLink::Reader::Exchange(std::span<const std::byte> request, std::vector<FileDescriptor> handed, System::Deadline deadline)
{
    if (const Confinement& confinement = Confined(); !confinement.confined)
        throw Exception("The chart reader cannot confine itself: " + confinement.refusal);
    std::vector<int> descriptors;
    for (const FileDescriptor& descriptor : handed)
        descriptors.push_back(descriptor.Get());
    while (!SendMessage(m_link.Get(), request, descriptors)) {
        if (errno != EAGAIN)
            throw ReaderLost(ReaderGone);
        if (!WaitForLink(POLLOUT, deadline))
            throw ReaderLost(ReaderSilent);
    }
    handed.clear();
    return Receive(sizeof(DecodedRecord) + sizeof(FetchedRecord) + MaxRecordText, 1, deadline);
}

Message ReaderLink::Reader::Receive(std::size_t maxBytes, std::size_t maxDescriptors, System::Deadline deadline)
{
    for (;;) {
        if (std::optional<Message> message = ReceiveMessage(m_link.Get(), maxBytes, maxDescriptors))
            return std::move(*message);
        if (errno == EMSGSIZE)
            throw ReaderLost(ReaderMalformed);
        if (errno != EAGAIN)
            throw ReaderLost(ReaderGone);
        if (!WaitForLink(POLLIN, deadline))
            throw ReaderLost(ReaderSilent);
    }
}

bool ReaderLink::Reader::WaitForLink(short events, System::Deadline deadline)
{
    for (;;) {
        pollfd watched[3] = { { m_link.Get(), events, 0 }, { TerminationRequestDescriptor(), POLLIN, 0 }, { m_errors.Get(), POLLIN, 0 } };
        if (System::Poll(watched, deadline) == 0)
            return false;
        if (watched[1].revents & POLLIN)
            throw EAbort();
        if (watched[2].revents)
            PassOnErrors();
        if (watched[0].revents)
            return true;
    }
}

// Each whole line the reader wrote, passed on to the window's standard error under the reader's
// name; a line longer than LongestErrorLine is passed on in pieces of that length.
void ReaderLink::Reader::PassOnErrors() noexcept
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = m_errors.IsOpen() ? System::ReadSome(m_errors.Get(), std::as_writable_bytes(std::span(buffer))) : -1;
        if (count <= 0) {
            // Its end is closed, or it broke: nothing more will come, and nothing is watched.
            if (count == 0 || (errno != EAGAIN && m_errors.IsOpen()))
                m_errors.Close();
            return;
        }
        m_errorLine.append(buffer, static_cast<std::size_t>(count));
        std::size_t begin = 0;
        for (std::size_t end; (end = std::min(m_errorLine.find('\n', begin), begin + LongestErrorLine)) < m_errorLine.size(); ) {
            const std::string line = "chartulo-reader: " + Printable(std::string_view(m_errorLine).substr(begin, end - begin)) + "\n";
            System::WriteAll(STDERR_FILENO, System::Bytes(line));
            begin = m_errorLine[end] == '\n' ? end + 1 : end;
        }
        m_errorLine.erase(0, begin);
    }
}

SealedMapping ReaderLink::Reader::View(const FileDescriptor& file, std::size_t size, std::uint32_t number)
{
    std::optional<SealedMapping> view = m_lentFiles.View(file.Get(), size, [lender = weak_from_this(), number] {
        if (const std::shared_ptr<Reader> reader = lender.lock())
            reader->GiveBack(number);
    });
    if (!view)
        throw ReaderLost(ReaderMalformed);
    return std::move(*view);
}

void ReaderLink::Reader::GiveBack(std::uint32_t number) noexcept
{
    GiveBackRecord head;
    head.file = number;
    // Nothing waits for it: a reader that cannot take it now is one that no longer reads.
    SendMessage(m_link.Get(), RecordBytes(head));
}

ReaderLink::ReaderLink() = default;

ReaderLink::~ReaderLink()
{
    Stop();
}

void ReaderLink::EnableHttps()
{
    if (!m_https)
        Stop();
    m_https = true;
}

void ReaderLink::Start()
{
    if (m_reader && !m_reader->Gone())
        return;
    Stop();
    m_reader = std::make_shared<Reader>(m_https);
}

// Runs the request with the reader, started first unless it runs. A reader lost on the way is
// replaced and the request fails with why; once the program is asked to end, it fails with EAbort
// and nothing to show. An answer that came after a request was given up must never be taken for
// the next one's: a request that ends otherwise than by an answer leaves no reader behind.
template <typename Request>
decltype(auto) ReaderLink::WithReader(const Request& request)
{
    Start();
    try {
        return request(*m_reader);
    } catch (const ReaderLost& lost) {
        Stop();
        if (TerminationRequested())
            throw EAbort();
        throw Exception(lost.Message());
    } catch (const EAbort&) {
        Stop();
        throw;
    }
}

const ReaderLink::Confinement& ReaderLink::Confined()
{
    return WithReader([](Reader& reader) -> const Confinement& { return reader.Confined(); });
}

pid_t ReaderLink::Process() const
{
    return m_reader ? m_reader->Process() : -1;
}

void ReaderLink::Stop() noexcept
{
    m_reader.reset();
}

SealedMapping ReaderLink::Get(const std::string& url, FileDescriptor connection)
{
    return WithReader([&](Reader& reader) {
        GetRecord head;
        head.urlLength = static_cast<std::uint32_t>(url.size());
        std::vector<FileDescriptor> handed;
        handed.push_back(std::move(connection));
        const Message answer = reader.Exchange(RecordBytes(head, url), std::move(handed), std::nullopt);
        const std::optional<FetchedRecord> fetched = HeadOf<FetchedRecord>(answer);
        const std::string_view text = TextAfter<FetchedRecord>(answer);
        if (!fetched || text.size() != fetched->textLength || fetched->failed > 1)
            throw ReaderLost(ReaderMalformed);
        if (fetched->failed) {
            if (fetched->bodySize != 0 || !answer.descriptors.empty())
                throw ReaderLost(ReaderMalformed);
            throw Exception(std::string(text));
        }
        if (!text.empty() || fetched->bodySize > MaxBodySize
            || answer.descriptors.size() != (fetched->bodySize > 0 ? 1u : 0u))
            throw ReaderLost(ReaderMalformed);
        if (fetched->bodySize == 0)
            return SealedMapping();
        return reader.View(answer.descriptors[0], fetched->bodySize, fetched->file);
    });
}

ReaderLink::Picture ReaderLink::Decode(FileDescriptor file, const char* libpngVersion)
{
    return WithReader([&](Reader& reader) {
        DecodeRecord head;
        std::strncpy(head.libpngVersion, libpngVersion, sizeof head.libpngVersion - 1);
        std::vector<FileDescriptor> handed;
        handed.push_back(std::move(file));
        const Message answer = reader.Exchange(RecordBytes(head), std::move(handed), System::After(DecodeLimit));
        const std::optional<DecodedRecord> decoded = HeadOf<DecodedRecord>(answer);
        const std::string_view text = TextAfter<DecodedRecord>(answer);
        if (!decoded || text.size() != decoded->textLength || decoded->failed > 1)
            throw ReaderLost(ReaderMalformed);
        if (decoded->failed) {
            if (decoded->width != 0 || decoded->height != 0 || decoded->rowBytes != 0 || !answer.descriptors.empty())
                throw ReaderLost(ReaderMalformed);
            throw Exception(std::string(text));
        }
        Picture picture { decoded->width, decoded->height, decoded->rowBytes, {} };
        const bool empty = picture.width == 0 && picture.height == 0 && picture.rowBytes == 0;
        if (!text.empty() || (empty && !answer.descriptors.empty()))
            throw ReaderLost(ReaderMalformed);
        if (empty)
            return picture;
        if (picture.width <= 0 || picture.height <= 0 || std::int64_t { picture.width } * picture.height > MaxPicturePixels
            || picture.rowBytes != RowBytesOf(picture.width) || answer.descriptors.size() != 1)
            throw ReaderLost(ReaderMalformed);
        const auto size = static_cast<std::size_t>(picture.rowBytes) * static_cast<std::size_t>(picture.height);
        picture.rows = reader.View(answer.descriptors[0], size, decoded->file);
        return picture;
    });
}
