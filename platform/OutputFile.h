// A file written whole or not at all. The bytes go to a temporary file in the same folder, which
// Close renames over the file, so that a reader sees the old file or the new one, never a part,
// and a failed write leaves the old file as it was; the temporary file is gone on every way out.
// Failures raise the stream messages "Cannot create file %s", naming the file as it was given,
// and "Stream write error".
//
// A symbolic link is followed: the file it leads to is replaced and the link stays. A file is
// replaced only where the writer may write it, and keeps its permission bits (read, write and
// execute for owner, group and others), and its owner and group where the system lets the writer
// give them (root may); a new file gets 0666 less the umask. A device, a pipe or a socket cannot
// be replaced and is written in place.
#pragma once

#include "platform/FileDescriptor.h"

#include <cstddef>
#include <string>

class OutputFile {
public:
    explicit OutputFile(const std::string& fileName);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const void* data, std::size_t count);
    // Closes the file and puts it in place of the old one, reporting a failed final write.
    void Close();

private:
    void OpenInPlace();
    void CreateBeside(const std::string& replaced);

    // The temporary file's path, removed when it goes, also when the constructor fails after
    // creating it; empty when the file is written in place, and once Close has put it in place.
    struct Temporary {
        std::string path;
        ~Temporary();
    };

    std::string m_fileName;
    std::string m_replaced; // the path that the temporary file is renamed to
    Temporary m_temporary;
    FileDescriptor m_file;
};
