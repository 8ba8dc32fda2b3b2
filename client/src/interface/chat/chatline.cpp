// Face codes and item links of a chat line, and the escaping of its plain
// pieces.
#include "chatline.h"

#include "kscutil.h"

namespace ksc::chat
{
// Turns a chat line into page markup in two passes. ConvertChatBody first notes each face code and
// link token in a map keyed by position, then walks that map in order, writing the replacements
// and handing the gaps between them to the plain hook. Face markup and hook answers are appended
// as they are, so escaping is up to the hook, which can use EscapeChatText.
std::string FaceMarkup(std::string_view image, long frames, long speed)
{
    std::string m = "<ChatBrowImg SetImgname(";
    m += image;
    m += ") SetNum(";
    m += std::to_string(frames);
    m += ") SetSpeed(";
    m += std::to_string(speed);
    m += ") />";
    return m;
}

std::string EscapeChatText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    // True while the output ends in an entity: "a;" stays as it is, but "<;" becomes "&lt&x3b".
    bool afterEntity = false;
    for (char c : text)
    {
        switch (c)
        {
        case '<':
            out += "&lt";
            afterEntity = true;
            continue;
        case '>':
            out += "&gt";
            afterEntity = true;
            continue;
        case '&':
            out += "&x26";
            afterEntity = true;
            continue;
        case ';':
            if (afterEntity)
            {
                out += "&x3b";
                // The flag stays set, so each ';' of a run after an entity is escaped too.
                continue;
            }
            break;
        default:
            break;
        }
        out += c;
        afterEntity = false;
    }
    return out;
}

namespace
{
struct Replacement
{
    std::string markup;
    size_t length;
};
} // namespace

void ConvertChatBody(std::string_view line, const FaceTable& faces, LineHooks& hooks, std::string& out)
{
    std::map<size_t, Replacement> found;
    // Each code is searched on its own, left to right; at one position a
    // later code (in byte order a longer code of which an earlier is the
    // prefix) replaces the earlier one.
    for (const auto& [code, markup] : faces)
    {
        if (code.empty())
            continue;
        for (size_t at = line.find(code); at != std::string_view::npos;
             at = line.find(code, at + code.size()))
            found[at] = Replacement{markup, code.size()};
    }
    for (size_t at = line.find(kLinkMarker); at != std::string_view::npos; at = line.find(kLinkMarker, at))
    {
        const size_t close = line.find(']', at);
        // With no ']' from here on, no later marker can be closed either.
        if (close == std::string_view::npos)
            break;
        const size_t innerStart = at + kLinkMarker.size();
        const std::string inner(line.substr(innerStart, close - innerStart));
        std::vector<std::string> pieces = SplitString(inner, "*", 0);
        if (inner.empty())
            pieces.clear();
        // A token with fewer than four pieces is not recorded and stays ordinary text.
        if (pieces.size() >= 4)
        {
            pieces.resize(4);
            std::optional<std::string> markup = hooks.composeLink(pieces);
            // The length covers marker and bracket: "%$#@[a*b*c*d]" at 0 closes at 12 and gives
            // 13. An entry for a face code at the same position is overwritten.
            found[at] = Replacement{markup ? std::move(*markup) : std::string(), close - at + 1};
        }
        at = close;
    }
    size_t cursor = 0;
    for (const auto& [at, r] : found)
    {
        if (at < cursor)
            continue;
        if (at > cursor)
            out += hooks.plain(line.substr(cursor, at - cursor));
        out += r.markup;
        cursor = at + r.length;
    }
    if (cursor < line.size())
        out += hooks.plain(line.substr(cursor));
}
} // namespace ksc::chat
