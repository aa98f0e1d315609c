// A file written whole or not at all. The bytes go to a temporary file in the same folder, which
// Close renames over the file, so that a reader sees the old file or the new one, never a part,
// and a failed write leaves the old file as it was; the temporary file is gone on every way out.
// Failures raise the stream messages "Cannot create file %s", naming the file as it was given,
// and "Stream write error".
//
// How a file is written is decided once, before anything is opened:
// - replaced whole: a new file, and a file the writer may write in a folder that lets it put a
//   new file in its place;
// - written in place, so that a reader may see it torn: what no rename can replace (a device, a
//   pipe, a socket, a file reached through a link that the system resolves on its own), and a
//   file the writer may write in a folder that does not let it replace the file (one where it
//   may not make files, or another's file in a folder with the sticky bit, as /tmp has);
// - refused: a file the writer may not write, which stays as it is.
// A symbolic link is followed: the file it leads to is written and the link stays. A replaced file
// keeps its permission bits (read, write and execute for owner, group and others), and its owner
// and group where the system lets the writer give them (root may); a new file gets 0666 less the
// umask.
//
// A temporary file is named after the file, hidden, with the program's mark and six letters or
// digits of its own (".dax.png.chartulo-x1Y2z3"), and its writer holds a lock on it (flock) until
// it is renamed or removed. One that no writer holds was left by a writer killed on the way:
// RemoveOrphanedTemporaries removes those, and nothing named otherwise.
#pragma once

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
    void CreateBeside(const std::filesystem::path& replaced);

    // The temporary file's path and a second descriptor of it that holds the writer's lock until
    // the rename, after the descriptor written to is closed. The file is removed when it goes,
    // also when the constructor fails after making it; the path is empty when the file is written
    // in place, and once Close has put it in place.
    struct Temporary {
        std::string path;
        FileDescriptor lock;
        ~Temporary();
    };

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
    Temporary m_temporary;
    KeptWrite m_kept { m_fileName };
    FileDescriptor m_file;
};

// Removes the temporary files beside fileName (at the end of its symbolic links) that no writer
// holds, which writers killed between making and renaming them left; a file that a running
// program is writing stays. What cannot be removed, or listed, is passed over.
void RemoveOrphanedTemporaries(const std::string& fileName);
