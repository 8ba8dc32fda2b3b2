#pragma once
// Pieces of the string module used by its own sources only.
#include <cstdarg>
#include <string>

namespace qfx::detail
{
// Expands a message-formatter text: %1 .. %99 with an optional !printf-spec!
// (default !s!), %0 (stop), %n (CR LF), %r, %t, %%, "% ", %., %!. The
// arguments are taken from args in insert-number order. False, with out
// untouched, when the text is malformed or asks for an unsupported insert.
bool FormatMessageText(std::string& out, const char* fmt, va_list args);
bool FormatMessageText(std::u16string& out, const char16_t* fmt, va_list args);
} // namespace qfx::detail
