// The dictionary file reader: a token reader over the loaded bytes and the
// four layouts of pairs.
#include "wordfile.h"

#include <string>
#include <utility>

namespace
{
// A token is a run of bytes that are neither the separator, a carriage
// return nor a line feed; runs of those count as one. Never reads past the
// contents.
class TokenReader
{
public:
    TokenReader(const char* data, size_t size) : m_pos(data), m_remaining(size) {}
    size_t remaining() const { return m_remaining; }
    std::string next(char separator)
    {
        auto isSeparator = [separator](char c) { return c == separator || c == '\r' || c == '\n'; };
        while (m_remaining > 0 && isSeparator(*m_pos))
        {
            ++m_pos;
            --m_remaining;
        }
        const char* start = m_pos;
        while (m_remaining > 0 && !isSeparator(*m_pos))
        {
            ++m_pos;
            --m_remaining;
        }
        return std::string(start, size_t(m_pos - start));
    }

private:
    const char* m_pos;
    size_t m_remaining;
};
} // namespace

void LoadWordFile(TransformS& dict, const char* data, size_t size, int format, bool fold)
{
    if (!data || size == 0)
        return;
    TokenReader reader(data, size);
    auto store = [&dict, fold](std::string word, std::string replacement)
    {
        if (fold)
        {
            word = TransformS::folded(word);
            replacement = TransformS::folded(replacement);
        }
        dict.StoreWord(word, replacement, false);
    };
    switch (format)
    {
    case 1:
    case 2:
    {
        const char separator = format == 1 ? ' ' : '\n';
        const std::string replacement = reader.next(separator);
        if (replacement.empty())
            return;
        while (reader.remaining() >= 1)
        {
            std::string word = reader.next(separator);
            if (word.empty())
                break;
            store(std::move(word), replacement);
        }
        break;
    }
    case 3:
    case 4:
    {
        const char separator = format == 3 ? ' ' : '\n';
        while (reader.remaining() != 0)
        {
            std::string word = reader.next(separator);
            if (word.empty())
                break;
            if (reader.remaining() == 0)
                break; // a last word without its replacement
            std::string replacement = reader.next(separator);
            if (replacement.empty())
                break;
            store(std::move(word), std::move(replacement));
        }
        break;
    }
    default:
        break;
    }
}
