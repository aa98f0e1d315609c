// Where paths lead: the end of a chain of symbolic links, walked one link at a time as the writer
// of a file follows it, so that the path found is the one that a replaced file takes, even when it
// does not exist; the folder a file lies in; whether a name still names a file.
#pragma once

#include <filesystem>
#include <optional>

#include <sys/stat.h>

// path itself when it is no link, otherwise the path that the last link names, which need not
// exist yet. nullopt when a link cannot be read or the chain is longer than the system follows.
std::optional<std::filesystem::path> EndOfLinks(std::filesystem::path path);

// The folder a file lies in: "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path& file);

// Whether the path, its last link not followed, leads to this very file (same device and inode):
// a check that a name still names the file opened through it.
bool PathNamesFile(const std::filesystem::path& path, const struct stat& file);
