// The process that keeps the program's files, so that the program itself needs no right to their
// folders: made before the program confines itself, it confines itself to those folders alone,
// makes and renames each file as OutputFile does, and hands the program the descriptor to write
// the bytes into, or one to read a file. Landlock's rules cover a folder and all beneath it, so a
// program with the right to write its files' folder could write all beneath it: in a home folder,
// ~/.ssh too. The keeper could as well, but it reads nothing from outside: it takes four requests
// of fixed form, for the names it was made with.
#pragma once

#include "platform/FileDescriptor.h"
#include "platform/HelperProcess.h"
#include "sandbox/Landlock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class KeeperOperation : std::uint32_t;

class FileKeeper {
public:
    // Starts the keeper of the named files, which confines itself to the rules.
    FileKeeper(std::vector<std::string> fileNames, LandlockRules rules);
    ~FileKeeper();
    FileKeeper(const FileKeeper&) = delete;
    FileKeeper& operator=(const FileKeeper&) = delete;

    // The running keeper, or none.
    static FileKeeper* Running();
    bool Keeps(const std::string& fileName) const;
    // Why the keeper is not confined, once it has said so; empty when it is.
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
    std::optional<std::string> Exchange(KeeperOperation operation, const std::string& fileName, FileDescriptor* received);

    std::vector<std::string> m_fileNames;
    LandlockRules m_rules;
    HelperProcess m_process;
    std::optional<std::string> m_refusal;
};

// The file opened for reading: through the running keeper when it keeps the file, or else here.
// Not open, with errno, when it cannot be.
FileDescriptor OpenToRead(const std::string& fileName);
