#pragma once
// The mechanical part of turning one chat line into page markup, apart from
// any item or script: face codes become their image markup, item-link
// tokens ("%$#@[a*b*c*d...]") become what the link hook answers, and the
// rest of the line is handed piece by piece to the plain hook. The page's
// look (front, link markup, escaping, end) is the hooks'.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ksc::chat
{
// Face code as typed -> its image markup, ordered byte-wise.
using FaceTable = std::map<std::string, std::string>;

// The marker that opens an item-link token.
inline constexpr std::string_view kLinkMarker = "%$#@[";

class LineHooks
{
public:
    virtual ~LineHooks() = default;
    // The markup of a link from the first four pieces of its token; nothing
    // replaces the token by an empty text.
    virtual std::optional<std::string> composeLink(const std::vector<std::string>& pieces) = 0;
    // A plain piece of the line as it goes into the page.
    virtual std::string plain(std::string_view piece) = 0;
};

// The image markup of a face row.
std::string FaceMarkup(std::string_view image, long frames, long speed);

// The page reader's own entities for the characters that would start or
// end markup: '<' "&lt", '>' "&gt", '&' "&x26"; a ';' right after one of
// them is written "&x3b", as the reader would take it as the entity's end.
std::string EscapeChatText(std::string_view text);

// Appends the converted body of line to out. Replacements are taken in
// position order; one that begins before the end of the previous one (a
// face inside a link token, a code inside a longer matched code) is
// skipped, so no text is emitted twice. Empty codes never match.
void ConvertChatBody(std::string_view line, const FaceTable& faces, LineHooks& hooks, std::string& out);
} // namespace ksc::chat
