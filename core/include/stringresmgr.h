#pragma once
// String-resource dictionaries: user-visible texts kept outside the code.
//
// StringResMgr is a numbered dictionary, loaded from the text file a library
// keeps in the folder "StringRes" beside the program. Its text is GBK or
// UTF-16 little-endian behind the mark FF FE; each entry is a decimal id, a
// space and the text up to CR LF, with backslash escapes (\n and \r both give
// LF, \t TAB, \\ a backslash, \0 ends the text; a double-byte character is
// never taken apart).
//
// The translation dictionary is one per process: pairs of CR LF lines, a
// text and its translation, with every backslash dropped that is not the
// trail byte of a double-byte character; the first pair of a text wins, and
// texts of fewer than two characters are never translated.
#include <cstdint>
#include <map>
#include <string>

#include "orvanecore_api.h"

class ORVANECORE_API StringResMgr
{
public:
    StringResMgr();
    ~StringResMgr();
    StringResMgr(const StringResMgr&) = delete;
    StringResMgr& operator=(const StringResMgr&) = delete;

    // Loads a file; false when it cannot be read or is empty, or as
    // LoadStringResFromMemory says.
    bool LoadStringRes(const char* path);
    // Replaces the content with the entries of length bytes of text; true
    // when the dictionary then holds at least one entry. A block of 2 bytes
    // or less changes nothing.
    bool LoadStringResFromMemory(const char* text, int length);
    // The entry's text, valid until the next load that replaces the content;
    // for a missing id a shared empty text, not to be written to.
    const char* GetStringRes(int id) const;

private:
    std::map<int32_t, const char*> m_entries;
    char* m_block = nullptr; // from the base allocator; every entry lies in it
};

// Adds the pairs of length bytes of text to the translation dictionary;
// returns true.
ORVANECORE_API bool _qfxLoadStringResDic(const char* text, int length);
// The translation of text, or a copy of text.
ORVANECORE_API std::string _qfxGetStringResByStrA(const char* text);
// The same for UTF-16 text, converted to GBK first (at most 1023 bytes, cut
// at a character boundary).
ORVANECORE_API std::string _qfxGetStringResByStrW(const char16_t* text);

// The folder the libraries' string-resource files are in: "StringRes/"
// beside the program unless set otherwise (tests point it at a fixture).
// Always ends in '/'.
ORVANECORE_API std::string _qfxGetStringResFolder();
// Null or empty restores the default.
ORVANECORE_API void _qfxSetStringResFolder(const char* folder);
