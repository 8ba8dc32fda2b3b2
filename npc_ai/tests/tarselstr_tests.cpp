// Target-selection conditions: the parser's trees (by their text form), the
// designer's messages for each kind of mistake, and evaluation against an
// object whose variables the test sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "aiswitches.h"
#include "decision/script/tarselstr.h"
#include "npchooks.h"
#include "npcmindstart.h"
#include "npctexts.h"

namespace
{
// An object that answers the variables the test gives it and records the
// names it was asked for.
class Vars : public AIObject
{
public:
    // The name is recorded before the lookup, so variables that do not exist show up in asked too.
    // The returned reference is to one shared record and holds its value only until the next call
    // that finds a variable.
    AIVarValue& GetVar(const char* name) override
    {
        asked.emplace_back(name);
        auto it = values.find(name);
        if (it == values.end())
            return EmptyValue();
        it->second.ToRecord(m_record);
        return m_record;
    }

    std::map<std::string, CompValue> values;
    // Names in the order of reading, repeats included. This is how the tests see which sides of a
    // condition were evaluated.
    std::vector<std::string> asked;

private:
    AIVarValue m_record;
};

// The static loads the texts once per process, and each test that needs them calls this so that it
// can also run alone. A failed assertion leaves just this helper, not the calling test.
void LoadTexts()
{
    static const bool loaded = LoadNpcMindTexts();
    ASSERT_TRUE(loaded);
    // With an empty text the prefix comparison in the parse table would match any message.
    ASSERT_FALSE(std::string(NpcMindText(2)).empty());
}

// Builds an expected message from the loaded text. A text with a single placeholder ignores the
// second argument, so one helper serves both forms.
std::string Format(int id, const char* a, const char* b = "")
{
    char text[1024];
    std::snprintf(text, sizeof text, NpcMindText(id), a, b);
    return text;
}

// The tree's text form, "null" for no tree; the tree is destroyed.
std::string Parsed(const std::string& text)
{
    TarSelStrParser parser;
    CompTree tree(parser.ParseStr(text.c_str()));
    return tree ? tree->ToString() : "null";
}

struct ParseCase
{
    const char* text;
    const char* tree;          // text form, or "null"
    std::vector<int> messages; // message numbers shown, in order
};

TEST(TargetExpressions, ParseByTable)
{
    LoadTexts();
    // In the text form, i or f before a constant gives its type, and "=" is written as "==".
    // Connectives have no precedence: what follows one is parsed as a whole, so "a<1&&b<2||c<3"
    // groups as a and (b or c). Text after a complete comparison is ignored. A fraction without a
    // leading digit is accepted after a sign, as in "-.5", but not bare.
    const ParseCase cases[] = {
        {"hp>=50", "hp>=i50", {}},
        {"speed<2.5", "speed<f2.500000", {}},
        {"hp = 5", "hp==i5", {}},
        {"hp==5", "hp==i5", {}},
        {" \thp\t<  -3 ", "hp<i-3", {}},
        {"hp<+2.5", "hp<f2.500000", {}},
        {"hp<5.", "hp<f5.000000", {}},
        {"hp<-.5", "hp<f-0.500000", {}},
        {"hp!=0", "hp!=i0", {}},
        {"hp>1", "hp>i1", {}},
        {"hp<=1", "hp<=i1", {}},
        {"hp=>5", "null", {3, 4}},
        {"hp<==5", "null", {3, 4}},
        {"hp!5", "null", {3, 4}},
        {"(hp<10)", "(hp<i10)", {}},
        {"()", "null", {4}},
        {"(hp<1", "null", {2, 4}},
        {"hp<10 xyz", "hp<i10", {}},
        {"hp<10)", "hp<i10", {}},
        {"hp<10&&", "null", {4, 5}},
        {"hp<10&&   ", "null", {4, 5}},
        {"hp<10&&&x<1", "hp<i10", {3}},
        {"hp", "null", {4}},
        {"hp<", "null", {4}},
        {"", "null", {4}},
        {"   ", "null", {4}},
        {"#hp<1", "null", {2, 4}},
        {"hp<abc", "null", {4}},
        {"hp<1.2.3", "null", {4}},
        {"hp<.5", "null", {4}},
        {"hp<-", "null", {4}},
        {"hp<1&&#x<2", "null", {2, 4, 5}},
        {"a<1||b<2&&c<3", "(a<i1)||((b<i2)&&(c<i3))", {}},
        {"a<1&&b<2||c<3", "(a<i1)&&((b<i2)||(c<i3))", {}},
        {"a<1&b<2|c<3", "(a<i1)&&((b<i2)||(c<i3))", {}},
        {"(a<1||b<2)&&c<3", "(((a<i1)||(b<i2)))&&(c<i3)", {}},
        {"hp<50&&(distance<=10||team!=2)", "(hp<i50)&&(((distance<=i10)||(team!=i2)))", {}},
        {"((a<1))", "((a<i1))", {}},
        // A comparison text as connective: kept, and never true.
        {"a<1==b<2", "(a<i1)(b<i2)", {}},
        {"a<1&&()", "null", {4, 5}},
    };
    for (const ParseCase& c : cases)
    {
        // A new recorder for each case, so its boxes belong to this text alone.
        NpcHooks hooks;
        EXPECT_EQ(Parsed(c.text), c.tree) << c.text;
        // Must stop the test on a mismatch, since the loop below indexes the boxes by the expected
        // count.
        ASSERT_EQ(hooks.boxes.size(), c.messages.size()) << c.text;
        for (size_t i = 0; i < c.messages.size(); ++i)
        {
            EXPECT_EQ(hooks.captions[i], "Note");
            // The fixed words before the first argument tell the number.
            const std::string raw = NpcMindText(c.messages[i]);
            // A text without a placeholder is compared whole, because find then returns npos.
            const std::string prefix = raw.substr(0, raw.find("%s"));
            EXPECT_EQ(hooks.boxes[i].compare(0, prefix.size(), prefix), 0)
                << c.text << ": box " << i << " is " << hooks.boxes[i];
        }
    }
}

TEST(TargetExpressions, MessagesCarryTheTextAndThePlaceOfTheMistake)
{
    LoadTexts();
    NpcHooks hooks;
    // The inner failure is reported first, with messages 2 and 4 quoting just "#x<2". Message 5
    // then comes from the chain and quotes the full text.
    EXPECT_EQ(Parsed("hp<1&&#x<2"), "null");
    ASSERT_EQ(hooks.boxes.size(), 3u);
    // The rest after the connective is parsed as a text of its own.
    EXPECT_EQ(hooks.boxes[0], Format(2, "#x<2", "#x<2"));
    EXPECT_EQ(hooks.boxes[1], Format(4, "#x<2"));
    EXPECT_EQ(hooks.boxes[2], Format(5, "hp<1&&#x<2"));

    hooks.Reset();
    // The run of operator characters is taken as one piece, so message 3 names "<=>" and not the
    // valid "<=" at its start.
    EXPECT_EQ(Parsed("hp <=> 5"), "null");
    ASSERT_EQ(hooks.boxes.size(), 2u);
    EXPECT_EQ(hooks.boxes[0], Format(3, "hp <=> 5", "<=>"));
    EXPECT_EQ(hooks.boxes[1], Format(4, "hp <=> 5"));

    hooks.Reset();
    // The name stops at "$", which is no operator: the comparison is
    // incomplete, and so is the chain.
    EXPECT_EQ(Parsed("hp<1 && x$<2"), "null");
    ASSERT_EQ(hooks.boxes.size(), 2u);
    // The blank after the connective belongs to the rest, so the quoted text begins with it.
    EXPECT_EQ(hooks.boxes[0], Format(4, " x$<2"));
    EXPECT_EQ(hooks.boxes[1], Format(5, "hp<1 && x$<2"));
}

TEST(TargetExpressions, NamesLongerThanTheBufferAreRefused)
{
    LoadTexts();
    // The two lengths on either side of the limit: 63 characters are still a name, 64 are not.
    const std::string name63(63, 'n'), name64(64, 'n');
    NpcHooks hooks;
    EXPECT_EQ(Parsed(name63 + "<1"), name63 + "<i1");
    EXPECT_TRUE(hooks.boxes.empty());
    // Cut to 63 it would read as the 63-character variable: message 2.
    EXPECT_EQ(Parsed(name64 + "<1"), "null");
    ASSERT_EQ(hooks.boxes.size(), 2u);
    EXPECT_EQ(hooks.boxes[0], Format(2, (name64 + "<1").c_str(), (name64 + "<1").c_str()));
    EXPECT_EQ(hooks.boxes[1], Format(4, (name64 + "<1").c_str()));
}

TEST(TargetExpressions, LongNumbersAreCutAtSixtyThreeCharacters)
{
    LoadTexts();
    // The switch is shared by the whole process, so its value is kept here and put back at the
    // end. The loop shows that it affects the log entry but not the parsed result.
    const bool debug = AISwitches().DebugPlan;
    for (bool on : {false, true})
    {
        AISwitches().DebugPlan = on;
        NpcHooks hooks;
        // 70 digits: 63 are taken (and saturate), the rest is ignored.
        EXPECT_EQ(Parsed("hp<" + std::string(70, '1')), "hp<i2147483647");
        EXPECT_EQ(hooks.Logged("438493 内存溢出"), on);
        EXPECT_TRUE(hooks.boxes.empty());
        hooks.Reset();
        // The sign counts: "-" and 62 digits, then the cut.
        EXPECT_EQ(Parsed("hp>-" + std::string(62, '0') + "7"), "hp>i0");
        EXPECT_EQ(hooks.Logged("438493 内存溢出"), on);
        hooks.Reset();
        EXPECT_EQ(Parsed("hp>" + std::string(62, '0') + "7"), "hp>i7") << "63 characters fit";
        EXPECT_FALSE(hooks.Logged("438493"));
    }
    AISwitches().DebugPlan = debug;
}

TEST(TargetExpressions, NestingDeeperThanTheLimitIsRefusedWithOneMessage)
{
    LoadTexts();
    std::string chain = "a<1";
    // Each "||" parses its rest one level deeper, so this chain of kMaxDepth connectives reaches
    // the limit exactly and one more exceeds it.
    for (int i = 0; i < TarSelStrParser::kMaxDepth; ++i)
        chain += "||a<1";
    NpcHooks hooks;
    TarSelStrParser parser;
    CompTree fits(parser.ParseStr(chain.c_str()));
    EXPECT_NE(fits, nullptr) << "as deep as the limit";
    EXPECT_TRUE(hooks.boxes.empty());
    chain += "||a<1";
    EXPECT_EQ(Parsed(chain), "null");
    // A single message, although every enclosing level fails as well; other mistakes add a message
    // for each chain around them.
    EXPECT_EQ(hooks.boxes.size(), 1u);

    hooks.Reset();
    // Parentheses count toward the same limit as connectives.
    const std::string nested = std::string(500, '(') + "a<1" + std::string(500, ')');
    EXPECT_EQ(Parsed(nested), "null");
    EXPECT_EQ(hooks.boxes.size(), 1u);
}

TEST(TargetExpressions, SetTextKeepsACopyAndResetsThePositions)
{
    TarSelStrParser parser;
    EXPECT_TRUE(parser.Text().empty());
    EXPECT_TRUE(parser.Nodes().empty());
    std::string text = "hp<50&&team!=2";
    parser.SetText(text.c_str());
    // Changing the source after SetText must not reach the parser, which would show if it had kept
    // the pointer.
    text[0] = 'X';
    EXPECT_EQ(parser.Text(), "hp<50&&team!=2");
    EXPECT_EQ(parser.Length(), 14u);
    EXPECT_EQ(parser.Position(), 0u);
    EXPECT_EQ(parser.Start(), 0u);
    // Without an argument, ParseStr works on the text given to SetText.
    CompTree tree(parser.ParseStr());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->ToString(), "(hp<i50)&&(team!=i2)");
    // Null is accepted as an empty text here, and parsing null yields no tree.
    parser.SetText(nullptr);
    EXPECT_EQ(parser.Length(), 0u);
    EXPECT_EQ(parser.ParseStr(nullptr), nullptr);
}

