// The desktop's "open" action for an address, as the user's default handler does it. A small
// process made before the program confines itself runs it, so that the browser it starts is not
// confined; the program asks it over a socket, and it opens only the addresses it was made for.
#pragma once

#include "platform/FileDescriptor.h"

#include <string>
#include <sys/types.h>
#include <vector>

class ShellOpener {
public:
    // Starts the process, which hands each address it is asked for and knows to xdg-open.
    explicit ShellOpener(const std::vector<std::string>& addresses);
    // The process ends once its socket closes.
    ~ShellOpener();
    ShellOpener(const ShellOpener&) = delete;
    ShellOpener& operator=(const ShellOpener&) = delete;

    void Open(const std::string& address) const;

private:
    FileDescriptor m_requests;
    pid_t m_process { -1 };
};

// Opens the address through the running ShellOpener; the result is ignored, so nothing is
// reported when nothing can open it, or when no opener runs.
void ShellOpen(const std::string& address);
