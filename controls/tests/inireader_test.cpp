// The INI reader: what its own simple format makes of texts (blanks, line
// ends, repeated sections, entries without a section, no comments), the
// lookups and their defaults, and reading through the runtime's file system
// or straight from disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "inireader/inireader.h"

namespace
{
using Sections = std::vector<std::pair<std::string, std::vector<IniItem>>>;

// A folder of the test's own, removed at the end.
class Folder
{
public:
    Folder()
    {
        // mkdtemp writes the final name over the six X characters in place, so the template has to
        // be a modifiable string.
        std::string name = (std::filesystem::temp_directory_path() / "inireader-XXXXXX").string();
        if (::mkdtemp(name.data()))
            m_path = name + "/";
    }
    ~Folder()
    {
        // With an error code remove_all reports file system errors there instead of throwing,
        // which a destructor must not do. A folder that can't be removed does not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        // Binary mode keeps CR LF and zero bytes as given. The temporary stream closes at the end
        // of the statement, so the file is complete before its path is returned. Writing the same
        // name again replaces the old content.
        std::ofstream(m_path + name, std::ios::binary) << bytes;
        return m_path + name;
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Copies names and items in file order into plain pairs, which compare with ==. Repeated sections
// and keys stay separate, so a reader that merged them would fail.
Sections sectionsOf(const IniReader& ini)
{
    Sections out;
    for (const IniSection& s : ini.m_sections)
        out.push_back({s.name, s.items});
    return out;
}

class Ini : public ::testing::Test
{
protected:
    // The switch is static and outlives a test. It goes back to 1 so that a test which left it at
    // 0 does not change how the next one reads.
    void TearDown() override { IniReader::SetLpkRead(1); }
    // The text read both ways: through the runtime's files and from disk.
    std::vector<IniReader> readBothWays(const std::string& text)
    {
        // The counter gives each text a file of its own, t1.ini, t2.ini and so on, so no reader
        // can pick up an earlier text.
        const std::string file = folder.write("t" + std::to_string(++m_count) + ".ini", text);
        // The switch has to be set before each reader is built, since the constructor does the
        // reading. Index 0 of the result is the read through the runtime's files, index 1 the one
        // from disk.
        IniReader::SetLpkRead(1);
        IniReader throughFiles(file.c_str());
        IniReader::SetLpkRead(0);
        IniReader fromDisk(file.c_str());
        IniReader::SetLpkRead(1);
        return {throughFiles, fromDisk};
    }

    Folder folder;

private:
    int m_count = 0;
};

// A key runs up to the next equals sign, across line ends; a value stops at the first blank or
// line end. So "name=John Smith\nk=1" gives name the value "John", and the next key is "Smith\nk"
// with the value "1". The end of a key or section name is not looked for at its first character:
// "=v\nx=1" gives the key "=v\nx", and "[]\n[x]" the section "]\n[x". A text that starts with an
// entry gives no sections, not even the [s] after it.
TEST_F(Ini, TheFormatAsTheParserReadsIt)
{
    struct Case
    {
        const char* what;
        std::string text;
        Sections expected;
    } const cases[] = {
        {"a section and a key", "[game]\nwidth=800\n", {{"game", {{"width", "800"}}}}},
        {"CR LF line ends",
         "[game]\r\nwidth=800\r\nheight=600\r\n",
         {{"game", {{"width", "800"}, {"height", "600"}}}}},
        {"blanks around the equals sign", "[s]\nkey = value\n", {{"s", {{"key ", ""}}}}},
        {"a value ends at a blank",
         "[s]\nname=John Smith\nk=1",
         {{"s", {{"name", "John"}, {"Smith\nk", "1"}}}}},
        {"equals signs inside a value", "[s]\na=b=c\n", {{"s", {{"a", "b=c"}}}}},
        {"no comments", "[s]\n; note\nk=1\n", {{"s", {{"; note\nk", "1"}}}}},
        {"a line starting with equals", "[s]\n=v\nx=1\n", {{"s", {{"=v\nx", "1"}}}}},
        {"entries before any section", "x=1\n[s]\nk=2\n", {}},
        {"an empty section name", "[]\n[x]\nk=1\n", {{"]\n[x", {{"k", "1"}}}}},
        {"an empty value at the end", "[s]\nk=", {{"s", {{"k", ""}}}}},
        {"an empty value before a line end", "[s]\nk=\nj=2", {{"s", {{"k", ""}, {"j", "2"}}}}},
        {"a value at the very end", "[s]\nk=abc", {{"s", {{"k", "abc"}}}}},
        {"a final line feed", "[s]\nk=abc\n", {{"s", {{"k", "abc"}}}}},
        {"a one-byte value at the end", "[s]\nk=7", {{"s", {{"k", "7"}}}}},
        {"a key never ended", "[s]\nk=1\nbroken", {{"s", {{"k", "1"}}}}},
        {"a header never closed", "[s]\nk=1\n[open", {{"s", {{"k", "1"}}}}},
        {"GBK bytes kept as they are",
         "[\xd6\xd0]\n\xc3\xfb=\xd6\xb5\n",
         {{"\xd6\xd0", {{"\xc3\xfb", "\xd6\xb5"}}}}},
    };
    for (const Case& c : cases)
        for (const IniReader& ini : readBothWays(c.text))
            EXPECT_EQ(sectionsOf(ini), c.expected) << c.what;
}

TEST_F(Ini, AnyBytesParseTheSameBothWaysAndValuesHoldNoBlanks)
{
    // Texts of the bytes that steer the parser, from a fixed seed.
    const char alphabet[] = {'[', ']', '=', ' ', '\t', '\r', '\n', 'a', 'b', '\0'};
    // A linear congruential generator on 32 bits, whose unsigned overflow wraps by definition. The
    // upper 16 bits are used because the low bits of such a generator repeat after short periods.
    // The fixed seed makes a failing round repeatable.
    uint32_t seed = 12345;
    auto next = [&seed]
    {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 300; ++round)
    {
        // Lengths run from 0 to 63, so the empty text can occur too. The blanks are placeholders
        // that the loop overwrites.
        std::string text(next() % 64, ' ');
        for (char& c : text)
            c = alphabet[next() % sizeof alphabet];
        // There is no expected result for random text. What is checked is that both ways of
        // reading agree and that no value holds a blank or line end. Keys are left out of the
        // second check because they may span lines.
        const std::vector<IniReader> both = readBothWays(text);
        EXPECT_EQ(sectionsOf(both[0]), sectionsOf(both[1])) << round;
        for (const IniSection& s : both[0].m_sections)
            for (const IniItem& item : s.items)
                EXPECT_EQ(item.second.find_first_of(std::string(" \t\r\n", 4)), std::string::npos) << round;
    }
}

TEST_F(Ini, LookupsTakeTheFirstMatchAndFallBackToTheDefault)
{
    // Section a stands twice and has k twice in its first part, so the first match can be told
    // from later ones both within a section and across sections.
    const std::string file =
        folder.write("look.ini", "[a]\nk=first\nk=second\n[b]\nn=007\nneg=-3\nmixed=12abc\nword=abc\nhex="
                                 "0x10\nempty=\n[a]\nk=third\nj=only\n");
    const IniReader ini(file.c_str());
    EXPECT_EQ(ini.GetString("a", "k", "d"), "first");
    // j exists only in the second [a]. A lookup that misses in the first section of that name goes
    // on to the next, while k stops at "first".
    EXPECT_EQ(ini.GetString("a", "j", "d"), "only");
    EXPECT_EQ(ini.GetString("a", "missing", "d"), "d");
    // Section names are compared with case, so "A" is not "a".
    EXPECT_EQ(ini.GetString("A", "k", "d"), "d");
    // A null default gives an empty string even though the key exists with the value "first".
    EXPECT_EQ(ini.GetString("a", "k", nullptr), "");
    EXPECT_EQ(ini.GetString(nullptr, "k", "d"), "d");
    EXPECT_EQ(ini.GetString("a", nullptr, "d"), "d");

    // The default counts only when the key is missing, as for "none". A value that is there is
    // read as decimal up to the first character that doesn't fit: "007" gives 7, "12abc" gives 12,
    // "0x10" stops at the x and gives 0, and text without leading digits gives 0 as well.
    const struct
    {
        const char* key;
        int def;
        int expected;
    } ints[] = {{"n", 5, 7},   {"neg", 5, -3},  {"mixed", 5, 12},  {"word", 5, 0},
                {"hex", 5, 0}, {"empty", 5, 0}, {"none", -42, -42}};
    for (const auto& c : ints)
        EXPECT_EQ(ini.GetInt("b", c.key, c.def), c.expected) << c.key;

    // The answer tells whether the section exists, not how often: a stands twice and still gives
    // 1.
    EXPECT_EQ(ini.FindSection("a"), 1);
    EXPECT_EQ(ini.FindSection("b"), 1);
    EXPECT_EQ(ini.FindSection("c"), 0);
    EXPECT_EQ(ini.FindSection(nullptr), 0);
}

TEST_F(Ini, AFileThatCannotBeReadGivesAnEmptyReader)
{
    const std::string missing = folder.path() + "missing.ini";
    for (int lpk : {1, 0})
    {
        IniReader::SetLpkRead(lpk);
        // The cast gives the three entries one common type, which the braced list needs. The last
        // name is a folder, which exists but can't be read as a file.
        for (const char* name : {static_cast<const char*>(nullptr), missing.c_str(), folder.path().c_str()})
        {
            const IniReader ini(name);
            // A null name is replaced before printing, since streaming a null character pointer is
            // undefined.
            EXPECT_TRUE(ini.m_sections.empty()) << lpk << " " << (name ? name : "(null)");
            EXPECT_EQ(ini.GetString("s", "k", "d"), "d");
            EXPECT_EQ(ini.GetInt("s", "k", 9), 9);
            EXPECT_EQ(ini.FindSection("s"), 0);
        }
    }
    const std::string empty = folder.write("empty.ini", "");
    EXPECT_TRUE(IniReader(empty.c_str()).m_sections.empty());
}

TEST_F(Ini, TheSwitchTakesEffectForReadersBuiltAfterIt)
{
    EXPECT_EQ(IniReader::GetLpkRead(), 1);
    const std::string file = folder.write("switch.ini", "[s]\nk=1\n");
    IniReader::SetLpkRead(0);
    EXPECT_EQ(IniReader::GetLpkRead(), 0);
    const IniReader first(file.c_str());
    // The file changes while the first reader lives. It must still answer "1", as its content was
    // read when it was built, and the second reader must see the new "2".
    folder.write("switch.ini", "[s]\nk=2\n");
    IniReader::SetLpkRead(1);
    const IniReader second(file.c_str());
    EXPECT_EQ(first.GetString("s", "k", ""), "1");
    EXPECT_EQ(second.GetString("s", "k", ""), "2");
}

TEST_F(Ini, ACopyHasSectionsOfItsOwn)
{
    IniReader ini;
    ini.m_sections.push_back({"main", {{"key", "1"}}});
    IniReader other(ini);
    // The change comes after the copy was made, so a copy that shared its sections would now
    // answer "2".
    ini.m_sections[0].items[0].second = "2";
    EXPECT_EQ(other.m_sections[0].items[0].second, "1");
    // Assignment replaces the changed sections, and the key goes back from "2" to "1".
    ini = other;
    EXPECT_EQ(ini.GetString("main", "key", ""), "1");
}
} // namespace
