/*
 * Parses condition texts into comparison trees by recursive descent and evaluates those trees
 * against named variables. ParseAt reads one operand, either a group or a name, operator and
 * number, and hands everything after a following operator to itself as the right child. The static
 * readers share one cursor, each starting where the one before it stopped. A ParseState travels
 * down the recursion so that excessive depth is reported once. Evaluation walks the finished tree,
 * and each leaf fetches its variable as a record that CompValue turns back into a typed number.
 */
#include "decision/script/tarselstr.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aiswitches.h"
#include "aiworld/notebox.h"
#include "kitlog.h"
#include "npcmindstart.h"

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

void SkipBlanks(const std::string& text, size_t& pos)
{
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
}

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// strchr also finds the terminating zero of its string, so a zero character has to be excluded
// first or it would pass as an operator character.
bool IsOpChar(char c)
{
    return c != '\0' && std::strchr("><=!|&", c) != nullptr;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool OnlyBlanksFrom(const std::string& text, size_t pos)
{
    SkipBlanks(text, pos);
    return pos >= text.size();
}

// Both sides must already have the same type. Connective codes and unknown codes end in the
// default and give false.
template <class T> bool Compare(int32_t op, T a, T b)
{
    switch (op)
    {
    case kCompEqual:
        return a == b;
    case kCompGreater:
        return a > b;
    case kCompGreaterEq:
        return a >= b;
    case kCompLess:
        return a < b;
    case kCompLessEq:
        return a <= b;
    case kCompNotEqual:
        return a != b;
    default:
        return false;
    }
}

// A parse too deep is reported once, at its deepest point; the levels
// above it give null without adding their own messages.
struct ParseState
{
    bool tooDeep = false;
};

CompNode* ParseAt(const std::string& text, int depth, ParseState& state);
} // namespace

CompValue CompValue::Int(int32_t v)
{
    CompValue c;
    c.type = 1;
    c.payload.i = v;
    return c;
}

CompValue CompValue::Float(float v)
{
    CompValue c;
    c.type = 2;
    c.payload.f = v;
    return c;
}

int32_t CompValue::AsInt() const
{
    if (type == 1)
        return payload.i;
    if (type != 2)
        return 0;
    const float f = payload.f;
    if (std::isnan(f))
        return 0;
    // The limit is 2 to the power 31, which a float holds exactly while INT32_MAX does not. Both
    // limits are tested before the cast because converting an out-of-range float to an integer is
    // undefined.
    if (f >= 2147483648.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(f); // toward zero
}

float CompValue::AsFloat() const
{
    if (type == 1)
        return static_cast<float>(payload.i);
    if (type == 2)
        return payload.f;
    return 0.0f;
}

// The type word is taken over unchecked; AsInt and AsFloat give 0 for a type other than 1 or 2.
// Only the low 32 bits of the second word are used, and they fill the union whether they mean an
// integer or a float.
CompValue CompValue::FromRecord(const AIVarValue& record)
{
    CompValue c;
    c.type = static_cast<int32_t>(record.word0);
    c.payload.i = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uintptr_t>(record.word1)));
    return c;
}

void CompValue::ToRecord(AIVarValue& record) const
{
    record.word0 = type;
    // Going through uint32_t avoids sign extension where intptr_t has 64 bits: -1 is stored as
    // 0x00000000FFFFFFFF.
    record.word1 = static_cast<intptr_t>(std::bit_cast<uint32_t>(payload.i));
}

int32_t CompOpFromText(const std::string& text)
{
    static const struct
    {
        const char* text;
        int32_t code;
    } table[] = {{"==", kCompEqual}, {"=", kCompEqual},   {">", kCompGreater},   {">=", kCompGreaterEq},
                 {"<", kCompLess},   {"<=", kCompLessEq}, {"!=", kCompNotEqual}, {"&&", kCompAnd},
                 {"&", kCompAnd},    {"||", kCompOr},     {"|", kCompOr}};
    // The whole text has to match a row, so "=>" or "===" gives 0.
    for (const auto& row : table)
        if (text == row.text)
            return row.code;
    return 0;
}

const char* CompOpText(int32_t op)
{
    switch (op)
    {
    case kCompEqual:
        return "==";
    case kCompGreater:
        return ">";
    case kCompGreaterEq:
        return ">=";
    case kCompLess:
        return "<";
    case kCompLessEq:
        return "<=";
    case kCompNotEqual:
        return "!=";
    default:
        return "NA";
    }
}

