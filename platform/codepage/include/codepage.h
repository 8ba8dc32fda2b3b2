#pragma once
// Code-page conversions and double-byte-aware text scanning.
//
// Single-byte text is GBK (code page 936). A byte 0x81-0xFE is a lead byte
// whatever the locale says; its trail byte (which may be 0x5C '\\' or any
// ASCII punctuation) is never taken as a character of its own.
#include <string>
#include <string_view>

namespace codepage
{
// The fixed GBK lead-byte rule.
inline bool IsDBCSLeadByte(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}

// Conversions. Unconvertible input is replaced (U+FFFD in UTF-16/UTF-8, '?'
// in GBK); they never fail and never read past the given view.
std::u16string GbkToUtf16(std::string_view gbk);
std::string Utf16ToGbk(std::u16string_view text);
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view text);
// A text of the system for the terminal: UTF-8, each "\r\n" a plain "\n".
std::string GbkToTerminal(std::string_view gbk);
// The same into out, whose storage is used again (as a writer keeps it).
void GbkToTerminal(std::string_view gbk, std::string& out);
// Whether a text's terminal form is the text itself: plain ASCII without a
// carriage return (what most trace lines are), so a writer can skip the
// conversion.
bool IsTerminalPlain(std::string_view gbk);

// Strict conversions for names that must survive a round trip (file names
// on disk): false, with out emptied, when the input is malformed or has a
// character the other side cannot hold. Utf8ToGbkStrict also refuses a name
// whose GBK form would not convert back to the same UTF-8 bytes.
bool GbkToUtf8Strict(std::string_view gbk, std::string& out);
bool Utf8ToGbkStrict(std::string_view utf8, std::string& out);
// True when every byte sequence of text is a valid UTF-8 character (no
// overlong forms, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view text);
// True when text is well-formed GBK that the code page maps to Unicode.
bool IsValidGbk(std::string_view text);

// Double-byte-aware searches over zero-terminated GBK text (what StrChrA and
// StrStrA do): a match never starts on a trail byte. Null when absent.
const char* StrChrA(const char* text, unsigned ch);
const char* StrStrA(const char* text, const char* sub);
// The start of the character that holds text[pos] (pos itself when it is not
// the trail byte of a double-byte character).
size_t CharStart(std::string_view text, size_t pos);
// Equal ignoring the case of ASCII letters. A double-byte character compares
// exactly, as its trail byte may lie in the range of the ASCII letters.
bool EqualNoCase(std::string_view a, std::string_view b);
// The text with each '\\' made '/', but for a trail byte of a double-byte
// character: a name whose folders are separated either way, in one form.
std::string BackslashesToSlashes(std::string_view text);
} // namespace codepage
