// StringResMgr: the numbered string-resource dictionary.
#include "stringresmgr.h"

#include <climits>
#include <cstring>
#include <string>

#include "codepage.h"
#include "ixmalloc.h"
#include "qfxfile.h"

namespace
{
char* AllocText(size_t size, const char* func)
{
    return static_cast<char*>(ixmalloc::getInstance()->allocate(size, 0, __FILE__, __LINE__, func));
}

void FreeText(char* block)
{
    if (block)
        ixmalloc::getInstance()->free(block, __FILE__, __LINE__, "StringResMgr");
}

// The value of the leading digits; ids are never negative.
int32_t ParseId(const char* p)
{
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        v = v * 10 + (*p - '0');
        if (v > INT32_MAX)
            return INT32_MAX;
    }
    return static_cast<int32_t>(v);
}

// Decodes the escapes of one entry in place. Bytes go by characters: the
// byte after a lead byte is its trail, copied whatever it is (a backslash
// too), so a double-byte character never loses a byte and an escape right
// after one still decodes; a double-byte character after a backslash stands
// for itself.
void Unescape(char* s)
{
    char* w = s;
    bool escape = false;
    for (const char* r = s; *r; ++r)
    {
        const char c = *r;
        if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(c)))
        {
            escape = false;
            *w++ = c;
            if (!r[1])
                break;
            *w++ = *++r;
        }
        else if (escape)
        {
            escape = false;
            if (c == '0')
                break; // \0 ends the text
            *w++ = c == 'n' || c == 'r' ? '\n' : c == 't' ? '\t' : c;
        }
        else if (c == '\\')
        {
            escape = true;
        }
        else
        {
            *w++ = c;
        }
    }
    *w = 0;
}
} // namespace

StringResMgr::StringResMgr() = default;

StringResMgr::~StringResMgr()
{
    FreeText(m_block);
}

bool StringResMgr::LoadStringRes(const char* path)
{
    VFile file;
    if (!path || !file.Open(path, VFile::modeRead | VFile::shareDenyWrite))
        return false;
    const uint32_t length = file.GetLength();
    if (length == 0 || length > uint32_t(INT_MAX - 2))
        return false;
    char* buffer = AllocText(size_t(length) + 2, "StringResMgr::LoadStringRes");
    if (!buffer)
        return false;
    const uint32_t got = file.Read(buffer, length);
    bool ok = false;
    if (got > 0 && got <= length)
    {
        // Two zero bytes end the text in either encoding.
        buffer[got] = 0;
        buffer[got + 1] = 0;
        ok = LoadStringResFromMemory(buffer, static_cast<int>(got) + 2);
    }
    FreeText(buffer);
    return ok;
}

bool StringResMgr::LoadStringResFromMemory(const char* text, int length)
{
    if (!text || length <= 2)
        return false;
    const char* source = text;
    size_t size = size_t(length);
    std::string converted;
    if (static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE)
    {
        // UTF-16 up to its zero unit, but never past the block.
        std::u16string wide;
        for (size_t i = 2; i + 1 < size; i += 2)
        {
            const char16_t u = static_cast<char16_t>(static_cast<unsigned char>(text[i]) |
                                                     static_cast<unsigned char>(text[i + 1]) << 8);
            if (!u)
                break;
            wide.push_back(u);
        }
        converted = codepage::Utf16ToGbk(wide);
        if (converted.size() + 1 > size)
            return false;
        source = converted.c_str();
        size = converted.size() + 1;
    }

    char* block = AllocText(size, "StringResMgr::LoadStringResFromMemory");
    if (!block)
        return false;
    m_entries.clear();
    FreeText(m_block);
    m_block = block;
    std::memcpy(block, source, size);

    enum
    {
        Seek,
        Id,
        Text
    } state = Seek;
    size_t idStart = 0, textStart = 0;
    int32_t id = 0;
    for (size_t i = 0; i < size; ++i)
    {
        const char c = block[i];
        const bool crlf = c == '\r' && i + 1 < size && block[i + 1] == '\n';
        switch (state)
        {
        case Seek:
            if (c >= '0' && c <= '9')
            {
                idStart = i;
                state = Id;
            }
            break;
        case Id:
            if (c == ' ')
            {
                block[i] = 0;
                id = ParseId(block + idStart);
                textStart = i + 1;
                state = Text;
            }
            else if (crlf)
            {
                state = Seek;
            }
            break;
        case Text:
            if (crlf || c == 0)
            {
                block[i] = 0;
                if (crlf)
                    block[++i] = 0;
                Unescape(block + textStart);
                m_entries[id] = block + textStart;
                state = Seek;
            }
            break;
        }
    }
    return !m_entries.empty();
}

const char* StringResMgr::GetStringRes(int id) const
{
    auto it = m_entries.find(id);
    return it != m_entries.end() ? it->second : "";
}
