// Argument lists built from one text: getParamByStr's splitting and
// GetArgument's typed entries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lmlscript.h"
#include "scriptvalue.h"
#include "winmsgbox.h"

namespace
{
// Every message box kept and answered.
class Boxes
{
public:
    // Installs a global hook that points at this object, so the object must stay where it is until
    // its destructor restores the old hook. Answering IDOK lets the calling code go on without a
    // window waiting for a click.
    Boxes()
    {
        m_old = platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& call)
            {
                texts.emplace_back(call.text);
                return IDOK;
            });
    }
    // Puts back the hook that was active before, which also lets one recorder be nested in
    // another.
    ~Boxes() { platform_win::SetMessageBoxHook(m_old); }
    std::vector<std::string> texts;

private:
    platform_win::MessageBoxHook m_old;
};

// A value as the test writes it: "i:5", "f:1.5", "s:abc", "v:raw", "-" for a
// value of no known type.
std::string show(const script::VARDATA& v)
{
    // The prefix keeps kinds apart that hold the same characters: "s:abc" and "v:abc" are
    // different results.
    switch (v.type())
    {
    case script::VARDATA::INT:
        return "i:" + std::to_string(v.getInt());
    case script::VARDATA::FLOAT:
    {
        // With %g trailing zeros disappear, so 1.5e1 is shown as "f:15".
        char text[32];
        std::snprintf(text, sizeof text, "f:%g", static_cast<double>(v.getFloat()));
        return text;
    }
    case script::VARDATA::STRING:
        // The string is built from the stored length, so a value that is too long or too short
        // shows up even if a zero follows the text.
        return "s:" + std::string(v.getBytes(), static_cast<size_t>(v.getBytes().GetLength()));
    case script::VARDATA::BYTES:
        return "v:" + std::string(v.getBytes(), static_cast<size_t>(v.getBytes().GetLength()));
    default:
        return "-";
    }
}

struct ParseCase
{
    const char* name;
    const char* types;
    std::string text;
    int length; // -1: the whole text up to its zero
    // Counts the values found in the text, not the letters: "sss" with "a,b" gives 2.
    int result;
    // One entry for each type letter, including those that got no value and therefore read "-".
    std::vector<std::string> values;
};
} // namespace

TEST(GetParamByStr, SplitsTextsByTypeLetters)
{
    // The last letter is special: with "ss", "a,b,c" gives "a" and then "b,c", because no further
    // letter is left to take the part after the second comma. A length limits the text first:
    // "ab,cdXYZ" with 5 is read as "ab,cd".
    const ParseCase cases[] = {
        {"two integers", "ii", "3,4", -1, 2, {"i:3", "i:4"}},
        {"parenthesis dropped, reading stops at the closing one", "ii", "(3,4)", -1, 2, {"i:3", "i:4"}},
        {"integer and text", "is", "5,abc", -1, 2, {"i:5", "s:abc"}},
        {"blanks and sign before an integer", "ii", "  -12x, +7", -1, 2, {"i:-12", "i:7"}},
        {"no digits give 0", "is", "x,y", -1, 2, {"i:0", "s:y"}},
        {"float", "fs", "1.5e1,z", -1, 2, {"f:15", "s:z"}},
        {"two quoted values, a comma inside the second", "ss", "\"a b\",\"c,d\"", -1, 2, {"s:a b", "s:c,d"}},
        {"quoted first value then plain", "ss", "\"x\",y", -1, 2, {"s:x", "s:y"}},
        {"v takes the raw rest", "sv", "a,\"b\",c", -1, 2, {"s:a", "v:\"b\",c"}},
        {"last letter takes the rest with its commas", "ss", "a,b,c", -1, 2, {"s:a", "s:b,c"}},
        {"a trailing comma stays in a text value", "ss", "a,b,", -1, 2, {"s:a", "s:b,"}},
        {"fewer values than letters", "sss", "a,b", -1, 2, {"s:a", "s:b", "-"}},
        {"one value", "ss", "abc", -1, 1, {"s:abc", "-"}},
        {"an unknown letter still counts", "xs", "1,2", -1, 2, {"-", "s:2"}},
        {"a last quoted value with a comma after it keeps its quotes",
         "ss",
         "a,\"b\",c",
         -1,
         2,
         {"s:a", "s:\"b\",c"}},
        {"a quote without its partner runs to the end", "ss", "a,\"bc", -1, 2, {"s:a", "s:bc"}},
        {"empty text", "ss", "", -1, 0, {"-", "-"}},
        {"length 0", "ss", "a,b", 0, 0, {"-", "-"}},
        // Texts with a length need no terminator: nothing past it is read.
        {"length cuts the second value", "ss", "ab,cdXYZ", 5, 2, {"s:ab", "s:cd"}},
        {"length cuts a quoted value before its partner", "ss", "x,\"abc\"", 5, 2, {"s:x", "s:ab"}},
        {"length cuts an integer", "ii", "12,345", 4, 2, {"i:12", "i:3"}},
        {"length cuts the raw rest", "sv", "a,bcdef", 4, 2, {"s:a", "v:bc"}},
    };
    for (const ParseCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The parser gets only a pointer to the values, so the array must have at least one
        // element for each type letter.
        const size_t n = std::strlen(c.types);
        // Only the bytes the length allows are readable: the rest of the
        // buffer is not even allocated, so the sanitizer catches any read past.
        const size_t given = c.length < 0 ? c.text.size() + 1 : static_cast<size_t>(c.length);
        // Length 0 still allocates one byte, so the parser is given an ordinary pointer and has to
        // stop because of the length alone.
        std::unique_ptr<char[]> bytes(new char[given ? given : 1]);
        // The smaller of the two sizes keeps the copy inside the source text and its terminator.
        std::memcpy(bytes.get(), c.text.data(), std::min(given, c.text.size() + 1));
        std::vector<script::VARDATA> values(n);
        EXPECT_EQ(LmlScript::getParamByStr(c.types, bytes.get(), values.data(), c.length), c.result);
        std::vector<std::string> got;
        for (const script::VARDATA& v : values)
            got.push_back(show(v));
        EXPECT_EQ(got, c.values);
    }
}

