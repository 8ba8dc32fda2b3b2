// StringMethod and String.
#include "stringmethod.h"
#include "codepage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumofile.h"
#include "xleaf.h"

using qfx_singlebyte::XString;

namespace StringMethod
{
// Text helpers on plain zero-terminated strings, together with loading and saving whole files and
// the assignment and append operators of String. load reads a file into a new[] block with a zero
// added, and loadTxt passes that block through toTxt, which rewrites it in place. Blocks from
// load, loadTxt and copyString belong to the caller, who frees them with delete[]. A missing or
// empty file gives a null pointer and length 0. String's operators turn their argument into text
// and hand it to m_text.
char* load(const char* fileName, int& length)
{
    length = 0;
    File file;
    const char* data = file.load(fileName, "rb");
    const int size = file.size();
    if (!data || size <= 0)
        return nullptr;
    char* block = new char[static_cast<size_t>(size) + 1];
    std::memcpy(block, data, static_cast<size_t>(size));
    block[size] = 0;
    length = size;
    return block;
}

char* loadTxt(const char* fileName, int& length)
{
    char* text = load(fileName, length);
    return text ? toTxt(text, length) : nullptr;
}

// Drops carriage returns and turns a backslash followed by n into a line feed. Each step writes no
// more bytes than it reads, so the work can be done in place. The buffer needs one byte beyond
// length for the final zero, which load provides. The five bytes a, backslash, n, CR, b become
// three: a, LF, b.
char* toTxt(char* text, int& length)
{
    if (!text)
        return nullptr;
    int out = 0;
    for (int i = 0; i < length; ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (codepage::IsDBCSLeadByte(c) && i + 1 < length)
        {
            // A double-byte character: its trail byte may be a backslash.
            text[out++] = text[i];
            text[out++] = text[++i];
            continue;
        }
        if (text[i] == '\r')
            continue;
        if (text[i] == '\\' && i + 1 < length && text[i + 1] == 'n')
        {
            text[out++] = '\n';
            ++i;
            continue;
        }
        text[out++] = text[i];
    }
    text[out] = 0;
    length = out;
    return text;
}

bool save(const char* fileName, const char* data, int length)
{
    if (!fileName || length < 0 || (!data && length > 0))
        return false;
    ixleafFactory* factory = ixleafFactory::getInstance();
    ixleaf* file = factory->open(fileName, XLEAF_WRITE, 0);
    file->write(data, static_cast<uint32_t>(length));
    // The result of close decides whether the save counts as done, and only then is the cached
    // copy dropped.
    const bool ok = file->close() != 0;
    file->release(__FILE__, __LINE__, "StringMethod::save");
    if (ok)
    {
        // The file system keeps files under their full names: drop that
        // copy too, unless it is a memory file of its own.
        XString full(fileName);
        File::getFullFileName(full);
        ixCacheOfFile* cache = factory->getCache();
        if (ixoneFileOfCache* cached = cache->find(full))
        {
            // Asked before the release, since the entry should not be used once its reference is
            // given back.
            const bool memFile = cached->isMemFile() != 0;
            cached->release(__FILE__, __LINE__, "StringMethod::save");
            if (!memFile)
                cache->removeMemFile(full);
        }
    }
    return ok;
}

// Only the exact lower-case "true" counts as a word; other texts go through atoi, so "12" is true
// while "TRUE" and "0" are false.
bool toBoolean(const char* text)
{
    if (!text)
        return false;
    if (std::strcmp(text, "true") == 0)
        return true;
    return std::atoi(text) != 0;
}

namespace
{
bool isNumberChar(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
}

bool allNumberChars(const char* text)
{
    for (const char* p = text; *p; ++p)
        if (!isNumberChar(*p))
            return false;
    return true;
}
} // namespace

// Returns 1 for null, for texts made only of number characters (the empty text included) and for a
// text enclosed in one pair of equal quotes. A further quote of that kind before the end gives 0:
// the first one found after the start must be the last character.
int IsString(const char* text)
{
    if (!text || allNumberChars(text))
        return 1;
    const char quote = text[0];
    if (quote != '"' && quote != '\'')
        return 0;
    const char* second = std::strchr(text + 1, quote);
    return second && second[1] == 0 ? 1 : 0;
}

// Tests the characters, not the form: "1-2" and the empty text also give 1.
int IsNum(const char* text)
{
    if (!text)
        return 0;
    return allNumberChars(text) ? 1 : 0;
}

// A length of 1 or more limits the copy; null, zero or a negative length copies the whole text.
// The count actually copied is written back: "abc" with length 10 returns 3. The last two
// parameters are ignored.
char* copyString(const char* text, int* length, const char*, unsigned int)
{
    if (!text)
        return nullptr;
    const size_t textLength = std::strlen(text);
    size_t n = textLength;
    // A given length never reads past the text's end.
    if (length && *length >= 1)
        n = std::min(static_cast<size_t>(*length), textLength);
    char* block = new char[n + 1];
    std::memcpy(block, text, n);
    block[n] = 0;
    if (length)
        *length = static_cast<int>(n);
    return block;
}

// Replaces the first occurrence only, and leaves result untouched when there is none. An empty
// search matches at the start, so the replacement is put in front.
void replaceString(const char* text, const char* search, const char* replacement, XString& result)
{
    if (!text || !search || !replacement)
        return;
    const char* at = std::strstr(text, search);
    if (!at)
        return;
    // Built apart from result, so text may point into result's own characters.
    XString out(text, static_cast<int>(at - text));
    out += replacement;
    out += at + std::strlen(search);
    result = out;
}

bool getAWord(const char* text, char open, char close, XString& result)
{
    result.Empty();
    if (!text)
        return false;
    const char* start = text;
    bool opened = false;
    const char* p = text;
    for (; *p; ++p)
    {
        if (*p == open)
        {
            if (!opened)
            {
                opened = true;
                // Only the first opener moves the start, and later ones do not nest: "x(a(b)c)"
                // with round brackets gives "a(b". Without an opener the word starts at the
                // beginning of the text, and without a closer it runs to the end.
                start = p + 1;
            }
            if (open == close)
                break;
            continue;
        }
        if (*p == close)
            break;
    }
    if (p <= start)
        return false;
    result = XString(start, static_cast<int>(p - start));
    return true;
}

char* replace(char* text, char from, char to)
{
    if (!text)
        return text;
    for (char* p = text; *p; ++p)
        if (*p == from)
            *p = to;
    return text;
}

// The value starts right after the key, so the key must include its separator: "b=" in "a=1;b=2"
// gives "2". It ends at the next semicolon or at the end of the text.
bool getParamValue(const char* text, const char* key, XString& result)
{
    if (!text || !key)
        return false;
    const char* at = std::strstr(text, key);
    if (!at)
        return false;
    const char* value = at + std::strlen(key);
    const char* end = std::strchr(value, ';');
    result = end ? XString(value, static_cast<int>(end - value)) : XString(value);
    return true;
}

// Appends to tokens and returns their total, including entries that were there before. Runs of
// delimiters make no empty tokens, but an empty pair of quotes does when quotes are stripped.
// Delimiters inside quotes are ordinary characters, and an unclosed quote runs to the end.
int splitByChars(const char* text, const char* delimiters, std::vector<std::string>& tokens, bool stripQuotes)
{
    if (!delimiters)
        return -1;
    if (!text)
        return static_cast<int>(tokens.size());
    std::string token;
    bool open = false; // a token has begun
    char quote = 0;    // the quote we are inside, 0 outside quotes
    auto finish = [&]
    {
        if (open)
            tokens.push_back(token);
        token.clear();
        open = false;
    };
    for (const char* p = text; *p; ++p)
    {
        const char c = *p;
        if (quote)
        {
            if (c == quote)
            {
                if (!stripQuotes)
                    token.push_back(c);
                quote = 0;
                // A closing quote ends the token without a delimiter: "c d"e split at spaces with
                // quotes stripped gives c d and then e.
                finish();
            }
            else
                token.push_back(c);
            continue;
        }
        if (c == '"' || c == '\'')
        {
            // A token already begun is dropped.
            token.clear();
            open = true;
            quote = c;
            if (!stripQuotes)
                token.push_back(c);
            continue;
        }
        if (std::strchr(delimiters, c))
        {
            finish();
            continue;
        }
        open = true;
        token.push_back(c);
    }
    finish();
    return static_cast<int>(tokens.size());
}
} // namespace StringMethod

String& String::operator=(const XString& text)
{
    m_text = text;
    return *this;
}

String& String::operator=(const char* text)
{
    m_text = text;
    return *this;
}

String& String::operator=(const std::string& text)
{
    m_text = XString(text.data(), static_cast<int>(text.size()));
    return *this;
}

String& String::operator+=(const std::string& text)
{
    m_text += XString(text.data(), static_cast<int>(text.size()));
    return *this;
}

String& String::operator+=(const char* text)
{
    m_text += text;
    return *this;
}

String& String::operator+=(char c)
{
    m_text += c;
    return *this;
}

String& String::operator+=(int value)
{
    return *this += static_cast<long>(value);
}

String& String::operator+=(long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value);
    m_text += text;
    return *this;
}

String& String::operator+=(float value)
{
    return *this += static_cast<double>(value);
}

String& String::operator+=(double value)
{
    // "%f" writes large values in full: the largest double has 309 digits before the point, so
    // sign, point and six decimals make 317 characters.
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    m_text += text;
    return *this;
}
