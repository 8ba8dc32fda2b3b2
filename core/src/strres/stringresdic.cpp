// The process's translation dictionary and the string-resource folder.
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "codepage.h"
#include "qfxmodule.h"
#include "stringresmgr.h"

namespace
{
// Entries are only ever added. The lock keeps a load on one thread from
// corrupting a lookup on another.
struct Dictionary
{
    std::mutex lock;
    std::unordered_map<std::string, std::string> map;
};

Dictionary& Dic()
{
    static Dictionary d;
    return d;
}

// Backslashes are dropped, except the trail byte of a double-byte
// character: a text with such a character must still find its entry.
void RemoveBackslashes(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(c)) && i + 1 < text.size())
        {
            out.push_back(c);
            out.push_back(text[++i]);
        }
        else if (c != '\\')
        {
            out.push_back(c);
        }
    }
    text.swap(out);
}

struct Folder
{
    std::mutex lock;
    std::string path; // empty: beside the program
};

Folder& ResFolder()
{
    static Folder f;
    return f;
}
} // namespace

bool _qfxLoadStringResDic(const char* text, int length)
{
    if (!text || length <= 0)
        return true;
    // A copy with a zero after the data: the scan ends at the first zero.
    const std::string buffer(text, size_t(length));
    const char* const base = buffer.c_str();
    const char* const end = base + length;
    const char* p = base;

    Dictionary& dic = Dic();
    std::lock_guard<std::mutex> guard(dic.lock);
    for (;;)
    {
        while (p[0] == '\r' && p[1] == '\n')
            p += 2;
        if (p >= end)
            break;
        const char* keyEnd = std::strstr(p, "\r\n");
        if (!keyEnd)
            break; // a last key line without a value line adds nothing
        const char* valueStart = keyEnd + 2;
        const char* valueEnd = std::strstr(valueStart, "\r\n");
        std::string key(p, keyEnd);
        std::string value(valueStart, valueEnd ? valueEnd : valueStart + std::strlen(valueStart));
        RemoveBackslashes(key);
        RemoveBackslashes(value);
        dic.map.emplace(std::move(key), std::move(value)); // the first pair wins
        if (!valueEnd)
            break;
        p = valueEnd;
    }
    return true;
}

std::string _qfxGetStringResByStrA(const char* text)
{
    if (!text)
        return std::string();
    // One-character texts are never looked up.
    if (text[0] == 0 || text[1] == 0)
        return std::string(text);
    Dictionary& dic = Dic();
    std::lock_guard<std::mutex> guard(dic.lock);
    auto it = dic.map.find(text);
    if (it == dic.map.end())
        return std::string(text);
    return std::string(it->second.c_str());
}

std::string _qfxGetStringResByStrW(const char16_t* text)
{
    if (!text)
        return std::string();
    std::u16string_view view(text);
    std::string gbk = codepage::Utf16ToGbk(view);
    constexpr size_t kMax = 1023; // the 1024-byte buffer with its terminator
    if (gbk.size() > kMax)
    {
        // Cut before a double-byte character that would lose its trail byte.
        const size_t start = codepage::CharStart(gbk, kMax);
        gbk.resize(start < kMax ? start : kMax);
    }
    return _qfxGetStringResByStrA(gbk.c_str());
}

std::string _qfxGetStringResFolder()
{
    Folder& f = ResFolder();
    {
        std::lock_guard<std::mutex> guard(f.lock);
        if (!f.path.empty())
            return f.path;
    }
    return qfxGetProgramFolder() + "StringRes/";
}

void _qfxSetStringResFolder(const char* folder)
{
    Folder& f = ResFolder();
    std::lock_guard<std::mutex> guard(f.lock);
    f.path = folder ? folder : "";
    if (!f.path.empty() && f.path.back() != '/' && f.path.back() != '\\')
        f.path.push_back('/');
}
