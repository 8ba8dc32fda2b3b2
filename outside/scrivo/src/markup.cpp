// The page scanner: tags, attributes, text runs and raw lml and style
// blocks, reported to a sink in document order. It never looks back, so a
// page of any size is scanned in one pass.
#include <algorithm>

#include "gmlfront.h"
#include "codepage.h"

namespace gml
{
namespace
{
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool isTagStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool isTagChar(unsigned char c)
{
    return isTagStart(c) || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '.';
}

class Scanner
{
public:
    Scanner(std::string_view text, MarkupSink& sink, int firstLine) : m_s(text), m_sink(sink), m_line(firstLine) {}

    void run()
    {
        if (m_s.size() >= 3 && m_s.substr(0, 3) == "\xEF\xBB\xBF")
            m_pos = 3;
        size_t textStart = m_pos;
        int textLine = m_line;
        while (m_pos < m_s.size())
        {
            unsigned char c = static_cast<unsigned char>(m_s[m_pos]);
            if (c != '<' || !startsMarkup())
            {
                step();
                continue;
            }
            flushText(textStart, m_pos, textLine);
            markup();
            textStart = m_pos;
            textLine = m_line;
        }
        flushText(textStart, m_pos, textLine);
        while (!m_open.empty())
        {
            OpenTag open = m_open.back();
            m_open.pop_back();
            // HTML lets a page leave its outer elements open; an element
            // with nothing after it loses nothing by it.
            if (open.holds && open.tag != "html" && open.tag != "body" && open.tag != "head")
                m_sink.onMistake("<" + open.tag + "> opened here is not closed", open.line);
            m_sink.onClose(open.tag);
        }
    }

private:
    // One character forward, a double-byte one whole, counting lines.
    void step()
    {
        unsigned char c = static_cast<unsigned char>(m_s[m_pos]);
        if (c == '\n')
            ++m_line;
        if (codepage::IsDBCSLeadByte(c) && m_pos + 1 < m_s.size() && static_cast<unsigned char>(m_s[m_pos + 1]) >= 0x40)
            m_pos += 2;
        else
            ++m_pos;
    }
    char at(size_t i) const { return i < m_s.size() ? m_s[i] : '\0'; }
    void skipSpace()
    {
        while (m_pos < m_s.size() && isSpace(m_s[m_pos]))
            step();
    }
    // Moves past the first occurrence of end (or to the end of the text).
    void skipPast(std::string_view end)
    {
        while (m_pos < m_s.size())
        {
            if (m_s.compare(m_pos, end.size(), end) == 0)
            {
                for (size_t i = 0; i < end.size(); ++i)
                    step();
                return;
            }
            step();
        }
    }

    // '<' starts markup when a tag, a closing tag, a comment, a declaration
    // or a processing instruction follows; otherwise it is text.
    bool startsMarkup() const
    {
        unsigned char n = static_cast<unsigned char>(at(m_pos + 1));
        if (isTagStart(n) || n == '!' || n == '?')
            return true;
        return n == '/' && isTagStart(static_cast<unsigned char>(at(m_pos + 2)));
    }

    void flushText(size_t begin, size_t end, int line)
    {
        std::string_view run = m_s.substr(begin, end - begin);
        if (std::any_of(run.begin(), run.end(), [](char c) { return !isSpace(c); }))
        {
            if (!m_open.empty())
                m_open.back().holds = true;
            m_sink.onText(run, line);
        }
    }

    std::string tagName()
    {
        size_t start = m_pos;
        while (m_pos < m_s.size() && isTagChar(static_cast<unsigned char>(m_s[m_pos])))
        {
            if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(m_s[m_pos])) && m_pos + 1 < m_s.size())
                ++m_pos;
            ++m_pos;
        }
        return lowerName(m_s.substr(start, m_pos - start));
    }

    void markup()
    {
        char n = at(m_pos + 1);
        if (n == '!')
        {
            if (m_s.compare(m_pos, 4, "<!--") == 0)
            {
                m_pos += 4;
                skipPast("-->");
            }
            else
                skipPast(">");
            return;
        }
        if (n == '?')
        {
            skipPast(">");
            return;
        }
        if (n == '/')
        {
            m_pos += 2;
            std::string tag = tagName();
            skipPast(">");
            close(tag);
            return;
        }
        openTag();
    }

