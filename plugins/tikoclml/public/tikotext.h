#pragma once
// Text functions the chat plug-in's parts share: trimming, splitting, the
// percent decoding of received chat text and the in-place form of the shared
// library's decoder. Texts are GBK bytes; a double-byte character is one
// unit where a function says so.
//
// DecodePercentText and UnEncodeInPlace keep process-wide state: main thread
// only.
#include <string>
#include <vector>

#include "tikoclml_api.h"
// Drops spaces, tabs and carriage returns at both ends (a line feed stays).
TIKOCLML_API void TrimSpaces(std::string& text);

// Cuts source at every character of delimiters. A delimiter right at the
// position gives an empty part; after most parts (0: no limit) the rest is
// the last part. An empty source gives one empty part.
TIKOCLML_API std::vector<std::string> SplitText(const std::string& source, const std::string& delimiters,
                                                unsigned most);

// Appends source to output with '%' and 'A'..'P' replaced by the reserved
// character of that place (comma, semicolon, colon, question mark, space,
// slash, backslash, apostrophe, quotation mark, less-than, greater-than,
// percent, parentheses, curly brackets); any other letter gives a zero byte.
// Null when source is null.
TIKOCLML_API const char* DecodePercentText(const char* source, std::string& output);

// Decodes a text that begins with a space in place (the shared library's
// escaped form); any other text stays as it is.
TIKOCLML_API void UnEncodeInPlace(std::string& text);
