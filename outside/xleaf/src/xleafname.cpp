// Keys of file names and the kind of source a key names.
#include "xleafname.h"
#include "codepage.h"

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

std::string webFileName(const std::string& address)
{
    std::string out = address;
    for (char& c : out)
        if (c == '/' || c == ':')
            c = '_';
    return out;
}
} // namespace xleafname
