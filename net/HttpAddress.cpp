/*
 * Cuts a URL into the parts a connection and a request need, and builds the host line and a
 * reduced URL back from them. Parsing narrows views over one local copy of the text, from the
 * scheme to authority and target, then drops credentials and splits off the port. The rebuilding
 * methods use only the parsed fields, so any scheme but https comes back as http.
 */
#include "net/HttpAddress.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

std::string Lowercase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

constexpr std::uint16_t HttpPort = 80;
constexpr std::uint16_t HttpsPort = 443;

std::uint16_t ParsePort(std::string_view text)
{
    // Five digits at most keep std::stoul from overflowing; 99999 still gets this far and fails
    // the range check below.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        throw Exception("");
    unsigned long port = std::stoul(std::string(text));
    if (port > 65535)
        throw Exception("");
    return static_cast<std::uint16_t>(port);
}

} // namespace

std::string HttpAddress::HostName() const
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

std::string HttpAddress::HostField() const
{
    return port == (secure ? HttpsPort : HttpPort) ? host : host + ":" + std::to_string(port);
}

std::string HttpAddress::Url() const
{
    return (secure ? "https://" : "http://") + HostField() + target;
}

HttpAddress ParseHttpAddress(const std::string& url, HttpsAddresses https)
{
    std::string address = url;
    std::replace(address.begin(), address.end(), '\\', '/');

    std::size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string::npos)
        throw Exception("");
    std::string scheme = Lowercase(std::string_view(address).substr(0, schemeEnd));
    const bool secure = scheme == "https";
    if (secure && https == HttpsAddresses::Refused)
        throw Exception("IOHandler value is not valid");

    std::string_view rest = std::string_view(address).substr(schemeEnd + 3);
    // The fragment goes first, so that a "/", "?" or "@" inside it cannot shift the cuts that
    // follow.
    rest = rest.substr(0, rest.find('#'));
    std::size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view target = rest.substr(authorityEnd);

    // The last "@" counts, so a password may hold one itself: "u:p@q@host" leaves "host".
    std::size_t credentialsEnd = authority.rfind('@');
    if (credentialsEnd != std::string_view::npos)
        authority.remove_prefix(credentialsEnd + 1);

    // The port follows the last ":", but not one inside the brackets of an IPv6 literal.
    std::size_t literalEnd = authority.starts_with('[') ? authority.find(']') : std::string_view::npos;
    std::size_t portStart = authority.rfind(':');
    // In "[::1]" the last ":" is at 2, before the "]" at 4, so there is no port; in "[::1]:8080"
    // it is at 5 and stays.
    if (literalEnd != std::string_view::npos && portStart != std::string_view::npos && portStart < literalEnd)
        portStart = std::string_view::npos;

    HttpAddress parsed;
    parsed.secure = secure;
    parsed.host = std::string(authority.substr(0, portStart));
    std::string_view port = portStart == std::string_view::npos ? std::string_view() : authority.substr(portStart + 1);
    // An empty port, as in "host:", counts as none; http then keeps the field's initial 80.
    if (!port.empty())
        parsed.port = ParsePort(port);
    else if (secure)
        parsed.port = HttpsPort;
    else if (scheme != "http")
        throw Exception("");
    // A request target must begin with "/", so "?a=1" becomes "/?a=1".
    parsed.target = target.empty() || target.front() == '?' ? "/" + std::string(target) : std::string(target);
    return parsed;
}
