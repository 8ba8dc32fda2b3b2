// TransformS: storing pairs and the leftmost-longest scan over GBK bytes.
#include "transforms.h"

#include <algorithm>

#include "codepage.h"

// Finds dictionary words in a byte text and replaces or lists them. StoreWord files words under
// first byte and length; scan tries those lengths through lookup and gives the hits and the
// uncovered bytes, which Transfrom merges and FindWords reduces to words. Folding is applied to
// the text only, so a word must be stored folded to match then. Hits point to replacements inside
// the dictionary, which must not change while they are in use.
std::string TransformS::folded(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = foldByte(c);
    return out;
}

bool TransformS::StoreWord(std::string_view word, std::string_view replacement, bool replaceExisting)
{
    if (word.empty())
        return false;
    m_empty = false;
    const uint8_t first = uint8_t(word[0]);
    const uint32_t n = uint32_t(word.size());
    auto& table = m_tables[first];
    auto found = table.find(n);
    if (found == table.end())
    {
        table[n].emplace(std::string(word), std::string(replacement));
        auto& lengths = m_lengths[first];
        // Runs only for a length new to this first byte, so lengths stay distinct. The descending
        // order makes the longest word win: 3 added to {5, 2} gives {5, 3, 2}.
        lengths.insert(std::upper_bound(lengths.begin(), lengths.end(), n, std::greater<>()), n);
        return true;
    }
    WordMap& words = found->second;
    auto entry = words.find(word);
    if (entry == words.end())
        words.emplace(std::string(word), std::string(replacement));
    else if (replaceExisting)
        entry->second.assign(replacement);
    return true;
}

// The key is the caller's scratch string, reused between calls to save allocations; it is written
// only when folding. The answer points into the map, or is null when no word matches.
const std::string* TransformS::lookup(const char* candidate, uint32_t length, bool fold, std::string& key) const
{
    if (length == 0)
        return nullptr;
    const uint8_t first = uint8_t(fold ? foldByte(candidate[0]) : candidate[0]);
    const auto& table = m_tables[first];
    auto byLength = table.find(length);
    if (byLength == table.end())
        return nullptr;
    std::string_view k(candidate, length);
    if (fold)
    {
        key.assign(candidate, length);
        for (char& c : key)
            c = foldByte(c);
        k = key;
    }
    auto entry = byLength->second.find(k);
    return entry == byLength->second.end() ? nullptr : &entry->second;
}

void TransformS::scan(const char* text, uint32_t length, bool fold, std::vector<Hit>& hits, std::string& rest) const
{
    std::string key;
    uint32_t p = 0;
    while (p < length)
    {
        const uint8_t b = uint8_t(fold ? foldByte(text[p]) : text[p]);
        bool found = false;
        for (uint32_t l : m_lengths[b])
        {
            // Since p < length, the subtraction can't wrap, whereas p + l could.
            if (l > length - p)
                continue;
            if (const std::string* replacement = lookup(text + p, l, fold, key))
            {
                hits.push_back({p, l, replacement});
                p += l;
                found = true;
                break;
            }
        }
        if (found)
            continue;
        // Stepping over both bytes keeps a match from starting at the second one, which may equal
        // an ASCII letter. A lead byte at the very end goes alone.
        if (codepage::IsDBCSLeadByte(uint8_t(text[p])) && p + 1 < length)
        {
            rest.append(text + p, 2);
            p += 2;
        }
        else
        {
            rest.push_back(text[p]);
            p += 1;
        }
    }
}

std::string TransformS::Transfrom(const char* text, uint32_t& length, bool fold) const
{
    if (length == 0 || m_empty)
    {
        std::string copy(text, length);
        copy.push_back('\0');
        return copy;
    }
    std::vector<Hit> hits;
    std::string rest;
    scan(text, length, fold, hits, rest);

    std::string out;
    size_t size = rest.size() + 1;
    for (const Hit& h : hits)
        size += h.replacement->size();
    out.reserve(size);
    // taken counts bytes used from rest, done counts bytes covered in the text. For "xABy" with AB
    // -> Q, rest is "xy" and the hit is at 1: "x" is copied, then "Q" sets done to 3, and the tail
    // adds "y".
    size_t taken = 0;
    uint32_t done = 0;
    for (const Hit& h : hits)
    {
        if (h.position > done)
        {
            out.append(rest, taken, h.position - done);
            taken += h.position - done;
            done = h.position;
        }
        out.append(*h.replacement);
        done += h.wordLength;
    }
    if (taken < rest.size())
        out.append(rest, taken, std::string::npos);
    out.push_back('\0');
    length = uint32_t(out.size());
    return out;
}

std::vector<std::string> TransformS::FindWords(const char* text, uint32_t length, bool fold) const
{
    std::vector<std::string> words;
    if (length == 0 || m_empty)
        return words;
    std::vector<Hit> hits;
    std::string rest;
    scan(text, length, fold, hits, rest);
    words.reserve(hits.size());
    for (const Hit& h : hits)
        words.emplace_back(text + h.position, h.wordLength);
    return words;
}
