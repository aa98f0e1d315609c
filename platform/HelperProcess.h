// A small process forked from the program while it is one thread and not yet confined, which
// serves the program's requests over a socket pair of messages (SOCK_SEQPACKET). It holds its end
// of the pair alone, as descriptor 3, beside the standard descriptors; it goes with the program,
// and ends once the program's end closes. It takes no notice of SIGTERM: at log-off, which sends
// it to every process of the session, the program ends first and the helper with it, so that the
// program never sees a helper gone in its last moments.
#pragma once

#include "platform/FileDescriptor.h"

#include <functional>

#include <sys/types.h>

class HelperProcess {
public:
    // Forks the helper, under the given process name, to run serve with its end and end. Not
    // running when the system refuses the pair or the fork.
    HelperProcess(const char* name, const std::function<void(int requests)>& serve);
    // Closes the program's end and waits for the helper to end.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    bool Running() const { return m_process > 0; }
    // The program's end of the pair.
    int Requests() const { return m_requests.Get(); }
    pid_t Process() const { return m_process; }

private:
    FileDescriptor m_requests;
    pid_t m_process { -1 };
    // Its process descriptor, by which it is waited for: the system may reap it on its own.
    FileDescriptor m_ended;
};
