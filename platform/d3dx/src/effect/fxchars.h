#pragma once
// Character classes of effect texts: ASCII letters, digits and '_' make
// words, whatever the locale; other bytes (GBK text in strings and
// comments) never do.
#include <cctype>

namespace d3dx_impl
{
inline bool IsWordStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
inline bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
inline bool IsDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}
} // namespace d3dx_impl
