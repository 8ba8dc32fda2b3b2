// The word filter as scripts use it: objects created by their registered
// names, words added one by one and from dictionary files, and texts
// filtered, tested and searched through the script engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "item.h"
#include "lumofile.h"
#include "scriptvalue.h"
#include "strfilter.h"

namespace
{
class StrFilterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        host = script::VREFT<Item>(new Item());
        run("var f = new DirtyFilter;");
        filter = dynamic_cast<StrFilter*>(host->getVar("f").get());
        ASSERT_NE(filter, nullptr);
    }
    void TearDown() override
    {
        for (const std::string& name : files)
            std::remove((File::GetLumoDllPath() + name).c_str());
        host->del();
    }
    void run(const std::string& code) { host->lml(code.c_str(), "wordsieve_test.gml"); }
    // The value of a gml expression run in the host.
    std::string eval(const std::string& expr)
    {
        VREF v = host->lml(("return " + expr + ";").c_str(), "wordsieve_eval.gml");
        return v ? std::string(static_cast<const char*>(v->to_string())) : "(none)";
    }
    // A dictionary file in the runtime's folder; its full name. Names are
    // never reused: the runtime's file library caches what it read.
    std::string dictionary(const std::string& bytes)
    {
        const std::string name = "wordsieve_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".txt";
        std::ofstream(File::GetLumoDllPath() + name, std::ios::binary) << bytes;
        files.push_back(name);
        return File::GetLumoDllPath() + name;
    }

    script::VREFT<Item> host;
    StrFilter* filter = nullptr;
    std::vector<std::string> files;
    static inline int serial = 0;
};

TEST_F(StrFilterTest, EveryRegisteredNameMakesItsClass)
{
    const struct
    {
        const char* name;
        const char* className;
    } cases[] = {{"DirtyFilter", "StrFilter"},
                 {"StrFilter", "StrFilter"},
                 {"EncryptStr", "DoubleTrans"},
                 {"DoubleTrans", "DoubleTrans"}};
    for (const auto& c : cases)
    {
        run(std::string("var o = new ") + c.name + ";");
        VREF o = host->getVar("o");
        ASSERT_TRUE(o) << c.name;
        EXPECT_STREQ(dynamic_cast<Item*>(o.get())->getClassName(), c.className) << c.name;
        EXPECT_TRUE(o->QueryInterface(c.className)) << c.name;
    }
}

TEST_F(StrFilterTest, ANewFilterChangesAndFindsNothing)
{
    EXPECT_EQ(eval("f.Trans('a bad day')"), "a bad day");
    EXPECT_EQ(eval("f.IsDirty('a bad day')"), "0");
    EXPECT_EQ(eval("f.FindKey('a bad day')"), "");
    EXPECT_EQ(eval("f.FindAllKey('a bad day', ',')"), "");
}

TEST_F(StrFilterTest, AddedWordsAreFoundButLeaveTextsClean)
{
    run("f.AddKey('bad'); f.AddKey('');");
    EXPECT_EQ(eval("f.FindKey('so bad, too bad')"), "bad");
    EXPECT_EQ(eval("f.FindAllKey('so bad, too bad', '|')"), "bad|bad");
    EXPECT_EQ(eval("f.FindAllKey('only bad here', '|')"), "bad");
    EXPECT_EQ(eval("f.Trans('so bad')"), "so bad");
    EXPECT_EQ(eval("f.IsDirty('so bad')"), "0");
}

TEST_F(StrFilterTest, NoCaseFoldsTextsAgainstFoldedWords)
{
    run("f.AddKeyNoCase('bad');");
    EXPECT_EQ(eval("f.FindKey('a bad day')"), ""); // folding is off
    run("f.NoCase(1);");
    EXPECT_EQ(eval("f.Trans('a bad day')"), "a BAD day");
    EXPECT_EQ(eval("f.IsDirty('a bad day')"), "1");
    EXPECT_EQ(eval("f.FindKey('a bAd day')"), "bAd");
    // The property write sets and clears folding as the method does.
    run("f.NoCase = 0;");
    EXPECT_FALSE(filter->caseFolding());
    EXPECT_EQ(eval("f.FindKey('a bad day')"), "");
    run("f.NoCase = 1;");
    EXPECT_TRUE(filter->caseFolding());
}

