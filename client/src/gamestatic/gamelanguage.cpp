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
// Reads r.value() without a check, so callers must test hasValue() first.
std::string textOf(const script::CFUNRESULT& r)
{
    const char* text = r.value()->to_string();
    return text ? std::string(text) : std::string();
}
} // namespace

// The order matters: the screen script translates the raw text, then the parameters are filled in,
// then the embedded calls run. A parameter can therefore supply an argument of an embedded call.
std::string CGameStatic::TranslateLanguage(const char* text, const char* params, const char* separator,
                                           script::ScrivoObject* object)
{
    std::string out = text ? text : "";
    if (Screen::screen)
    {
        // Without a screen, or when its procedure gives no value, the text goes on untranslated.
        script::CFUNRESULT r = Screen::screen->scriptprc("TranslateLanguage", script::ARGS(out.c_str()));
        if (r.IsCall() && r.hasValue())
            out = textOf(r);
    }
    if (params && separator && *separator)
    {
        // Pieces count from 0 and placeholders from 1: "%1" takes pieces[0].
        const std::vector<std::string> pieces = SplitStringBySeparator(params, separator, 0);
        // The highest number first, so "%1" never eats the start of "%10".
        for (size_t i = pieces.size(); i >= 1; --i)
            ReplaceAll(out, "%" + std::to_string(i), pieces[i - 1]);
    }
    if (object && !object->isDestroyed())
    {
        // Holds the object while its own procedures run, since one of them may delete it.
        script::VREFT<script::ScrivoObject> keep(object);
        ExpandEmbeddedCalls(out, [&](const std::vector<std::string>& pieces, std::string& value)
        {
            script::ARGS args;
            for (size_t i = 1; i < pieces.size(); ++i)
                args.add(pieces[i].c_str());
            // The first piece names the procedure; the others become its text arguments, in order.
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
    // Makes a one-character string for the overload above. A '\0' separator becomes an empty
    // string, which skips the parameter step.
    const char sep[2] = {separator, '\0'};
    return TranslateLanguage(text, params, sep, object);
}
