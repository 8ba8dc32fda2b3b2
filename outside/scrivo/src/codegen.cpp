// gml code generator: the syntax tree to Lua 5.4 source.
//
// Each gml construct is written on the Lua line of its gml line (newlines
// are inserted as the tree is walked, never taken back), so Lua's own line
// numbers in errors and tracebacks are the text's lines.
//
// The generated chunk works through a runtime table R (the engine's binding)
// whose members are copied into locals on the first line:
//   T(v)              truth: false for null, false, 0, 0.0 and ""
//   EQ(a, b)          == across numbers and numeric texts
//   DIV, MOD, SHR     C's integer /, % and >>
//   GN, SN, CF        read, write and call of a free name in the object S
//   GM, SM, CM        read, write and call of a member of one object
//   GI, SI, CX        index read, write and call by a computed member name
//   NEW, NEWB, CLASS  objects and script classes
//   DEFP, SETVAR      procedures and variables of an object
//   ARR, ARGS         array values
// Member names travel with their ids, worked out here, so the engine never
// hashes a name while a script runs.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include <memory>

#include "gmlfront.h"
#include "parser.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace gml
{
namespace
{
const char kRuntimeLocals[] = "T, EQ, DIV, MOD, SHR, GN, SN, CF, GM, SM, CM, GI, SI, CX, NEW, NEWB, CLASS, DEFP, "
                              "SETVAR, ARR, ARGS, ARRT, UNPACK, FLIM";
const char kRuntimeFields[] = "R.T, R.EQ, R.DIV, R.MOD, R.SHR, R.GN, R.SN, R.CF, R.GM, R.SM, R.CM, R.GI, R.SI, "
                              "R.CX, R.NEW, R.NEWB, R.CLASS, R.DEFP, R.SETVAR, R.ARR, R.ARGS, R.ARRT, R.UNPACK, R.FLIM";

// Lua's own limits, kept well inside: a function has at most 200 active
// locals and 255 registers, and its parser nests at most 200 C levels.
// Locals past kMaxLocals live in a table of the function; calls and arrays
// with more than kMaxListed values pass them in a table; operator chains
// longer than kMaxChain are worked out step by step in a temporary.
constexpr size_t kMaxLocals = 150;
constexpr size_t kMaxParams = 150;
constexpr size_t kMaxListed = 40;
constexpr size_t kMaxChain = 32;
// Every value's metatable finds members by name (see the engine's binding):
// a method call is o:name(S, ...), a free call S:__Fname(...) (or, for a
// name Lua cannot write so, S["\1name"](S, ...)) and a property read
// o["\2name"](o). A class with a member table answers them straight from
// its entries; every other value through the general path. Calls whose
// arguments are all known to be numbers use the keys "__Nname", "__Gname"
// and "\3name" for the same members. A gml name starting with __ is
// therefore never called as o:name.
bool isLuaName(std::string_view name)
{
    static const char* const keywords[] = {"and",   "break", "do",    "else", "elseif", "end",    "false", "for",
                                           "function", "goto", "if", "in",   "local",  "nil",    "not",   "or",
                                           "repeat", "return", "then", "true", "until",  "while"};
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    for (const char* k : keywords)
        if (name == k)
            return false;
    return true;
}

std::string luaString(std::string_view s)
{
    std::string out = "\"";
    for (unsigned char c : s)
    {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            out.push_back(static_cast<char>(c));
        else
        {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03u", c);
            out += buf;
        }
    }
    out.push_back('"');
    return out;
}

// A gml local's name in Lua: "l_" and the name, with '_' doubled and every
// byte that Lua does not take in a name written as '_' and two hex digits.
std::string localName(std::string_view name)
{
    std::string out = "l_";
    for (unsigned char c : name)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out.push_back(static_cast<char>(c));
        else if (c == '_')
            out += "__";
        else
        {
            char buf[4];
            std::snprintf(buf, sizeof buf, "_%02X", c);
            out += buf;
        }
    }
    return out;
}

bool isComparison(const std::string& op)
{
    return op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=";
}

// Written as a call of a runtime helper rather than a Lua operator.
bool byHelper(const std::string& op) { return op == "/" || op == "%" || op == ">>"; }

const char* luaOperator(const std::string& op) { return op == "^" ? "~" : op.c_str(); }

class CodeGen
{
public:
    CodeGen(std::string_view file, ChunkKind kind, int firstLine)
        : m_file(file), m_kind(kind), m_line(firstLine)
    {
    }

    std::string generate(Node* chunk);
    std::vector<std::string> takeNames() { return std::vector<std::string>(m_names.begin(), m_names.end()); }

private:
    struct Scope
    {
        bool function = false; // a gml function (locals) or an object's text
        Scope* parent = nullptr;
        std::string self;
        std::set<std::string> locals;
        // Locals kept in the function's table spill (past kMaxLocals).
        std::set<std::string> spilled;
        std::string spill;
        std::vector<std::string> loops; // continue labels, innermost last
        int breakables = 0;             // loops and switches around
        // What break does in each loop and switch around, innermost last:
        // "" for Lua's break, else the code that leaves a counted loop.
        std::vector<std::string> breaks;
        const Node* body = nullptr;     // a function's body
    };
    struct ScopeGuard
    {
        CodeGen& g;
        Scope scope;
        ScopeGuard(CodeGen& gen, bool function, std::string self) : g(gen)
        {
            scope.function = function;
            scope.parent = g.m_scope;
            scope.self = std::move(self);
            g.m_scope = &scope;
        }
        ~ScopeGuard() { g.m_scope = scope.parent; }
    };

    // Output.
    void sync(int line)
    {
        while (m_line < line)
        {
            m_out.push_back('\n');
            ++m_line;
        }
    }
    void put(std::string_view s) { m_out += s; }
    std::string temp() { return std::string("_t").append(std::to_string(++m_temps)); }
    std::string newSelf() { return std::string("S").append(std::to_string(++m_selves)); }
    std::string newLabel() { return std::string("c").append(std::to_string(++m_labels)); }
    [[noreturn]] void fail(const Node* n, const std::string& message) { throw SyntaxError{n->line, message}; }

    // Names.
    const std::string* findLocal(const std::string& name) const;
    // How Lua reaches a gml local: its Lua local, or its field in the
    // function's spill table.
    std::string localRef(const std::string& name) const;
    bool isLocal(const Node* n) const { return n->kind == N::Name && findLocal(n->text); }
    // The Lua expression of an object that can be read twice without
    // running anything (this, a local), "" for any other.
    std::string directObject(const Node* n) const
    {
        if (n->kind == N::This)
            return m_scope->self;
        return isLocal(n) ? localRef(n->text) : std::string();
    }
    void memberRef(const std::string& name)
    {
        m_names.insert(name);
        put(std::to_string(nameId(name)) + ", " + luaString(name));
    }

    // Expressions.
    bool isSimple(const Node* n) const;
    // Whether n's value is a number whatever it runs into (or an error).
    bool isNumber(const Node* n) const;
    // Whether a call passes at least one argument and only numbers.
    bool numberArgs(const Node* call) const;
    bool neverFalsy(const Node* n) const;
    void value(const Node* n);
    void cond(const Node* n);
    void arg(const Node* n);
    // The arguments kids[first..] (afterOthers: after other arguments).
    void args(const Node* call, size_t first, bool afterOthers = true);
    void call(const Node* n);
    // A left-leaning run of operators of one precedence, written without
    // nesting (a + b + c ...), so that no length reaches a nesting limit.
    void chain(const Node* n);
    void logicalChain(const Node* n);
    void binop(const std::string& op, const std::function<void()>& left, const std::function<void()>& right,
               const Node* at);
    void equality(const Node* n, bool negate);
    void literal(const Node* n);
    void function(const Node* n, const std::string& self, bool procedure);
    void newObject(const Node* n);

    // Assignment: statement form, or (asValue) an expression giving the
    // assigned value, or for postfix ++/-- the old one.
    void assign(const Node* target, const std::string& op, const Node* rhs, bool asValue, bool postfix);

    // Statements.
    void statements(const Node* block);
    void statement(const Node* n);
    void hoist(const Node* n, std::vector<std::string>& names) const;
    void declareHoisted(const Node* body, const std::vector<std::string>& params);
    void loopBody(const Node* body, const std::string& label, const std::string& breakCode = std::string());
    bool countedFor(const Node* n);

    std::string m_file;
    ChunkKind m_kind;
    std::string m_out;
    int m_line;
    int m_temps = 0;
    int m_selves = 0;
    int m_labels = 0;
    int m_spills = 0;
    Scope* m_scope = nullptr;
    // Loop variables of counted loops read straight from Lua's loop
    // counter inside their bodies: gml name -> counter.
    std::map<std::string, std::string> m_counters;
    std::set<std::string> m_names;
};

std::string CodeGen::localRef(const std::string& name) const
{
    auto counter = m_counters.find(name);
    if (counter != m_counters.end())
        return counter->second;
    for (const Scope* s = m_scope; s; s = s->parent)
        if (s->function && s->locals.count(name))
            return s->spilled.count(name) ? s->spill + "." + localName(name) : localName(name);
    return localName(name);
}

const std::string* CodeGen::findLocal(const std::string& name) const
{
    for (const Scope* s = m_scope; s; s = s->parent)
        if (s->function)
        {
            auto it = s->locals.find(name);
            if (it != s->locals.end())
                return &*it;
        }
    return nullptr;
}

bool CodeGen::isSimple(const Node* n) const
{
    switch (n->kind)
    {
    case N::Int:
    case N::Real:
    case N::Str:
    case N::Null:
    case N::True:
    case N::False:
    case N::This: return true;
    case N::Name: return findLocal(n->text) != nullptr;
    default: return false;
    }
}

bool CodeGen::isNumber(const Node* n) const
{
    switch (n->kind)
    {
    case N::Int:
    case N::Real: return true;
    // A counted loop's variable inside its body is Lua's integer counter.
    case N::Name: return m_counters.count(n->text) != 0;
    case N::Unary: return n->text == "-" && isNumber(n->kid(0));
    // Subtraction and multiplication give numbers or fail; addition only
    // adds when both sides are numbers (else it joins texts).
    case N::Binary:
        return (n->text == "-" || n->text == "*" || n->text == "+") && isNumber(n->kid(0)) && isNumber(n->kid(1));
    default: return false;
    }
}

bool CodeGen::numberArgs(const Node* call) const
{
    if (call->kids.size() < 2 || call->kids.size() - 1 > kMaxListed)
        return false;
    for (size_t i = 1; i < call->kids.size(); ++i)
        if (!isNumber(call->kid(i)))
            return false;
    return true;
}

// Values that are never nil or false in Lua, so "c and a or b" picks a.
bool CodeGen::neverFalsy(const Node* n) const
{
    switch (n->kind)
    {
    case N::Int:
    case N::Real:
    case N::Str:
    case N::True:
    case N::False:
    case N::Array:
    case N::Binary:
    case N::Logical:
    case N::Func: return true;
    case N::Unary: return n->text != "+";
    default: return false;
    }
}

void CodeGen::literal(const Node* n)
{
    switch (n->kind)
    {
    case N::Int:
        if (n->ival == INT64_MIN)
            put("(-9223372036854775807-1)");
        else if (n->ival < 0)
        {
            put("(");
            put(std::to_string(n->ival));
            put(")");
        }
        else
            put(std::to_string(n->ival));
        break;
    case N::Real: {
        double d = n->dval;
        if (std::isnan(d))
            put("(0/0)");
        else if (std::isinf(d))
            put(d > 0 ? "(1/0)" : "(-1/0)");
        else
        {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", d);
            std::string s = buf;
            if (s.find_first_of(".e") == std::string::npos)
                s += ".0";
            put(d < 0 ? "(" + s + ")" : s);
        }
        break;
    }
    case N::Str: put(luaString(n->text)); break;
    case N::Null: put("nil"); break;
    case N::True: put("1"); break;
    case N::False: put("0"); break;
    default: break;
    }
}

void CodeGen::arg(const Node* n)
{
    // Parentheses keep a call to exactly one value.
    put("(");
    value(n);
    put(")");
}

void CodeGen::args(const Node* call, size_t first, bool afterOthers)
{
    size_t count = call->kids.size() > first ? call->kids.size() - first : 0;
    if (count > kMaxListed)
    {
        // Past the registers a call may take: the values go through a
        // table (a constructor stores them in batches) and are spread again.
        put(afterOthers ? ", UNPACK({" : "UNPACK({");
        for (size_t i = first; i < call->kids.size(); ++i)
        {
            if (i > first)
                put(", ");
            arg(call->kid(i));
        }
        put("}, 1, " + std::to_string(count) + ")");
        return;
    }
    for (size_t i = first; i < call->kids.size(); ++i)
    {
        if (afterOthers || i > first)
            put(", ");
        arg(call->kid(i));
    }
}

void CodeGen::binop(const std::string& op, const std::function<void()>& left, const std::function<void()>& right,
                    const Node* at)
{
    static const struct
    {
        const char* gml;
        const char* lua;
        bool helper;
    } ops[] = {{"+", "+", false}, {"-", "-", false},  {"*", "*", false},   {"/", "DIV", true},
               {"%", "MOD", true}, {"&", "&", false},  {"|", "|", false},   {"^", "~", false},
               {"<<", "<<", false}, {">>", "SHR", true}};
    for (const auto& o : ops)
    {
        if (op != o.gml)
            continue;
        if (o.helper)
        {
            put(std::string(o.lua) + "(");
            left();
            put(", ");
            right();
            put(")");
        }
        else
        {
            put("((");
            left();
            put(std::string(") ") + std::string(o.lua) + " (");
            right();
            put("))");
        }
        return;
    }
    fail(at, "unknown operator '" + op + "'");
}

void CodeGen::chain(const Node* n)
{
    int prec = arithPrecedence(n->text);
    std::vector<const Node*> links; // outermost first
    bool helper = false;
    const Node* first = n;
    while (first->kind == N::Binary && prec && arithPrecedence(first->text) == prec)
    {
        links.push_back(first);
        helper = helper || byHelper(first->text);
        first = first->kid(0);
    }
    if (links.size() <= 1 || (helper && links.size() <= kMaxChain))
    {
        binop(n->text, [&] { value(n->kid(0)); }, [&] { value(n->kid(1)); }, n);
        return;
    }
    if (!helper)
    {
        // Lua reads a run of one precedence left to right without nesting.
        put("((");
        value(first);
        put(")");
        for (auto it = links.rbegin(); it != links.rend(); ++it)
        {
            put(std::string(" ") + luaOperator((*it)->text) + " (");
            value((*it)->kid(1));
            put(")");
        }
        put(")");
        return;
    }
    // A long run with helpers: step by step in a temporary.
    std::string t = temp();
    put("(function() local " + t + " = (");
    value(first);
    put("); ");
    for (auto it = links.rbegin(); it != links.rend(); ++it)
    {
        const Node* link = *it;
        put(t + " = ");
        binop(link->text, [&] { put(t); }, [&] { value(link->kid(1)); }, link);
        put("; ");
    }
    put("return " + t + " end)()");
}

void CodeGen::logicalChain(const Node* n)
{
    std::vector<const Node*> operands;
    const Node* cur = n;
    while (cur->kind == N::Logical && cur->text == n->text)
    {
        operands.push_back(cur->kid(1));
        cur = cur->kid(0);
    }
    operands.push_back(cur);
    put("(");
    for (auto it = operands.rbegin(); it != operands.rend(); ++it)
    {
        if (it != operands.rbegin())
            put(n->text == "&&" ? " and " : " or ");
        cond(*it);
    }
    put(")");
}

void CodeGen::equality(const Node* n, bool negate)
{
    const Node* a = n->kid(0);
    const Node* b = n->kid(1);
    if (a->kind == N::Null || b->kind == N::Null)
    {
        put("((");
        value(a->kind == N::Null ? b : a);
        put(negate ? ") ~= nil)" : ") == nil)");
        return;
    }
    bool sameLiterals = (a->kind == N::Str && b->kind == N::Str) ||
                        ((a->kind == N::Int || a->kind == N::Real) && (b->kind == N::Int || b->kind == N::Real));
    if (sameLiterals)
    {
        put("((");
        value(a);
        put(negate ? ") ~= (" : ") == (");
        value(b);
        put("))");
        return;
    }
    put(negate ? "(not (" : "((");
    if (isSimple(a) && isSimple(b))
    {
        // Equal values answer at once; EQ only weighs unequal ones.
        put("(");
        value(a);
        put(") == (");
        value(b);
        put(") or ");
    }
    put("EQ(");
    value(a);
    put(", ");
    value(b);
    put(")))");
}

void CodeGen::cond(const Node* n)
{
    sync(n->line);
    switch (n->kind)
    {
    case N::True: put("true"); return;
    case N::False:
    case N::Null: put("false"); return;
    case N::Int: put(n->ival != 0 ? "true" : "false"); return;
    case N::Real: put(n->dval != 0 ? "true" : "false"); return;
    case N::Str: put(n->text.empty() ? "false" : "true"); return;
    case N::Binary:
        if (n->text == "==" || n->text == "!=")
        {
            equality(n, n->text == "!=");
            return;
        }
        if (isComparison(n->text))
        {
            put("((");
            value(n->kid(0));
            put(") " + n->text + " (");
            value(n->kid(1));
            put("))");
            return;
        }
        break;
    case N::Logical: logicalChain(n); return;
    case N::Unary:
        if (n->text == "!")
        {
            put("(not ");
            cond(n->kid(0));
            put(")");
            return;
        }
        break;
    default: break;
    }
    if (n->kind == N::This)
    {
        put("true");
        return;
    }
    if (isLocal(n))
    {
        // The truth test written out for a local, saving a call.
        std::string v = localRef(n->text);
        put("(" + v + " ~= nil and " + v + " ~= false and " + v + " ~= 0 and " + v + " ~= \"\")");
        return;
    }
    put("T(");
    value(n);
    put(")");
}

void CodeGen::value(const Node* n)
{
    sync(n->line);
    switch (n->kind)
    {
    case N::Int:
    case N::Real:
    case N::Str:
    case N::Null:
    case N::True:
    case N::False: literal(n); return;
    case N::This: put(m_scope->self); return;
    case N::Name:
        if (findLocal(n->text))
            put(localRef(n->text));
        else
        {
            put("GN(" + m_scope->self + ", ");
            memberRef(n->text);
            put(")");
        }
        return;
    case N::Array:
        if (n->kids.size() > kMaxListed)
        {
            // A long literal: a Lua table built in batches, then the array.
            put("ARRT(" + std::to_string(n->kids.size()) + ", {");
            for (size_t i = 0; i < n->kids.size(); ++i)
            {
                if (i)
                    put(", ");
                arg(n->kid(i));
            }
            put("})");
            return;
        }
        put("ARR(");
        for (size_t i = 0; i < n->kids.size(); ++i)
        {
            if (i)
                put(", ");
            arg(n->kid(i));
        }
        put(")");
        return;
    case N::Member:
        if (std::string obj = directObject(n->kid(0)); !obj.empty())
        {
            m_names.insert(n->text);
            if (isMirroredName(n->text))
                // The object's mirrored value where it keeps one, else the
                // read's function (a miss ends at a false in the class's
                // entries).
                put("(" + obj + "[" + luaString("\4" + n->text) + "] or " + obj + "[" +
                    luaString("\2" + n->text) + "](" + obj + "))");
            else
                put(obj + "[" + luaString("\2" + n->text) + "](" + obj + ")");
            return;
        }
        put("GM(");
        value(n->kid(0));
        put(", ");
        memberRef(n->text);
        put(")");
        return;
    case N::Index:
        put("GI(");
        value(n->kid(0));
        put(", ");
        value(n->kid(1));
        put(")");
        return;
    case N::Call: call(n); return;
    case N::Unary:
        if (n->text == "!")
        {
            put("(");
            cond(n->kid(0));
            put(" and 0 or 1)");
        }
        else if (n->text == "-")
        {
            put("(-(");
            value(n->kid(0));
            put("))");
        }
        else if (n->text == "~")
        {
            put("(~(");
            value(n->kid(0));
            put("))");
        }
        else
            value(n->kid(0));
        return;
    case N::Binary:
        if (isComparison(n->text))
        {
            put("(");
            cond(n);
            put(" and 1 or 0)");
            return;
        }
        chain(n);
        return;
    case N::Logical:
        put("(");
        cond(n);
        put(" and 1 or 0)");
        return;
    case N::Cond:
        if (neverFalsy(n->kid(1)))
        {
            put("(");
            cond(n->kid(0));
            put(" and (");
            value(n->kid(1));
            put(") or (");
            value(n->kid(2));
            put("))");
        }
        else
        {
            put("(function() if ");
            cond(n->kid(0));
            put(" then return (");
            value(n->kid(1));
            put(") end; return (");
            value(n->kid(2));
            put(") end)()");
        }
        return;
    case N::Assign: assign(n->kid(0), n->text, n->kid(1), true, false); return;
    case N::IncDec: assign(n->kid(0), n->text, nullptr, true, !n->prefix); return;
    case N::New: newObject(n); return;
    case N::Func: function(n, m_scope->self, false); return;
    default: fail(n, "statement used as a value");
    }
}

void CodeGen::call(const Node* n)
{
    const Node* callee = n->kid(0);
    if (callee->kind == N::Name && !findLocal(callee->text))
    {
        m_names.insert(callee->text);
        const bool numbers = numberArgs(n);
        const std::string key = (numbers ? "__G" : "__F") + callee->text;
        if (isLuaName(key))
        {
            put(m_scope->self + ":" + key + "(");
            args(n, 1, false);
        }
        else
        {
            put(m_scope->self + "[" + luaString((numbers ? "\3" : "\1") + callee->text) + "](" + m_scope->self);
            args(n, 1);
        }
        put(")");
    }
    else if (callee->kind == N::Member && isLuaName(callee->text) && callee->text.compare(0, 2, "__") != 0)
    {
        m_names.insert(callee->text);
        std::string obj = directObject(callee->kid(0));
        if (obj.empty())
        {
            put("(");
            value(callee->kid(0));
            put(")");
        }
        else
            put(obj);
        put(":" + std::string(numberArgs(n) ? "__N" : "") + callee->text + "(" + m_scope->self);
        args(n, 1);
        put(")");
    }
    else if (callee->kind == N::Member)
    {
        put("CM(" + m_scope->self + ", ");
        value(callee->kid(0));
        put(", ");
        memberRef(callee->text);
        args(n, 1);
        put(")");
    }
    else if (callee->kind == N::Index)
    {
        put("CX(" + m_scope->self + ", ");
        value(callee->kid(0));
        put(", ");
        value(callee->kid(1));
        args(n, 1);
        put(")");
    }
    else
    {
        // A value called: a local function, a procedure read as a value, or
        // an object (its call operator).
        put("(");
        value(callee);
        put(")(");
        args(n, 1, false);
        put(")");
    }
}

void CodeGen::newObject(const Node* n)
{
    const Node* block = n->kid(0);
    put(std::string(block ? "NEWB(" : "NEW(") + m_scope->self + ", " + luaString(n->text) + ", FILE, " +
        std::to_string(n->line));
    if (block)
    {
        std::string self = newSelf();
        put(", function(" + self + ") ");
        ScopeGuard guard(*this, false, self);
        statements(block);
        put(" end");
    }
    put(")");
}

void CodeGen::function(const Node* n, const std::string& self, bool procedure)
{
    const Node* body = n->kid(0);
    if (n->params.size() > kMaxParams)
        fail(n, "too many parameters");
    ScopeGuard guard(*this, true, procedure ? newSelf() : self);
    guard.scope.body = body;
    put("function(");
    bool first = true;
    if (procedure)
    {
        put(guard.scope.self);
        first = false;
    }
    for (const std::string& p : n->params)
    {
        if (!first)
            put(", ");
        first = false;
        put(localName(p));
        guard.scope.locals.insert(p);
    }
    put(") ");
    declareHoisted(body, n->params);
    statements(body);
    put(" end");
}

void CodeGen::assign(const Node* target, const std::string& op, const Node* rhs, bool asValue, bool postfix)
{
    bool compound = op != "=";
    std::string setup;   // temporaries for the target's parts
    std::string current; // the target's current value
    std::function<void(const std::string&)> store;

    std::string self = m_scope->self;
    if (target->kind == N::Name)
    {
        if (const std::string* local = findLocal(target->text))
        {
            std::string name = localRef(*local);
            current = name;
            store = [this, name](const std::string& v) { put(name + " = " + v); };
        }
        else
        {
            m_names.insert(target->text);
            std::string ref = std::to_string(nameId(target->text)) + ", " + luaString(target->text);
            current = "GN(" + self + ", " + ref + ")";
            store = [this, self, ref](const std::string& v) { put("SN(" + self + ", " + ref + ", " + v + ")"); };
        }
    }
    else if (target->kind == N::Member)
    {
        std::string obj = temp();
        m_names.insert(target->text);
        std::string ref = std::to_string(nameId(target->text)) + ", " + luaString(target->text);
        current = "GM(" + obj + ", " + ref + ")";
        store = [this, self, obj, ref](const std::string& v)
        { put("SM(" + self + ", " + obj + ", " + ref + ", " + v + ")"); };
        setup = obj;
    }
    else
    {
        std::string obj = temp(), key = temp();
        current = "GI(" + obj + ", " + key + ")";
        store = [this, self, obj, key](const std::string& v)
        { put("SI(" + self + ", " + obj + ", " + key + ", " + v + ")"); };
        setup = obj + ", " + key;
    }

    if (!asValue && setup.empty() && target->kind == N::Name && findLocal(target->text))
    {
        // A statement storing into a local: Lua works the value out before
        // it stores, so no temporary is needed.
        put(current + " = ");
        if (rhs == nullptr)
            put(current + (op == "++" ? " + 1" : " - 1"));
        else if (compound)
            binop(op.substr(0, op.size() - 1), [&] { put(current); }, [&] { value(rhs); }, rhs);
        else
            value(rhs);
        return;
    }
    put(asValue ? "(function() " : "do ");
    if (!setup.empty())
    {
        // The target's object (and key) are worked out once, before the value.
        put("local " + setup + " = ");
        value(target->kid(0));
        if (target->kind == N::Index)
        {
            put(", ");
            value(target->kid(1));
        }
        put("; ");
    }
    std::string v = temp();
    std::string old;
    if (rhs == nullptr)
    {
        // ++ and --.
        old = temp();
        put("local " + old + " = " + current + "; local " + v + " = " + old + (op == "++" ? " + 1" : " - 1") + "; ");
    }
    else
    {
        put("local " + v + " = ");
        if (compound)
            binop(op.substr(0, op.size() - 1), [&] { put(current); }, [&] { value(rhs); }, rhs);
        else
            value(rhs);
        put("; ");
    }
    store(v);
    if (asValue)
        put("; return " + (postfix ? old : v) + " end)()");
    else
        put(" end");
}

void CodeGen::hoist(const Node* n, std::vector<std::string>& names) const
{
    if (!n)
        return;
    auto add = [&](const std::string& name)
    {
        for (const std::string& have : names)
            if (have == name)
                return;
        names.push_back(name);
    };
    switch (n->kind)
    {
    case N::Var:
        for (const std::string& name : n->params)
            add(name);
        break;
    case N::Proc: add(n->text); break;
    case N::Block:
    case N::If:
    case N::While:
    case N::DoWhile:
    case N::For:
    case N::Switch:
    case N::Case:
        for (const auto& kid : n->kids)
            hoist(kid.get(), names);
        break;
    default: break;
    }
}

// A gml function's `var`s and local functions are Lua locals of the whole
// function (as `var` is in JavaScript), declared on entry.
void CodeGen::declareHoisted(const Node* body, const std::vector<std::string>& params)
{
    std::vector<std::string> names;
    hoist(body, names);
    std::string decl, spillDecl;
    for (const std::string& name : names)
    {
        bool isParam = false;
        for (const std::string& p : params)
            isParam = isParam || p == name;
        if (isParam || name == "args")
            continue;
        if (m_scope->locals.size() >= kMaxLocals)
        {
            if (m_scope->spill.empty())
            {
                m_scope->spill = std::string("V").append(std::to_string(++m_spills));
                spillDecl = "local " + m_scope->spill + " = {}; ";
            }
            m_scope->spilled.insert(name);
            m_scope->locals.insert(name);
            continue;
        }
        m_scope->locals.insert(name);
        decl += decl.empty() ? "local " : ", ";
        decl += localName(name);
    }
    if (!decl.empty())
        put(decl + "; ");
    put(spillDecl);
}

void CodeGen::statements(const Node* block)
{
    for (const auto& s : block->kids)
        statement(s.get());
}

void CodeGen::loopBody(const Node* body, const std::string& label, const std::string& breakCode)
{
    // The body has a block of its own, so "goto" to the label after it never
    // enters the scope of the body's locals.
    put("do ");
    m_scope->loops.push_back(label);
    m_scope->breaks.push_back(breakCode);
    ++m_scope->breakables;
    statement(body);
    --m_scope->breakables;
    m_scope->breaks.pop_back();
    m_scope->loops.pop_back();
    put(" end ::" + label + ":: ");
}

namespace
{
// Whether n assigns (=, op=, ++, --) the plain name.
bool assigns(const Node* n, const std::string& name)
{
    if (!n)
        return false;
    if ((n->kind == N::Assign || n->kind == N::IncDec) && n->kid(0) && n->kid(0)->kind == N::Name &&
        n->kid(0)->text == name)
        return true;
    for (const auto& kid : n->kids)
        if (assigns(kid.get(), name))
            return true;
    return false;
}

// Whether n declares the name with var.
bool declares(const Node* n, const std::string& name)
{
    if (!n)
        return false;
    if (n->kind == N::Var)
        for (const std::string& p : n->params)
            if (p == name)
                return true;
    for (const auto& kid : n->kids)
        if (declares(kid.get(), name))
            return true;
    return false;
}

// Whether n holds code that may see a function's locals from elsewhere (a
// local function, a class, an object's block).
bool hasInnerCode(const Node* n)
{
    if (!n)
        return false;
    if (n->kind == N::Func || n->kind == N::Proc || n->kind == N::Class || (n->kind == N::New && n->kid(0)))
        return true;
    for (const auto& kid : n->kids)
        if (hasInnerCode(kid.get()))
            return true;
    return false;
}

const Node* onlyStatement(const Node* block)
{
    return block && block->kind == N::Block && block->kids.size() == 1 ? block->kid(0) : nullptr;
}
} // namespace

// A counted loop, for (var i = A; i < e; i++) with integer constants A and
// step, e a constant or a local, and neither i nor e changed by the body,
// becomes Lua's numeric for, which counts far faster than a while with its
// own test and increment. i keeps its gml value in every round and after
// the loop (break included); a bound that is not an integer keeps the
// comparison in each round, so it answers as before.
bool CodeGen::countedFor(const Node* n)
{
    if (!m_scope->function || !m_scope->body || hasInnerCode(m_scope->body))
        return false;
    // The start: var i = A, or i = A.
    const Node* init = onlyStatement(n->kid(0));
    std::string var;
    const Node* start = nullptr;
    if (init && init->kind == N::Var && init->params.size() == 1)
    {
        var = init->params[0];
        start = init->kid(0);
    }
    else if (init && init->kind == N::ExprStmt && init->kid(0)->kind == N::Assign && init->kid(0)->text == "=" &&
             init->kid(0)->kid(0)->kind == N::Name)
    {
        var = init->kid(0)->kid(0)->text;
        start = init->kid(0)->kid(1);
    }
    if (var.empty() || !start || start->kind != N::Int || !m_scope->locals.count(var) ||
        m_scope->spilled.count(var))
        return false;
    // The step: i++, i--, i += C, i -= C.
    const Node* stepStmt = onlyStatement(n->kid(2));
    if (!stepStmt || stepStmt->kind != N::ExprStmt)
        return false;
    const Node* step = stepStmt->kid(0);
    int64_t by = 0;
    if (step->kind == N::IncDec && step->kid(0)->kind == N::Name && step->kid(0)->text == var)
        by = step->text == "++" ? 1 : -1;
    else if (step->kind == N::Assign && (step->text == "+=" || step->text == "-=") && step->kid(0)->kind == N::Name &&
             step->kid(0)->text == var && step->kid(1)->kind == N::Int && step->kid(1)->ival > 0 &&
             step->kid(1)->ival < (int64_t(1) << 40))
        by = step->text == "+=" ? step->kid(1)->ival : -step->kid(1)->ival;
    if (by == 0)
        return false;
    // The test: i < e, i <= e (counting up), i > e, i >= e (down).
    const Node* test = n->kid(1);
    if (!test || test->kind != N::Binary || test->kid(0)->kind != N::Name || test->kid(0)->text != var)
        return false;
    static const char* const ops[] = {"<", "<=", ">", ">="};
    int k = -1;
    for (int i = 0; i < 4; ++i)
        if (test->text == ops[i])
            k = i;
    if (k < 0 || (k < 2) != (by > 0))
        return false;
    const Node* bound = test->kid(1);
    if (bound->kind == N::Name)
    {
        if (bound->text == var || !m_scope->locals.count(bound->text) || assigns(n->kid(3), bound->text))
            return false;
    }
    else if (bound->kind != N::Int)
        return false;
    if (assigns(n->kid(3), var) || declares(n->kid(3), var))
        return false;

    // A constant bound: the counter's limit and i's value after the last
    // round, worked out here (with the wrap-around of Lua's integers).
    std::string limit, final;
    if (bound->kind == N::Int)
    {
        const int64_t e = bound->ival;
        if ((k == 0 && e == INT64_MIN) || (k == 2 && e == INT64_MAX))
            return false;
        const int64_t lim = k == 0 ? e - 1 : k == 2 ? e + 1 : e;
        const int64_t a = start->ival;
        int64_t fin = a;
        if (by > 0 ? lim >= a : lim <= a)
        {
            const uint64_t span = by > 0 ? uint64_t(lim) - uint64_t(a) : uint64_t(a) - uint64_t(lim);
            const uint64_t step = by > 0 ? uint64_t(by) : uint64_t(-by);
            fin = int64_t(uint64_t(a) + (span / step + 1) * uint64_t(by));
        }
        limit = std::to_string(lim);
        final = std::to_string(fin);
    }

    // Inside the body i is Lua's loop counter itself; i is set from it only
    // where the loop ends: by break (to the round's value), by its test (to
    // the value that failed it), or after the last round.
    const std::string label = newLabel(), out = newLabel();
    const std::string v = localRef(var), counter = temp();
    const std::string breakCode = v + " = " + counter + "; goto " + out;
    const std::string byText = std::to_string(by);
    put("do do ");
    statements(n->kid(0));
    if (bound->kind == N::Int)
    {
        put("for " + counter + " = " + std::to_string(start->ival) + ", " + limit + ", " + byText + " do ");
        m_counters[var] = counter;
        loopBody(n->kid(3), label, breakCode);
        m_counters.erase(var);
        put("end; " + v + " = " + final + " end ::" + out + ":: end; ");
        return true;
    }
    // A bound in a local: FLIM gives the limit and i's final value, or asks
    // for the test in every round (a bound compared as text): then each
    // round of the outer loop runs one round of the counter.
    limit = temp();
    const std::string check = temp(), fin = temp(), to = temp();
    sync(test->line);
    put("local " + limit + ", " + check + ", " + fin + " = FLIM(" + localRef(bound->text) + ", " + std::to_string(k) +
        ", " + std::to_string(start->ival) + ", " + byText + "); repeat local " + to + " = " + limit + "; if " +
        check + " then if not ");
    cond(test);
    put(" then break end; " + to + " = " + v + " end; for " + counter + " = " + v + ", " + to + ", " + byText +
        " do ");
    m_counters[var] = counter;
    loopBody(n->kid(3), label, breakCode);
    m_counters.erase(var);
    put("end; if " + check + " then " + v + " = " + v + " + " + byText + " else " + v + " = " + fin +
        " end until not " + check + " end ::" + out + ":: end; ");
    return true;
}

void CodeGen::statement(const Node* n)
{
    sync(n->line);
    const std::string& self = m_scope->self;
    switch (n->kind)
    {
    case N::Empty: return;
    case N::Block:
        put("do ");
        statements(n);
        put(" end; ");
        return;
    case N::Var:
        for (size_t i = 0; i < n->params.size(); ++i)
        {
            const Node* init = n->kid(i);
            if (init)
                sync(init->line);
            if (m_scope->function)
            {
                put(localRef(n->params[i]) + " = ");
                if (init)
                    value(init);
                else
                    put("nil");
            }
            else
            {
                // At the top level of an object's text: a variable of the object.
                put("SETVAR(" + self + ", " + luaString(n->params[i]) + ", ");
                if (init)
                    value(init);
                else
                    put("nil");
                put(")");
            }
            put("; ");
        }
        return;
    case N::ExprStmt: {
        const Node* e = n->kid(0);
        if (e->kind == N::Assign)
            assign(e->kid(0), e->text, e->kid(1), false, false);
        else if (e->kind == N::IncDec)
            assign(e->kid(0), e->text, nullptr, false, false);
        else if (e->kind == N::Call)
            call(e);
        else
        {
            put("do local _ = ");
            value(e);
            put(" end");
        }
        put("; ");
        return;
    }
    case N::Proc:
        if (m_scope->function)
        {
            put(localRef(n->text) + " = ");
            function(n, self, false);
        }
        else
        {
            put("DEFP(" + self + ", ");
            memberRef(n->text);
            put(", ");
            function(n, self, true);
            put(")");
        }
        put("; ");
        return;
    case N::Class: {
        put("CLASS(" + self + ", " + luaString(n->text) + ", " + luaString(n->base) + ", FILE, " +
            std::to_string(n->line) + ", " + luaString(n->text2) + ", ");
        std::string classSelf = newSelf();
        put("function(" + classSelf + ") ");
        {
            ScopeGuard guard(*this, false, classSelf);
            statements(n->kid(0));
        }
        put(" end); ");
        return;
    }
    case N::If:
        put("if ");
        cond(n->kid(0));
        put(" then ");
        statement(n->kid(1));
        if (n->kid(2))
        {
            put(" else ");
            statement(n->kid(2));
        }
        put(" end; ");
        return;
    case N::While: {
        std::string label = newLabel();
        put("while ");
        cond(n->kid(0));
        put(" do ");
        loopBody(n->kid(1), label);
        put("end; ");
        return;
    }
    case N::DoWhile: {
        std::string label = newLabel();
        put("repeat ");
        loopBody(n->kid(0), label);
        sync(n->kid(1)->line);
        put("until not ");
        cond(n->kid(1));
        put("; ");
        return;
    }
    case N::For: {
        if (countedFor(n))
            return;
        std::string label = newLabel();
        put("do ");
        if (n->kid(0))
            statements(n->kid(0));
        put("while ");
        if (n->kid(1))
            cond(n->kid(1));
        else
            put("true");
        put(" do ");
        loopBody(n->kid(3), label);
        if (n->kid(2))
            statements(n->kid(2));
        put("end end; ");
        return;
    }
    case N::Break:
        if (m_scope->breakables == 0)
            fail(n, "break outside a loop or switch");
        if (!m_scope->breaks.empty() && !m_scope->breaks.back().empty())
            put("do " + m_scope->breaks.back() + " end; ");
        else
            put("do break end; ");
        return;
    case N::Continue:
        if (m_scope->loops.empty())
            fail(n, "continue outside a loop");
        put("goto " + m_scope->loops.back() + "; ");
        return;
    case N::Switch: {
        // The value once; the section to start at; then every section from
        // there on (C's fall-through) inside a one-pass loop that break
        // leaves.
        std::string v = temp(), start = temp();
        size_t sections = n->kids.size() - 1;
        put("do local " + v + " = (");
        value(n->kid(0));
        put("); local " + start + " = " + std::to_string(sections + 1) + "; ");
        size_t defaultAt = 0;
        bool firstCase = true;
        for (size_t i = 1; i < n->kids.size(); ++i)
        {
            const Node* c = n->kid(i);
            if (!c->kid(0))
            {
                defaultAt = i;
                continue;
            }
            sync(c->line);
            put(firstCase ? "if " : "elseif ");
            firstCase = false;
            put("EQ(" + v + ", (");
            value(c->kid(0));
            put(")) then " + start + " = " + std::to_string(i) + " ");
        }
        if (defaultAt)
        {
            put(firstCase ? "" : "else ");
            put(start + " = " + std::to_string(defaultAt) + " ");
        }
        if (!firstCase)
            put("end; ");
        put("repeat ");
        ++m_scope->breakables;
        m_scope->breaks.emplace_back();
        for (size_t i = 1; i < n->kids.size(); ++i)
        {
            const Node* c = n->kid(i);
            sync(c->line);
            put("if " + start + " <= " + std::to_string(i) + " then ");
            for (size_t k = 1; k < c->kids.size(); ++k)
                statement(c->kid(k));
            put(" end; ");
        }
        --m_scope->breakables;
        m_scope->breaks.pop_back();
        put("until true end; ");
        return;
    }
    case N::Return:
        put("do return");
        if (n->kid(0))
        {
            put(" (");
            value(n->kid(0));
            put(")");
        }
        put(" end; ");
        return;
    default: fail(n, "not a statement");
    }
}

std::string CodeGen::generate(Node* chunk)
{
    std::string prelude = std::string("local ") + std::string(kRuntimeLocals) + " = " + kRuntimeFields +
                          "; local FILE = " + luaString(m_file) + "; ";
    if (m_kind == ChunkKind::Object)
    {
        put("local R, S0 = ...; " + prelude);
        ScopeGuard guard(*this, false, "S0");
        const Node* only = chunk->kids.size() == 1 ? chunk->kid(0) : nullptr;
        const Node* e = only && only->kind == N::ExprStmt ? only->kid(0) : nullptr;
        if (e && e->kind != N::Assign && e->kind != N::IncDec)
        {
            // A text that is one expression gives its value.
            sync(only->line);
            put("do return (");
            value(e);
            put(") end; ");
        }
        else
            statements(chunk);
    }
    else
    {
        put("local R = ...; " + prelude + "return function(S0, ...) local " + localName("args") +
            " = ARGS(...); ");
        ScopeGuard guard(*this, true, "S0");
        guard.scope.locals.insert("args");
        declareHoisted(chunk, {});
        statements(chunk);
        put(" end");
    }
    put("\n");
    return std::move(m_out);
}
} // namespace

