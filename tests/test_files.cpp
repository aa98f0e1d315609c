// The files the program writes, downloads through the memory stream and pictures through the BMP
// writer, are replaced whole: a reader sees the old file or the new one, a write that fails at
// any point keeps the old one byte for byte, links are followed and stay, permissions are kept,
// and no temporary file stays behind.
#include "keeper/OutputFile.h"
#include "keeper/TemporaryFiles.h"
#include "platform/FileDescriptor.h"
#include "platform/System.h"
#include "window/vcl/Bitmap.h"
#include "window/vcl/MemoryStream.h"

#include "testing/ExceptionMessage.h"
#include "testing/OrdinaryUser.h"
#include "testing/PrivateMounts.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TMemoryStream StreamOf(const std::string& bytes)
{
    TMemoryStream stream;
    stream.Write(bytes.data(), bytes.size());
    return stream;
}

// The whole file as one read of a reader sees it; "(missing)" when it cannot be opened.
std::string ReadWhole(const std::string& fileName)
{
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        return "(missing)";
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

using Names = std::vector<std::string>;

// The names in a folder, sorted: what a write left there.
Names NamesIn(const fs::path& folder)
{
    Names names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const Names JustTheFile { "dax.png" };

// What the program writes: a download through its stream and a picture through the BMP writer,
// each of about 256 KiB.
struct Writer {
    const char* name;
    std::function<void(const std::string& fileName)> save;
};

const Writer Writers[] = {
    { "download", [](const std::string& fileName) { StreamOf(std::string(256 << 10, 'n')).SaveToFile(fileName); } },
    { "picture",
        [](const std::string& fileName) {
            TBitmap picture;
            picture.SetWidth(300);
            picture.SetHeight(300);
            picture.SaveToFile(fileName);
        } },
};

const std::string Previous(64 << 10, 'p');

// Polls the file while it is written again and again, alternately with two contents of different
// sizes: every read must find one of them whole.
TEST(WholeFiles, AReaderSeesTheOldFileOrTheNewNeverAPart)
{
    TempDir folder;
    const std::string fileName = folder.File("dax.png");
    const std::string contents[2] = { std::string(1 << 20, 'a'), std::string(3 << 20, 'b') };
    const TMemoryStream streams[2] = { StreamOf(contents[0]), StreamOf(contents[1]) };
    streams[0].SaveToFile(fileName);

    std::atomic<bool> writing { true };
    std::atomic<int> reads { 0 };
    std::vector<std::size_t> tornSizes;
    std::thread reader([&] {
        while (writing) {
            const std::string seen = ReadWhole(fileName);
            if (seen != contents[0] && seen != contents[1])
                tornSizes.push_back(seen.size());
            ++reads;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (int write = 0; write < 100 || (reads < 100 && std::chrono::steady_clock::now() < deadline); ++write)
        streams[write % 2].SaveToFile(fileName);
    writing = false;
    reader.join();

    EXPECT_GE(reads, 100);
    EXPECT_TRUE(tornSizes.empty()) << tornSizes.size() << " of " << reads << " reads found a part, the first of "
                                   << tornSizes.front() << " bytes";
    EXPECT_EQ(NamesIn(folder.Path()), JustTheFile);
}

// Keeps the process's files below a size while it lives, as a full disk stops them: a write past
// it fails with EFBIG, as SIGXFSZ is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousAction = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { bytes, m_previous.rlim_max };
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousAction);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous {};
    void (*m_previousAction)(int) { SIG_DFL };
};

TEST(WholeFiles, AWriteCutShortKeepsThePreviousFile)
{
    for (const Writer& writer : Writers) {
        SCOPED_TRACE(writer.name);
        TempDir folder;
        folder.Write("dax.png", Previous);
        const std::string fileName = folder.File("dax.png");
        std::optional<std::string> failure;
        {
            const FileSizeLimit limit(128 << 10);
            failure = ExceptionMessage([&] { writer.save(fileName); });
        }
        EXPECT_EQ(failure, "Stream write error");
        EXPECT_TRUE(folder.Read("dax.png") == Previous) << "the previous file changed";
        EXPECT_EQ(NamesIn(folder.Path()), JustTheFile);
    }
}

// Failures on a file system of the test's own: no room for a new file, no room for all of it,
// and a name that no rename can replace.
TEST(WholeFiles, AFailureAtAnyPointKeepsThePreviousFile)
{
    enum class Cover { None, MountedFile };
    struct Case {
        const char* name;
        const char* options; // of the tmpfs that holds the folder
        Cover cover;
        const char* message;
    };
    const Case cases[] = {
        // The folder and the previous file take both inodes.
        { "no file can be created", "size=1m,nr_inodes=2", Cover::None, "Cannot create file dax.png" },
        { "the disk fills up while writing", "size=128k", Cover::None, "Stream write error" },
        // A file mounted at the name: the system refuses to rename over a mount point (EBUSY).
        { "the new file cannot take the name", "size=1m", Cover::MountedFile, "Cannot create file dax.png" },
    };
    for (const Case& c : cases) {
        for (const Writer& writer : Writers) {
            SCOPED_TRACE(std::string(c.name) + ", " + writer.name);
            TempDir folder;
            TempDir elsewhere;
            std::optional<std::string> outcome = InPrivateMounts([&] {
                MountTmpfs(folder.Path().string(), c.options);
                const WorkingDirectory inFolder(folder.Path());
                if (c.cover == Cover::MountedFile) {
                    elsewhere.Write("dax.png", Previous);
                    folder.Write("dax.png", "");
                    BindMount(elsewhere.File("dax.png"), folder.File("dax.png"));
                } else {
                    folder.Write("dax.png", Previous);
                }
                const std::string failure = ExceptionMessage([&] { writer.save("dax.png"); }).value_or("(none)");
                std::string names;
                for (const std::string& name : NamesIn("."))
                    names += " " + name;
                return failure + "; previous file " + (ReadWhole("dax.png") == Previous ? "kept" : "changed")
                    + "; folder:" + names;
            });
            if (!outcome)
                GTEST_SKIP() << "this machine gives no private mount namespace (unshare)";
            EXPECT_EQ(*outcome, std::string(c.message) + "; previous file kept; folder: dax.png");
        }
    }
}

TEST(WholeFiles, SymbolicLinksAreFollowedAndStay)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // name and text, the first is dax.png
        const char* target; // the file that gets the bytes
    };
    TempDir folder;
    const std::string absolute = folder.File("charts/real.png");
    const Case cases[] = {
        { "relative", { { "dax.png", "charts/real.png" } }, "charts/real.png" },
        { "absolute", { { "dax.png", absolute } }, "charts/real.png" },
        { "a chain", { { "dax.png", "middle.png" }, { "middle.png", "charts/real.png" } }, "charts/real.png" },
        { "to a file yet to come", { { "dax.png", "charts/new.png" } }, "charts/new.png" },
        { "inside the link's folder", { { "dax.png", "charts/link.png" }, { "charts/link.png", "real.png" } },
            "charts/real.png" },
    };
    const WorkingDirectory inFolder(folder.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::directory_entry& entry : fs::directory_iterator("."))
            fs::remove_all(entry.path());
        fs::create_directory("charts");
        folder.Write("charts/real.png", Previous);
        for (const auto& [name, text] : c.links)
            fs::create_symlink(text, name);
        const Names namesBefore = NamesIn(".");
        Names chartsAfter = NamesIn("charts");
        if (!fs::exists(c.target)) {
            chartsAfter.push_back(fs::path(c.target).filename().string());
            std::sort(chartsAfter.begin(), chartsAfter.end());
        }

        StreamOf("new").SaveToFile("dax.png");

        for (const auto& [name, text] : c.links) {
            EXPECT_TRUE(fs::is_symlink(name)) << name;
            EXPECT_EQ(fs::read_symlink(name), text);
        }
        EXPECT_EQ(folder.Read(c.target), "new");
        EXPECT_EQ(NamesIn("."), namesBefore);
        EXPECT_EQ(NamesIn("charts"), chartsAfter);
    }
}

