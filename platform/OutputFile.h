// A file opened for writing from scratch, closed on every path; failures raise the stream
// messages "Cannot create file %s" and "Stream write error".
#pragma once

#include <cstddef>
#include <string>

class OutputFile {
public:
    // Creates the file, or truncates it when it exists.
    explicit OutputFile(const std::string& fileName);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const void* data, std::size_t count);
    // Closes the file now, reporting a failed final write.
    void Close();

private:
    int m_fd { -1 };
};
