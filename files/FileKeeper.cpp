/*
 * Runs both ends of a conversation between the program and a helper process that writes and opens
 * a fixed list of files for it. Keep is the helper's end: it confines itself, sends one hello,
 * then takes requests one at a time, holding an OutputFile for each write begun. The program's end
 * goes through Exchange, which reads the hello before its first request. Requests name a file by
 * its index, and file contents pass through the descriptor handed back, not through messages.
 */
#include "files/FileKeeper.h"

#include "files/OutputFile.h"
#include "platform/Exceptions.h"
#include "platform/MessageChannel.h"
#include "platform/System.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>

#include <fcntl.h>

enum class KeeperOperation : std::uint32_t { BeginWriting = 1, FinishWriting, AbandonWriting, OpenToRead };

namespace {

// Not owned. While it is null, OutputFile and OpenToRead open files directly in the calling
// process.
FileKeeper* runningKeeper = nullptr;

// What the program asks: an operation on one of the keeper's files, by its place in the list.
struct KeeperRequest {
    std::uint32_t kind { 0x4B524551 };
    KeeperOperation operation {};
    std::uint32_t file { 0 };
};

// The keeper's answer, and first its hello: an error number (0 when it went through) and the
// message of a failed write, or the hello's refusal.
struct KeeperAnswer {
    std::uint32_t kind { 0x4B414E53 };
    std::int32_t error { 0 };
    std::uint32_t textLength { 0 };
};

constexpr std::size_t MaxText = 8192;

void Answer(int requests, int error, const std::string& text, int handed = -1)
{
    KeeperAnswer answer;
    answer.error = error;
    // The length and the bytes are cut at the same limit, so they agree and the answer fits the
    // size the program receives with: a text of 9000 characters goes out as 8192.
    answer.textLength = static_cast<std::uint32_t>(std::min(text.size(), MaxText));
    SendMessage(requests, RecordBytes(answer, std::string_view(text).substr(0, MaxText)),
        handed >= 0 ? std::span(&handed, 1) : std::span<const int>());
}

// The keeper's whole life: it confines itself, says how that went, and serves requests until the
// program's end closes. A write begun and neither finished nor abandoned when the program goes
// leaves no temporary file behind.
void Keep(int requests, const std::vector<std::string>& fileNames, const LandlockRules& rules)
{
    try {
        ConfineWithLandlock(rules, QueryLandlock().version, LandlockThreads::CallingOnly);
        Answer(requests, 0, "");
    } catch (const Exception& error) {
        // The reason goes out in place of a good hello, for Refusal to return, and the process
        // ends without serving a request.
        Answer(requests, EPERM, error.Message());
        return;
    }
    std::map<std::uint32_t, std::unique_ptr<OutputFile>> writes;
    for (;;) {
        const std::optional<Message> message = ReceiveMessage(requests, sizeof(KeeperRequest), 0);
        const std::optional<KeeperRequest> request = message ? HeadOf<KeeperRequest>(*message) : std::nullopt;
        if (!message)
            return;
        // An index past the list is skipped without an answer: with two names, 0 and 1 are served
        // and 2 is not.
        if (!request || request->file >= fileNames.size())
            continue;
        const std::string& name = fileNames[request->file];
        switch (request->operation) {
        case KeeperOperation::BeginWriting:
            try {
                writes[request->file] = std::make_unique<OutputFile>(name);
                Answer(requests, 0, "", writes[request->file]->Descriptor());
            } catch (const Exception& error) {
                // Drops an earlier unfinished write of the same file too, so a later FinishWriting
                // cannot put that one in place.
                writes.erase(request->file);
                Answer(requests, EIO, error.Message());
            }
            break;
        case KeeperOperation::FinishWriting:
            try {
                if (const auto write = writes.find(request->file); write != writes.end())
                    write->second->Close();
                Answer(requests, 0, "");
            } catch (const Exception& error) {
                Answer(requests, EIO, error.Message());
            }
            // Runs after a failed Close as well, so that the destroyed OutputFile leaves no
            // temporary file behind.
            writes.erase(request->file);
            break;
        case KeeperOperation::AbandonWriting:
            writes.erase(request->file);
            break;
        case KeeperOperation::OpenToRead: {
            const FileDescriptor file = System::Open(name, O_RDONLY);
            Answer(requests, file.IsOpen() ? 0 : errno, "", file.Get());
            break;
        }
        }
    }
}

} // namespace

