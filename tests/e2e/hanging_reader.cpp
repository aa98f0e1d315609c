// A chart reader taken over, for the end-to-end test of a reader that the window must end: it says
// nothing, takes no notice of its link closing or of SIGTERM, and waits for ever.
#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

int main()
{
    ::prctl(PR_SET_NAME, "chartulo-reader");
    // Gone with the program, should it not end the reader itself.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::signal(SIGTERM, SIG_IGN);
    for (;;)
        ::pause();
}
