#pragma once
// The database's quoting of a text value in a select text: in single quotes,
// each single quote inside doubled. The WHERE reader takes such a value back
// whole (dbselect.h), and the SQL back-ends read it as SQL does.
#include <string>
#include <string_view>

inline std::string DbQuoteText(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    for (char c : text)
    {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    quoted += '\'';
    return quoted;
}
