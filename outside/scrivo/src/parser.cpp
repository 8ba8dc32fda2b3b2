// gml parser: recursive descent with C precedence.
#include "parser.h"

#include <cstring>

namespace gml
{
namespace
{
// Turns gml source into a tree of Nodes with one function for each grammar rule and one current
// token, m_tok. The constructor reads the first token, parseChunk() collects statements, and
// expressions descend from assignment() through conditional(), binary(), unary() and postfix() to
// primary(). A rule starts with m_tok on its first token, or just past a keyword its caller
// consumed, and leaves it on the token after its last. Where one token is not enough, a copy of
// the lexer looks ahead. Mistakes and excess nesting throw SyntaxError, so a caller gets a whole
// tree or none.
const char* const kKeywords[] = {"var",      "void",  "function", "return", "if",   "else",
                                 "while",    "do",    "for",      "break",  "class", "new",
                                 "continue", "this",  "true",     "false",  "null"};

// The -1 for a token that is no binary operator lies below the lowest level, 1, so binary() stops
// there without a separate test. Higher numbers bind tighter.
int precedence(const Token& t)
{
    if (t.kind != TokKind::Punct)
        return -1;
    static const struct
    {
        const char* op;
        int prec;
    } table[] = {{"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},  {"==", 6}, {"!=", 6},
                 {"<", 7},  {"<=", 7}, {">", 7},  {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9},
                 {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
    for (const auto& e : table)
        if (t.text == e.op)
            return e.prec;
    return -1;
}

bool isAssignOp(const Token& t)
{
    static const char* const ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
    if (t.kind != TokKind::Punct)
        return false;
    for (const char* op : ops)
        if (t.text == op)
            return true;
    return false;
}

// Parentheses leave no node of their own, so "(a) = 1" passes as a Name, while a call or a literal
// is refused.
bool assignable(const Node* n) { return n->kind == N::Name || n->kind == N::Member || n->kind == N::Index; }
} // namespace

// Gives the same levels as precedence() for the arithmetic, shift and bit operators, and 0 for the
// rest. binary() uses it to see which neighbours form one flat run, so keep the two in step.
int arithPrecedence(const std::string& op)
{
    if (op == "+" || op == "-")
        return 9;
    if (op == "*" || op == "/" || op == "%")
        return 10;
    if (op == "<<" || op == ">>")
        return 8;
    if (op == "&")
        return 5;
    if (op == "^")
        return 4;
    if (op == "|")
        return 3;
    return 0;
}

// switch, case, default and extends are not in the list: they remain usable as names and are
// recognized only where the grammar looks for them.
bool isKeyword(const std::string& name)
{
    for (const char* k : kKeywords)
        if (name == k)
            return true;
    return false;
}

Parser::DepthGuard::DepthGuard(Parser& parser) : p(parser)
{
    // Counts before testing, so a depth of exactly kMaxDepth is still accepted.
    if (++p.m_depth > kMaxDepth)
        p.fail("nesting too deep");
}

// Limits the shape of the tree, which DepthGuard alone does not: postfix() builds "a.b.c.d" in a
// loop, so the tree gets deeper while the recursion does not.
void Parser::checkLimits(const Node& n)
{
    if (n.height > kMaxHeight || n.nest > kMaxNest)
        fail("nesting too deep");
}

// Takes ownership of the kid. A null kid is a placeholder that keeps the later ones at their fixed
// positions, as for an if without else.
void Parser::adopt(Node& n, NodePtr kid)
{
    n.add(std::move(kid));
    checkLimits(n);
}

// Loads the first token at once, so a bad first token already throws from the constructor.
Parser::Parser(std::string_view source, int firstLine) : m_lex(source, firstLine) { advance(); }

void Parser::advance()
{
    // Saved before m_tok is replaced: className() uses it to see whether a dot touches the name,
    // and classStatement() to find the end of the body.
    m_lastEnd = m_tok.end;
    m_tok = m_lex.next();
    // Error tokens stop here, so the grammar functions never find one in m_tok.
    if (m_tok.kind == TokKind::Error)
        throw SyntaxError{m_tok.line, m_tok.text};
}

// Names the line of the current token, which for something missing is the token found in its
// place, perhaps on a later line.
void Parser::fail(const std::string& message) { throw SyntaxError{m_tok.line, message}; }

// fail() throws, so no case runs into the next and callers need no return after this.
void Parser::unexpected()
{
    switch (m_tok.kind)
    {
    case TokKind::End: fail("unexpected end of text");
    case TokKind::Int:
    case TokKind::Real: fail("unexpected number");
    case TokKind::String: fail("unexpected string");
    default: fail("unexpected '" + m_tok.text + "'");
    }
}

void Parser::expect(std::string_view punct)
{
    if (!m_tok.punct(punct))
    {
        if (m_tok.kind == TokKind::End)
            fail(std::string("'") + std::string(punct) + "' expected at end of text");
        fail(std::string("'") + std::string(punct) + "' expected near '" + m_tok.text + "'");
    }
    advance();
}

std::string Parser::expectName(const char* what)
{
    // The lexer delivers keywords as ordinary names, so they have to be refused here.
    if (m_tok.kind != TokKind::Name || isKeyword(m_tok.text))
        fail(std::string(what) + " expected");
    std::string name = m_tok.text;
    advance();
    return name;
}

// Joins a dotted name only when nothing stands around the dot: "A.B" is one name, while "A. B"
// ends after A and leaves the dot unread. The parts after a dot are not checked against the
// keywords.
std::string Parser::className(const char* what)
{
    std::string name = expectName(what);
    while (m_tok.punct(".") && m_tok.pos == m_lastEnd)
    {
        // Looks past the dot on a copy of the lexer, so nothing is consumed if the name turns out
        // to end here.
        Lexer probe = m_lex;
        Token after = probe.next();
        if (after.kind != TokKind::Name || after.pos != m_tok.end)
            break;
        advance();
        name += '.';
        name += m_tok.text;
        advance();
    }
    return name;
}

// A statement ends at ';', before '}', at the end of the text, or at a line
// break when it is complete there.
void Parser::endStatement()
{
    if (m_tok.punct(";"))
    {
        advance();
        return;
    }
    // These tokens are left unread: the '}' belongs to block() or switchStatement(), and a token
    // on a new line starts the next statement.
    if (m_tok.newline || m_tok.punct("}") || m_tok.kind == TokKind::End)
        return;
    fail("';' expected near '" + m_tok.text + "'");
}

// Only the end of the text stops the loop, so a stray '}' reaches primary() and is reported as
// unexpected.
NodePtr Parser::parseChunk()
{
    auto chunk = std::make_unique<Node>(N::Block, m_tok.line);
    while (m_tok.kind != TokKind::End)
        adopt(*chunk, statement());
    return chunk;
}

NodePtr Parser::statement()
{
    DepthGuard guard(*this);
    // Starts with the flag off even inside brackets, as in the body of a function passed as an
    // argument, whatever the surrounding expression had set.
    OpenGuard fresh(*this, false);
    int line = m_tok.line;
    if (m_tok.punct("{"))
        return block();
    if (m_tok.punct(";"))
    {
        advance();
        return std::make_unique<Node>(N::Empty, line);
    }
    if (m_tok.kind == TokKind::Name)
    {
        // A reference into m_tok, so its text changes with advance(). The tests on w, and the
        // choice between Break and Continue, must come before that.
        const std::string& w = m_tok.text;
        if (w == "var")
            return varStatement(true);
        if (w == "void")
        {
            advance();
            return procedure(line);
        }
        if (w == "function")
        {
            // "function name(" declares; "function (" is an expression.
            Lexer probe = m_lex;
            Token after = probe.next();
            if (after.kind == TokKind::Name)
            {
                advance();
                return procedure(line);
            }
        }
        if (w == "class")
            return classStatement();
        if (w == "if")
            return ifStatement();
        if (w == "while")
            return whileStatement();
        if (w == "do")
            return doStatement();
        if (w == "for")
            return forStatement();
        // Not a keyword, so it is taken as a statement only when '(' follows. "switch = 1" goes on
        // to be an ordinary expression.
        if (w == "switch")
        {
            Lexer probe = m_lex;
            if (probe.next().punct("("))
                return switchStatement();
        }
        if (w == "break" || w == "continue")
        {
            auto n = std::make_unique<Node>(w == "break" ? N::Break : N::Continue, line);
            advance();
            endStatement();
            return n;
        }
        if (w == "return")
        {
            // A Return has one kid in either case, null when no value is given.
            auto n = std::make_unique<Node>(N::Return, line);
            advance();
            // A value must start on the return's own line.
            if (!m_tok.newline && !m_tok.punct(";") && !m_tok.punct("}") && m_tok.kind != TokKind::End)
                adopt(*n, expression());
            else
                adopt(*n, nullptr);
            endStatement();
            return n;
        }
    }
    auto n = std::make_unique<Node>(N::ExprStmt, line);
    adopt(*n, expression());
    endStatement();
    return n;
}

NodePtr Parser::block()
{
    OpenGuard open(*this, false);
    auto n = std::make_unique<Node>(N::Block, m_tok.line);
    expect("{");
    while (!m_tok.punct("}"))
    {
        // Without this check the missing brace would surface deeper down as a plain unexpected end
        // of text.
        if (m_tok.kind == TokKind::End)
            fail("'}' expected at end of text");
        adopt(*n, statement());
    }
    advance();
    return n;
}

// Names in params and initial values in the kids match by index: "var a, b = 2" gives {a, b} and
// {null, 2}. A for header passes needEnd as false because it reads the ';' itself.
NodePtr Parser::varStatement(bool needEnd)
{
    auto n = std::make_unique<Node>(N::Var, m_tok.line);
    advance(); // var
    for (;;)
    {
        n->params.push_back(expectName("variable name"));
        if (m_tok.punct("="))
        {
            advance();
            adopt(*n, assignment());
        }
        else
            adopt(*n, nullptr);
        if (!m_tok.punct(","))
            break;
        advance();
    }
    if (needEnd)
        endStatement();
    return n;
}

// var before a parameter is accepted and leaves no trace. A comma must be followed by another
// name, so "(a,)" fails.
std::vector<std::string> Parser::paramList()
{
    std::vector<std::string> params;
    expect("(");
    if (!m_tok.punct(")"))
    {
        for (;;)
        {
            if (m_tok.name("var"))
                advance();
            std::string p = expectName("parameter name");
            for (const std::string& q : params)
                if (q == p)
                    fail("parameter '" + p + "' named twice");
            params.push_back(p);
            if (!m_tok.punct(","))
                break;
            advance();
        }
    }
    expect(")");
    return params;
}

// Entered with void or function already consumed, hence the line passed in: the node carries the
// line of that keyword rather than of the name.
NodePtr Parser::procedure(int line)
{
    auto n = std::make_unique<Node>(N::Proc, line);
    n->text = expectName("procedure name");
    n->params = paramList();
    adopt(*n, block());
    return n;
}

NodePtr Parser::classStatement()
{
    auto n = std::make_unique<Node>(N::Class, m_tok.line);
    advance(); // class
    n->text = className("class name");
    if (m_tok.punct(":") || m_tok.name("extends"))
        advance();
    // The ':' or extends before it is optional, so a name directly after the class name is also
    // read as the base.
    if (m_tok.kind == TokKind::Name)
        n->base = className("base class name");
    // Marks the '{'. When block() returns, m_tok is already past the '}', so the end is taken from
    // m_lastEnd: a start of 10 and an end of 25 give 15 characters.
    size_t begin = m_tok.pos;
    adopt(*n, block());
    // The body's text, braces included, for those who ask for a class's code.
    n->text2.assign(m_lex.source().substr(begin, m_lastEnd - begin));
    return n;
}

// Has three kids: condition, body and else part, the last one null when absent.
NodePtr Parser::ifStatement()
{
    auto n = std::make_unique<Node>(N::If, m_tok.line);
    advance();
    expect("(");
    {
        OpenGuard open(*this, true);
        adopt(*n, expression());
    }
    expect(")");
    adopt(*n, statement());
    // An inner if gets to this test before the outer one, so an else belongs to the nearest if.
    if (m_tok.name("else"))
    {
        advance();
        adopt(*n, statement());
    }
    else
        adopt(*n, nullptr);
    return n;
}

NodePtr Parser::whileStatement()
{
    auto n = std::make_unique<Node>(N::While, m_tok.line);
    advance();
    expect("(");
    {
        OpenGuard open(*this, true);
        adopt(*n, expression());
    }
    expect(")");
    adopt(*n, statement());
    return n;
}

// The kids stand in the order read, body first and then condition, the reverse of While.
NodePtr Parser::doStatement()
{
    auto n = std::make_unique<Node>(N::DoWhile, m_tok.line);
    advance();
    adopt(*n, statement());
    if (!m_tok.name("while"))
        fail("'while' expected after do");
    advance();
    expect("(");
    {
        OpenGuard open(*this, true);
        adopt(*n, expression());
    }
    expect(")");
    endStatement();
    return n;
}

// For the first and last parts of a for header: "i = 0, j = 9" becomes a Block of two ExprStmt
// nodes. Elsewhere a comma is not an operator.
NodePtr Parser::expressionList()
{
    auto list = std::make_unique<Node>(N::Block, m_tok.line);
    for (;;)
    {
        auto s = std::make_unique<Node>(N::ExprStmt, m_tok.line);
        adopt(*s, expression());
        adopt(*list, std::move(s));
        if (!m_tok.punct(","))
            break;
        advance();
    }
    return list;
}

// switch (v) { case a: ... default: ... }: C's switch, fall-through and
// break included. case and default mean something only at the start of a
// statement inside a switch body.
NodePtr Parser::switchStatement()
{
    // Kid 0 is the value switched on and the rest are Case nodes in written order. In a Case, kid
    // 0 is its value, null for default, and its statements follow.
    auto n = std::make_unique<Node>(N::Switch, m_tok.line);
    advance(); // switch
    expect("(");
    {
        OpenGuard open(*this, true);
        adopt(*n, expression());
    }
    expect(")");
    OpenGuard open(*this, false);
    expect("{");
    bool sawDefault = false;
    NodePtr c; // the case being read, added when complete
    while (!m_tok.punct("}"))
    {
        if (m_tok.kind == TokKind::End)
            fail("'}' expected at end of text");
        if (m_tok.name("case") || m_tok.name("default"))
        {
            // The finished case is added only when the next label or the closing brace comes, so
            // that the limit check in adopt() sees it with its statements.
            if (c)
                adopt(*n, std::move(c));
            c = std::make_unique<Node>(N::Case, m_tok.line);
            bool isDefault = m_tok.name("default");
            advance();
            if (isDefault)
            {
                if (sawDefault)
                    fail("two defaults in one switch");
                sawDefault = true;
                adopt(*c, nullptr);
            }
            else
            {
                OpenGuard inCase(*this, true);
                adopt(*c, expression());
            }
            expect(":");
            continue;
        }
        // A statement before the first label would have no Case to belong to.
        if (!c)
            fail("case expected in switch");
        adopt(*c, statement());
    }
    if (c)
        adopt(*n, std::move(c));
    advance();
    return n;
}

// Has four kids: start, condition, step and body. An empty header part becomes null, so "for (;;)"
// gives three nulls before the body.
NodePtr Parser::forStatement()
{
    auto n = std::make_unique<Node>(N::For, m_tok.line);
    advance();
    expect("(");
    OpenGuard open(*this, true);
    if (m_tok.punct(";"))
        adopt(*n, nullptr);
    else if (m_tok.name("var"))
    {
        // Wrapped so that the start is a Block here too, the form expressionList() returns.
        auto init = std::make_unique<Node>(N::Block, m_tok.line);
        adopt(*init, varStatement(false));
        adopt(*n, std::move(init));
    }
    else
        adopt(*n, expressionList());
    expect(";");
    adopt(*n, m_tok.punct(";") ? nullptr : expression());
    expect(";");
    adopt(*n, m_tok.punct(")") ? nullptr : expressionList());
    expect(")");
    {
        // The header's guard lasts until the function returns, so the body needs one of its own to
        // switch the flag off.
        OpenGuard body(*this, false);
        adopt(*n, statement());
    }
    return n;
}

NodePtr Parser::expression() { return assignment(); }

// The right side calls this function again, so assignments group from the right: "a = b = 3" is a
// = (b = 3). The left side is read as a full conditional and checked afterwards, which is why "a +
// b = 3" fails with a clear message.
NodePtr Parser::assignment()
{
    DepthGuard guard(*this);
    NodePtr lhs = conditional();
    if (isAssignOp(m_tok) && !lineEnds())
    {
        if (!assignable(lhs.get()))
            fail("cannot assign to this expression");
        auto n = std::make_unique<Node>(N::Assign, m_tok.line);
        n->text = m_tok.text;
        advance();
        adopt(*n, std::move(lhs));
        adopt(*n, assignment());
        return n;
    }
    return lhs;
}

// Both branches are read by assignment(), so "a ? b : c ? d : e" nests in the last branch and "a ?
// b : c = 1" assigns to c within it.
NodePtr Parser::conditional()
{
    NodePtr c = binary(1);
    if (!m_tok.punct("?") || lineEnds())
        return c;
    auto n = std::make_unique<Node>(N::Cond, m_tok.line);
    advance();
    adopt(*n, std::move(c));
    adopt(*n, assignment());
    expect(":");
    adopt(*n, assignment());
    return n;
}

// Precedence climbing: it takes operators of at least minPrec and reads the right side one level
// higher, so equal levels group from the left. In "a - b * c" the '-' has 9, binary(10) takes b *
// c whole, and the subtraction gets it as its right operand. In "a - b - c" binary(10) returns b
// alone and the loop takes the second '-'.
NodePtr Parser::binary(int minPrec)
{
    NodePtr lhs = unary();
    for (;;)
    {
        int prec = precedence(m_tok);
        if (prec < minPrec || lineEnds())
            return lhs;
        // Lives for one turn of the loop, so a long chain does not add up; only nested right
        // operands do.
        DepthGuard guard(*this);
        auto n = std::make_unique<Node>(prec <= 2 ? N::Logical : N::Binary, m_tok.line);
        n->text = m_tok.text;
        advance();
        // The generator writes a run of one arithmetic precedence, or of
        // one logical operator, flat: such a link nests no deeper than its
        // right operand.
        bool flat = lhs->kind == n->kind &&
                    (n->kind == N::Logical
                         ? lhs->text == n->text
                         : arithPrecedence(lhs->text) && arithPrecedence(lhs->text) == arithPrecedence(n->text));
        // Read now, because the next line moves lhs away.
        int leftNest = lhs->nest;
        // Uses add() instead of adopt(), since the limits may be checked only after nest is
        // corrected below; otherwise a long flat sum could be refused too early.
        n->add(std::move(lhs));
        n->add(binary(prec + 1));
        // With 5 on the left and 0 on the right this gives max(5, 1) = 5, so another link in the
        // run adds no nesting.
        if (flat)
            n->nest = std::max(leftNest, n->kid(1)->nest + 1);
        checkLimits(*n);
        lhs = std::move(n);
    }
}

NodePtr Parser::unary()
{
    DepthGuard guard(*this);
    if (m_tok.kind == TokKind::Punct &&
        (m_tok.text == "!" || m_tok.text == "-" || m_tok.text == "+" || m_tok.text == "~"))
    {
        int line = m_tok.line;
        std::string op = m_tok.text;
        advance();
        if (op == "-" && m_tok.kind == TokKind::Real && m_tok.minMagnitude)
        {
            // -9223372036854775808: the one integer whose magnitude is no
            // integer on its own.
            auto n = std::make_unique<Node>(N::Int, line);
            n->ival = INT64_MIN;
            advance();
            return n;
        }
        NodePtr operand = unary();
        // A minus before an integer literal is folded into it, so "-5" is one Int node. INT64_MIN
        // is left out because its negation does not fit in 64 bits; it keeps a Unary node.
        if (op == "-" && operand->kind == N::Int && operand->ival != INT64_MIN)
        {
            operand->ival = -operand->ival;
            return operand;
        }
        if (op == "-" && operand->kind == N::Real)
        {
            operand->dval = -operand->dval;
            return operand;
        }
        auto n = std::make_unique<Node>(N::Unary, line);
        n->text = op;
        adopt(*n, std::move(operand));
        return n;
    }
    if (m_tok.punct("++") || m_tok.punct("--"))
    {
        auto n = std::make_unique<Node>(N::IncDec, m_tok.line);
        n->text = m_tok.text;
        // Tells "++a" from "a++", which postfix() builds as the same kind of node without setting
        // this.
        n->prefix = true;
        advance();
        NodePtr target = unary();
        if (!assignable(target.get()))
            fail(std::string("cannot ") + std::string(n->text == "++" ? "increment" : "decrement") + " this expression");
        adopt(*n, std::move(target));
        return n;
    }
    return postfix();
}

// Each turn wraps what was read so far, so "a.b(c)[d]" becomes an Index of a Call of a Member. A
// '.' may start a new line, but '(', '[', "++" and "--" may not. They test m_tok.newline directly
// and not lineEnds(), so this holds inside brackets too.
NodePtr Parser::postfix()
{
    NodePtr e = primary();
    for (;;)
    {
        if (m_tok.punct("."))
        {
            auto n = std::make_unique<Node>(N::Member, m_tok.line);
            advance();
            // Only the token kind is tested, so a keyword may serve as a member name, as in
            // "x.class".
            if (m_tok.kind != TokKind::Name)
                fail("member name expected after '.'");
            n->text = m_tok.text;
            advance();
            adopt(*n, std::move(e));
            e = std::move(n);
        }
        else if (m_tok.punct("(") && !m_tok.newline)
        {
            DepthGuard guard(*this);
            OpenGuard open(*this, true);
            auto n = std::make_unique<Node>(N::Call, m_tok.line);
            advance();
            // The callee is kid 0 and the arguments follow from kid 1.
            adopt(*n, std::move(e));
            if (!m_tok.punct(")"))
            {
                for (;;)
                {
                    adopt(*n, assignment());
                    if (!m_tok.punct(","))
                        break;
                    advance();
                }
            }
            expect(")");
            e = std::move(n);
        }
        else if (m_tok.punct("[") && !m_tok.newline)
        {
            DepthGuard guard(*this);
            OpenGuard open(*this, true);
            auto n = std::make_unique<Node>(N::Index, m_tok.line);
            advance();
            adopt(*n, std::move(e));
            adopt(*n, expression());
            expect("]");
            e = std::move(n);
        }
        else if ((m_tok.punct("++") || m_tok.punct("--")) && !m_tok.newline)
        {
            // A finished "a++" is an IncDec and not assignable, so "a++ ++" is refused here.
            if (!assignable(e.get()))
                fail(std::string("cannot ") + std::string(m_tok.text == "++" ? "increment" : "decrement") + " this expression");
            auto n = std::make_unique<Node>(N::IncDec, m_tok.line);
            n->text = m_tok.text;
            advance();
            adopt(*n, std::move(e));
            e = std::move(n);
        }
        else
            return e;
    }
}

NodePtr Parser::primary()
{
    DepthGuard guard(*this);
    int line = m_tok.line;
    switch (m_tok.kind)
    {
    case TokKind::Int: {
        auto n = std::make_unique<Node>(N::Int, line);
        n->ival = m_tok.ival;
        advance();
        return n;
    }
    case TokKind::Real: {
        auto n = std::make_unique<Node>(N::Real, line);
        n->dval = m_tok.dval;
        advance();
        return n;
    }
    case TokKind::String: {
        auto n = std::make_unique<Node>(N::Str, line);
        // Moved out of the token, which the following advance() replaces anyway.
        n->text = std::move(m_tok.text);
        advance();
        // Adjacent literals join, as in C.
        while (m_tok.kind == TokKind::String)
        {
            n->text += m_tok.text;
            advance();
        }
        return n;
    }
    case TokKind::Name: {
        // A copy, not a reference as in statement(), because it is still compared after advance().
        const std::string w = m_tok.text;
        if (w == "true" || w == "false" || w == "null" || w == "this")
        {
            advance();
            return std::make_unique<Node>(w == "true"    ? N::True
                                          : w == "false" ? N::False
                                          : w == "null"  ? N::Null
                                                         : N::This,
                                          line);
        }
        // The block is kid 0 when there is one; without it the node has no kids at all, not a null
        // one. Parentheses may follow the class name but must be empty.
        if (w == "new")
        {
            auto n = std::make_unique<Node>(N::New, line);
            advance();
            if (m_tok.kind != TokKind::Name || isKeyword(m_tok.text))
                fail("class name expected after new");
            n->text = className("class name");
            if (m_tok.punct("(") && !m_tok.newline)
            {
                advance();
                if (!m_tok.punct(")"))
                    fail("new takes no arguments");
                advance();
            }
            // The block may start on the next line.
            if (m_tok.punct("{"))
                adopt(*n, block());
            return n;
        }
        if (w == "function")
        {
            auto n = std::make_unique<Node>(N::Func, line);
            advance();
            n->params = paramList();
            adopt(*n, block());
            return n;
        }
        // Keywords that can begin an expression were dealt with above; one that gets here is out
        // of place.
        if (isKeyword(w))
            unexpected();
        auto n = std::make_unique<Node>(N::Name, line);
        n->text = w;
        advance();
        return n;
    }
    case TokKind::Punct:
        if (m_tok.punct("("))
        {
            OpenGuard open(*this, true);
            advance();
            // The inner node is returned as it is, with no mark that it stood in parentheses.
            NodePtr e = expression();
            expect(")");
            return e;
        }
        if (m_tok.punct("["))
        {
            OpenGuard open(*this, true);
            auto n = std::make_unique<Node>(N::Array, line);
            advance();
            // The loop looks for ']' again after a comma, so "[1, 2,]" is accepted with two
            // elements, unlike a call's arguments.
            while (!m_tok.punct("]"))
            {
                adopt(*n, assignment());
                if (!m_tok.punct(","))
                    break;
                advance();
            }
            expect("]");
            return n;
        }
        unexpected();
    default: unexpected();
    }
}
} // namespace gml
