// A file the program saves, whole or not at all: written into the descriptor the file keeper hands
// over and put in place by it when the running keeper keeps the file (FileKeeper.h), or else
// written here as OutputFile writes it.
#pragma once

#include "keeper/OutputFile.h"
#include "platform/FileDescriptor.h"

#include <cstddef>
#include <optional>
#include <string>

class FileKeeper;

class SavedFile {
public:
    // Raises "Cannot create file %s", or the keeper's message.
    explicit SavedFile(const std::string& fileName);
    // What was written and not put in place goes.
    ~SavedFile();
    SavedFile(const SavedFile&) = delete;
    SavedFile& operator=(const SavedFile&) = delete;

    // Raises "Stream write error".
    void Write(const void* data, std::size_t count);
    // Puts the bytes written in place of the file; raises "Stream write error", "Cannot create
    // file %s" or the keeper's message.
    void Close();

private:
    std::string m_fileName;
    FileKeeper* m_keeper { nullptr }; // until the write is finished or abandoned
    FileDescriptor m_kept;
    std::optional<OutputFile> m_local;
};
