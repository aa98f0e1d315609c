// A child process with mount points of its own, so that a test can mount a small file system or
// cover a file without touching the machine's: a private mount namespace, inside a user namespace
// of its own where the test does not run as root.
#pragma once

#include <functional>
#include <optional>
#include <string>

// Runs the function in such a child and returns what it returned, or "exception: " and the
// message of an exception that left it; nullopt when the machine gives no such namespace.
std::optional<std::string> InPrivateMounts(const std::function<std::string()>& run);

// Inside InPrivateMounts: a tmpfs at the folder, with tmpfs's mount options ("size=64k"), and
// the file or folder `from` shown at `to` as well. Each raises std::system_error on failure.
void MountTmpfs(const std::string& folder, const std::string& options);
void BindMount(const std::string& from, const std::string& to);
