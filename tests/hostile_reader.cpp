// A stand-in for the chart reader, for the tests of what the window process makes of a reader that
// misbehaves, as one would that hostile input had taken over. It lies where the window looks for
// its reader, and takes what to do from the first line of the file "behaviour-" and the number of
// the process that started it, beside it (tests run side by side), leaving the other lines for the
// readers started after it: "real" starts the real reader in its place, and "writes escapes" does
// after it has written terminal escape sequences to its standard error; "another version" says
// hello as a reader of another version; any other line names a misdeed (below), done with the
// first request after a proper hello.
#include "ipc/MessageChannel.h"
#include "ipc/ReaderRecords.h"
#include "ipc/SealedMemory.h"
#include "platform/System.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Link = 3;

std::string TakeBehaviour()
{
    const std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe").parent_path()
        / ("behaviour-" + std::to_string(::getppid()));
    std::ifstream in(file);
    if (!in)
        return "real";
    std::string first;
    std::getline(in, first);
    std::ostringstream rest;
    rest << in.rdbuf();
    in.close();
    std::ofstream(file) << rest.str();
    return first;
}

// A sealed memory file of the size, filled with a pattern, or left unwritten.
FileDescriptor SealedFile(std::size_t size, bool filled = true)
{
    MemoryFileWriter file;
    if (size > 0) {
        const std::span<std::uint8_t> room = file.Room(size);
        if (filled)
            std::memset(room.data(), 0x5A, size);
        file.Commit(size);
    }
    return file.Seal();
}

// A memory file of the size that is not sealed.
FileDescriptor UnsealedFile(std::size_t size)
{
    FileDescriptor file(::memfd_create("unsealed", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (::ftruncate(file.Get(), static_cast<off_t>(size)) != 0)
        return {};
    return file;
}

void Send(const std::vector<std::byte>& record, std::vector<int> descriptors = {})
{
    SendMessage(Link, record, descriptors);
}

DecodedRecord Picture(int width, int height, int rowBytes)
{
    DecodedRecord decoded;
    decoded.width = width;
    decoded.height = height;
    decoded.rowBytes = rowBytes;
    return decoded;
}

// The misdeeds, each the answer to the first request.
void Misbehave(const std::string& behaviour, RecordKind asked)
{
    constexpr int Width = 4;
    constexpr int Height = 3;
    constexpr int RowBytes = 12;
    if (behaviour == "dies")
        ::_exit(1);
    if (behaviour == "hangs")
        return;
    if (behaviour == "garbage") {
        const std::string garbage = "\x07\x00\x13\x37 not a record at all";
        Send(std::vector<std::byte>(reinterpret_cast<const std::byte*>(garbage.data()), reinterpret_cast<const std::byte*>(garbage.data() + garbage.size())));
    } else if (behaviour == "cut short") {
        std::vector<std::byte> record = RecordBytes(Picture(Width, Height, RowBytes));
        record.resize(record.size() - 5);
        Send(record, { SealedFile(RowBytes * Height).Get() });
    } else if (behaviour == "text longer than said") {
        DecodedRecord failed;
        failed.failed = 1;
        failed.textLength = 3;
        Send(RecordBytes(failed, "Error Reading File!"));
    } else if (behaviour == "too many pixels") {
        Send(RecordBytes(Picture(9000, 9000, 27000)), { SealedFile(std::size_t { 27000 } * 9000, false).Get() });
    } else if (behaviour == "wrong row length") {
        Send(RecordBytes(Picture(Width, Height, RowBytes - 4)), { SealedFile((RowBytes - 4) * Height).Get() });
    } else if (behaviour == "negative size") {
        Send(RecordBytes(Picture(-4, -3, RowBytes)), { SealedFile(RowBytes * 3).Get() });
    } else if (behaviour == "file shorter than its sizes") {
        Send(RecordBytes(Picture(Width, Height, RowBytes)), { SealedFile(RowBytes * Height - 1).Get() });
    } else if (behaviour == "unsealed file") {
        Send(RecordBytes(Picture(Width, Height, RowBytes)), { UnsealedFile(RowBytes * Height).Get() });
    } else if (behaviour == "no memory file") {
        int pipe[2];
        if (::pipe(pipe) == 0)
            Send(RecordBytes(Picture(Width, Height, RowBytes)), { pipe[0] });
    } else if (behaviour == "no file at all") {
        Send(RecordBytes(Picture(Width, Height, RowBytes)));
    } else if (behaviour == "more files") {
        const FileDescriptor extra = SealedFile(1);
        Send(RecordBytes(Picture(Width, Height, RowBytes)), { SealedFile(RowBytes * Height).Get(), extra.Get() });
    } else if (behaviour == "failure with a file") {
        DecodedRecord failed;
        failed.failed = 1;
        Send(RecordBytes(failed), { SealedFile(16).Get() });
    } else if (behaviour == "body larger than the cap") {
        FetchedRecord fetched;
        fetched.bodySize = (std::uint64_t { 256 } << 20) + 1;
        Send(RecordBytes(fetched), { SealedFile(16).Get() });
    } else if (behaviour == "body shorter than said") {
        FetchedRecord fetched;
        fetched.bodySize = 100;
        Send(RecordBytes(fetched), { SealedFile(99).Get() });
    } else if (behaviour == "wrong kind") {
        Send(asked == RecordKind::Get ? RecordBytes(DecodedRecord {}) : RecordBytes(FetchedRecord {}));
    }
}

} // namespace

int main(int, char** argv)
{
    const std::string behaviour = TakeBehaviour();
    if (behaviour == "writes escapes") {
        System::WriteAll(STDERR_FILENO, System::Bytes("\x1b]0;owned\x07 title, \x1b[2J and \x9b" "2J\nand the end of a line"));
    }
    if (behaviour == "real" || behaviour == "writes escapes" || behaviour.empty()) {
        ::execv(CHARTULO_READER, argv);
        return 127;
    }
    if (behaviour == "hello garbage") {
        Send(RecordBytes(FetchedRecord {}));
    } else {
        HelloRecord hello;
        std::strncpy(hello.version, behaviour == "another version" ? "0.9.0+0123456789abcdef" : RecordsVersion, sizeof hello.version - 1);
        hello.confined = 1;
        hello.seccomp = 1;
        Send(RecordBytes(hello));
    }
    // The request's own descriptors stay open while this one lives, as a hostile reader's would.
    std::optional<Message> request = ReceiveMessage(Link, 1 << 20, 4);
    RecordKind asked {};
    if (request && request->bytes.size() >= sizeof asked) {
        std::memcpy(&asked, request->bytes.data(), sizeof asked);
        Misbehave(behaviour, asked);
    }
    // Alive until the window gives up on it.
    char byte = 0;
    while (::recv(Link, &byte, 1, 0) > 0) {
    }
    return 0;
}
