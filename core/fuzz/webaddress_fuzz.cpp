// Feeds arbitrary bytes to the one reader of web addresses and checks what
// it promises: the parts lie where it says, the server part holds no byte
// another reader could take for a separator or drop, and the origin does not
// change with the case of the text or with what follows the server part.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qfxurl.h"

using qfx::url::ParseWebAddress;
using qfx::url::WebAddress;

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void Parts(const std::string& text, const WebAddress& a)
{
    const size_t schemeLength = qfx::url::SchemeLength(text);
    Check(schemeLength > 0 && a.scheme == Lower(text.substr(0, schemeLength)));
    const size_t start = schemeLength + 3;
    Check(a.restAt >= start && a.restAt <= text.size());
    Check(a.restAt == text.size() || std::strchr("/\\?#", text[a.restAt]) != nullptr);
    for (size_t i = start; i < a.restAt; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        Check(c >= 0x20 && c < 0x7F && !std::strchr("/\\?#", c));
    }
    Check(a.hostSpan.length > 0 && a.hostSpan.at >= start && a.hostSpan.at + a.hostSpan.length <= a.restAt);
    Check(a.host == Lower(text.substr(a.hostSpan.at, a.hostSpan.length)));
    // Nothing after the user information can be read as more of it.
    Check(text.find('@', a.hostSpan.at) == std::string::npos || text.find('@', a.hostSpan.at) >= a.restAt);
    if (a.hasUserInfo)
    {
        Check(text[a.hostSpan.at - 1] == '@' && a.user.at == start);
        Check(a.user.at + a.user.length <= a.hostSpan.at - 1);
        if (a.hasPassword)
            Check(text[a.password.at - 1] == ':' && a.password.at + a.password.length == a.hostSpan.at - 1);
    }
    else
        Check(a.hostSpan.at == start && a.user.length == 0 && !a.hasPassword);
    if (a.host[0] == '[')
        Check(a.host.back() == ']' && a.host.size() > 2);
    else
        for (char c : a.host)
            Check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("-._~", c));
    Check(a.port == -1 || (a.port >= 1 && a.port <= 65535));
}

void Address(const std::string& text)
{
    const auto parsed = ParseWebAddress(text);
    const auto upper = ParseWebAddress(Upper(text));
    Check(parsed.has_value() == upper.has_value());
    if (!parsed)
        return;
    Parts(text, *parsed);
    const std::string origin = parsed->origin();
    Check(upper->origin() == origin);
    // What follows the server part never changes the server.
    const std::string server = text.substr(0, parsed->restAt);
    for (const char* tail : {"", "/x@evil:1/", "\\@evil", "?@evil", "#@evil"})
    {
        const auto again = ParseWebAddress(server + tail);
        Check(again && again->origin() == origin);
    }
    // The origin text is itself an address of the same origin.
    if (parsed->effectivePort() > 0)
    {
        const auto fromOrigin = ParseWebAddress(origin);
        Check(fromOrigin && fromOrigin->origin() == origin);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Address(text);
    // The same bytes after a scheme, so most inputs reach the server part.
    Address("http://" + text);
    return 0;
}