TEST(GetParamByStr, ThirtyLettersParseAndThirtyOneAreRefused)
{
    // The limit applies to the letters, not to the values: thirty letters with three numbers are
    // accepted and return 3.
    Boxes boxes;
    std::vector<script::VARDATA> values(31);
    const std::string thirty(30, 'i');
    EXPECT_EQ(LmlScript::getParamByStr(thirty.c_str(), "1,2,3", values.data(), -1), 3);
    EXPECT_EQ(values[2].getInt(), 3);
    EXPECT_TRUE(boxes.texts.empty());

    const std::string thirtyOne(31, 'i');
    // A new array is used because the first call already filled values. Here the first entry must
    // still be NONE, which shows that the refusal comes before anything is written.
    std::vector<script::VARDATA> fresh(31);
    EXPECT_EQ(LmlScript::getParamByStr(thirtyOne.c_str(), "1,2,3", fresh.data(), -1), -1);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "more than 30 argumentes，n=31 " + thirtyOne);
    EXPECT_EQ(fresh[0].type(), script::VARDATA::NONE);
}

namespace
{
// Null is tested first, as an unknown type letter leaves a null entry and valueKind needs an
// object. std::to_string writes six decimals, so 0.5 becomes "double:0.500000".
std::string entry(script::ScriptObject* o)
{
    if (!o)
        return "null";
    switch (o->valueKind())
    {
    case script::ValueKind::Long:
        return "long:" + std::to_string(o->to_long());
    case script::ValueKind::Double:
        return "double:" + std::to_string(o->to_double());
    case script::ValueKind::String:
        return "string:" + std::string(o->to_string());
    default:
        return "object";
    }
}

// Copies the entries into strings, so the result doesn't depend on the list still being there.
std::vector<std::string> entries(script::ARGS* list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->size(); ++i)
        out.push_back(entry((*list)[i]));
    return out;
}
} // namespace

TEST(GetArgument, TurnsATextIntoTypedEntries)
{
    struct Case
    {
        const char* types;
        const char* text;
        std::vector<std::string> entries;
    };
    // The list is as long as the values found: six letters with "a,b,c" give three entries, with
    // no padding for the rest. A v entry arrives as a string object holding the rest, here "x,y".
    const Case cases[] = {
        {"is", "5,abc", {"long:5", "string:abc"}},
        {"dfv", "-2,0.5,x,y", {"long:-2", "double:0.500000", "string:x,y"}},
        {"ssssss", "a,b,c", {"string:a", "string:b", "string:c"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // This reference is the only one at the start, so a count of 1 after DelArgs proves that
        // nothing kept the text.
        VREF text(new script::StringObject(c.text));
        script::ARGS* list = LmlScript::GetArgument(c.types, text, nullptr);
        EXPECT_EQ(entries(list), c.entries);
        LmlScript::DelArgs(list);
        EXPECT_EQ(text->GetRef(), 1); // the list gave its references back
    }
}

TEST(GetArgument, KeepsTheValueItselfWhenItIsNotSplit)
{
    Boxes boxes;
    VREF single(new script::StringObject("abc"));
    // A number is never split, whatever the letters say.
    VREF number(new script::LongObject(7L));
    VREF tooMany(new script::StringObject("1,2"));
    const std::string thirtyOne(31, 's');
    struct Case
    {
        const char* name;
        const char* types;
        // A plain pointer: the references above own the objects and have to outlive the table.
        script::ScriptObject* value;
    };
    const Case cases[] = {
        {"one value", "ss", single},
        {"not a text", "ii", number},
        {"no type letters", nullptr, tooMany},
        {"too many letters", thirtyOne.c_str(), tooMany},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        script::ARGS* list = LmlScript::GetArgument(c.types, c.value, nullptr);
        ASSERT_EQ(list->size(), 1);
        // Compares pointers: the list holds the very object that was passed in, not a copy with
        // the same value.
        EXPECT_EQ((*list)[0], c.value);
        LmlScript::DelArgs(list);
    }
    // Four cases but one message: only too many letters are reported, while missing letters, a
    // single value and a number pass silently.
    ASSERT_EQ(boxes.texts.size(), 1u); // the refused letters
    EXPECT_EQ(single->GetRef(), 1);

    // A null value gives an empty list rather than a null one, so it is released like the others.
    // DelArgs must also accept null itself.
    script::ARGS* none = LmlScript::GetArgument("ss", nullptr, nullptr);
    EXPECT_EQ(none->size(), 0);
    LmlScript::DelArgs(none);
    LmlScript::DelArgs(nullptr);
}

TEST(GetArgument, AnUnknownLetterLeavesAnEmptyEntryAndSaysSo)
{
    Boxes boxes;
    VREF text(new script::StringObject("1,2,3"));
    // The null entry keeps its place, so "3" stays at index 2 and later arguments don't move up by
    // one.
    script::ARGS* list = LmlScript::GetArgument("iqs", text, nullptr);
    EXPECT_EQ(entries(list), (std::vector<std::string>{"long:1", "null", "string:3"}));
    LmlScript::DelArgs(list);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "GetArgument no this type q");
}
