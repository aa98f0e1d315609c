// The head of an HTTP answer as received, and what the client asks of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HttpResponseHead {
    std::string statusLine; // exactly as received, without its line end
    std::optional<int> status; // the number after the status line's first blank, if there is one
    std::vector<std::pair<std::string, std::string>> fields; // name and value, in order
    bool complete { true }; // false when the server closed the connection inside the head

    // The values of every field of that name, compared without regard to case.
    std::vector<std::string> Values(std::string_view name) const;
    // A status from 200 to 299 and no "Location" line.
    bool Succeeded() const;
    // A "WWW-Authenticate" line names the Basic scheme among its challenges.
    bool OffersBasic() const;
};
