// The trusted web origins, read from the runtime's settings file.
#include "qfxtrust.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qfxinifile.h"
#include "qfxmodule.h"
#include "qfxurl.h"

namespace qfx::trust
{
namespace
{
std::vector<std::string> parseList(std::string_view text)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size())
    {
        // Clamped to the text's size because the last entry has no separator after it; npos + 1
        // would wrap to 0 and the loop would start over forever.
        const size_t j = std::min(text.find_first_of(",; \t\r\n", i), text.size());
        if (j > i)
            if (std::optional<std::string> o = OriginOf(text.substr(i, j - i)))
                out.push_back(*o);
        i = j + 1;
    }
    return out;
}

std::vector<std::string> readSetting()
{
    qfx_singlebyte::VIniFile ini(qfx_singlebyte::XString((qfxGetProgramFolder() + "lumo2.ini").c_str()));
    if (!ini.ReadFile())
        return {};
    const qfx_singlebyte::XString value = ini.GetValue("trust", "origins");
    return parseList(std::string_view(value, static_cast<size_t>(value.GetLength())));
}

struct List
{
    std::mutex lock;
    // False makes the next OriginListed read the settings file. It is set after a failed read too,
    // so a missing file means an empty list and isn't tried again on each call.
    bool loaded = false;
    std::vector<std::string> origins;
};

List& list()
{
    static List l;
    return l;
}
} // namespace

bool IsWebScheme(std::string_view a)
{
    const size_t length = qfx::url::SchemeLength(a);
    if (!length)
        return false;
    std::string scheme(a.substr(0, length));
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme != "file";
}

std::optional<std::string> OriginOf(std::string_view address)
{
    if (!IsWebScheme(address))
        return std::nullopt;
    const std::optional<qfx::url::WebAddress> parsed = qfx::url::ParseWebAddress(address);
    if (!parsed)
        return std::nullopt;
    return parsed->origin();
}

bool OriginListed(std::string_view address)
{
    // Parsed before the lock is taken; an address without an origin never causes the settings to
    // be read.
    const std::optional<std::string> origin = OriginOf(address);
    if (!origin)
        return false;
    List& l = list();
    std::lock_guard<std::mutex> guard(l.lock);
    if (!l.loaded)
    {
        l.origins = readSetting();
        l.loaded = true;
    }
    // Both sides come from OriginOf, so plain string equality is enough: case and a default port
    // are already evened out.
    for (const std::string& o : l.origins)
        if (o == *origin)
            return true;
    return false;
}

void SetOrigins(const char* text)
{
    List& l = list();
    std::lock_guard<std::mutex> guard(l.lock);
    // Null drops the list and lets the next lookup read the file again; an empty string sets an
    // empty list that stays in force.
    l.loaded = text != nullptr;
    l.origins = text ? parseList(text) : std::vector<std::string>();
}
} // namespace qfx::trust
