#include "xmpp/xmpptextcodec.h"

#include "tikotext.h"
#include "toolset.h"

namespace xmpptext
{
void EncodeStanzaText(std::string& text)
{
    TrimSpaces(text);
    if (text.empty())
        return;
    std::string encoded;
    Toolset::toEncode_ex(text.c_str(), encoded);
    text.swap(encoded);
}
} // namespace xmpptext
