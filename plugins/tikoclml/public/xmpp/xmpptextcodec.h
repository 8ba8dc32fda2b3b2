#pragma once
// The text transforms the stanza layer applies to free text: trimming, the
// escape form that keeps framing characters out of stanzas, and the two
// decoders of received text. They follow the shared helper library's escape
// rules byte for byte, so a peer sees the same wire text either way.
//
// GBK: a lead byte and its follower are always copied as a pair.
#include "xmpp/tikochat_api.h"
#include <string>

namespace xmpptext
{
// Drops spaces, tabs and carriage returns at both ends (not line feeds).
TIKOCHAT_API void TrimBlanks(std::string& text);
// Appends text to out with each of the 13 reserved characters written as '%'
// and a letter, and one space in front when anything was replaced. Null or
// empty text: false and out untouched.
TIKOCHAT_API bool Encode(const char* text, std::string& out);
// A text that begins with a space: the space dropped and the escapes undone
// (an unknown letter gives a NUL byte); any other text unchanged.
TIKOCHAT_API void Unencode(const char* text, std::string& out);
// The stanza form of a free text, in place: trimmed, then Encode'd.
TIKOCHAT_API void EncodeStanzaText(std::string& text);
// Unencode in place.
TIKOCHAT_API void UnencodeInPlace(std::string& text);
// Received message bodies: '%' and 'A'..'P' to one of 16 reserved characters
// (another letter gives a NUL byte; a lead byte after '%' is copied). Appends
// to out. A '%' or lead byte as the last byte ends the decoding.
TIKOCHAT_API void DecodePercent(const char* text, std::string& out);
} // namespace xmpptext
