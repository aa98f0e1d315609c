// Where a chain of symbolic links ends, walked one link at a time as the writer of a file follows
// it, so that the path found is the one that a replaced file takes, even when it does not exist.
#pragma once

#include <filesystem>
#include <optional>

// path itself when it is no link, otherwise the path that the last link names, which need not
// exist yet. nullopt when a link cannot be read or the chain is longer than the system follows.
std::optional<std::filesystem::path> EndOfLinks(std::filesystem::path path);