namespace
{
struct LuaCloser
{
    void operator()(lua_State* L) const { lua_close(L); }
};

// Whether Lua takes the generated code. What the generator cannot keep
// inside Lua's limits (nesting or registers that only pathological text
// reaches) becomes a compile error at the line Lua names, in gml's words.
bool fitsLua(const std::string& lua, std::string_view file, std::string& message, int& line)
{
    thread_local std::unique_ptr<lua_State, LuaCloser> state(luaL_newstate());
    lua_State* L = state.get();
    if (!L)
        return true; // no memory for the check: the engine's load reports it
    std::string chunk = chunkName(file);
    int rc = luaL_loadbuffer(L, lua.data(), lua.size(), chunk.c_str());
    if (rc == LUA_OK)
    {
        lua_settop(L, 0);
        return true;
    }
    std::string text = gml::loadErrorText(lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT);
    // "file:line: message", with file as the chunk names it.
    std::string prefix = chunk.substr(1) + ":";
    line = 0;
    if (text.compare(0, prefix.size(), prefix) == 0)
    {
        size_t at = prefix.size();
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            line = line * 10 + (text[at++] - '0');
        if (text.compare(at, 2, ": ") == 0)
            text = text.substr(at + 2);
    }
    message = text.empty() ? "text too big" : text;
    return false;
}
} // namespace

