// A file written whole or not at all: a reader sees the old file or the new one, never a part, a
// failed write leaves the old file as it was, and no temporary file stays behind on any way out.
// Where nothing can take the file's place it is written in place, and where the writer may not
// write it, it is refused (WriteDecision.h). A symbolic link is followed: the file it leads to is
// written and the link stays. A replaced file keeps its permission bits, and its owner and group
// where the system lets the writer give them (root may); a new file gets 0666 less the umask.
// Failures raise the stream messages "Cannot create file %s", naming the file as it was given,
// and "Stream write error".
#pragma once

#include "files/TemporaryFiles.h"
#include "platform/FileDescriptor.h"

#include <cstddef>
#include <filesystem>
#include <string>

class FileKeeper;

class OutputFile {
public:
    // A file that the running file keeper keeps (FileKeeper.h) is made and put in place by the
    // keeper, and only written here.
    explicit OutputFile(const std::string& fileName);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const void* data, std::size_t count);
    // Closes the file and puts it in place of the old one, reporting a failed final write.
    void Close();
    // The descriptor written to, for a keeper to hand over.
    int Descriptor() const { return m_file.Get(); }

private:
    void OpenInPlace();

    // A write that the keeper makes and puts in place; abandoned when it goes unfinished.
    struct KeptWrite {
        explicit KeptWrite(const std::string& name) : fileName(name) { }
        ~KeptWrite();
        KeptWrite(const KeptWrite&) = delete;
        KeptWrite& operator=(const KeptWrite&) = delete;

        FileKeeper* keeper { nullptr };
        const std::string fileName;
    };

    std::string m_fileName;
    std::filesystem::path m_replaced; // the path that the temporary file is renamed to
    TemporaryFile m_temporary; // none when the file is written in place
    KeptWrite m_kept { m_fileName };
    FileDescriptor m_file;
};
