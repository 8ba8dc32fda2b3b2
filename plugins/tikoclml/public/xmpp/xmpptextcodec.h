#pragma once
// The stanza form of free text: what a user types or a table holds is put
// into stanzas trimmed and in the shared library's escaped form, so that it
// never carries the characters the framing and the parser treat specially.
// Received text is decoded with UnEncodeInPlace and, for message bodies,
// DecodePercentText (tikotext.h).
#include "tikoclml_api.h"
#include <string>

namespace xmpptext
{
// In place: trimmed of spaces, tabs and carriage returns at both ends, and
// of a lone lead byte at its end (half a double-byte character); a text
// that is then empty stays empty, any other is replaced by its
// Toolset::toEncode_ex form.
TIKOCLML_API void EncodeStanzaText(std::string& text);
} // namespace xmpptext
