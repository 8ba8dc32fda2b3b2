#pragma once
// TransformS: the word filter's dictionary of words and their replacements,
// and the scan that applies it to a text.
//
// Words are grouped by their first byte and then by their length, so the
// scan tries at each position only the lengths stored for that position's
// first byte, longest first, with one map lookup each. Texts are GBK bytes
// and are never decoded: a position that starts no word is stepped over a
// whole double-byte character at a time. Nothing is ever removed.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "wordsieve_api.h"

class WORDSIEVE_API TransformS
{
public:
    TransformS() = default;
    TransformS(const TransformS&) = delete;
    TransformS& operator=(const TransformS&) = delete;

    // Stores word -> replacement; an existing word keeps its replacement
    // unless replaceExisting. False for an empty word (nothing stored).
    bool StoreWord(std::string_view word, std::string_view replacement, bool replaceExisting);

    // The text with every found word replaced. length counts the bytes of
    // text to scan (callers count the terminating zero); on return it counts
    // the result's bytes, which end with one extra zero byte. With no words
    // or a length of 0 the answer is the text followed by one zero byte and
    // length is left as it was. Results of any length are produced whole.
    std::string Transfrom(const char* text, uint32_t& length, bool fold) const;

    // The words found in the text, as the text spells them, in text order,
    // once per occurrence.
    std::vector<std::string> FindWords(const char* text, uint32_t length, bool fold) const;

    bool empty() const { return m_empty; }

    // a-z become A-Z, byte by byte; nothing else changes.
    static char foldByte(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
    static std::string folded(std::string_view s);

private:
    struct Hit
    {
        uint32_t position;
        uint32_t wordLength;
        const std::string* replacement;
    };
    // Leftmost-longest scan: the hits in text order and the bytes no hit
    // covers.
    void scan(const char* text, uint32_t length, bool fold, std::vector<Hit>& hits, std::string& rest) const;
    const std::string* lookup(const char* candidate, uint32_t length, bool fold, std::string& key) const;

    using WordMap = std::map<std::string, std::string, std::less<>>;
    bool m_empty = true;
    std::array<std::map<uint32_t, WordMap>, 256> m_tables;
    // The distinct lengths stored under each first byte, longest first.
    std::array<std::vector<uint32_t>, 256> m_lengths;
};
