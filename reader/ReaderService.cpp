/*
 * Takes one message at a time from the link and chooses the work by its leading kind. A Get or a
 * Decode brings one reply; the other kinds bring none. Both run inside Answered, which turns a
 * raised std::exception into a failed answer, and both write into a file taken from FreeFile. That
 * file counts as lent only once Lend marks it, and is not filled again until a GiveBack names it.
 */
#include "reader/ReaderService.h"

#include "ipc/LentFileMappings.h"
#include "ipc/MessageChannel.h"
#include "ipc/ReaderRecords.h"
#include "ipc/SealedMemory.h"
#include "net/HttpAddress.h"
#include "net/Socket.h"
#include "platform/Exceptions.h"
#include "reader/ReaderJail.h"
#include "reader/png/PngDecoder.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

const char* const Malformed = "The chart reader was asked something it does not know";

// A failure's text as the record carries it.
std::string TextOf(const std::exception& error)
{
    return std::string(error.what()).substr(0, MaxRecordText);
}

RecordKind KindOf(const Message& message)
{
    RecordKind kind {};
    // A message too short to hold a kind yields 0, which is no enumerator, so Serve passes over
    // it.
    if (message.bytes.size() >= sizeof kind)
        std::memcpy(&kind, message.bytes.data(), sizeof kind);
    return kind;
}

} // namespace

ReaderService::LentFile::LentFile(std::uint32_t given) : number(given), file(LargestMemoryFile)
{
    file.SealAgainstShrinking();
}

ReaderService::ReaderService(int link, const TlsTrust* trust)
    : m_link(link)
    , m_https(trust != nullptr)
    , m_session(trust)
{
    // Numbers start at 1, so the 0 an answer's file field starts with names no file.
    for (std::uint32_t number = 1; number <= ReaderMemoryFiles; ++number)
        m_files.push_back(std::make_unique<LentFile>(number));
}

void ReaderService::Serve(std::string refusal)
{
    m_refusal = std::move(refusal);
    for (;;) {
        std::optional<Message> request = ReceiveMessage(m_link, sizeof(GetRecord) + MaxRecordText, 1);
        if (!request) {
            // errno still holds the receive's error here, so no other call may come between. An
            // oversized message is dropped unanswered; any other failure ends the service.
            if (errno == EMSGSIZE)
                continue;
            return;
        }
        Reply reply;
        switch (KindOf(*request)) {
        case RecordKind::Get: reply = Fetch(std::move(*request)); break;
        case RecordKind::Decode: reply = Decode(std::move(*request)); break;
        case RecordKind::GiveBack: GiveBack(*request); continue;
        default: continue;
        }
        // A file the reply lends is already marked and stays untouched, while one a failed request
        // left large is emptied now.
        ReleaseLargeFreeFiles();
        SendMessage(m_link, reply.record, reply.lent >= 0 ? std::span(&reply.lent, 1) : std::span<const int>());
    }
}

// The answer of a request of kind Answer: what the work fills in, the descriptor of the file it
// lends (-1 for none), or, when it raises, a failed answer with the message and no file.
template <typename Answer, typename Work>
ReaderService::Reply ReaderService::Answered(const Work& work)
{
    Answer answer;
    std::string text;
    int lent = -1;
    try {
        lent = work(answer);
    } catch (const std::exception& error) {
        // Starts the answer over, so that nothing the work filled in before it raised goes out
        // with the failure.
        answer = Answer {};
        answer.failed = 1;
        text = TextOf(error);
        lent = -1;
    }
    answer.textLength = static_cast<std::uint32_t>(text.size());
    return { RecordBytes(answer, text), lent };
}

void ReaderService::CheckRequest(bool wellFormed) const
{
    // Form is checked first: a malformed request gets its own message even from a reader that is
    // not confined.
    if (!wellFormed)
        throw Exception(Malformed);
    if (!m_refusal.empty())
        throw Exception("The chart reader cannot confine itself: " + m_refusal);
}

template <typename Answer>
int ReaderService::Lend(LentFile& file, Answer& answer)
{
    file.lent = true;
    answer.file = file.number;
    return file.file.Descriptor();
}

ReaderService::Reply ReaderService::Fetch(Message request)
{
    return Answered<FetchedRecord>([&](FetchedRecord& answer) {
        const std::optional<GetRecord> head = HeadOf<GetRecord>(request);
        const std::string_view url = TextAfter<GetRecord>(request);
        // The test of head comes first because urlLength can't be read without one. A urlLength of
        // 40 with 39 bytes of text is refused.
        CheckRequest(head && url.size() == head->urlLength && request.descriptors.size() == 1);
        const HttpAddress address = ParseHttpAddress(std::string(url), m_https ? HttpsAddresses::OverTls : HttpsAddresses::Refused);
        LentFile& body = FreeFile();
        m_session.Get(address, Socket(std::move(request.descriptors[0])), body.file);
        answer.bodySize = body.file.Size();
        // An empty body lends nothing: the file stays free and the answer's file number stays 0.
        return answer.bodySize > 0 ? Lend(body, answer) : -1;
    });
}

ReaderService::Reply ReaderService::Decode(Message request)
{
    return Answered<DecodedRecord>([&](DecodedRecord& answer) {
        std::optional<DecodeRecord> head = HeadOf<DecodeRecord>(request);
        CheckRequest(head && request.bytes.size() == sizeof *head && request.descriptors.size() == 1);
        // The sender may have filled all 32 bytes, so the last is made the terminator before the
        // array is read as a C string.
        head->libpngVersion[sizeof head->libpngVersion - 1] = '\0';
        const char* const libpngVersion = head->libpngVersion[0] != '\0' ? head->libpngVersion : PNG_LIBPNG_VER_STRING;
        LentFile& rows = FreeFile();
        const PixelRows picture = DecodePngPicture(std::move(request.descriptors[0]), libpngVersion, rows.file);
        if (picture.Empty())
            return -1;
        answer.width = picture.width;
        answer.height = picture.height;
        answer.rowBytes = picture.rowBytes;
        return Lend(rows, answer);
    });
}

void ReaderService::GiveBack(const Message& request)
{
    const std::optional<GiveBackRecord> head = HeadOf<GiveBackRecord>(request);
    // An unknown number or a malformed record frees nothing, and giving back a free file changes
    // nothing.
    for (const std::unique_ptr<LentFile>& file : m_files) {
        if (head && file->number == head->file)
            file->lent = false;
    }
    ReleaseLargeFreeFiles();
}

// A file not lent is filled again, unless it grew past what a chart needs (the window keeps no
// mapping of it either): then its memory goes back to the system, so that one huge answer, or one
// cut off at its cap, does not hold it for the reader's whole life.
void ReaderService::ReleaseLargeFreeFiles()
{
    for (const std::unique_ptr<LentFile>& file : m_files) {
        if (!file->lent && file->file.Capacity() > LentFileMappings::LargestKept)
            file->file.Release();
    }
}

ReaderService::LentFile& ReaderService::FreeFile()
{
    // The file returned is not yet marked, so a second call before Lend would clear and return the
    // same one.
    for (const std::unique_ptr<LentFile>& file : m_files) {
        if (!file->lent) {
            file->file.Clear();
            return *file;
        }
    }
    throw Exception("The chart reader has no memory file left: the program holds every one it lent");
}
