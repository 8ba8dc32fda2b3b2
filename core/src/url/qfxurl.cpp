// ParseWebAddress: the one reading of a web address's scheme and authority.
#include "qfxurl.h"

namespace qfx::url
{
namespace
{
bool isLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool isHex(unsigned char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

// A registered name: no escapes, nothing another reader could take for a
// separator or decode into one.
bool isNameByte(unsigned char c)
{
    return isLetter(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// "1" to "65535" in digits; -1 for anything else.
int parsePort(std::string_view text)
{
    // At most five digits, so value can't pass 99999 and the int never overflows. Leading zeros
    // count as digits: "080" gives 80.
    if (text.empty() || text.size() > 5)
        return -1;
    int value = 0;
    for (char c : text)
    {
        if (!isDigit(static_cast<unsigned char>(c)))
            return -1;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535 ? value : -1;
}
} // namespace

size_t SchemeLength(std::string_view text)
{
    if (text.empty() || !isLetter(static_cast<unsigned char>(text[0])))
        return 0;
    size_t i = 1;
    while (i < text.size())
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!(isLetter(c) || isDigit(c) || c == '+' || c == '-' || c == '.'))
            break;
        ++i;
    }
    // When the scan ran to the end, i equals the size; substr allows that and gives an empty view,
    // which compares unequal.
    return text.substr(i, 3) == "://" ? i : 0;
}

int DefaultPort(std::string_view scheme)
{
    const std::string s = lower(scheme);
    if (s == "http" || s == "ws")
        return 80;
    if (s == "https" || s == "wss")
        return 443;
    if (s == "ftp")
        return 21;
    return -1;
}

int WebAddress::effectivePort() const
{
    return port > 0 ? port : DefaultPort(scheme);
}

std::string WebAddress::origin() const
{
    return scheme + "://" + host + ":" + std::to_string(effectivePort());
}

std::optional<WebAddress> ParseWebAddress(std::string_view text)
{
    const size_t schemeLength = SchemeLength(text);
    if (schemeLength == 0)
        return std::nullopt;
    WebAddress a;
    a.scheme = lower(text.substr(0, schemeLength));
    const size_t start = schemeLength + 3;
    size_t end = text.find_first_of("/\\?#", start);
    if (end == std::string_view::npos)
        end = text.size();
    // An offset into the whole text; it equals the text's size when nothing follows the authority.
    a.restAt = end;
    const std::string_view authority = text.substr(start, end - start);
    // Control bytes are dropped by some readers and kept by others; a byte
    // of 0x80 and above may start a GBK character whose trail byte is an
    // '@' or a '\\'.
    for (char c : authority)
    {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F)
            return std::nullopt;
    }

    size_t hostAt = start;
    // The last '@' divides user info from host, so "u@x@h" has the host h and the user "u@x".
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    {
        a.hasUserInfo = true;
        const std::string_view info = authority.substr(0, at);
        const size_t colon = info.find(':');
        a.user = Span{start, colon == std::string_view::npos ? info.size() : colon};
        if (colon != std::string_view::npos)
        {
            a.hasPassword = true;
            a.password = Span{start + colon + 1, info.size() - colon - 1};
        }
        hostAt = start + at + 1;
    }

    std::string_view hostPort = text.substr(hostAt, end - hostAt);
    std::string_view host = hostPort;
    std::string_view port;
    bool hasPort = false;
    if (!hostPort.empty() && hostPort[0] == '[')
    {
        const size_t close = hostPort.find(']');
        // A closing bracket at index 1 means "[]", which holds no address.
        if (close == std::string_view::npos || close < 2)
            return std::nullopt;
        for (char c : hostPort.substr(1, close - 1))
            if (!isHex(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return std::nullopt;
        // The brackets stay in the host: "[::1]:8080" has close at 4, a host of five bytes and
        // ":8080" left for the port. The colons inside are thus never taken for a port separator.
        host = hostPort.substr(0, close + 1);
        const std::string_view after = hostPort.substr(close + 1);
        if (!after.empty())
        {
            if (after[0] != ':')
                return std::nullopt;
            hasPort = true;
            port = after.substr(1);
        }
    }
    else
    {
        // The first colon starts the port. Any further colon lands in the port text, where
        // parsePort refuses it, as in "a:1:2".
        if (const size_t colon = hostPort.find(':'); colon != std::string_view::npos)
        {
            host = hostPort.substr(0, colon);
            hasPort = true;
            port = hostPort.substr(colon + 1);
        }
        for (char c : host)
            if (!isNameByte(static_cast<unsigned char>(c)))
                return std::nullopt;
    }
    if (host.empty())
        return std::nullopt;
    // A colon with nothing after it is refused too, since parsePort gives -1 for empty text.
    // Without a colon the port field is left untouched and effectivePort falls back to the
    // scheme's default.
    if (hasPort && (a.port = parsePort(port)) < 0)
        return std::nullopt;
    a.host = lower(host);
    // The span covers the host as spelled in the text, while a.host is its lowercase copy; both
    // have the same length.
    a.hostSpan = Span{hostAt, host.size()};
    return a;
}
} // namespace qfx::url
