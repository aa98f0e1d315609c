/*
 * Answers questions about a received head by searching its fields. Both tests go through Values,
 * so they see repeated lines too.
 */
#include "reader/http/HttpResponseHead.h"

#include "reader/http/HttpText.h"

#include <algorithm>

std::vector<std::string> HttpResponseHead::Values(std::string_view name) const
{
    std::vector<std::string> values;
    for (const auto& [fieldName, value] : fields) {
        if (HttpText::EqualNoCase(fieldName, name))
            values.push_back(value);
    }
    return values;
}

bool HttpResponseHead::Succeeded() const
{
    return status && *status >= 200 && *status <= 299 && Values("Location").empty();
}

bool HttpResponseHead::OffersBasic() const
{
    // Challenges are separated by commas; a scheme is a bare first word, a parameter has "=".
    for (const std::string& challenges : Values("WWW-Authenticate")) {
        std::string_view rest = challenges;
        while (!rest.empty()) {
            // Without a comma the item runs to the end. In "Digest realm=x, Basic realm=y" the
            // first pass compares "Digest", the second "Basic", which matches.
            std::size_t comma = std::min(rest.find(','), rest.size());
            std::string_view item = HttpText::Trim(rest.substr(0, comma));
            std::string_view word = item.substr(0, item.find(' '));
            if (HttpText::EqualNoCase(word, "basic"))
                return true;
            // The clamp keeps the step past the comma inside the text after the last item.
            rest.remove_prefix(std::min(comma + 1, rest.size()));
        }
    }
    return false;
}
