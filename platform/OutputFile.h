// A file opened for writing from scratch, closed on every path; failures raise the stream
// messages "Cannot create file %s" and "Stream write error".
#pragma once

#include "platform/FileDescriptor.h"

#include <cstddef>
#include <string>

class OutputFile {
public:
    // Creates the file, or truncates it when it exists.
    explicit OutputFile(const std::string& fileName);

    void Write(const void* data, std::size_t count);
    // Closes the file now, reporting a failed final write.
    void Close();

private:
    FileDescriptor m_file;
};
