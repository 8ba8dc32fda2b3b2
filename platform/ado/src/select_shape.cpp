/*
 * Decides whether a statement is simple enough to be written back through, and takes it apart if
 * so. ParseEditableSelect drives a Reader once from left to right, and the Reader's position is
 * the state its steps share. A step that does not match ends the parse with nullopt, so there is
 * no backtracking to an earlier position. The caller gets a result only when the whole text has
 * been consumed.
 */
#include "select_shape.h"

namespace ado_detail
{
namespace
{
class Reader
{
public:
    // Keeps a view, not a copy: the text must outlive the Reader.
    explicit Reader(std::u16string_view text) : m_text(text) {}

    void SkipBlanks()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == u' ' || m_text[m_pos] == u'\t' ||
                                         m_text[m_pos] == u'\r' || m_text[m_pos] == u'\n'))
        {
            ++m_pos;
        }
    }
    bool AtEnd() const { return m_pos >= m_text.size(); }
    bool Take(char16_t c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c)
        {
            ++m_pos;
            return true;
        }
        return false;
    }
    static bool WordChar(char16_t c)
    {
        // Everything from 0x80 up counts as a word character, so names in Chinese and other
        // scripts need no brackets.
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'_' || c >= 0x80;
    }
    // A keyword as a whole word, without regard to ASCII case.
    bool Keyword(std::u16string_view word)
    {
        // The position does not pass the end of the text, so this subtraction cannot wrap. The
        // word must be given in capitals, since only the text is folded.
        if (m_text.size() - m_pos < word.size())
        {
            return false;
        }
        for (size_t i = 0; i < word.size(); ++i)
        {
            char16_t c = m_text[m_pos + i];
            if (c >= u'a' && c <= u'z')
            {
                c = static_cast<char16_t>(c - u'a' + u'A');
            }
            if (c != word[i])
            {
                return false;
            }
        }
        // "FROMAGE" is not FROM, while "SELECT*" does hold SELECT because '*' is no word
        // character.
        if (m_pos + word.size() < m_text.size() && WordChar(m_text[m_pos + word.size()]))
        {
            return false;
        }
        m_pos += word.size();
        return true;
    }
    // Reads a bracketed name up to the first ']', blanks included, or a run of word characters.
    // "[]", an unclosed bracket and a leading digit are refused.
    bool Identifier(std::u16string& out)
    {
        if (Take(u'['))
        {
            size_t close = m_text.find(u']', m_pos);
            if (close == std::u16string_view::npos || close == m_pos)
            {
                return false;
            }
            out = m_text.substr(m_pos, close - m_pos);
            m_pos = close + 1;
            return true;
        }
        size_t start = m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9')
        {
            return false;
        }
        while (m_pos < m_text.size() && WordChar(m_text[m_pos]))
        {
            ++m_pos;
        }
        out = m_text.substr(start, m_pos - start);
        return !out.empty();
    }
    // Fills kind and literal. Text is stored without its outer quotes, a number exactly as written
    // with its sign.
    bool Literal(EditableSelect& s)
    {
        if (Take(u'\''))
        {
            std::u16string value;
            while (m_pos < m_text.size())
            {
                char16_t c = m_text[m_pos++];
                if (c == u'\'')
                {
                    // A second quote right after the first stands for one quote in the value:
                    // 'O''Brien' gives O'Brien. Any other character after it means the text has
                    // ended.
                    if (Take(u'\''))
                    {
                        value += u'\'';
                        continue;
                    }
                    s.kind = EditableSelect::Literal::Text;
                    s.literal = value;
                    return true;
                }
                value += c;
            }
            return false; // unclosed
        }
        size_t start = m_pos;
        Take(u'-') || Take(u'+');
        size_t digits = 0;
        bool point = false;
        while (m_pos < m_text.size())
        {
            char16_t c = m_text[m_pos];
            if (c >= u'0' && c <= u'9')
            {
                ++digits;
            }
            else if (c == u'.' && !point)
            {
                point = true;
            }
            else
            {
                break;
            }
            ++m_pos;
        }
        // At least one digit is needed and no word character may follow: "-", "12ab" and "1e5" are
        // refused, while "-3" is an Integer and ".5" a Decimal.
        if (digits == 0 || (m_pos < m_text.size() && WordChar(m_text[m_pos])))
        {
            return false;
        }
        s.kind = point ? EditableSelect::Literal::Decimal : EditableSelect::Literal::Integer;
        s.literal = m_text.substr(start, m_pos - start);
        return true;
    }

private:
    std::u16string_view m_text;
    size_t m_pos = 0;
};
} // namespace

// Blanks are optional between the parts, so "SELECT*FROM[t]" is accepted as well. Without a WHERE,
// column stays empty and kind stays None.
std::optional<EditableSelect> ParseEditableSelect(std::u16string_view text)
{
    Reader r(text);
    EditableSelect s;
    r.SkipBlanks();
    if (!r.Keyword(u"SELECT"))
    {
        return std::nullopt;
    }
    r.SkipBlanks();
    if (!r.Take(u'*'))
    {
        return std::nullopt;
    }
    r.SkipBlanks();
    if (!r.Keyword(u"FROM"))
    {
        return std::nullopt;
    }
    r.SkipBlanks();
    if (!r.Identifier(s.table))
    {
        return std::nullopt;
    }
    r.SkipBlanks();
    if (r.Keyword(u"WHERE"))
    {
        r.SkipBlanks();
        if (!r.Identifier(s.column))
        {
            return std::nullopt;
        }
        r.SkipBlanks();
        if (!r.Take(u'='))
        {
            return std::nullopt;
        }
        r.SkipBlanks();
        if (!r.Literal(s))
        {
            return std::nullopt;
        }
        r.SkipBlanks();
    }
    r.Take(u';');
    r.SkipBlanks();
    // Whatever is left over, such as ORDER BY, a second condition or another statement, makes the
    // text not editable; ignoring it would change which rows are meant.
    if (!r.AtEnd())
    {
        return std::nullopt;
    }
    return s;
}
} // namespace ado_detail
