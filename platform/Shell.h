// The desktop's "open" action for an address, as the user's default handler does it.
#pragma once

#include <string>

// Opens the address; the result is ignored, so nothing is reported when nothing can open it.
void ShellOpen(const std::string& url);
