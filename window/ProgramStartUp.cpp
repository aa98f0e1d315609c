#include "window/ProgramStartUp.h"

#include "platform/Exceptions.h"
#include "window/ProgramConfinement.h"
#include "window/Unit1.h"
#include "window/links/ReaderLink.h"

namespace {

// A reader that cannot start is reported by each fetch, which tries again.
void StartReader(TIdHTTP& client, const std::string& url)
{
    if (url.empty())
        return;
    try {
        client.Reader().Start();
    } catch (const Exception&) {
    }
}

} // namespace

ProgramStartUp::ProgramStartUp(int& argc, char** argv, bool https)
    : m_https(https)
    , m_opener(AuthorUrl())
    , m_keeper({ WrittenFiles.begin(), WrittenFiles.end() }, KeeperRules())
    , m_application(argc, argv)
{
    // What every reader is started from, the first one too, opened while the program may.
    PrepareReaderStart();
    Application->SetTitle("Chartulo");
    Application->CreateForm(Form1);
    if (https)
        Form1->EnableHttps();
}

void ProgramStartUp::Confine()
{
    if (const std::string refusal = m_keeper.Refusal(); !refusal.empty())
        throw Exception(refusal);
    ConfineProgram(m_https);
    StartReader(*Form1->IdHTTP1, Url1);
    StartReader(*Form1->IdHTTP2, Url2);
    StartReader(*Form1->IdHTTP3, Url3);
}
