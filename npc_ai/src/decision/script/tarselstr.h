#pragma once
// Target-selection conditions: short expressions over an object's named
// variables, such as hp<50&&(distance<=10||team!=2), parsed into a tree of
// comparisons joined by "&&" and "||" and evaluated against any object that
// answers named variables.
//
// There is no precedence: a chain binds to the right, so a<1&&b<2||c<3 is
// a<1 && (b<2 || c<3); parentheses group as usual. A text that does not
// parse gives null after showing the designer what is wrong (messages 2 to
// 5 of the plug-in's texts, in the note box). Evaluation never fails:
// whatever it cannot compare is false.
//
// Nodes are freed only through Destroy, which frees the children first;
// the caller of ParseStr owns the root. Main thread only (the boxes).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aiworld/aimap2.h"

// A typed number: type 1 an integer, 2 a float, anything else no value.
struct CompValue
{
    int32_t type = 0;
    union
    {
        int32_t i;
        float f;
    } payload{0};

    static CompValue Int(int32_t v);
    static CompValue Float(float v);

    // A float outside the integer range saturates, not-a-number gives 0.
    int32_t AsInt() const;
    float AsFloat() const;

    // The value record named variables answer (IGetVar::GetVar): the type
    // in its first word, the payload's 32 bits (the integer, or the float's
    // bit pattern) in the low half of the second.
    static CompValue FromRecord(const AIVarValue& record);
    void ToRecord(AIVarValue& record) const;
};

enum CompOpCode : int32_t
{
    kCompEqual = 1,   // "==" or "="
    kCompGreater = 2, // ">"
    kCompGreaterEq = 3,
    kCompLess = 4,
    kCompLessEq = 5,
    kCompNotEqual = 6,
    kCompAnd = 7,  // "&&" or "&"
    kCompOr = 8,   // "||" or "|"
    kCompGroup = 9 // a parenthesised group
};

// The code of an operator text; 0 for a text that is none.
int32_t CompOpFromText(const std::string& text);
// The text of codes 1-6 ("==" for equal); "NA" for any other.
const char* CompOpText(int32_t op);

class CompNode
{
public:
    CompNode() = default;
    CompNode(const CompNode&) = delete;
    CompNode& operator=(const CompNode&) = delete;

    // 7: left and, only when it holds, right; 8: left or, only when it
    // fails, right; 9: left. A connective parsed from a comparison text is
    // false.
    virtual bool Evaluate(IGetVar* vars);
    // A debug rendering: "(" left ")", the connective, "(" right ")".
    virtual std::string ToString();
    // Frees the children, then the node.
    virtual void Destroy();

    CompNode* left = nullptr;  // owned; the inner expression of a group
    CompNode* right = nullptr; // owned; null for a group
    int32_t op = kCompEqual;

protected:
    virtual ~CompNode() = default;
};

// A leaf: the variable name, a comparison code 1-6 and the constant.
class CompExp : public CompNode
{
public:
    // False without vars, for a variable without a value, and for any code
    // outside 1-6. Compared in the variable's type: an integer against the
    // constant as integer (7.9 counts as 7), a float against it as float.
    bool Evaluate(IGetVar* vars) override;
    // name, operator text, then "i" and the integer, "f" and the float, or
    // "NA".
    std::string ToString() override;

    std::string name;
    CompValue value;
};

// Frees a tree through Destroy; for owners that keep a parsed root.
struct CompNodeDestroy
{
    void operator()(CompNode* node) const
    {
        if (node)
            node->Destroy();
    }
};
using CompTree = std::unique_ptr<CompNode, CompNodeDestroy>;

class TarSelStrParser
{
public:
    // Names and numbers hold at most this many characters.
    static constexpr size_t kMaxPiece = 63;
    // Groups and chained comparisons nest at most this deep; a deeper text
    // is refused like an incomplete one, so that parsing, evaluating and
    // freeing a tree never run out of stack.
    static constexpr int kMaxDepth = 200;

    TarSelStrParser() = default;
    TarSelStrParser(const TarSelStrParser&) = delete;
    TarSelStrParser& operator=(const TarSelStrParser&) = delete;

    // Copies the text (null counts as empty), sets the read and start
    // positions to its first character and clears the node list.
    void SetText(const char* text);
    const std::string& Text() const { return m_text; }
    size_t Position() const { return m_pos; }
    size_t Start() const { return m_start; }
    size_t Length() const { return m_text.size(); }
    const std::vector<CompNode*>& Nodes() const { return m_nodes; }

    // The tree of the text, or null after the messages that say why. Works
    // on its own copy of the text; a null text gives null silently.
    CompNode* ParseStr(const char* text);
    // The tree of the text SetText gave.
    CompNode* ParseStr() { return ParseStr(m_text.c_str()); }

    // The readers, each on a cursor into whole; each first skips blanks
    // and tabs. On failure the cursor may have moved.
    //
    // Letters, digits and "_": false without a message at the end of the
    // text; message 2 when the next character is none of them or the name
    // is longer than kMaxPiece.
    static bool ReadName(const std::string& whole, size_t& pos, std::string& name);
    // Up to four of "><=!|&": false without a message when there is none,
    // message 3 when they are no operator of the table. code gets 1-8.
    static bool ReadOp(const std::string& whole, size_t& pos, int32_t& code);
    // An optional sign, digits and at most one ".": a float with the ".",
    // an integer without. False (without a message) for a second ".", a
    // start that is neither sign nor digit, or a sign without digits.
    static bool ReadNumber(const std::string& whole, size_t& pos, CompValue& value);
    // "(" and the text up to its matching ")", which the cursor passes.
    static bool ReadGroup(const std::string& whole, size_t& pos, std::string& inner);

private:
    std::string m_text;
    size_t m_pos = 0;
    size_t m_start = 0;
    std::vector<CompNode*> m_nodes; // not owned
};