// A missing child counts as false. The right side is not evaluated once the left side has decided
// the result, so its variables are then not fetched.
bool CompNode::Evaluate(IGetVar* vars)
{
    switch (op)
    {
    case kCompAnd:
        return left && left->Evaluate(vars) && right && right->Evaluate(vars);
    case kCompOr:
        return (left && left->Evaluate(vars)) || (right && right->Evaluate(vars));
    case kCompGroup:
        return left && left->Evaluate(vars);
    default:
        return false;
    }
}

// The text a<1&&b<2 is rendered as (a<i1)&&(b<i2).
std::string CompNode::ToString()
{
    std::string out;
    if (left)
        out += "(" + left->ToString() + ")";
    if (op == kCompAnd)
        out += "&&";
    else if (op == kCompOr)
        out += "||";
    if (op != kCompGroup && right)
        out += "(" + right->ToString() + ")";
    return out;
}

// The node must come from new and must not be touched after this call. Since each node destroys
// its children, a child may hang under one parent only.
void CompNode::Destroy()
{
    if (left)
        left->Destroy();
    if (right)
        right->Destroy();
    left = right = nullptr;
    delete this;
}

bool CompExp::Evaluate(IGetVar* vars)
{
    if (!vars)
        return false;
    const CompValue v = CompValue::FromRecord(vars->GetVar(name.c_str()));
    // The variable's type decides, not the constant's. For hp<7.9, an integer hp of 7 compares 7<7
    // and fails, while a float hp of 7.0 compares 7.0<7.9 and holds.
    if (v.type == 1)
        return Compare<int32_t>(op, v.payload.i, value.AsInt());
    if (v.type == 2)
        return Compare<float>(op, v.payload.f, value.AsFloat());
    return false;
}

std::string CompExp::ToString()
{
    std::string out = name;
    out += CompOpText(op);
    char number[64];
    if (value.type == 1)
        std::snprintf(number, sizeof number, "i%d", value.payload.i);
    else if (value.type == 2)
        std::snprintf(number, sizeof number, "f%f", static_cast<double>(value.payload.f));
    else
        std::snprintf(number, sizeof number, "NA");
    return out + number;
}

void TarSelStrParser::SetText(const char* text)
{
    m_text = text ? text : "";
    m_pos = 0;
    m_start = 0;
    m_nodes.clear();
}

// A name may begin with a digit. In 50<hp the "50" is read as the name, and the text is refused
// later, when ReadNumber meets the "h".
bool TarSelStrParser::ReadName(const std::string& whole, size_t& pos, std::string& name)
{
    SkipBlanks(whole, pos);
    if (pos >= whole.size())
        return false;
    const size_t start = pos;
    while (pos < whole.size() && IsNameChar(whole[pos]))
        ++pos;
    // A name cut to the buffer could match another variable: refuse it.
    if (pos == start || pos - start > kMaxPiece)
    {
        NoteBox(NpcMindText(2), whole.c_str(), whole.c_str() + start);
        return false;
    }
    name.assign(whole, start, pos - start);
    return true;
}

bool TarSelStrParser::ReadOp(const std::string& whole, size_t& pos, int32_t& code)
{
    SkipBlanks(whole, pos);
    const size_t start = pos;
    // The whole run of operator characters is taken before it is looked up, so "<==" is refused as
    // one text and not split into "<=" and "=".
    while (pos < whole.size() && pos - start < 4 && IsOpChar(whole[pos]))
        ++pos;
    if (pos == start)
        return false;
    const std::string text(whole, start, pos - start);
    code = CompOpFromText(text);
    if (code == 0)
    {
        NoteBox(NpcMindText(3), whole.c_str(), text.c_str());
        return false;
    }
    return true;
}

