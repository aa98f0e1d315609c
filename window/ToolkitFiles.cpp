#include "window/ToolkitFiles.h"

#include "keeper/LinkChain.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include <pwd.h>
#include <unistd.h>

namespace {

using std::filesystem::path;

// The system's programs, libraries, data and settings, and fontconfig's shared cache. The CPU
// list is what Mesa reads when a Wayland window first draws.
const char* const SystemFolders[] = {
    "/usr", "/etc", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
    "/var/cache/fontconfig", "/sys/devices/system/cpu",
};

path HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        return user->pw_dir;
    return {};
}

// An XDG base folder: the variable when it holds an absolute path, else its default in the home
// folder.
path XdgFolder(const char* variable, const path& fallback)
{
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    return fallback;
}

// Each entry of a variable that lists paths separated by any of the separators.
void AddListed(std::vector<path>& paths, const char* variable, const char* separators = ":")
{
    const char* value = std::getenv(variable);
    if (!value)
        return;
    std::string_view rest(value);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find_first_of(separators), rest.size());
        if (end > 0)
            paths.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
}

std::string HostName()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

} // namespace

ToolkitPaths ToolkitReadPaths()
{
    ToolkitPaths found { { std::begin(SystemFolders), std::end(SystemFolders) }, {} };
    // Name lookups read resolv.conf, which may lead out of /etc (systemd-resolved's stub file);
    // its folder, since the file is replaced whole when the name servers change.
    if (const auto resolver = EndOfLinks("/etc/resolv.conf"))
        found.system.push_back(resolver->parent_path());
    // The chart readers are started inside the confinement: their loader reads what the program's
    // read (the libraries LD_PRELOAD names, by spaces or colons, as a sanitizer's runtime or a
    // debugging tool is preloaded), and OpenSSL its configuration and its providers.
    AddListed(found.system, "LD_PRELOAD", " :");
    AddListed(found.system, "LD_LIBRARY_PATH");
    AddListed(found.system, "OPENSSL_MODULES");
    AddListed(found.system, "OPENSSL_CONF");

    std::vector<path>& paths = found.user;
    const path home = HomeFolder();
    if (!home.empty()) {
        const path config = XdgFolder("XDG_CONFIG_HOME", home / ".config");
        const path data = XdgFolder("XDG_DATA_HOME", home / ".local/share");
        const path cache = XdgFolder("XDG_CACHE_HOME", home / ".cache");
        const path inHome[] = {
            // fontconfig: settings, the user's fonts and its caches of them
            config / "fontconfig", home / ".fonts.conf", home / ".fonts.conf.d", data / "fonts", home / ".fonts",
            cache / "fontconfig", home / ".fontconfig",
            // icon and cursor themes, for Qt's icons and the X and Wayland cursors
            data / "icons", home / ".icons", home / ".cursors",
            // the X resources the X libraries read, the second for this host alone
            home / ".Xdefaults", home / (".Xdefaults-" + HostName()),
            // Mesa's settings, read when a Wayland window first draws
            home / ".drirc",
            // IBus's address, read again when the input method restarts
            config / "ibus/bus",
            // the X server's key when XAUTHORITY names none, for a further connection to it
            home / ".Xauthority",
        };
        paths.insert(paths.end(), std::begin(inHome), std::end(inHome));
    }
    AddListed(paths, "XCURSOR_PATH");
    AddListed(paths, "SSL_CERT_DIR");
    for (const char* variable : { "SSL_CERT_FILE", "XAUTHORITY", "XENVIRONMENT" }) {
        if (const char* file = std::getenv(variable); file && file[0] != '\0')
            paths.emplace_back(file);
    }
    return found;
}