namespace
{
// Lua names no line when its parser runs out of levels: the deepest point of
// the tree is where the text nests too far.
int deepestLine(const Node* n)
{
    int line = n->line;
    while (n)
    {
        line = n->line;
        const Node* next = nullptr;
        for (const auto& k : n->kids)
            if (k && (!next || k->nest > next->nest))
                next = k.get();
        n = next;
    }
    return line;
}
} // namespace

CompileOutput compile(std::string_view source, std::string_view file, ChunkKind kind, int firstLine)
{
    CompileOutput out;
    if (firstLine < 1)
        firstLine = 1;
    try
    {
        Parser parser(source, firstLine);
        NodePtr chunk = parser.parseChunk();
        // Lua counts the chunk's lines from 1: the first gml line's code goes
        // on Lua line firstLine, after firstLine - 1 empty lines.
        CodeGen gen(file, kind, 1);
        std::string lua = gen.generate(chunk.get());
        std::string limit;
        int limitLine = 0;
        if (!fitsLua(lua, file, limit, limitLine))
            throw SyntaxError{limitLine > 0 ? limitLine : deepestLine(chunk.get()), limit};
        out.lua = std::move(lua);
        out.names = gen.takeNames();
        out.ok = true;
    }
    catch (const SyntaxError& e)
    {
        out.errorLine = e.line;
        out.error = e.message;
    }
    return out;
}
} // namespace gml
