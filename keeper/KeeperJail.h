// The confinement of the processes that keep the program's files, beyond Landlock's rules for the
// files' folders: not dumpable, no core files, and a seccomp filter each. A keeper makes the file
// calls of its requests and talks over its link: no sockets, no programs, no processes, no
// executable memory. The keepers' maker makes the same calls, and what making a keeper takes:
// a socket pair for its link, a fork, and the keeper's own filter.
#pragma once

#include "sandbox/SystemCallFilter.h"

// The keeper's filter, built by the maker before it confines itself, for each keeper to load.
SystemCallFilter KeeperFilter();

// Confines the maker, its Landlock rules in force already; false when the kernel refuses.
bool ConfineKeepersMaker();