struct EvalCase
{
    const char* text;
    bool result;
    std::vector<std::string> asked; // the variables read, in order
};

TEST(TargetExpressions, EvaluateByTable)
{
    Vars vars;
    vars.values["i"] = CompValue::Int(7);
    vars.values["f"] = CompValue::Float(7.5f);
    vars.values["a"] = CompValue::Int(0);
    vars.values["b"] = CompValue::Int(5);
    vars.values["c"] = CompValue::Int(5);
    // Above the integer range on purpose: the comparison with 2147483647 must be made as float,
    // since converting this value to an integer would saturate to that same number and make ">"
    // false.
    vars.values["big"] = CompValue::Float(3e9f);
    vars.values["nan"] = CompValue::Float(std::numeric_limits<float>::quiet_NaN());
    // A type that is neither integer nor float. Its payload would match 7, yet both "==" and "!="
    // must be false.
    CompValue odd;
    odd.type = 3;
    odd.payload.i = 7;
    vars.values["odd"] = odd;
    // The variable's type decides how a comparison is made. A missing variable fails every
    // operator tried, "!=" included, whereas NaN follows the floating-point rules and satisfies
    // "!=". The asked lists show the short cuts: with a = 0 and b = 5, "a>1||b<2&&c<3" fails at b
    // and never reads c.
    const EvalCase cases[] = {
        {"i==7.9", true, {"i"}}, // the constant is truncated for an integer
        {"i==7", true, {"i"}},
        {"i>-7.9", true, {"i"}},
        {"i!=7", false, {"i"}},
        {"i>=7&&i<=7", true, {"i", "i"}},
        {"f>7", true, {"f"}}, // compared as float
        {"f==7.5", true, {"f"}},
        {"f<7.5", false, {"f"}},
        {"big>2147483647", true, {"big"}},
        {"missing!=1", false, {"missing"}},
        {"missing==0", false, {"missing"}},
        {"missing<1", false, {"missing"}},
        {"odd==7", false, {"odd"}},
        {"odd!=7", false, {"odd"}},
        {"nan!=1", true, {"nan"}},
        {"nan==1", false, {"nan"}},
        {"nan<1", false, {"nan"}},
        {"nan>=1", false, {"nan"}},
        // Left to right, each side only when needed.
        {"a<1||b<2&&c<3", true, {"a"}},
        {"a>1||b<2&&c<3", false, {"a", "b"}},
        {"a>1||b>2&&c<3", false, {"a", "b", "c"}},
        {"a>1||b>2&&c>3", true, {"a", "b", "c"}},
        {"a>1&&b<2", false, {"a"}},
        {"(a>1||b>2)&&c>3", true, {"a", "b", "c"}},
        {"(a<1)", true, {"a"}},
        {"a<1==b<2", false, {}},
        {"a<1 junk", true, {"a"}},
    };
    // Shared by all cases, because none of these texts may show a message.
    NpcHooks hooks;
    for (const EvalCase& c : cases)
    {
        TarSelStrParser parser;
        CompTree tree(parser.ParseStr(c.text));
        ASSERT_NE(tree, nullptr) << c.text;
        // The same object serves every case, so names from the previous one must go first.
        vars.asked.clear();
        EXPECT_EQ(tree->Evaluate(&vars), c.result) << c.text;
        EXPECT_EQ(vars.asked, c.asked) << c.text;
        // No object means false for every condition, even those with "!=". It comes after the
        // check of asked.
        EXPECT_FALSE(tree->Evaluate(nullptr)) << c.text << " without an object";
    }
    EXPECT_TRUE(hooks.boxes.empty());
}

