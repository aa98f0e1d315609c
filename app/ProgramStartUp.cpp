/*
 * Sets up everything the program needs before its event loop, the form included, and leaves
 * confinement to a separate call that follows construction. A reader that fails to start does not
 * stop the constructor; a refused confinement raises Exception.
 */
#include "app/ProgramStartUp.h"

#include "app/ProgramConfinement.h"
#include "app/Unit1.h"
#include "platform/Exceptions.h"
#include "reader/ReaderLink.h"

namespace {

// A reader that cannot start is reported by each fetch, which tries again.
bool StartReader()
{
    try {
        ReaderLink::Shared().Start();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

ProgramStartUp::ProgramStartUp(int& argc, char** argv, bool https)
    : m_https(https)
    , m_opener(AuthorUrl())
    , m_keeper({ WrittenFiles.begin(), WrittenFiles.end() }, KeeperRules())
    , m_readerStarted(StartReader())
    , m_application(argc, argv)
{
    Application->SetTitle("Chartulo");
    Application->CreateForm(Form1);
    if (https)
        Form1->EnableHttps();
}

void ProgramStartUp::Confine()
{
    // The keeper's refusal is raised before this process is confined itself.
    if (const std::string refusal = m_keeper.Refusal(); !refusal.empty())
        throw Exception(refusal);
    ConfineProgram(m_https);
}