// The names and the rules must stay declared before m_process, whose function reads them in the
// helper.
FileKeeper::FileKeeper(std::vector<std::string> fileNames, LandlockRules rules)
    : m_fileNames(std::move(fileNames))
    , m_rules(std::move(rules))
    , m_process("chartulo-keeper", [this](int requests) {
        // Its own writes are its own, whatever keeper runs in the program.
        runningKeeper = nullptr;
        Keep(requests, m_fileNames, m_rules);
    })
{
    if (m_process.Running())
        runningKeeper = this;
}

FileKeeper::~FileKeeper()
{
    // A keeper made later may have taken the place, and must stay registered.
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
    // The hello comes only once, so its outcome is kept: a second read would wait for, or swallow,
    // the answer to a request.
    if (!m_refusal) {
        const std::optional<Message> hello = ReceiveMessage(m_process.Requests(), sizeof(KeeperAnswer) + MaxText, 0);
        const std::optional<KeeperAnswer> answer = hello ? HeadOf<KeeperAnswer>(*hello) : std::nullopt;
        m_refusal = !answer ? "Cannot confine the program: its file keeper has gone"
            : answer->error == 0 ? ""
            : std::string(TextAfter<KeeperAnswer>(*hello));
    }
    return *m_refusal;
}

// The error message of a failed operation, or none; a descriptor it hands back goes to received.
std::optional<std::string> FileKeeper::Exchange(KeeperOperation operation, const std::string& fileName, FileDescriptor* received)
{
    KeeperRequest request;
    request.operation = operation;
    // A name that is not kept yields the list's size, an index that gets no answer, so callers ask
    // Keeps first.
    request.file = static_cast<std::uint32_t>(std::find(m_fileNames.begin(), m_fileNames.end(), fileName) - m_fileNames.begin());
    // Called for its effect: an unread hello would be taken for the answer to this request.
    Refusal();
    if (!SendMessage(m_process.Requests(), RecordBytes(request)))
        return "";
    // The keeper does not answer this one, so waiting here would block.
    if (request.operation == KeeperOperation::AbandonWriting)
        return std::nullopt;
    std::optional<Message> message = ReceiveMessage(m_process.Requests(), sizeof(KeeperAnswer) + MaxText, 1);
    const std::optional<KeeperAnswer> answer = message ? HeadOf<KeeperAnswer>(*message) : std::nullopt;
    if (!answer)
        return "";
    if (answer->error != 0) {
        errno = answer->error;
        return std::string(TextAfter<KeeperAnswer>(*message));
    }
    if (received && !message->descriptors.empty())
        *received = std::move(message->descriptors.front());
    return std::nullopt;
}

FileDescriptor FileKeeper::BeginWriting(const std::string& fileName)
{
    FileDescriptor file;
    // An empty failure means the exchange itself broke off; otherwise the text is what OutputFile
    // raised in the keeper.
    if (const std::optional<std::string> failure = Exchange(KeeperOperation::BeginWriting, fileName, &file))
        throw Exception(failure->empty() ? "Cannot create file " + fileName : *failure);
    return file;
}

void FileKeeper::FinishWriting(const std::string& fileName)
{
    if (const std::optional<std::string> failure = Exchange(KeeperOperation::FinishWriting, fileName, nullptr))
        throw Exception(failure->empty() ? "Cannot create file " + fileName : *failure);
}

void FileKeeper::AbandonWriting(const std::string& fileName) noexcept
{
    Exchange(KeeperOperation::AbandonWriting, fileName, nullptr);
}

FileDescriptor FileKeeper::OpenToRead(const std::string& fileName)
{
    FileDescriptor file;
    // Callers learn the reason from errno, so a failure that left it at 0 still gets a number.
    if (Exchange(KeeperOperation::OpenToRead, fileName, &file) && errno == 0)
        errno = EIO;
    return file;
}

FileDescriptor OpenToRead(const std::string& fileName)
{
    if (FileKeeper* keeper = FileKeeper::Running(); keeper && keeper->Keeps(fileName))
        return keeper->OpenToRead(fileName);
    return System::Open(fileName, O_RDONLY);
}
