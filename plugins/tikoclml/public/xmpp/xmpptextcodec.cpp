#include "xmpp/xmpptextcodec.h"

#include "codepage.h"
#include "tikotext.h"
#include "toolset.h"

namespace
{
// Drops a lead byte that ends the text without its second byte: in a stanza
// it would pair with the quote or '<' after it and break the framing.
void dropHalfCharacterAtEnd(std::string& text)
{
    size_t i = 0;
    while (i < text.size())
        i += codepage::IsDBCSLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    if (i > text.size())
    {
        text.pop_back();
        TrimSpaces(text);
    }
}
} // namespace

namespace xmpptext
{
void EncodeStanzaText(std::string& text)
{
    TrimSpaces(text);
    dropHalfCharacterAtEnd(text);
    if (text.empty())
        return;
    std::string encoded;
    Toolset::toEncode_ex(text.c_str(), encoded);
    text.swap(encoded);
}
} // namespace xmpptext
