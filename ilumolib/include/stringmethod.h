#pragma once
// StringMethod: functions over zero-terminated GBK texts (whole-file load and
// save, clean-up, truth values, copies, replacement, bracketed words,
// parameter lookup, quote-aware splitting), and String, a small text value.
//
// Blocks these functions return come from new[]; the caller frees them with
// delete[].
#include <string>
#include <vector>

#include "lumo2_api.h"
#include "qfxstring.h"

namespace StringMethod
{
// The whole file through the runtime's file system (File), as a new block
// of its bytes and a zero byte; length becomes the size. Null (length 0)
// when the file is missing or empty.
LUMO2_API char* load(const char* fileName, int& length);
// load, then toTxt.
LUMO2_API char* loadTxt(const char* fileName, int& length);
// Drops every carriage return and turns each backslash-n pair into a line
// feed, in place; length is read and rewritten. Null for a null text.
LUMO2_API char* toTxt(char* text, int& length);
// Writes length bytes to the file, replacing it whole (a failed write
// leaves the old file); the file system's cached copy is dropped so the next
// load reads the new bytes. False when the file cannot be written.
LUMO2_API bool save(const char* fileName, const char* data, int length);
// False for null; true for exactly "true"; otherwise whether the text read
// as a decimal integer (as atoi) is not 0.
LUMO2_API bool toBoolean(const char* text);
// 1 for null, for a text of digits, '.', '-' and '+' (the empty one
// included), and for a text quoted from its first to its last character
// with one kind of quote occurring exactly twice; else 0.
LUMO2_API int IsString(const char* text);
// 0 for null; 1 when every character is a digit, '+', '-' or '.'.
LUMO2_API int IsNum(const char* text);
// A new block holding the first n characters and a zero, n being *length
// when that is 1 or more and the text's length otherwise; n is written back.
// Null for a null text. The file and line are not used.
LUMO2_API char* copyString(const char* text, int* length, const char* file, unsigned int line);
// result becomes text with the first occurrence of search replaced; left
// unchanged when a text is null or search does not occur. An empty search
// puts the replacement in front.
LUMO2_API void replaceString(const char* text, const char* search, const char* replacement,
                             qfx_singlebyte::XString& result);
// The word after the first open character up to the first close character
// (from the start when no open character comes first); false when it is
// empty.
LUMO2_API bool getAWord(const char* text, char open, char close, qfx_singlebyte::XString& result);
// Every from character becomes to, in place; returns text.
LUMO2_API char* replace(char* text, char from, char to);
// The text after the first occurrence of key up to the next ';' or the end;
// false (result unchanged) when key does not occur. Keys carry their '='.
LUMO2_API bool getParamValue(const char* text, const char* key, qfx_singlebyte::XString& result);
// Splits on any character of delimiters, keeping quoted parts whole
// (without their quotes when stripQuotes); empty fields give no token.
// Appends to tokens; returns their number afterwards, -1 for null
// delimiters.
LUMO2_API int splitByChars(const char* text, const char* delimiters, std::vector<std::string>& tokens,
                           bool stripQuotes);
} // namespace StringMethod

// A text value sharing its characters copy-on-write.
class LUMO2_API String
{
public:
    String() = default;
    String(const String& other) = default;
    String(const qfx_singlebyte::XString& text) : m_text(text) {}
    String(const char* text) : m_text(text) {}
    String(const std::string& text) : m_text(text.data(), static_cast<int>(text.size())) {}
    ~String() = default;

    const char* c_str() const { return m_text; }
    int length() const { return m_text.GetLength(); }
    void clear() { m_text.Empty(); }

    String& operator=(const String& other) = default;
    String& operator=(const qfx_singlebyte::XString& text);
    String& operator=(const char* text);
    String& operator=(const std::string& text);

    String& operator+=(const std::string& text);
    String& operator+=(const char* text);
    String& operator+=(char c);
    String& operator+=(int value);
    String& operator+=(long value);
    // Six decimals ("%f").
    String& operator+=(float value);
    String& operator+=(double value);

    template <class T> String operator+(const T& value) const
    {
        String out(*this);
        out += value;
        return out;
    }

private:
    qfx_singlebyte::XString m_text;
};
