// SplitUrl: the parts of a web address the HTTP client needs.
//
// Only the text between "://" and the first slash names the server, so a ':'
// or '@' further on belongs to the path ("http://h/a:b" is port 80, path
// "/a:b"). Either slash ends that text, as addresses typed on Windows use '\'.
#include <cstring>

#include "httpfile.h"

using qfx_singlebyte::XString;

namespace
{
// "1" to "65535"; anything else is no port.
int ParsePort(const char* text, int length)
{
    if (length < 1 || length > 5)
        return -1;
    int port = 0;
    for (int i = 0; i < length; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        port = port * 10 + (text[i] - '0');
    }
    return (port >= 1 && port <= 65535) ? port : -1;
}

bool IsHostByte(unsigned char b)
{
    return b > 0x20 && b != 0x7F;
}
} // namespace

bool SplitUrl(const char* url, XString& host, int& port, XString& user, XString& password, XString& folder,
              XString& file)
{
    if (!url)
        return false;
    const char* scheme = std::strstr(url, "://");
    if (!scheme || !scheme[3])
        return false;
    const char* rest = scheme + 3;

    // The server part ends at the first slash of either kind.
    const char* slash = rest;
    while (*slash && *slash != '/' && *slash != '\\')
        ++slash;
    if (!*slash)
        return false;

    const char* hostStart = rest;
    XString newUser, newPassword;
    const char* at = nullptr;
    for (const char* p = rest; p < slash; ++p)
        if (*p == '@')
            at = p;
    if (at)
    {
        const char* colon = static_cast<const char*>(std::memchr(rest, ':', static_cast<size_t>(at - rest)));
        if (!colon)
            return false;
        newUser = XString(rest, static_cast<int>(colon - rest));
        newPassword = XString(colon + 1, static_cast<int>(at - colon - 1));
        hostStart = at + 1;
    }

    const char* hostEnd = slash;
    int newPort = port;
    if (const char* colon =
            static_cast<const char*>(std::memchr(hostStart, ':', static_cast<size_t>(slash - hostStart))))
    {
        newPort = ParsePort(colon + 1, static_cast<int>(slash - colon - 1));
        if (newPort < 0)
            return false;
        hostEnd = colon;
    }
    if (hostEnd == hostStart)
        return false;
    for (const char* p = hostStart; p < hostEnd; ++p)
        if (!IsHostByte(static_cast<unsigned char>(*p)))
            return false;

    // The folder is what stands before the last '/' (or, with none, the last
    // '\'); the file name is what follows it.
    const char* path = slash + 1;
    const char* cut = std::strrchr(path, '/');
    if (!cut)
        cut = std::strrchr(path, '\\');

    host = XString(hostStart, static_cast<int>(hostEnd - hostStart));
    port = newPort;
    user = newUser;
    password = newPassword;
    if (cut)
    {
        folder = XString(path, static_cast<int>(cut - path));
        file = cut + 1;
    }
    else
    {
        folder = "";
        file = path;
    }
    return true;
}
