// A file written whole or not at all: a reader sees the old file or the new one, never a part, a
// failed write leaves the old file as it was, and no temporary file stays behind on any way out.
// Where nothing can take the file's place it is written in place, and where the writer may not
// write it, it is refused (WriteDecision.h). A symbolic link is followed: the file it leads to is
// written and the link stays. A replaced file keeps its permission bits, and its owner and group
// where the system lets the writer give them (root may); a new file gets 0666 less the umask. The
// mode is set once more just before the new file takes the old one's place, whatever was done to
// the descriptor meanwhile. Failures raise the stream messages "Cannot create file %s", naming the
// file as it was given, and "Stream write error".
#pragma once

#include "keeper/TemporaryFiles.h"
#include "platform/FileDescriptor.h"

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include <sys/types.h>

class OutputFile {
public:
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

    std::string m_fileName;
    std::filesystem::path m_replaced; // the path that the temporary file is renamed to
    TemporaryFile m_temporary; // none when the file is written in place
    mode_t m_mode { 0 };       // the new file's permission bits
    FileDescriptor m_file;
};

// Writes every byte into the file, waiting while a pipe or a device takes no more; raises "Stream
// write error" when a write fails (a full disk, a pipe whose reader has gone), and EAbort when the
// program is asked to terminate meanwhile.
void WriteToFile(int descriptor, std::span<const std::byte> bytes);
