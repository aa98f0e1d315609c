// Reads a text file line by line. CR LF or a lone CR ends a line; an LF elsewhere is text; a
// Ctrl-Z ends the file. Failures raise EInOutError with the file layer's number and message.
#pragma once

#include "platform/Exceptions.h"
#include "platform/FileDescriptor.h"

#include <cstddef>
#include <string>
#include <vector>

class TTextFile {
public:
    // Opens an existing file for reading only.
    explicit TTextFile(const std::string& fileName);

    // Reads the current line and skips to the start of the next one. At the end of the file a
    // line reads as empty.
    std::string ReadLine();
    void Close();

private:
    // The next byte without taking it; -1 at the end of the file (a Ctrl-Z counts as the end).
    int Peek();
    void Fill();

    FileDescriptor m_file;
    std::vector<char> m_buffer;
    std::size_t m_position { 0 };
    bool m_atEnd { false };
};

// The exception for a failed file operation, from the system's errno: the four common failures
// take the file layer's own numbers and messages, any other is "I/O error" with its errno.
EInOutError InOutErrorFromErrno(int errnoValue);