TEST_F(StrFilterTest, DictionaryFilesInEachFormat)
{
    const struct
    {
        const char* what;
        std::string bytes;
        int format;
        const char* text;
        const char* filtered;
    } cases[] = {
        {"format 1: one replacement, words by space or line", "***  longword\r\n\r\nw2\n", 1, "a longword w2 b",
         "a *** *** b"},
        {"format 2: lines keep their spaces", "##\nbad word\nugly\n", 2, "a bad word, bad ugly", "a ##, bad ##"},
        {"format 3: pairs, an odd last word dropped", "foo F bar B baz", 3, "foo bar baz", "F B baz"},
        {"format 4: line pairs", "two words\nTW\nlast line\n", 4, "two words and last line", "TW and last line"},
        {"another format stores nothing", "x y", 5, "x y", "x y"},
        {"an empty file stores nothing", "", 1, "abc", "abc"},
        {"only separators store nothing", " \r\n \n", 3, "abc", "abc"},
    };
    for (const auto& c : cases)
    {
        SetUp(); // a fresh filter for each file
        const std::string name = dictionary(c.bytes);
        run("f.AddKeyFile('" + name + "', " + std::to_string(c.format) + ");");
        EXPECT_EQ(eval(std::string("f.Trans('") + c.text + "')"), c.filtered) << c.what;
    }
}

TEST_F(StrFilterTest, TheFirstListingOfAWordWinsAcrossFiles)
{
    const std::string first = dictionary("bad X\nbad Y\n");
    const std::string second = dictionary("bad Z\n");
    run("f.AddKeyFile('" + first + "', 3); f.AddKeyFile('" + second + "', 3);");
    EXPECT_EQ(eval("f.Trans('bad')"), "X");
    EXPECT_EQ(eval("f.IsDirty('bad')"), "1");
}

TEST_F(StrFilterTest, FoldingWhenAFileLoadsDecidesHowItIsStored)
{
    const std::string name = dictionary("bad B4D 123 N\n");
    run("f.AddKeyFile('" + name + "', 3); f.NoCase(1);");
    // The lower-case word no longer matches; the one without letters does.
    EXPECT_EQ(eval("f.Trans('bad 123')"), "bad N");
    run("var g = new StrFilter; g.NoCase(1); g.AddKeyFile('" + name + "', 3);");
    EXPECT_EQ(eval("g.Trans('Bad')"), "B4D");
}

TEST_F(StrFilterTest, MissingFilesAndBadArgumentsChangeNothing)
{
    run("f.AddKeyFile('wordsieve_no_such_file.txt', 1); f.AddKey('w');");
    EXPECT_EQ(eval("f.FindAllKey('w w', '')"), "ww");
    // Each known method with one argument too many or too few.
    const struct
    {
        const char* method;
        int count;
    } cases[] = {{"Trans", 2}, {"AddKeyFile", 1}, {"IsDirty", 0}, {"NoCase", 0}, {"AddKey", 2}, {"FindAllKey", 1}};
    for (const auto& c : cases)
    {
        script::ARGS args;
        for (int i = 0; i < c.count; ++i)
            args.add("v");
        EXPECT_TRUE(filter->fun(c.method, args).isError()) << c.method;
    }
    EXPECT_FALSE(filter->caseFolding());
    EXPECT_EQ(eval("f.FindKey('v')"), "");
    // A write of AddKeyFile is taken and loads nothing.
    run("f.AddKeyFile = 'wordsieve_no_such_file.txt';");
    EXPECT_EQ(eval("f.FindKey('w')"), "w");
}

TEST_F(StrFilterTest, ObjectsMadeFromAPrototypeStartEmpty)
{
    run("f.AddKey('w'); var g = new DirtyFilter;");
    EXPECT_EQ(eval("g.FindKey('w')"), "");
    EXPECT_EQ(eval("f.FindKey('w')"), "w");
    VREF clone(filter->new_object(__FILE__, __LINE__));
    EXPECT_TRUE(dynamic_cast<StrFilter*>(clone.get())->dictionary().empty());
}

TEST_F(StrFilterTest, GbkTextsKeepTheirCharacters)
{
    // A listed double-byte character is replaced whole.
    run("f.AddKeyFile('" + dictionary("\xB5\xBB *\n") + "', 3);");
    EXPECT_EQ(eval("f.Trans('\xC4\xE3\xB5\xBB\xC1\xCB')"), "\xC4\xE3*\xC1\xCB");
    // A word made of one character's trail byte and the next one's lead byte
    // is not found across the two characters.
    run("f.AddKeyFile('" + dictionary("\xBB\xC1 #\n") + "', 3);");
    EXPECT_EQ(eval("f.FindKey('\xC4\xBB\xC1\xCB')"), "");
    EXPECT_EQ(eval("f.Trans('\xC4\xBB\xC1\xCB')"), "\xC4\xBB\xC1\xCB");
    EXPECT_EQ(eval("f.FindKey('x\xBB\xC1')"), "\xBB\xC1");
}
} // namespace
