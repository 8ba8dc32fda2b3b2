// Localised texts: the screen script's translation, numbered parameters and
// embedded script calls ("%[procedure,arg,...]").
#include <string>
#include <vector>

#include "gamestatic.h"
#include "kscutil.h"
#include "screen.h"
#include "scrivoobject.h"

namespace
{
std::string textOf(const script::CFUNRESULT& r)
{
    const char* text = r.value()->to_string();
    return text ? std::string(text) : std::string();
}
} // namespace

void CGameStatic::ExpandEmbeddedCalls(std::string& text, const EmbeddedCall& call)
{
    size_t pos = 0;
    while (pos < text.size())
    {
        const size_t mark = text.find('%', pos);
        if (mark == std::string::npos || mark + 1 >= text.size())
            break;
        if (text[mark + 1] != '[')
        {
            pos = mark + 1;
            continue;
        }
        const size_t close = text.find(']', mark + 2);
        if (close == std::string::npos)
        {
            pos = mark + 1;
            continue;
        }
        if (close == mark + 2) // an empty call
        {
            pos = close + 1;
            continue;
        }
        const std::vector<std::string> pieces = SplitString(text.substr(mark + 2, close - mark - 2), ",", 0);
        std::string value;
        if (!pieces.empty() && call(pieces, value))
            text.replace(mark, close - mark + 1, value);
        // On from where the call ended before it was replaced.
        pos = close + 1;
    }
}

std::string CGameStatic::TranslateLanguage(const char* text, const char* params, const char* separator,
                                           script::ScrivoObject* object)
{
    std::string out = text ? text : "";
    if (Screen::screen)
    {
        script::CFUNRESULT r = Screen::screen->scriptprc("TranslateLanguage", script::ARGS(out.c_str()));
        if (r.IsCall() && r.hasValue())
            out = textOf(r);
    }
    if (params && separator && *separator)
    {
        const std::vector<std::string> pieces = SplitStringBySeparator(params, separator, 0);
        // The highest number first, so "%1" never eats the start of "%10".
        for (size_t i = pieces.size(); i >= 1; --i)
            ReplaceAll(out, "%" + std::to_string(i), pieces[i - 1]);
    }
    if (object && !object->isDestroyed())
    {
        script::VREFT<script::ScrivoObject> keep(object);
        ExpandEmbeddedCalls(out, [&](const std::vector<std::string>& pieces, std::string& value)
        {
            script::ARGS args;
            for (size_t i = 1; i < pieces.size(); ++i)
                args.add(pieces[i].c_str());
            script::CFUNRESULT r = object->scriptprc(pieces[0].c_str(), args);
            if (!r.IsCall() || !r.hasValue())
                return false;
            value = textOf(r);
            return true;
        });
    }
    return out;
}

std::string CGameStatic::TranslateLanguage(const char* text, const char* params, char separator,
                                           script::ScrivoObject* object)
{
    const char sep[2] = {separator, '\0'};
    return TranslateLanguage(text, params, sep, object);
}
