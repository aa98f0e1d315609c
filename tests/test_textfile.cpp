// The line reader that takes the three chart addresses from urls.dat: line ends, Ctrl-Z, bytes
// kept as they stand, and the failures with their numbers and messages.
#include "window/vcl/TextFile.h"

#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using namespace std::string_literals;

// The bytes are a std::string so that a case can hold a zero byte. A line the file does not have
// is expected as an empty string, the same as a blank one.
struct LinesCase {
    const char* name;
    std::string bytes;
    std::string line1, line2, line3;
};

// Reads the three lines as start-up does: read, skip to the next line, three times, then close.
void ExpectThreeLines(const TempDir& folder, const LinesCase& c)
{
    SCOPED_TRACE(c.name);
    folder.Write("urls.dat", c.bytes);
    TTextFile file(folder.File("urls.dat"));
    EXPECT_EQ(file.ReadLine(), c.line1);
    EXPECT_EQ(file.ReadLine(), c.line2);
    EXPECT_EQ(file.ReadLine(), c.line3);
    EXPECT_NO_THROW(file.Close());
}

TEST(TextFile, ReadsThreeAddresses)
{
    const std::string longLine(300, 'x');
    // Literals are split after \x1A where a letter such as c follows, since the escape would
    // otherwise take it in as a further hex digit. The s suffix keeps the bytes after a \0, which
    // a plain literal would lose when made into a string.
    const LinesCase cases[] = {
        { "CR LF line ends", "http://a/1\r\nhttp://b/2\r\nhttp://c/3\r\n", "http://a/1", "http://b/2", "http://c/3" },
        { "lone CR line ends", "http://a/1\rhttp://b/2\rhttp://c/3\r", "http://a/1", "http://b/2", "http://c/3" },
        { "no line end after the last line", "a\r\nb\r\nc", "a", "b", "c" },
        { "LF only: one line holding everything", "a\nb\nc\n", "a\nb\nc\n", "", "" },
        { "an LF after CR LF starts the next line", "a\r\n\nb\r\nc", "a", "\nb", "c" },
        { "CR CR: an empty line between", "a\r\rb", "a", "", "b" },
        { "LF CR: the LF is text", "a\n\rb", "a\n", "b", "" },
        { "two lines", "a\r\nb\r\n", "a", "b", "" },
        { "one line without an end", "a", "a", "", "" },
        { "empty file", "", "", "", "" },
        { "blank lines", "\r\n\r\n\r\n", "", "", "" },
        { "lines after the third ignored", "a\r\nb\r\nc\r\nd\r\ne\r\n", "a", "b", "c" },
        { "Ctrl-Z inside line 2", "a\r\nb\x1A" "c\r\nd\r\n", "a", "b", "" },
        { "Ctrl-Z at the start", "\x1A" "a\r\nb\r\n", "", "", "" },
        { "Ctrl-Z between CR and LF", "a\r\x1A\nb\r\n", "a", "", "" },
        { "Ctrl-Z ends the file, later CRs unread", "a\x1A\r\nb\r\nc", "a", "", "" },
        { "blanks and tabs kept", " a \t\r\n\tb\r\n  \r\n", " a \t", "\tb", "  " },
        { "byte-order mark kept at the start", "\xEF\xBB\xBFhttp://a/1\r\nb\r\n", "\xEF\xBB\xBFhttp://a/1", "b", "" },
        { "bytes of any value kept", "a\0b\r\n\xFF\x80\x7F\r\n"s, "a\0b"s, "\xFF\x80\x7F", "" },
        { "a line of 300 characters", longLine + "\r\nb\r\n", longLine, "b", "" },
    };
    TempDir folder;
    for (const auto& c : cases)
        ExpectThreeLines(folder, c);
}

// The reader takes the file in pieces; a line, or a CR LF pair, that spans two pieces must read
// as if the file were one piece.
TEST(TextFile, LinesLongerThanTheReadBuffer)
{
    const std::string line(100000, 'y');
    TempDir folder;
    // With pieces of 4096 bytes, a prefix of 4095 makes the CR the last byte of one piece and the
    // LF the first of the next; 4096 puts both at the start of the second piece. 8191 does the
    // same as 4095 at the following boundary.
    for (std::size_t prefix : { 4095u, 4096u, 4097u, 8191u }) {
        const std::string first(prefix, 'p');
        // The second line ends in a lone CR, so the z after it must be kept as text and not
        // dropped as an LF would be.
        const LinesCase c { "CR LF around a piece boundary", first + "\r\n" + line + "\rz", first, line, "z" };
        SCOPED_TRACE(prefix);
        ExpectThreeLines(folder, c);
    }
}

// Reading on past the end is no error, however often it is done; that is why a file with fewer
// than three lines can be read like any other.
TEST(TextFile, EveryLineAfterTheEndIsEmpty)
{
    TempDir folder;
    folder.Write("urls.dat", "a");
    TTextFile file(folder.File("urls.dat"));
    EXPECT_EQ(file.ReadLine(), "a");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(file.ReadLine(), "");
}

struct FailureCase {
    const char* name;
    std::string path;
    int errorCode;
    const char* message;
};

TEST(TextFile, OpeningFailures)
{
    TempDir folder;
    folder.Write("plain", "a\r\n");
    // Opening has to refuse a directory by itself, since on Linux open() for reading succeeds on
    // one.
    std::filesystem::create_directory(folder.Path() / "urls.dat");
    // "plain" is a file, so a path that goes through it fails with ENOTDIR, not ENOENT. The name
    // of 300 characters is over the 255 bytes that Linux file systems usually allow.
    const FailureCase cases[] = {
        { "missing file", folder.File("missing.dat"), 2, "File not found" },
        { "missing folder on the path", folder.File("nowhere/urls.dat"), 2, "File not found" },
        { "a file where a folder should be", folder.File("plain/urls.dat"), 3, "Invalid filename" },
        { "a directory named urls.dat", folder.File("urls.dat"), 5, "File access denied" },
        { "a name too long", folder.File(std::string(300, 'n')), 3, "Invalid filename" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor must throw. If it does not, the failure is recorded without ending the
        // test, so the remaining cases still run.
        try {
            TTextFile file(c.path);
            ADD_FAILURE() << "opened";
        } catch (const EInOutError& error) {
            EXPECT_EQ(error.ErrorCode(), c.errorCode);
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

// Root reads any file whatever its mode, so the mapping of the system's numbers is checked
// directly; the failures above show that the reader uses it.
TEST(TextFile, SystemErrorNumbersMapToTheFileLayersMessages)
{
    // Several system errors share one code and message. The last two rows have no mapping: they
    // keep their own number and carry it in the message. EIO is 5 on Linux, the same as the code
    // for denied access, so there only the message tells the two apart.
    const struct {
        int errnoValue;
        int errorCode;
        const char* message;
    } cases[] = {
        { ENOENT, 2, "File not found" },
        { ENOTDIR, 3, "Invalid filename" },
        { ENAMETOOLONG, 3, "Invalid filename" },
        { EMFILE, 4, "Too many open files" },
        { ENFILE, 4, "Too many open files" },
        { EACCES, 5, "File access denied" },
        { EPERM, 5, "File access denied" },
        { EISDIR, 5, "File access denied" },
        { EIO, EIO, "I/O error 5" },
        { ELOOP, ELOOP, "I/O error 40" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errnoValue);
        EInOutError error = InOutErrorFromErrno(c.errnoValue);
        EXPECT_EQ(error.ErrorCode(), c.errorCode);
        EXPECT_EQ(error.Message(), c.message);
    }
}

}
