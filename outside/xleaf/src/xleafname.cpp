// Keys of file names and the kind of source a key names.
#include "xleafname.h"
#include "codepage.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{
} // namespace

namespace xleafname
{
std::string key(const char* name)
{
    std::string out;
    if (!name)
        return out;
    out.reserve(std::strlen(name));
    for (size_t i = 0; name[i];)
    {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (codepage::IsDBCSLeadByte(c) && name[i + 1])
        {
            out.push_back(name[i]);
            out.push_back(name[i + 1]);
            i += 2;
            continue;
        }
        if (c == '\\')
            out.push_back('/');
        else if (c >= 'A' && c <= 'Z')
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        else
            out.push_back(static_cast<char>(c));
        ++i;
    }
    return out;
}

Source classify(const std::string& key, const char* name)
{
    Source s;
    const size_t open = key.find("lpack<");
    if (open != std::string::npos)
    {
        // '>' and ':' are below 0x40, so they are never GBK trail bytes and
        // the key and the name have them at the same places.
        const size_t close = key.find('>', open + 6);
        if (close == std::string::npos || close == open + 6 || !name || std::strlen(name) != key.size())
        {
            s.kind = Kind::Invalid;
            return s;
        }
        size_t rest = close + 1;
        if (rest < key.size() && key[rest] == ':')
            ++rest;
        while (rest < key.size() && key[rest] == '/')
            ++rest;
        if (rest == key.size())
        {
            s.kind = Kind::Invalid;
            return s;
        }
        s.kind = Kind::Package;
        s.package.assign(name + open + 6, close - open - 6);
        s.inner = key.substr(rest);
        return s;
    }
    if (startsWith(key, "http://") || startsWith(key, "https://"))
        s.kind = Kind::Web;
    else if (startsWith(key, "rc:"))
        s.kind = Kind::Resource;
    return s;
}

namespace
{
// Names longer than this do not fit the file system once the downloader's
// temporary "_" is added.
constexpr size_t kDiskNameLimit = 254;

// The bytes of name[0, end) on disk, where names are UTF-8: at most three a
// GBK pair.
size_t diskLength(const std::string& name, size_t end)
{
    size_t n = 0;
    for (size_t i = 0; i < end; ++i)
    {
        const auto c = static_cast<unsigned char>(name[i]);
        if (codepage::IsDBCSLeadByte(c) && i + 1 < end)
        {
            n += 3;
            ++i;
        }
        else
            n += c < 0x80 ? 1 : 3;
    }
    return n;
}
} // namespace

std::string webFileName(const std::string& address)
{
    std::string out = address;
    for (char& c : out)
        if (c == '/' || c == ':')
            c = '_';
    if (diskLength(out, out.size()) <= kDiskNameLimit)
        return out;
    // The runtime's downloader shortens long names the same way: a prefix,
    // '~' and the FNV-1a hash of the address's key.
    const std::string k = key(address.c_str());
    uint64_t hash = 14695981039346656037ull;
    for (const char c : k)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char tail[18];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    size_t keep = 0;
    while (keep < out.size())
    {
        const auto c = static_cast<unsigned char>(out[keep]);
        const size_t step = codepage::IsDBCSLeadByte(c) && keep + 1 < out.size() ? 2 : 1;
        if (diskLength(out, keep + step) + std::strlen(tail) > kDiskNameLimit)
            break;
        keep += step;
    }
    return out.substr(0, keep) + tail;
}
} // namespace xleafname
