// The desktop's "open" action for an address, as the user's default handler does it. A small
// process made before the program confines itself runs it, so that the browser it starts is not
// confined; it is made for one address, and any request the program sends means "open it". It
// opens at most once every few seconds: code planted in the program cannot start browsers without
// end.
#pragma once

#include "platform/HelperProcess.h"

#include <chrono>
#include <string>

class ShellOpener {
public:
    // Requests within this time of the last opening are dropped.
    static constexpr std::chrono::seconds LeastInterval { 3 };

    // Starts the process, which hands the address to xdg-open at each request.
    explicit ShellOpener(std::string address);
    ~ShellOpener();
    ShellOpener(const ShellOpener&) = delete;
    ShellOpener& operator=(const ShellOpener&) = delete;

    void Open() const;

private:
    std::string m_address;
    HelperProcess m_process;
};

// Opens the running opener's address; the result is ignored, so nothing is reported when nothing
// can open it, or when no opener runs.
void ShellOpen();
