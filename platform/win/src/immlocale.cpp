// Code pages of the keyboard layouts, conversions into them, the system's
// version, and text measured in fixed cells.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <string>

#include "codepage.h"
#include "winerror.h"
#include "winimm.h"

namespace
{
// One row of the table below. A lead range is an inclusive low and high byte, and iconvName is the
// name iconv_open is given.
struct CodePage
{
    UINT id;
    const char* iconvName;
    UINT maxCharSize;
    BYTE leadRanges[4]; // up to two ranges; zeros end them
};

// The code pages of the layouts the system knows. 936 is the system code
// page (GBK) and follows the fixed lead-byte rule.
const CodePage kCodePages[] = {
    {936, "CP936", 2, {0x81, 0xFE, 0, 0}},       {950, "CP950", 2, {0x81, 0xFE, 0, 0}},
    {932, "CP932", 2, {0x81, 0x9F, 0xE0, 0xFC}}, {949, "CP949", 2, {0x81, 0xFE, 0, 0}},
    {1252, "CP1252", 1, {0, 0, 0, 0}},
};

// Returns a pointer into the static table, so it stays valid for the whole run and needs no
// release. An id outside the table gives null, which the callers turn into
// ERROR_INVALID_PARAMETER.
const CodePage* findCodePage(UINT id)
{
    if (id == CP_ACP)
        id = 936;
    for (const CodePage& cp : kCodePages)
        if (cp.id == id)
            return &cp;
    return nullptr;
}

// Keeps the low 16 bits, the language part of a locale, so 0x00010804 and 0x0804 both give 936. A
// language outside the cases falls to 1252.
UINT codePageOfLanguage(LCID locale)
{
    switch (locale & 0xFFFF)
    {
    case 0x0804:
        return 936;
    case 0x0404:
        return 950;
    case 0x0411:
        return 932;
    case 0x0412:
        return 949;
    default:
        return 1252;
    }
}

// A converter for one call; iconv keeps shift state, so none is shared.
// GBK goes through the code-page library like every other GBK text; the
// other pages of the layouts only appear here.
class Converter
{
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (ok())
            iconv_close(m_cd);
    }
    // A copy would hold the same descriptor and close it a second time.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // One character; false when it has no form there.
    bool one(const char* in, size_t inBytes, std::string& out)
    {
        if (!ok())
            return false;
        char buffer[16];
        char* src = const_cast<char*>(in);
        char* dst = buffer;
        size_t left = sizeof buffer;
        size_t r = iconv(m_cd, &src, &inBytes, &dst, &left);
        // Puts the descriptor back in its initial state before the result is tested, so a failed
        // or half-read character can't affect the next call.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        if (r == static_cast<size_t>(-1) || inBytes != 0)
            return false;
        out.assign(buffer, sizeof buffer - left);
        return true;
    }

private:
    iconv_t m_cd;
};

// One UTF-16 character into GBK through the code-page library, which marks
// a character without a form with '?'.
bool toGbk(std::u16string_view wide, std::string& out)
{
    out = codepage::Utf16ToGbk(wide);
    // A lone '?' is ambiguous: it is a failure unless the input was itself a question mark.
    return out != "?" || wide == u"?";
}
} // namespace

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR buffer, int size)
{
    if (type != LOCALE_IDEFAULTANSICODEPAGE || size < 0 || (size > 0 && !buffer))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The page number is returned as text: for 0x0804 this is "936", and needed is 4 with the
    // terminator. A size of zero asks for that length alone.
    std::string text = std::to_string(codePageOfLanguage(locale));
    int needed = static_cast<int>(text.size()) + 1;
    if (size == 0)
        return needed;
    if (size < needed)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), needed);
    return needed;
}

