// The plain-condition reader of load scripts 30 and 31 (sqlcondition.h): a
// tokenizer that knows only the tokens of the grammar, then a recursive
// reader over the tokens. Every token of the text must be read for the text
// to be taken.
#include "sqlcondition.h"

#include <cstddef>

namespace SQLScript
{
namespace
{
// Checks a caller's condition and turns it into SQL with "?" marks and a list of values to bind.
// BindCallerText first has tokenize split the whole text, then a Reader walks the tokens with one
// position that only moves forward; output is built once both have accepted the text. Reader
// judges form alone and builds no tree, so whether a column exists is left to the database. The
// token offsets let the output copy the caller's bytes unchanged around each quoted text.
enum class Tok
{
    Name,
    Word, // a keyword of the grammar, upper-cased in text
    Number,
    Text,
    Compare,
    Open,
    Close,
    Comma,
};

struct Token
{
    Tok kind;
    std::string text; // a name or keyword as written (upper-cased for keywords); a text unquoted
    // Byte offsets into the source text, end exclusive. For a quoted text they include both
    // quotes, so cutting begin to end removes the whole literal.
    size_t begin;
    size_t end;
};

// Plain ASCII tests, independent of the locale: a byte above 127 is neither letter, digit nor
// space, so outside quotes it refuses the text.
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// Expects an upper-cased word. These words cannot serve as plain names, but a bracketed one such
// as [Order] skips this test and stays a name.
bool keyword(const std::string& upperWord)
{
    static const char* const words[] = {"AND",  "OR", "NOT",   "IS",  "NULL", "LIKE", "IN",
                                        "BETWEEN", "ORDER", "BY", "ASC", "DESC", "WHERE"};
    for (const char* w : words)
        if (upperWord == w)
            return true;
    return false;
}

// Splits text into tokens; false at the first byte no token starts with.
bool tokenize(const std::string& text, std::vector<Token>& out)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n)
    {
        const char c = text[i];
        const size_t begin = i;
        if (space(c))
        {
            ++i;
            continue;
        }
        if (letter(c))
        {
            // A name, dotted parts included.
            while (i < n && (letter(text[i]) || digit(text[i]) || (text[i] == '.' && i + 1 < n && letter(text[i + 1]))))
                ++i;
            std::string word = text.substr(begin, i - begin);
            const std::string up = upper(word);
            if (keyword(up))
                out.push_back({Tok::Word, up, begin, i});
            else
                out.push_back({Tok::Name, word, begin, i});
            continue;
        }
        if (c == '[')
        {
            ++i;
            while (i < n && (letter(text[i]) || digit(text[i])))
                ++i;
            if (i == begin + 1 || i >= n || text[i] != ']')
                return false;
            ++i;
            out.push_back({Tok::Name, text.substr(begin, i - begin), begin, i});
            continue;
        }
        // A sign counts only directly before a digit, so "--" matches no token and refuses the
        // text.
        if (digit(c) || ((c == '-' || c == '+') && i + 1 < n && digit(text[i + 1])))
        {
            ++i;
            while (i < n && digit(text[i]))
                ++i;
            if (i + 1 < n && text[i] == '.' && digit(text[i + 1]))
            {
                ++i;
                while (i < n && digit(text[i]))
                    ++i;
            }
            // "2abc" is no number.
            if (i < n && (letter(text[i]) || text[i] == '.'))
                return false;
            out.push_back({Tok::Number, text.substr(begin, i - begin), begin, i});
            continue;
        }
        if (c == '\'')
        {
            std::string value;
            ++i;
            for (;;)
            {
                if (i >= n)
                    return false; // unclosed
                if (text[i] == '\'')
                {
                    // Two quotes in a row stand for one and do not end the text: 'it''s' yields
                    // it's.
                    if (i + 1 < n && text[i + 1] == '\'')
                    {
                        value.push_back('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value.push_back(text[i++]);
            }
            out.push_back({Tok::Text, value, begin, i});
            continue;
        }
        if (c == '=' || c == '<' || c == '>' || c == '!')
        {
            ++i;
            if (i < n && (text[i] == '=' || (c == '<' && text[i] == '>')))
                ++i;
            const std::string op = text.substr(begin, i - begin);
            if (op == "!")
                return false;
            out.push_back({Tok::Compare, op, begin, i});
            continue;
        }
        if (c == '(' || c == ')' || c == ',')
        {
            ++i;
            out.push_back({c == '(' ? Tok::Open : c == ')' ? Tok::Close : Tok::Comma, std::string(1, c), begin, i});
            continue;
        }
        // ";", "-", "/", "*", '"', "#" and every other byte.
        return false;
    }
    return true;
}

// Each step moves m_at past the tokens it accepts and never back. After a false the position means
// nothing, so a Reader serves for one reading.
class Reader
{
public:
    explicit Reader(const std::vector<Token>& tokens) : m_t(tokens) {}

    bool from()
    {
        if (!name())
            return false;
        if (isWord("WHERE"))
        {
            ++m_at;
            if (!condition())
                return false;
        }
        // Leftover tokens refuse the text: "a=1 b=2" reads a valid condition, then stops at b.
        return order() && m_at == m_t.size();
    }
    bool where() { return condition() && order() && m_at == m_t.size(); }

private:
    bool more() const { return m_at < m_t.size(); }
    bool is(Tok kind) const { return more() && m_t[m_at].kind == kind; }
    bool isWord(const char* w) const { return is(Tok::Word) && m_t[m_at].text == w; }
    bool take(Tok kind)
    {
        if (!is(kind))
            return false;
        ++m_at;
        return true;
    }
    bool takeWord(const char* w)
    {
        if (!isWord(w))
            return false;
        ++m_at;
        return true;
    }
    bool name() { return take(Tok::Name); }
    bool value() { return take(Tok::Name) || take(Tok::Number) || take(Tok::Text); }

    // Nesting is bounded so that no text can run the reader out of stack.
    bool condition()
    {
        // The outermost condition counts as level 1, so 64 levels pass and the 65th fails. This
        // exit skips the decrement, which does no harm because the false ends the whole reading.
        if (++m_depth > 64)
            return false;
        bool ok = term();
        // AND and OR are read alike, without precedence, since only the form is checked; the
        // database does the grouping.
        while (ok && (isWord("AND") || isWord("OR")))
        {
            ++m_at;
            ok = term();
        }
        --m_depth;
        return ok;
    }
    bool term()
    {
        // Going through condition() makes a chain of NOTs count towards the depth limit. It also
        // takes any AND or OR that follows, which accepts the same texts.
        if (takeWord("NOT"))
            return condition();
        if (take(Tok::Open))
            return condition() && take(Tok::Close);
        if (!value())
            return false;
        if (take(Tok::Compare))
            return value();
        if (takeWord("IS"))
        {
            takeWord("NOT");
            return takeWord("NULL");
        }
        // The result is dropped because NOT is optional. If no LIKE, IN or BETWEEN follows, the
        // final return refuses the text.
        takeWord("NOT");
        if (takeWord("LIKE"))
            return value();
        if (takeWord("IN"))
        {
            if (!take(Tok::Open) || !value())
                return false;
            while (take(Tok::Comma))
                if (!value())
                    return false;
            return take(Tok::Close);
        }
        // The AND between the bounds is taken here, so the loop in condition() sees only the
        // second AND of "a BETWEEN 1 AND 2 AND b=3".
        if (takeWord("BETWEEN"))
            return value() && takeWord("AND") && value();
        return false;
    }
    bool order()
    {
        // No ORDER is a success; trailing tokens are then caught by the end check in from() or
        // where().
        if (!takeWord("ORDER"))
            return true;
        if (!takeWord("BY"))
            return false;
        do
        {
            if (!name())
                return false;
            if (!takeWord("ASC"))
                takeWord("DESC");
        } while (take(Tok::Comma));
        return true;
    }

    // Held by reference: the token list must outlive the Reader.
    const std::vector<Token>& m_t;
    size_t m_at = 0;
    int m_depth = 0;
};
} // namespace

bool BindCallerText(const std::string& text, bool withTable, BoundText& out)
{
    out.sql.clear();
    out.texts.clear();
    std::vector<Token> tokens;
    if (!tokenize(text, tokens))
        return false;
    Reader reader(tokens);
    if (!(withTable ? reader.from() : reader.where()))
        return false;
    size_t at = 0;
    for (const Token& t : tokens)
    {
        if (t.kind != Tok::Text)
            continue;
        // For "kind='x' AND n=2" the text token spans 5 to 8: "kind=" is copied, "?" added, and
        // copying resumes at 8 with " AND n=2".
        out.sql.append(text, at, t.begin - at);
        // No token starts with "?", so outside quotes it is refused; the marks in sql therefore
        // match texts in number and order.
        out.sql.push_back('?');
        out.texts.push_back(t.text);
        at = t.end;
    }
    // Copies the rest after the last quoted text, or the whole input when there was none.
    out.sql.append(text, at, std::string::npos);
    return true;
}
} // namespace SQLScript
