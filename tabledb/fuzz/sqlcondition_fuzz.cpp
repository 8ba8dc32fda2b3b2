// The plain-condition reader of load scripts 30 and 31 on any text. Byte 0
// picks the form (even: a condition, odd: a table and condition); the rest
// is the caller's text.
// Checks: a text that is taken leaves no quote, statement separator or
// comment marker in the query, and the query holds one "?" per bound text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sqlcondition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    SQLScript::BoundText bound;
    if (!SQLScript::BindCallerText(text, (data[0] & 1) != 0, bound))
        return 0;
    size_t marks = 0;
    for (char c : bound.sql)
    {
        if (c == '\'' || c == '"' || c == ';' || c == '\0')
            std::abort();
        marks += c == '?';
    }
    if (bound.sql.find("--") != std::string::npos || bound.sql.find("/*") != std::string::npos ||
        bound.sql.find("*/") != std::string::npos || marks != bound.texts.size())
        std::abort();
    return 0;
}