BOOL GetCPInfo(UINT codePage, CPINFO* info)
{
    const CodePage* cp = findCodePage(codePage);
    if (!cp || !info)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *info = CPINFO{};
    info->MaxCharSize = cp->maxCharSize;
    info->DefaultChar[0] = '?';
    std::copy_n(cp->leadRanges, 4, info->LeadByte);
    return TRUE;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte)
{
    const CodePage* cp = findCodePage(codePage);
    if (!cp)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (cp->id == 936)
        return codepage::IsDBCSLeadByte(byte) ? TRUE : FALSE;
    // Ranges are read two bytes at a time until a zero low end, so 1252 tests none. In 932, 0x83
    // falls in 0x81 to 0x9F and is a lead byte, while 0xB1 lies between the ranges and stands
    // alone.
    for (int i = 0; i < 4 && cp->leadRanges[i]; i += 2)
        if (byte >= cp->leadRanges[i] && byte <= cp->leadRanges[i + 1])
            return TRUE;
    return FALSE;
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int length, LPSTR out, int size,
                        LPCSTR defaultChar, BOOL* usedDefault)
{
    const CodePage* cp = findCodePage(codePage);
    if (!cp || !wide || size < 0 || (size > 0 && !out))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length takes the text up to its terminator and counts the terminator in, so the
    // result ends in a zero. An explicit length gets no terminator added.
    size_t n = length < 0 ? std::char_traits<char16_t>::length(wide) + 1 : static_cast<size_t>(length);
    std::string result;
    bool defaulted = false;
    Converter converter(cp->iconvName, "UTF-16LE");
    for (size_t i = 0; i < n;)
    {
        // A high surrogate with a unit after it is handled as one pair, so a character the page
        // lacks yields one default character, not two.
        size_t units = (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < n) ? 2 : 1;
        std::string one;
        if (wide[i] == 0)
            one.assign(1, '\0');
        else if (cp->id == 936 ? !toGbk(std::u16string_view(wide + i, units), one)
                               : !converter.one(reinterpret_cast<const char*>(wide + i), units * 2, one))
        {
            one = defaultChar && *defaultChar ? std::string(defaultChar) : std::string("?");
            defaulted = true;
        }
        result += one;
        i += units;
    }
    // Set before the size checks, so a caller asking for the length or passing too small a buffer
    // still learns of defaults.
    if (usedDefault)
        *usedDefault = defaulted ? TRUE : FALSE;
    if (size == 0)
        return static_cast<int>(result.size());
    if (result.size() > static_cast<size_t>(size))
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, result.data(), result.size());
    return static_cast<int>(result.size());
}

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int length, LPWSTR out, int size)
{
    const CodePage* cp = findCodePage(codePage);
    if (!cp || !text || size < 0 || (size > 0 && !out))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = length < 0 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    std::u16string result;
    Converter converter("UTF-16LE", cp->iconvName);
    for (size_t i = 0; i < n;)
    {
        // A lead byte that ends the input has no trail byte and is taken alone. Outside 936, iconv
        // rejects such an incomplete character, which then becomes U+FFFD.
        size_t bytes = IsDBCSLeadByteEx(cp->id, static_cast<BYTE>(text[i])) && i + 1 < n ? 2 : 1;
        std::string one;
        if (text[i] == 0)
            result.push_back(u'\0');
        else if (cp->id == 936)
            result += codepage::GbkToUtf16(std::string_view(text + i, bytes));
        else if (converter.one(text + i, bytes, one))
            result.append(reinterpret_cast<const char16_t*>(one.data()), one.size() / 2);
        else
            result.push_back(u'\xFFFD');
        i += bytes;
    }
    if (size == 0)
        return static_cast<int>(result.size());
    if (result.size() > static_cast<size_t>(size))
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(result.begin(), result.end(), out);
    return static_cast<int>(result.size());
}

BOOL GetVersionExA(OSVERSIONINFOA* info)
{
    // A larger size passes, since longer variants of the structure begin with these same fields;
    // what follows them is left as it was.
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 2600;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

namespace platform_win
{
SIZE TextCellExtent(const LOGFONTA& font, const char* text, int length)
{
    // The sign of the height is dropped, and a height of zero becomes 16, so a zeroed font still
    // gets a usable cell.
    LONG height = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
    if (height == 0)
        height = 16;
    // Without a width, a cell is half the height. With lfHeight -12 and lfWidth 0, one ASCII
    // letter and one double-byte character take 3 cells of 6, giving 18 by 12.
    LONG cell = font.lfWidth != 0 ? (font.lfWidth < 0 ? -font.lfWidth : font.lfWidth) : height / 2;
    if (!text)
        return SIZE{0, height};
    size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    LONG cells = 0;
    for (size_t i = 0; i < n;)
    {
        // A lead byte with nothing after it counts as one cell, which keeps i from passing n.
        bool wide = codepage::IsDBCSLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < n;
        cells += wide ? 2 : 1;
        i += wide ? 2 : 1;
    }
    return SIZE{cells * cell, height};
}

SIZE TextCellExtent(HFONT font, const char* text, int length)
{
    LOGFONTA lf{};
    // A handle that doesn't yield a font record gives a zero extent, height included, whereas a
    // null text keeps the height.
    if (!font || GetObjectA(font, sizeof lf, &lf) != static_cast<int>(sizeof lf))
        return SIZE{0, 0};
    return TextCellExtent(lf, text, length);
}
} // namespace platform_win
