// The trusted-origin check for downloaded pages and scripts.
#include "trustedorigin.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "httpfile/httphead.h"
#include "ixprobe.h"
#include "qfxinifile.h"
#include "qfxmodule.h"
#include "qfxurl.h"

namespace
{
// An origin as the one address parser reads it: scheme, host and port.
using Origin = std::string;

// "scheme://" at the start: the scheme's length, else 0. A package name
// ("lpack<...>://") and "file://" are not web schemes.
size_t webSchemeLength(std::string_view a)
{
    const size_t length = qfx::url::SchemeLength(a);
    std::string scheme(a.substr(0, length));
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "file")
        return 0;
    return length;
}

// The origin of a web address; nothing when it has none or is malformed.
// The HTTP client reads the host with the same parser, so the server judged
// is the server asked.
std::optional<Origin> parseOrigin(std::string_view a)
{
    if (!webSchemeLength(a))
        return std::nullopt;
    const std::optional<qfx::url::WebAddress> parsed = qfx::url::ParseWebAddress(a);
    if (!parsed)
        return std::nullopt;
    return parsed->origin();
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
    if (!address)
        return false;
    // Read as a browser reads it: blanks and control bytes in front go, and
    // tabs and line ends anywhere, so " http://..." or "ht\ntp://..." is not
    // taken for a file name.
    std::string scheme;
    const char* p = address;
    while (*p && static_cast<unsigned char>(*p) <= 0x20)
        ++p;
    for (; *p; ++p)
        if (*p != '\t' && *p != '\n' && *p != '\r')
            scheme += *p;
    return webSchemeLength(scheme) != 0;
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

bool lumoNamesScriptOrPage(const char* name)
{
    return name && (std::strstr(name, ".gml") || std::strstr(name, ".lml") || std::strstr(name, ".htm"));
}

bool lumoMayFollowRedirect(const char* address, const char* next)
{
    if (!address || !next || !lumoNamesScriptOrPage(address))
        return true;
    const std::optional<Origin> from = parseOrigin(address);
    const std::optional<Origin> to = parseOrigin(next);
    if (from && to && *from == *to)
        return true;
    if (lumoIsTrustedOrigin(next) && lumoIsWebAddress(next))
        return true;
    ixprobe::getInstance()->trace(
        lumoIsTrustedOrigin(address) ? "redirect leaves the trusted origins, download ended: [%s] -> [%s]\n"
                                     : "redirect to another untrusted origin, download ended: [%s] -> [%s]\n",
        httphead::UrlForTrace(address).c_str(), httphead::UrlForTrace(next).c_str());
    return false;
}

void lumoSetTrustedOrigins(const char* text)
{
    TrustList& list = trustList();
    std::lock_guard<std::mutex> guard(list.lock);
    list.loaded = text != nullptr;
    list.origins = text ? parseList(text) : std::vector<Origin>();
}
