#pragma once
// The gml syntax tree: one node type for expressions and statements.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gml
{
enum class N
{
    // Expressions.
    Int,     // ival
    Real,    // dval
    Str,     // text
    Null,
    True,
    False,
    Array,   // kids: elements
    Name,    // text
    This,
    Member,  // kids[0] object, text member name
    Index,   // kids[0] object, kids[1] key
    Call,    // kids[0] callee, kids[1..] arguments
    Unary,   // text operator, kids[0]
    Binary,  // text operator, kids[0], kids[1]
    Logical, // text "&&" or "||", kids[0], kids[1]
    Cond,    // kids: condition, then, else
    Assign,  // text operator ("=", "+=" ...), kids[0] target, kids[1] value
    IncDec,  // text "++" or "--", prefix, kids[0] target
    New,     // text class name, kids[0] block when there is one
    Func,    // params, kids[0] body (a Block); text the name of a local function
    // Statements.
    Var,      // params names, kids initialisers (null when none)
    ExprStmt, // kids[0]
    Proc,     // text name, params, kids[0] body
    Class,    // text name, base the base class, kids[0] body
    If,       // kids: condition, then, else (null when none)
    While,    // kids: condition, body
    DoWhile,  // kids: body, condition
    For,      // kids: init (Block or null), condition (or null), step (Block or null), body
    Break,
    Continue,
    Return, // kids[0] value or null
    Switch, // kids[0] the value, then Case nodes in written order
    Case,   // kids[0] the case value (null for default), then its statements
    Block,  // kids statements
    Empty,
};

struct Node
{
    N kind;
    int line;
    std::string text;
    std::string base;
    std::string text2; // Class: the body's source text
    int64_t ival = 0;
    double dval = 0;
    bool prefix = false;
    std::vector<std::string> params;
    std::vector<std::unique_ptr<Node>> kids;
    // Levels below and including this node: height counts every level (what
    // a walk of the tree recurses through); nest leaves out the links of a
    // run of one operator, which the generator writes flat, so it counts
    // what the generator and Lua nest.
    int height = 1;
    int nest = 1;

    Node(N k, int l) : kind(k), line(l) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Frees the subtree without recursion: a long operator chain is as deep
    // as it is long.
    ~Node();
    Node* kid(size_t i) const { return i < kids.size() ? kids[i].get() : nullptr; }
    // Appends a kid (null for an absent part) and takes its levels.
    void add(std::unique_ptr<Node> k)
    {
        if (k)
        {
            height = std::max(height, k->height + 1);
            nest = std::max(nest, k->nest + 1);
        }
        kids.push_back(std::move(k));
    }
};

inline Node::~Node()
{
    std::vector<std::unique_ptr<Node>> pending;
    auto take = [&pending](Node& n)
    {
        for (auto& k : n.kids)
            if (k)
                pending.push_back(std::move(k));
    };
    take(*this);
    while (!pending.empty())
    {
        std::unique_ptr<Node> n = std::move(pending.back());
        pending.pop_back();
        take(*n);
        // n's kids are all taken: its own destructor does not descend.
    }
}
using NodePtr = std::unique_ptr<Node>;
} // namespace gml