TEST(WholeFiles, AReplacedFileKeepsItsPermissionsAndANewOneTakesTheUmask)
{
    TempDir folder;
    const WorkingDirectory inFolder(folder.Path());
    const struct {
        mode_t before;
        mode_t after;
    } cases[] = {
        { 0640, 0640 },
        { 0604, 0604 },
        { 0751, 0751 },
        // Anyone but root writing into a set-user-ID file drops the bit as well.
        { 04755, 0755 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.before);
        folder.Write("dax.png", Previous);
        ::chmod("dax.png", c.before);
        StreamOf("new").SaveToFile("dax.png");
        struct stat status {};
        ASSERT_EQ(::stat("dax.png", &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.after);
        EXPECT_EQ(folder.Read("dax.png"), "new");
    }

    fs::remove("dax.png");
    const mode_t umask = ::umask(027);
    StreamOf("new").SaveToFile("dax.png");
    ::umask(umask);
    struct stat status {};
    ASSERT_EQ(::stat("dax.png", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// Only root can give a file away, and so only root keeps another user's file theirs.
TEST(WholeFiles, AReplacedFileKeepsItsOwnerWhereTheWriterIsRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user takes CAP_CHOWN, which this process has not";
    TempDir folder;
    folder.Write("dax.png", Previous);
    ASSERT_EQ(::chown(folder.File("dax.png").c_str(), 1234, 5678), 0);
    StreamOf("new").SaveToFile(folder.File("dax.png"));
    struct stat status {};
    ASSERT_EQ(::stat(folder.File("dax.png").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 1234u);
    EXPECT_EQ(status.st_gid, 5678u);
}

TEST(WholeFiles, AFolderOfThatNameIsNoFileToReplace)
{
    TempDir folder;
    const WorkingDirectory inFolder(folder.Path());
    fs::create_directory("dax.png");
    EXPECT_EQ(ExceptionMessage([] { StreamOf("new").SaveToFile("dax.png"); }), "Cannot create file dax.png");
    EXPECT_TRUE(fs::is_directory("dax.png"));
    EXPECT_EQ(NamesIn("."), JustTheFile);
}

// What a save of "new" to the file gives: the message it raises, or "(none)".
std::string SaveOutcome(const std::string& fileName)
{
    return ExceptionMessage([&] { StreamOf("new").SaveToFile(fileName); }).value_or("(none)");
}

// The owner, group and permission bits of a file.
std::string OwnerAndMode(const std::string& fileName)
{
    struct stat status {};
    if (::stat(fileName.c_str(), &status) != 0)
        return "(missing)";
    return (testing::Message() << status.st_uid << ":" << status.st_gid << " " << std::oct << (status.st_mode & 07777)).GetString();
}

// A folder's mode for a while; afterwards its owner may change it again, so that the test's
// folder can be removed.
class FolderMode {
public:
    FolderMode(const fs::path& folder, mode_t mode) : m_folder(folder) { ::chmod(folder.c_str(), mode); }
    ~FolderMode() { ::chmod(m_folder.c_str(), 0700); }
    FolderMode(const FolderMode&) = delete;
    FolderMode& operator=(const FolderMode&) = delete;

private:
    fs::path m_folder;
};

// A file the user made read-only is not replaced, as it was not written when written in place,
// though the folder would let the writer replace it. The writer is an ordinary user, as root may
// write any file.
TEST(WholeFiles, AFileTheWriterMayNotWriteStaysAsItIs)
{
    TempDir folder;
    folder.Write("dax.png", Previous);
    ::chmod(folder.File("dax.png").c_str(), 0444);
    GiveToOrdinaryUser(folder.Path());
    GiveToOrdinaryUser(folder.File("dax.png"));
    const ChildOutcome outcome = AsOrdinaryUser(folder.Path(), [] { return SaveOutcome("dax.png"); });
    if (!outcome.setUp)
        GTEST_SKIP() << outcome.text;
    EXPECT_EQ(outcome.text, "Cannot create file dax.png");
    EXPECT_TRUE(folder.Read("dax.png") == Previous);
    EXPECT_EQ(NamesIn(folder.Path()), JustTheFile);
}

// A file the user may write, in a folder the user may not write (the test's folder, root's where
// the test runs as root), is written into, as before files were replaced whole. It keeps its
// owner and mode.
TEST(WholeFiles, AWritableFileInAFolderTheWriterMayNotWriteIsWrittenInPlace)
{
    TempDir folder;
    folder.Write("dax.png", Previous);
    ::chmod(folder.File("dax.png").c_str(), 0644);
    GiveToOrdinaryUser(folder.File("dax.png"));
    const std::string ownerAndMode = OwnerAndMode(folder.File("dax.png"));
    const FolderMode readOnly(folder.Path(), 0555);
    const ChildOutcome outcome = AsOrdinaryUser(folder.Path(), [] { return SaveOutcome("dax.png"); });
    if (!outcome.setUp)
        GTEST_SKIP() << outcome.text;
    EXPECT_EQ(outcome.text, "(none)");
    EXPECT_TRUE(folder.Read("dax.png") == "new") << "the file was not written";
    EXPECT_EQ(OwnerAndMode(folder.File("dax.png")), ownerAndMode);
    EXPECT_EQ(NamesIn(folder.Path()), JustTheFile);
}

// In a folder with the sticky bit, as /tmp has, only a file's owner, the folder's owner and root
// may rename over the file: another's file that the user may write is written into.
TEST(WholeFiles, AnothersFileInAFolderWithTheStickyBitIsWrittenInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user takes CAP_CHOWN, which this process has not";
    TempDir folder;
    folder.Write("dax.png", Previous);
    ASSERT_EQ(::chown(folder.File("dax.png").c_str(), 1234, 5678), 0);
    ::chmod(folder.File("dax.png").c_str(), 0666);
    const FolderMode shared(folder.Path(), 01777);
    const ChildOutcome outcome = AsOrdinaryUser(folder.Path(), [] { return SaveOutcome("dax.png"); });
    if (!outcome.setUp)
        GTEST_SKIP() << outcome.text;
    EXPECT_EQ(outcome.text, "(none)");
    EXPECT_TRUE(folder.Read("dax.png") == "new") << "the file was not written";
    EXPECT_EQ(OwnerAndMode(folder.File("dax.png")), "1234:5678 666");
    EXPECT_EQ(NamesIn(folder.Path()), JustTheFile);
}

// A pipe cannot be replaced by renaming; it is written in place and stays a pipe.
TEST(WholeFiles, APipeIsWrittenInPlace)
{
    TempDir folder;
    const std::string fileName = folder.File("dax.png");
    ASSERT_EQ(::mkfifo(fileName.c_str(), 0600), 0);
    // Opened for reading first, without waiting for a writer, so that the writer's open does not
    // wait either.
    const FileDescriptor readEnd = System::Open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_TRUE(readEnd.IsOpen());
    const std::string bytes = "through the pipe";
    StreamOf(bytes).SaveToFile(fileName);
    char received[64];
    const ssize_t count = System::ReadSome(readEnd.Get(), std::as_writable_bytes(std::span(received)));
    EXPECT_EQ(std::string(received, static_cast<std::size_t>(std::max<ssize_t>(count, 0))), bytes);
    EXPECT_TRUE(fs::is_fifo(fileName));
    EXPECT_EQ(NamesIn(folder.Path()), JustTheFile);
}

// What a writer killed between making its temporary file and renaming it leaves: part of the new
// content under the temporary name, which no one holds.
void KillAWriterOnTheWay(const std::string& fileName)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OutputFile file(fileName);
        file.Write("part", 4);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

// Hidden files named like the file that the program did not make: a user's copies, rsync's
// temporary files (a dot, the name, a dot and six letters), names one letter off the program's own.
// Each has a content of its own.
std::vector<std::string> LookAlikeNames()
{
    const std::string letters = "Ab1Cd2Ef3Gh4Jk5";
    std::vector<std::string> names;
    for (std::size_t length = 0; length <= 12; ++length) {
        names.push_back(".dax.png." + letters.substr(0, length));
        if (length != 6)
            names.push_back(".dax.png.chartulo-" + letters.substr(0, length));
    }
    for (const char* name : { ".dax.png.backup", ".dax.png.before", ".dax.png.a-b_cd", ".dax.png.chartulo-a-b_cd",
             ".dax.png.chartulo_Ab1Cd2", ".dax.png.Chartulo-Ab1Cd2", "dax.png.chartulo-Ab1Cd2", ".dax.pngchartulo-Ab1Cd2",
             ".wig20.png.chartulo-Ab1Cd2" })
        names.emplace_back(name);
    return names;
}

TEST(OrphanedTemporaries, WhatKilledWritersLeftGoesAndNothingElse)
{
    TempDir folder;
    const WorkingDirectory inFolder(folder.Path());
    folder.Write("dax.png", Previous);
    // What a writer of another file left, too, and a folder and a link named as the program names
    // its temporary files.
    const std::vector<std::string> lookAlikes = LookAlikeNames();
    for (const std::string& name : lookAlikes)
        folder.Write(name, "kept " + name);
    fs::create_directory(".dax.png.chartulo-folder");
    fs::create_symlink("dax.png", ".dax.png.chartulo-linkto");
    const Names kept = NamesIn(".");
    KillAWriterOnTheWay("dax.png");
    KillAWriterOnTheWay("dax.png");
    ASSERT_EQ(NamesIn(".").size(), kept.size() + 2);

    RemoveOrphanedTemporaries("dax.png");

    EXPECT_EQ(NamesIn("."), kept);
    EXPECT_TRUE(folder.Read("dax.png") == Previous) << "the file changed";
    for (const std::string& name : lookAlikes)
        EXPECT_EQ(folder.Read(name), "kept " + name);
}

// The temporary files of a file reached through links lie beside the file at the links' end.
TEST(OrphanedTemporaries, TheyAreSoughtAtTheEndOfTheLinks)
{
    TempDir folder;
    const WorkingDirectory inFolder(folder.Path());
    fs::create_directory("charts");
    fs::create_symlink("charts/real.png", "dax.png");
    KillAWriterOnTheWay("dax.png");
    ASSERT_EQ(NamesIn("charts").size(), 1u);

    RemoveOrphanedTemporaries("dax.png");

    EXPECT_EQ(NamesIn("charts"), Names {});
    EXPECT_EQ(NamesIn("."), (Names { "charts", "dax.png" }));
}

// A file that a running writer is writing is no orphan: it stays, and the writer puts it in place.
TEST(OrphanedTemporaries, AFileBeingWrittenStays)
{
    TempDir folder;
    const WorkingDirectory inFolder(folder.Path());
    folder.Write("dax.png", Previous);
    OutputFile file("dax.png");
    file.Write("new", 3);
    const Names whileWriting = NamesIn(".");
    ASSERT_EQ(whileWriting.size(), 2u);

    RemoveOrphanedTemporaries("dax.png");

    EXPECT_EQ(NamesIn("."), whileWriting);
    file.Close();
    EXPECT_EQ(folder.Read("dax.png"), "new");
    EXPECT_EQ(NamesIn("."), JustTheFile);
}

// Sweeps at every moment of the writes, also between a temporary file's making and its lock:
// every write puts its file in place.
TEST(OrphanedTemporaries, ASweepAtAnyMomentTakesNoRunningWritersFile)
{
    TempDir folder;
    const std::string fileName = folder.File("dax.png");
    std::atomic<bool> writing { true };
    std::atomic<int> sweeps { 0 };
    std::thread sweeper([&] {
        while (writing) {
            RemoveOrphanedTemporaries(fileName);
            ++sweeps;
        }
    });
    constexpr int Writes = 500;
    std::vector<std::string> failures;
    for (int write = 0; write < Writes; ++write) {
        if (auto failure = ExceptionMessage([&] { StreamOf(std::to_string(write)).SaveToFile(fileName); }))
            failures.push_back(*failure);
    }
    writing = false;
    sweeper.join();

    EXPECT_GE(sweeps, Writes / 10);
    EXPECT_EQ(failures, std::vector<std::string> {});
    EXPECT_EQ(folder.Read("dax.png"), std::to_string(Writes - 1));
    EXPECT_EQ(NamesIn(folder.Path()), JustTheFile);
}

} // namespace
