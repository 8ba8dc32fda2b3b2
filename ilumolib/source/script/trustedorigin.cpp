// The trusted-origin check for downloaded pages and scripts.
#include "trustedorigin.h"

#include <cctype>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qfxinifile.h"
#include "qfxmodule.h"

namespace
{
struct Origin
{
    std::string scheme;
    std::string host;
    int port = -1;
    bool operator==(const Origin&) const = default;
};

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int defaultPort(const std::string& scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return -1;
}

// "scheme://" at the start: the scheme's length, else 0. A package name
// ("lpack<...>://") and "file://" are not web schemes.
size_t webSchemeLength(std::string_view a)
{
    size_t i = 0;
    while (i < a.size() &&
           (std::isalnum(static_cast<unsigned char>(a[i])) || a[i] == '+' || a[i] == '-' || a[i] == '.'))
        ++i;
    if (i == 0 || !std::isalpha(static_cast<unsigned char>(a[0])) || a.substr(i, 3) != "://")
        return 0;
    if (lower(a.substr(0, i)) == "file")
        return 0;
    return i;
}

// The origin of a web address; nothing when it has none or is malformed.
std::optional<Origin> parseOrigin(std::string_view a)
{
    const size_t schemeLength = webSchemeLength(a);
    if (!schemeLength)
        return std::nullopt;
    Origin o;
    o.scheme = lower(a.substr(0, schemeLength));
    std::string_view rest = a.substr(schemeLength + 3);
    // The authority ends at the path, query or fragment; a backslash counts
    // as a separator, as some clients read it so.
    const size_t end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, end);
    // User information goes: the host is what follows the last '@'.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority[0] == '[')
    {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty())
        {
            if (after[0] != ':')
                return std::nullopt;
            port = after.substr(1);
        }
    }
    else if (size_t colon = authority.find(':'); colon != std::string_view::npos)
    {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty())
        return std::nullopt;
    o.host = lower(host);
    if (port.empty())
        o.port = defaultPort(o.scheme);
    else
    {
        if (port.size() > 5)
            return std::nullopt;
        int value = 0;
        for (char c : port)
        {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value > 65535)
            return std::nullopt;
        o.port = value;
    }
    return o;
}

struct TrustList
{
    std::mutex lock;
    bool loaded = false;
    std::vector<Origin> origins;
};

TrustList& trustList()
{
    static TrustList list;
    return list;
}

std::vector<Origin> parseList(std::string_view text)
{
    std::vector<Origin> out;
    size_t i = 0;
    while (i < text.size())
    {
        const size_t j = std::min(text.find_first_of(",; \t\r\n", i), text.size());
        if (j > i)
        {
            if (auto o = parseOrigin(text.substr(i, j - i)))
                out.push_back(*o);
        }
        i = j + 1;
    }
    return out;
}

// The setting, read once from the runtime's INI file beside the program.
std::vector<Origin> readSetting()
{
    qfx_singlebyte::VIniFile ini(qfx_singlebyte::XString((qfxGetProgramFolder() + "lumo2.ini").c_str()));
    if (!ini.ReadFile())
        return {};
    const qfx_singlebyte::XString value = ini.GetValue("trust", "origins");
    return parseList(std::string_view(value, static_cast<size_t>(value.GetLength())));
}
} // namespace

bool lumoIsWebAddress(const char* address)
{
    return address && webSchemeLength(address) != 0;
}

bool lumoIsTrustedOrigin(const char* address)
{
    if (!address)
        return true;
    if (!lumoIsWebAddress(address))
        return true;
    const std::optional<Origin> origin = parseOrigin(address);
    if (!origin)
        return false;
    TrustList& list = trustList();
    std::lock_guard<std::mutex> guard(list.lock);
    if (!list.loaded)
    {
        list.origins = readSetting();
        list.loaded = true;
    }
    for (const Origin& o : list.origins)
    {
        if (o == *origin)
            return true;
    }
    return false;
}

void lumoSetTrustedOrigins(const char* text)
{
    TrustList& list = trustList();
    std::lock_guard<std::mutex> guard(list.lock);
    list.loaded = text != nullptr;
    list.origins = text ? parseList(text) : std::vector<Origin>();
}
