// The program's start-up as far as its event loop, for its entry and for the start-up benchmark:
// the processes it makes while it is one thread and not yet confined (the author link's opener,
// the keeper of its files) and what its chart readers are started from, then the application,
// and the window with urls.dat read; once confined, the chart readers.
#pragma once

#include "opener/ShellOpener.h"
#include "window/links/FileKeeper.h"
#include "window/vcl/Application.h"

class ProgramStartUp {
public:
    // https: the program's --https.
    ProgramStartUp(int& argc, char** argv, bool https);

    // Confines the program once start-up is done (urls.dat read, the window made, the display
    // open) and before any click or tick, then starts a reader for each source with an address,
    // inside the confinement as every later one; raises Exception when the kernel refuses, or the
    // keeper could not confine itself.
    void Confine();
    // Shows the window and handles events until the program ends; returns the exit code.
    int Run() { return m_application.Run(); }

private:
    bool m_https;
    // Made first, while the program is one thread and not confined: the browser that the link
    // starts runs with the user's rights, and the keeper confines itself to the files' folders.
    ShellOpener m_opener;
    FileKeeper m_keeper;
    TApplication m_application;
};