    void close(const std::string& tag)
    {
        auto it = std::find_if(m_open.rbegin(), m_open.rend(), [&](const OpenTag& o) { return o.tag == tag; });
        if (it == m_open.rend())
            return;
        size_t keep = static_cast<size_t>(m_open.rend() - it) - 1;
        while (m_open.size() > keep)
        {
            std::string closing = m_open.back().tag;
            m_open.pop_back();
            m_sink.onClose(closing);
        }
    }

    // Whether the text from i on (just after a line break) starts with a
    // tag or a closing tag, blanks before it passed over.
    bool lineStartsTag(size_t i) const
    {
        while (i < m_s.size() && (m_s[i] == ' ' || m_s[i] == '\t' || m_s[i] == '\r'))
            ++i;
        if (at(i) != '<')
            return false;
        unsigned char n = static_cast<unsigned char>(at(i + 1));
        return isTagStart(n) || (n == '/' && isTagStart(static_cast<unsigned char>(at(i + 2))));
    }

    // A quoted value: the text up to the matching quote (no escapes; a
    // double-byte character's second byte is never a quote). A value may
    // run over several lines, but a quote still open when a line starts
    // with a tag (or at the end of the text) was never closed: the value
    // then ends at the first '>' of the line it opened on, or at that
    // line's end, and unclosed is set.
    std::string quoted(bool& unclosed)
    {
        unclosed = false;
        char q = m_s[m_pos];
        const size_t quoteAt = m_pos;
        const int quoteLine = m_line;
        step();
        size_t start = m_pos;
        while (m_pos < m_s.size() && m_s[m_pos] != q)
        {
            if (m_s[m_pos] == '\n' && lineStartsTag(m_pos + 1))
                break;
            step();
        }
        if (m_pos < m_s.size() && m_s[m_pos] == q)
        {
            std::string v(m_s.substr(start, m_pos - start));
            ++m_pos;
            return v;
        }
        // Back to the opening line: the value stops at its '>' or its end.
        unclosed = true;
        m_pos = quoteAt + 1;
        m_line = quoteLine;
        while (m_pos < m_s.size() && m_s[m_pos] != '\n' && m_s[m_pos] != '>')
            step();
        size_t end = m_pos;
        while (end > start && m_s[end - 1] == '\r')
            --end;
        return std::string(m_s.substr(start, end - start));
    }

    // The text between the parentheses of a call attribute; parentheses nest
    // and quoted parts are passed over whole.
    std::string callArgs()
    {
        ++m_pos; // (
        size_t start = m_pos;
        int depth = 1;
        while (m_pos < m_s.size())
        {
            char c = m_s[m_pos];
            if (c == '"' || c == '\'')
            {
                char q = c;
                step();
                while (m_pos < m_s.size() && m_s[m_pos] != q)
                {
                    if (m_s[m_pos] == '\\' && m_pos + 1 < m_s.size())
                        ++m_pos;
                    step();
                }
                if (m_pos < m_s.size())
                    ++m_pos;
                continue;
            }
            if (c == '(')
                ++depth;
            else if (c == ')' && --depth == 0)
            {
                std::string v(m_s.substr(start, m_pos - start));
                ++m_pos;
                return v;
            }
            step();
        }
        return std::string(m_s.substr(start));
    }

