// The trusted-origin check for downloaded pages and scripts.
#include "trustedorigin.h"

#include <cstring>
#include <optional>
#include <string>

#include "httpfile/httphead.h"
#include "ixprobe.h"
#include "qfxtrust.h"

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
    return qfx::trust::IsWebScheme(scheme);
}

bool lumoIsTrustedOrigin(const char* address)
{
    if (!address)
        return true;
    if (!lumoIsWebAddress(address))
        return true;
    // The one list of the process, which the launcher and the web engine's
    // bridge read too.
    return qfx::trust::OriginListed(address);
}

bool lumoNamesScriptOrPage(const char* name)
{
    return name && (std::strstr(name, ".gml") || std::strstr(name, ".lml") || std::strstr(name, ".htm"));
}

bool lumoMayFollowRedirect(const char* address, const char* next)
{
    if (!address || !next || !lumoNamesScriptOrPage(address))
        return true;
    const std::optional<std::string> from = qfx::trust::OriginOf(address);
    const std::optional<std::string> to = qfx::trust::OriginOf(next);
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
    qfx::trust::SetOrigins(text);
}
