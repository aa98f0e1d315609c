// The processes that keep the program's files, on their side of the link. The keepers' maker is
// forked before the program confines itself and confines itself to the files' folders; it makes a
// keeper, a process of its own, whenever the program asks, so that a keeper that ends (killed, or
// out of memory) is replaced with the same rights and no more. A keeper makes, renames and opens
// the files as OutputFile does, on the requests of KeeperRecords.h, and reads nothing else from
// outside.
#pragma once

#include "sandbox/Landlock.h"

#include <string>
#include <vector>

// The maker's whole life, on its end of the link: it confines itself to the rules, says how that
// went, bringing the first keeper, and makes another at each request until the program's end
// closes.
void ServeKeepers(int link, const std::vector<std::string>& fileNames, const LandlockRules& rules);
