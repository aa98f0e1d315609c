// How a file is to be written, decided once from what the system tells of it, before anything is
// opened.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>

enum class HowToWrite {
    // A new file, and a file the writer may write in a folder that lets it put a new file in its
    // place: written beside it and renamed over it.
    ReplaceWhole,
    // What no rename can replace (a device, a pipe, a socket, a file reached through a link that
    // the system resolves on its own), and a file the writer may write in a folder that does not
    // let it replace the file (one where it may not make files, or another's file in a folder
    // with the sticky bit, as /tmp has): a reader may see it torn.
    WriteInPlace,
    // A file the writer may not write: it stays as it is.
    Refuse,
};

struct WriteDecision {
    HowToWrite how;
    // Where the new file goes when it replaces the old one whole: the end of the name's symbolic
    // links, so that the links stay.
    std::filesystem::path replaced {};
    // The file it replaces, when there is one, whose permission bits and owner the new one takes.
    std::optional<struct stat> previous {};
};

WriteDecision DecideHowToWrite(const std::string& fileName);
