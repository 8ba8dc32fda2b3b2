#pragma once
// The gml lexer: GBK source bytes to tokens. The second byte of a
// double-byte character is never taken as an escape, quote or delimiter.
#include <cstdint>
#include <string>
#include <string_view>

namespace gml
{
enum class TokKind
{
    End,
    Name,   // names and keywords; text holds the bytes
    Int,    // ival
    Real,   // dval
    String, // text holds the decoded bytes
    Punct,  // text holds the operator
    Error,  // text holds the message
};

struct Token
{
    TokKind kind = TokKind::End;
    int line = 0;
    // Byte offsets of the token in the source: its start and one past its end.
    size_t pos = 0;
    size_t end = 0;
    // A line break lies between this token and the one before.
    bool newline = false;
    std::string text;
    int64_t ival = 0;
    double dval = 0;
    // An integer literal of 9223372036854775808, valid only after unary minus.
    bool minMagnitude = false;

    bool is(TokKind k, std::string_view t) const { return kind == k && text == t; }
    bool punct(std::string_view t) const { return is(TokKind::Punct, t); }
    bool name(std::string_view t) const { return is(TokKind::Name, t); }
};

class Lexer
{
public:
    Lexer(std::string_view source, int firstLine);
    // The next token; an Error token on malformed input (and End after it).
    Token next();
    std::string_view source() const { return m_src; }

private:
    Token scan();
    // Skips white space and comments; false (and m_error set) on an
    // unterminated comment.
    bool skipSpace(bool& newline);
    Token number();
    Token string(char quote);
    Token error(const std::string& message);

    std::string_view m_src;
    size_t m_pos = 0;
    int m_line;
    bool m_failed = false;
    std::string m_error;
};
} // namespace gml
