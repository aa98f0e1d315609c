#include "window/ProgramConfinement.h"

#include "keeper/LinkChain.h"
#include "net/HttpAddress.h"
#include "window/ToolkitFiles.h"
#include "window/Unit1.h"
#include "window/links/ReaderLink.h"

#include <exception>

#include <sys/stat.h>

namespace {

// DNS answers too long for a datagram come over TCP to the name server's port 53.
constexpr std::uint16_t NameServerPort = 53;

// Where a file's writes land: the folder of the file its links lead to, or, for a device or a
// pipe, that one file. Nothing when its links cannot be followed: its writes fail anyway.
void AllowWriting(LandlockRules& rules, const char* fileName)
{
    const auto target = EndOfLinks(fileName);
    if (!target)
        return;
    struct stat status {};
    if (::stat(target->c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        rules.writable.push_back(*target);
        return;
    }
    const std::filesystem::path folder = target->parent_path();
    rules.writable.push_back(folder.empty() ? std::filesystem::path(".") : folder);
}

void AllowConnecting(LandlockRules& rules, const std::string& url, bool https)
{
    try {
        rules.tcpPorts.push_back(ParseHttpAddress(url, https ? HttpsAddresses::OverTls : HttpsAddresses::Refused).port);
    } catch (const std::exception&) {
        // The client makes no connection for an address it refuses.
    }
}

} // namespace

LandlockRules ProgramRules(bool https)
{
    LandlockRules rules;
    ToolkitPaths toolkit = ToolkitReadPaths();
    rules.runnable = std::move(toolkit.system);
    // Every reader is started inside the confinement, from its program file as it was opened at
    // start-up.
    rules.runnableOpen.push_back(ReaderProgramFile());
    rules.readable = std::move(toolkit.user);
    for (const std::string* url : { &Url1, &Url2, &Url3 })
        AllowConnecting(rules, *url, https);
    rules.tcpPorts.push_back(NameServerPort);
    return rules;
}

LandlockRules KeeperRules()
{
    LandlockRules rules;
    for (const char* fileName : WrittenFiles)
        AllowWriting(rules, fileName);
    return rules;
}

void ConfineProgram(bool https)
{
    ConfineWithLandlock(ProgramRules(https), QueryLandlock().version);
}