TEST(TargetExpressions, ValuesConvertTowardZeroAndSaturate)
{
    EXPECT_EQ(CompValue::Float(-7.9f).AsInt(), -7);
    EXPECT_EQ(CompValue::Float(7.9f).AsInt(), 7);
    // Converting a float beyond the integer range is undefined in C++, so values that large must
    // be clamped before the cast, and NaN needs its own answer of 0.
    EXPECT_EQ(CompValue::Float(1e20f).AsInt(), INT32_MAX);
    EXPECT_EQ(CompValue::Float(-1e20f).AsInt(), INT32_MIN);
    EXPECT_EQ(CompValue::Float(std::nanf("")).AsInt(), 0);
    EXPECT_EQ(CompValue::Int(-3).AsFloat(), -3.0f);
    // The type is checked before the payload: with an unknown type the stored 9 is not read and
    // both conversions give 0.
    CompValue none;
    none.type = 5;
    none.payload.i = 9;
    EXPECT_EQ(none.AsInt(), 0);
    EXPECT_EQ(none.AsFloat(), 0.0f);
    // Through the variables' record and back, negative integers and float
    // bit patterns intact.
    for (const CompValue v : {CompValue::Int(-5), CompValue::Int(INT32_MIN), CompValue::Float(-2.25f)})
    {
        AIVarValue record;
        v.ToRecord(record);
        const CompValue back = CompValue::FromRecord(record);
        EXPECT_EQ(back.type, v.type);
        // Comparing the integer view checks the float's bits exactly, which a comparison of values
        // would not.
        EXPECT_EQ(back.payload.i, v.payload.i);
    }
    // Type 0 marks a variable without a value, which is how a missing one reaches the comparison.
    EXPECT_EQ(CompValue::FromRecord(AIObject::EmptyValue()).type, 0);
}

TEST(TargetExpressions, TextFormOfHandBuiltNodes)
{
    auto* leaf = new CompExp();
    leaf->name = "x";
    // No operator has this code, so it prints as "NA"; the constant, whose type was never set,
    // adds the second "NA".
    leaf->op = 12;
    EXPECT_EQ(leaf->ToString(), "xNANA") << "unknown code and an untyped constant";
    EXPECT_FALSE(leaf->Evaluate(nullptr));
    auto* group = new CompNode();
    // A group uses its left child alone and adds the parentheses around that child's text.
    group->op = kCompGroup;
    group->left = leaf;
    EXPECT_EQ(group->ToString(), "(xNANA)");
    // The leaf now belongs to the group and goes with it, so it must not be destroyed separately.
    group->Destroy();
}
} // namespace
