// The text of HTTP head lines: field names and tokens compare without regard to ASCII case, and
// a value's surrounding blanks are not part of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace HttpText {

inline char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

inline bool ContainsNoCase(std::string_view text, std::string_view part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
               [](char x, char y) { return Lower(x) == Lower(y); })
        != text.end();
}

// Without the blanks and tabs at either end.
inline std::string_view Trim(std::string_view text)
{
    constexpr std::string_view Blanks = " \t";
    std::size_t first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

}
