// The window process's side of the processes that keep its files, so that the window itself needs
// no right to their folders: made before the window confines itself, the keepers' maker confines
// itself to those folders alone and makes keepers (KeeperService.h), each of which makes and
// renames the files as OutputFile does and hands the window the descriptor to write the bytes
// into, or one to read a file. Landlock's rules cover a folder and all beneath it, so a program
// with the right to write its files' folder could write all beneath it: in a home folder, ~/.ssh
// too. The keepers could as well, but they read nothing from outside: they take requests of fixed
// form, for the names they were made with. A keeper that has ended is replaced by a new one at the
// next request; only when the maker itself has gone can no file be written any more. Every wait
// for them is bounded and ends at a termination request.
#pragma once

#include "platform/FileDescriptor.h"
#include "platform/HelperProcess.h"
#include "sandbox/Landlock.h"

#include <optional>
#include <string>
#include <vector>

enum class KeeperOperation : std::uint32_t;
struct Message;

class FileKeeper {
public:
    // Starts the keepers' maker for the named files, which confines itself to the rules.
    FileKeeper(std::vector<std::string> fileNames, LandlockRules rules);
    ~FileKeeper();
    FileKeeper(const FileKeeper&) = delete;
    FileKeeper& operator=(const FileKeeper&) = delete;

    // The running keeper, or none.
    static FileKeeper* Running();
    bool Keeps(const std::string& fileName) const;
    // Why the keepers are not confined, once the maker has said so; empty when they are.
    std::string Refusal();

    // The descriptor to write the file's new bytes into; raises the writer's message.
    FileDescriptor BeginWriting(const std::string& fileName);
    // Puts the bytes written in place of the file; raises the writer's message.
    void FinishWriting(const std::string& fileName);
    // Drops what was written; the file stays as it was.
    void AbandonWriting(const std::string& fileName) noexcept;
    // The file opened for reading; not open, with errno, when it cannot be.
    FileDescriptor OpenToRead(const std::string& fileName);

private:
    // The answer of a keeper to the operation on the file; raises when no keeper answers.
    Message Exchange(KeeperOperation operation, const std::string& fileName);
    // The link to a running keeper: the last one, or a new one from the maker.
    int Keeper();

    std::vector<std::string> m_fileNames;
    LandlockRules m_rules;
    HelperProcess m_maker;
    std::optional<std::string> m_refusal;
    FileDescriptor m_keeper;
};

// The file opened for reading: through the running keeper when it keeps the file, or else here.
// Not open, with errno, when it cannot be.
FileDescriptor OpenToRead(const std::string& fileName);