    void openTag()
    {
        if (!m_open.empty())
            m_open.back().holds = true;
        int line = m_line;
        ++m_pos; // <
        std::string tag = tagName();
        std::vector<MarkupAttr> attrs;
        bool selfClosing = false;
        for (;;)
        {
            while (m_pos < m_s.size() && (isSpace(m_s[m_pos]) || m_s[m_pos] == ';' || m_s[m_pos] == ','))
                step();
            if (m_pos >= m_s.size())
                break;
            char c = m_s[m_pos];
            if (c == '>')
            {
                ++m_pos;
                break;
            }
            if (c == '/' && at(m_pos + 1) == '>')
            {
                selfClosing = true;
                m_pos += 2;
                break;
            }
            MarkupAttr a;
            a.line = m_line;
            size_t start = m_pos;
            while (m_pos < m_s.size())
            {
                char d = m_s[m_pos];
                if (isSpace(d) || d == '=' || d == '(' || d == ';' || d == '>' || d == '"' || d == '\'' ||
                    (d == '/' && at(m_pos + 1) == '>'))
                    break;
                step();
            }
            a.name.assign(m_s.substr(start, m_pos - start));
            if (a.name.empty())
            {
                // A stray quote or '=' where a name belongs: pass it over.
                if (c == '"' || c == '\'')
                {
                    bool unclosed = false;
                    const int quoteLine = m_line;
                    quoted(unclosed);
                    if (unclosed)
                    {
                        m_sink.onMistake("unclosed quote in <" + tag + ">", quoteLine);
                        endTagAtLine();
                        break;
                    }
                }
                else
                    step();
                continue;
            }
            skipSpace();
            if (at(m_pos) == '(')
            {
                a.isCall = true;
                a.hasValue = true;
                a.value = callArgs();
            }
            else if (at(m_pos) == '=')
            {
                ++m_pos;
                skipSpace();
                a.hasValue = true;
                if (at(m_pos) == '"' || at(m_pos) == '\'')
                {
                    bool unclosed = false;
                    const int quoteLine = m_line;
                    a.value = quoted(unclosed);
                    if (unclosed)
                    {
                        m_sink.onMistake("unclosed quote in the value of " + a.name, quoteLine);
                        attrs.push_back(std::move(a));
                        endTagAtLine();
                        break;
                    }
                }
                else
                {
                    size_t vstart = m_pos;
                    while (m_pos < m_s.size())
                    {
                        char d = m_s[m_pos];
                        if (isSpace(d) || d == ';' || d == '>' || (d == '/' && at(m_pos + 1) == '>'))
                            break;
                        step();
                    }
                    a.value.assign(m_s.substr(vstart, m_pos - vstart));
                }
            }
            attrs.push_back(std::move(a));
        }

        if ((tag == "lml" || tag == "style") && !selfClosing)
        {
            // Raw text up to the closing tag, whatever it holds.
            size_t contentStart = m_pos;
            int contentLine = m_line;
            std::string closing = "</" + tag;
            size_t end = m_pos;
            while (end < m_s.size())
            {
                if (m_s[end] == '<' && lowerName(m_s.substr(end, closing.size())) == closing)
                    break;
                ++end;
            }
            while (m_pos < end)
                step();
            m_sink.onRaw(tag, attrs, m_s.substr(contentStart, end - contentStart), line, contentLine);
            skipPast(">");
            return;
        }

        bool canEnter = !selfClosing && static_cast<int>(m_open.size()) < kMaxMarkupDepth;
        if (m_sink.onOpen(tag, attrs, line, canEnter) && canEnter)
            m_open.push_back(OpenTag{tag, line, false});
    }

    // After an unclosed quote the tag ends where the value did: at its '>'
    // (taken), or at the end of the line, so the next line is read afresh.
    void endTagAtLine()
    {
        if (at(m_pos) == '>')
            ++m_pos;
    }

    struct OpenTag
    {
        std::string tag;
        int line;
        bool holds; // something was read inside it
    };

    std::string_view m_s;
    MarkupSink& m_sink;
    size_t m_pos = 0;
    int m_line;
    std::vector<OpenTag> m_open;
};
} // namespace

void scanMarkup(std::string_view text, MarkupSink& sink, int firstLine) { Scanner(text, sink, firstLine).run(); }

std::vector<std::string> splitCallArgs(std::string_view text)
{
    std::vector<std::string> parts;
    auto finish = [&](size_t begin, size_t end)
    {
        while (begin < end && isSpace(text[begin]))
            ++begin;
        while (end > begin && isSpace(text[end - 1]))
            --end;
        std::string_view part = text.substr(begin, end - begin);
        if (part.size() >= 2 && (part.front() == '"' || part.front() == '\'') && part.back() == part.front())
            part = part.substr(1, part.size() - 2);
        parts.emplace_back(part);
    };
    size_t start = 0;
    int depth = 0;
    char quote = 0;
    bool any = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!isSpace(static_cast<char>(c)))
            any = true;
        // A double-byte character is passed over whole: its second byte is
        // never a quote, comma or parenthesis.
        if (codepage::IsDBCSLeadByte(c) && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x40)
        {
            ++i;
            continue;
        }
        if (quote)
        {
            if (c == static_cast<unsigned char>(quote))
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = static_cast<char>(c);
        else if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (c == ',' && depth == 0)
        {
            finish(start, i);
            start = i + 1;
        }
    }
    if (!any && parts.empty())
        return parts;
    finish(start, text.size());
    return parts;
}

bool isInertLink(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    static const char kScheme[] = "javascript:";
    return text.size() - i >= sizeof kScheme - 1 && lowerName(text.substr(i, sizeof kScheme - 1)) == kScheme;
}

bool looksLikeMarkup(std::string_view text, std::string_view file)
{
    std::string lower = lowerName(file);
    for (std::string_view ext : {".lml", ".htm", ".html"})
        if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0)
            return true;
    size_t i = 0;
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        i = 3;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    return i < text.size() && text[i] == '<';
}
} // namespace gml