// The sign must touch the digits: "- 5" fails, while "-5" is an integer and "5." a float. A
// leading "." needs a sign before it, as in "-.5". The sign counts towards kMaxPiece.
bool TarSelStrParser::ReadNumber(const std::string& whole, size_t& pos, CompValue& value)
{
    SkipBlanks(whole, pos);
    if (pos >= whole.size())
        return false;
    bool negative = false;
    size_t taken = 0;
    const char first = whole[pos];
    if (first == '+' || first == '-')
    {
        negative = first == '-';
        ++pos;
        ++taken;
    }
    else if (!IsDigit(first))
        return false;
    std::string digits;
    bool dot = false;
    while (pos < whole.size() && (IsDigit(whole[pos]) || whole[pos] == '.'))
    {
        if (taken == kMaxPiece)
        {
            IfLog(AISwitches().DebugPlan, "438493 内存溢出");
            break;
        }
        if (whole[pos] == '.')
        {
            if (dot)
                return false;
            dot = true;
        }
        digits += whole[pos];
        ++pos;
        ++taken;
    }
    // A lone sign (or a lone "." after it) is no number.
    if (digits.empty() || digits == ".")
        return false;
    if (dot)
    {
        const float f = static_cast<float>(std::atof(digits.c_str()));
        value = CompValue::Float(negative ? -f : f);
    }
    else
    {
        // Saturates where the C conversion would wrap.
        long long n = std::strtoll(digits.c_str(), nullptr, 10);
        // Clamping before the sign is applied keeps the negated value in range: 3000000000 becomes
        // 2147483647 and -3000000000 becomes -2147483647.
        if (n > INT32_MAX)
            n = INT32_MAX;
        value = CompValue::Int(static_cast<int32_t>(negative ? -n : n));
    }
    return true;
}

bool TarSelStrParser::ReadGroup(const std::string& whole, size_t& pos, std::string& inner)
{
    SkipBlanks(whole, pos);
    if (pos >= whole.size() || whole[pos] != '(')
        return false;
    // Counting the nesting finds the matching bracket, not the first closing one. From
    // (a<1&&(b<2))&&c<3 the inner text is a<1&&(b<2), and the cursor ends on the "&&". An unclosed
    // group returns false.
    int nesting = 0;
    for (size_t i = pos; i < whole.size(); ++i)
    {
        if (whole[i] == '(')
            ++nesting;
        else if (whole[i] == ')' && --nesting == 0)
        {
            inner.assign(whole, pos + 1, i - pos - 1);
            pos = i + 1;
            return true;
        }
    }
    return false;
}

namespace
{
// Returns a tree the caller owns, or null. For hp<50&&team!=2 the leaf hp<50 is built first, "&&"
// is read as connective, and team!=2 is parsed one level deeper as the right child. Each link of a
// chain costs a level just as a group does, so a plain chain holds at most 201 comparisons, at
// depths 0 to 200.
CompNode* ParseAt(const std::string& text, int depth, ParseState& state)
{
    if (depth > TarSelStrParser::kMaxDepth)
    {
        state.tooDeep = true;
        NoteBox(NpcMindText(4), text.c_str());
        return nullptr;
    }
    size_t pos = 0;
    CompNode* operand = nullptr;
    std::string inner;
    // The group is tried on a cursor of its own, so when there is none the name is still read from
    // the start of the text.
    size_t groupEnd = 0;
    if (TarSelStrParser::ReadGroup(text, groupEnd, inner))
    {
        CompNode* tree = ParseAt(inner, depth + 1, state);
        if (!tree)
            return nullptr;
        operand = new CompNode();
        operand->op = kCompGroup;
        operand->left = tree;
        pos = groupEnd;
    }
    else
    {
        std::string name;
        int32_t code = 0;
        CompValue number;
        if (!TarSelStrParser::ReadName(text, pos, name) || !TarSelStrParser::ReadOp(text, pos, code) ||
            !TarSelStrParser::ReadNumber(text, pos, number))
        {
            // This message comes in addition to one a reader may already have shown for the piece
            // it refused.
            NoteBox(NpcMindText(4), text.c_str());
            return nullptr;
        }
        auto* leaf = new CompExp();
        leaf->name = std::move(name);
        leaf->op = code;
        leaf->value = number;
        operand = leaf;
    }
    if (OnlyBlanksFrom(text, pos))
        return operand;
    int32_t connective = 0;
    if (!TarSelStrParser::ReadOp(text, pos, connective))
        return operand; // no operator: the rest is ignored
    CompNode* rest = ParseAt(text.substr(pos), depth + 1, state);
    if (!rest)
    {
        if (!state.tooDeep)
            NoteBox(NpcMindText(5), text.c_str());
        // The operand is not attached to a parent yet, so it has to be freed here or it would
        // leak.
        operand->Destroy();
        return nullptr;
    }
    auto* node = new CompNode();
    node->left = operand;
    node->op = connective;
    node->right = rest;
    return node;
}
} // namespace

CompNode* TarSelStrParser::ParseStr(const char* text)
{
    if (!text)
        return nullptr;
    // A fresh state for each parse, so an earlier text that was too deep does not silence messages
    // for this one.
    ParseState state;
    return ParseAt(std::string(text), 0, state);
}
