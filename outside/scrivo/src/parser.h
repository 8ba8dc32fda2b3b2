#pragma once
// The gml parser: tokens to a syntax tree. Nesting is bounded, so no input
// can exhaust the stack.
#include <string>

#include "ast.h"
#include "lexer.h"

namespace gml
{
// The gml precedence of an arithmetic or bit operator; 0 for a comparison, a
// logical or an unknown operator. A run of one of these is written without
// nesting.
int arithPrecedence(const std::string& op);

// A syntax error: the line and the message.
struct SyntaxError
{
    int line;
    std::string message;
};

class Parser
{
public:
    // Statements and expressions nest at most this deep in the parser's own
    // recursion.
    static constexpr int kMaxDepth = 160;
    // The tree it builds is at most kMaxHeight levels deep, and at most
    // kMaxNest deep where runs of one operator count as one level (what the
    // generator and Lua recurse through). Operator, member, call and index
    // chains grow in a loop, not by recursion, so these bound them.
    static constexpr int kMaxHeight = 10000;
    static constexpr int kMaxNest = 200;

    Parser(std::string_view source, int firstLine);
    // The whole text as a Block; throws SyntaxError.
    NodePtr parseChunk();

private:
    struct DepthGuard
    {
        Parser& p;
        explicit DepthGuard(Parser& parser);
        ~DepthGuard() { --p.m_depth; }
    };

    void advance();
    // Adds kid to n; fails when n is past the tree's limits.
    void adopt(Node& n, NodePtr kid);
    void checkLimits(const Node& n);
    [[noreturn]] void fail(const std::string& message);
    [[noreturn]] void unexpected();
    void expect(std::string_view punct);
    std::string expectName(const char* what);
    // A class name: names joined by dots written without blanks
    // ("guard.big").
    std::string className(const char* what);
    void endStatement();

    NodePtr statement();
    NodePtr block();
    NodePtr varStatement(bool needEnd);
    NodePtr procedure(int line);
    NodePtr classStatement();
    NodePtr ifStatement();
    NodePtr whileStatement();
    NodePtr doStatement();
    NodePtr forStatement();
    NodePtr switchStatement();
    NodePtr expressionList(); // a Block of ExprStmt, for the parts of a for
    std::vector<std::string> paramList();

    NodePtr expression();
    NodePtr assignment();
    NodePtr conditional();
    NodePtr binary(int minPrec);
    NodePtr unary();
    NodePtr postfix();
    NodePtr primary();

    Lexer m_lex;
    Token m_tok;
    size_t m_lastEnd = 0; // end of the token before m_tok
    int m_depth = 0;
    // Open parentheses and brackets of the statement being read: at 0, an
    // operator at the start of a line starts a new statement.
    int m_open = 0;
    struct OpenGuard
    {
        Parser& p;
        int saved;
        // inside: within ( or [; !inside: a block of statements, where the
        // count starts again.
        OpenGuard(Parser& parser, bool inside) : p(parser), saved(parser.m_open) { p.m_open = inside ? saved + 1 : 0; }
        ~OpenGuard() { p.m_open = saved; }
    };
    bool lineEnds() const { return m_tok.newline && m_open == 0; }
};

bool isKeyword(const std::string& name);
} // namespace gml
