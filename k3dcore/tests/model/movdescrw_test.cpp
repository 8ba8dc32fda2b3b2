// Movement descriptions: the reader's cases by table (texts held in blocks
// of exactly their length, so a read past the end is caught), long lines
// and malformed ones, files that are missing, the writer's exact output,
// and loads on two threads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "model/movdescrw.h"

using k3d::model::MovDescRW;

namespace
{
// A copy of all four sections. Key i belongs to value i, so each pair of lists must have the same
// length.
struct Lists
{
    MovDescRW::KeyArray planKeys, upKeys, rotKeys, matKeys;
    MovDescRW::Vec3Array plan;
    MovDescRW::FloatArray up, rot;
    MovDescRW::MatrixArray mat;
};

// Goes through the public getters, so each table case tests them along with the reader.
Lists Read(MovDescRW& m)
{
    Lists l;
    m.GetPlanDesc(l.planKeys, l.plan);
    m.GetUpDesc(l.upKeys, l.up);
    m.GetRotDesc(l.rotKeys, l.rot);
    m.GetMatDesc(l.matKeys, l.mat);
    return l;
}

// The text in a heap block of exactly its length, no terminator.
void LoadExact(MovDescRW& m, const std::string& text)
{
    // An empty text still gets a one-byte block, but the length handed to Load is 0, so that byte
    // must not be read.
    std::unique_ptr<char[]> block(new char[text.size() ? text.size() : 1]);
    std::memcpy(block.get(), text.data(), text.size());
    // The block is freed when this function returns, so the lists read afterwards cannot depend on
    // the text still being there.
    m.Load(block.get(), int(text.size()));
}

// One entry of each list as text: "key:v,v" per section, "|" between
// entries, "/" between sections (plan, up, roty, matrix).
std::string Show(const Lists& l)
{
    // A stream's default format prints six significant digits and drops trailing zeros: 2.5 stays
    // "2.5", zero is "0", negative zero "-0" and infinity "inf". The expected strings are written
    // that way.
    std::ostringstream out;
    auto number = [&](float v) { out << v; };
    // Runs over the keys and indexes the values with them, so it relies on both lists being
    // equally long.
    for (size_t i = 0; i < l.planKeys.size(); ++i)
    {
        out << (i ? "|" : "") << l.planKeys[i] << ":";
        number(l.plan[i].x);
        out << ",";
        number(l.plan[i].y);
        out << ",";
        number(l.plan[i].z);
    }
    out << "/";
    for (size_t i = 0; i < l.upKeys.size(); ++i)
    {
        out << (i ? "|" : "") << l.upKeys[i] << ":";
        number(l.up[i]);
    }
    out << "/";
    for (size_t i = 0; i < l.rotKeys.size(); ++i)
    {
        out << (i ? "|" : "") << l.rotKeys[i] << ":";
        number(l.rot[i]);
    }
    out << "/";
    for (size_t i = 0; i < l.matKeys.size(); ++i)
    {
        out << (i ? "|" : "") << l.matKeys[i] << ":";
        for (int e = 0; e < 16; ++e)
        {
            out << (e ? "," : "");
            // Elements are numbered row by row: e = 6 is row 1, column 2.
            number(l.mat[i].m[e / 4][e % 4]);
        }
    }
    return out.str();
}

std::string Temp(const char* name)
{
    // The process id keeps test programs that run at the same time from using each other's files.
    return (std::filesystem::temp_directory_path() /
            (std::string("movdesc_") + std::to_string(::getpid()) + "_" + name))
        .string();
}

std::string FileText(const std::string& path)
{
    // Binary mode keeps CR LF as it stands in the file, which the exact comparison of the writer's
    // output needs.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

TEST(MovDesc, ReaderCasesByTable)
{
    struct Case
    {
        const char* what;
        // A std::string and not a C string, because one case holds a zero byte. That case passes
        // its length, 12, since the text would otherwise end at the zero.
        std::string text;
        // The expected lists as Show prints them; "///" means that all four are empty.
        std::string lists;
    };
    // A header opens the first of plan, up, roty and mat found anywhere in it, so [update] opens
    // up and [matplanup] opens plan. One that contains none keeps the section. Before any header,
    // lines go to plan. Only lines ended by LF count. Plan lines hold x and z, so y comes out as
    // 0: "7:1.5,-2;" gives 7:1.5,0,-2. Missing or unreadable numbers become 0.
    const Case cases[] = {
        {"length 0 empties every list", "", "///"},
        {"an up entry", "[up]\n10:2.5;\n", "/10:2.5//"},
        {"an up entry without the final LF", "[up]\n10:2.5;", "///"},
        {"[update] opens up", "[update]\n10:2.5;\n", "/10:2.5//"},
        {"[rotation] keeps the section", "[up]\n[rotation]\n10:2.5;\n", "/10:2.5//"},
        {"[roty] before [mat]", "[roty]\n1:0.5;\n[matter]\n2:1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16;\n",
         "//1:0.5/2:1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"},
        {"plan first of the four", "[matplanup]\n1:2,3;\n", "1:2,0,3///"},
        {"CR LF, LF and blank lines read the same", "[roty]\r\n1:0.5;\r\n\r\n\n\n2:1.5;\r\r\n3:2;\n",
         "//1:0.5|2:1.5|3:2/"},
        {"leading blank lines", "\n\r\n[up]\n4:1;\n", "/4:1//"},
        {"no header: plan lines", "7:1.5,-2;\n", "7:1.5,0,-2///"},
        {"a header must start the line", " [up]\n", "0:0,0,0///"},
        {"signs, blanks, exponents", "  -12: +3.5e1,  .5;\n", "-12:35,0,0.5///"},
        {"no ':' reads the key only", "[up]\n5\n", "/5:0//"},
        {"empty fields", "[plan]\n5:;\n:1,2;\n6:,4\n", "5:0,0,0|0:1,0,2|6:0,0,4///"},
        {"fewer matrix values", "[mat]\n9:1,2;\n", "///9:1,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
        {"text after the last value is ignored", "[up]\n1:2;3;4\n", "/1:2//"},
        {"no number", "[up]\nabc:x;\n", "/0:0//"},
        {"hexadecimal is not read", "[up]\n0x10:0x1p3;\n", "/0:0//"},
        {"infinity is not spelled", "[up]\n1:inf;\n2:nan;\n", "/1:0|2:0//"},
        {"a key beyond 32 bits is kept at the largest", "[up]\n99999999999:1;\n-99999999999:2;\n",
         "/2147483647:1|-2147483648:2//"},
        {"a value beyond a float", "[up]\n1:1e999;\n2:-1e300;\n3:1e-999;\n", "/1:inf|2:-inf|3:0//"},
        {"a zero byte is a character of the line", std::string("[up]\n1:2\0;3\n", 12), "/1:2//"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MovDescRW m;
        // Fills two sections first, so that entries left over from an earlier load would show up
        // in every case.
        LoadExact(m, "[roty]\n1:1;\n[mat]\n1:1;\n3:3,3;\n");
        LoadExact(m, c.text);
        EXPECT_EQ(Show(Read(m)), c.lists);
    }
}

// Also covers lengths and pointers that hold no text: a null pointer and a negative length both
// empty the lists, just as a length of 0 does.
TEST(MovDesc, NothingBeyondTheGivenLengthIsRead)
{
    MovDescRW m;
    const std::string text = "[up]\n10:2.5;\n";
    // The final LF lies past the length given: the line is not ended.
    m.Load(text.data(), int(text.size() - 1));
    EXPECT_EQ(Show(Read(m)), "///");
    m.Load(text.data(), int(text.size()));
    EXPECT_EQ(Show(Read(m)), "/10:2.5//");
    m.Load(nullptr, 5);
    EXPECT_EQ(Show(Read(m)), "///");
    m.Load(text.data(), -3);
    EXPECT_EQ(Show(Read(m)), "///");
}

TEST(MovDesc, LongLinesAndLinesWithoutAColonStayWithinTheirEnd)
{
    MovDescRW m;
    // A 10,000-byte line: blanks before the value, a value of a thousand
    // digits.
    std::string line =
        "7:" + std::string(8980, ' ') + "1." + std::string(995, '0') + "5,-" + std::string(9, '0') + ";";
    line += std::string(10000 - line.size(), 'x');
    // The parts before the filler come to 9,992 characters, so eight x are added. They follow the
    // ';' and must be ignored.
    ASSERT_EQ(line.size(), 10000u);
    LoadExact(m, "[plan]\n" + line + "\n");
    // The 1 with a 5 only in its 996th decimal rounds to 1, and the minus sign before the nine
    // zeros survives as -0.
    EXPECT_EQ(Show(Read(m)), "7:1,0,-0///");

    // A line without ':' at the very end of the block.
    LoadExact(m, "[roty]\n" + std::string(10000, '9') + "\n");
    // Ten thousand nines are far beyond 32 bits, so the key stops at the largest value; with no
    // ':' the value is 0.
    EXPECT_EQ(Show(Read(m)), "//2147483647:0/");
    LoadExact(m, "[roty]\n12345");
    EXPECT_EQ(Show(Read(m)), "///");
    LoadExact(m, "[roty]\n12345\n");
    EXPECT_EQ(Show(Read(m)), "//12345:0/");
    // A header as long.
    LoadExact(m, "[" + std::string(9998, 'q') + "up\n1:1;\n");
    // This header has no closing bracket and its "up" comes after 9,998 other characters, yet it
    // still opens the section.
    EXPECT_EQ(Show(Read(m)), "/1:1//");
}

TEST(MovDesc, GettersCopyAndTellWhetherASectionHasEntries)
{
    MovDescRW m;
    LoadExact(m, "[up]\n1:2;\n");
    // Filled beforehand, and with different lengths, to show that a getter replaces the contents
    // and empties both lists even when it returns false.
    MovDescRW::KeyArray keys = {5, 6};
    MovDescRW::FloatArray values = {1, 2, 3};
    EXPECT_FALSE(m.GetRotDesc(keys, values));
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(m.GetUpDesc(keys, values));
    EXPECT_EQ(keys, MovDescRW::KeyArray{1});
    EXPECT_EQ(m.GetFlags(), 0);

    MovDescRW::MatrixArray mats(2);
    // D3DXMATRIX's default constructor leaves the elements unset, so both matrices are given
    // values before they are stored.
    D3DXMatrixIdentity(&mats[0]);
    D3DXMatrixIdentity(&mats[1]);
    EXPECT_TRUE(m.SetMatDesc(MovDescRW::KeyArray{3, 4}, mats));
    MovDescRW::MatrixArray got;
    EXPECT_TRUE(m.GetMatDesc(keys, got));
    EXPECT_EQ(keys, (MovDescRW::KeyArray{3, 4}));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1]._44, 1.0f);
}

TEST(MovDesc, AMissingFileKeepsTheLists)
{
    MovDescRW m;
    LoadExact(m, "[up]\n1:2;\n");
    // Loading by path differs from loading a block: a file that cannot be opened leaves the lists
    // alone, where a null block empties them.
    m.Load(Temp("missing.txt").c_str());
    EXPECT_EQ(Show(Read(m)), "/1:2//");
    // The cast gives the null the type of a path, so the overload that takes a file name is the
    // one called.
    m.Load(static_cast<const char*>(nullptr));
    EXPECT_EQ(Show(Read(m)), "/1:2//");
}

// Section headers are written even when nothing follows them, and values always have six decimals.
// The plan's y values, 7 and 9, do not appear in the file.
TEST(MovDesc, SaveWritesTheSevenLinesWithCrLf)
{
    MovDescRW m;
    m.SetPlanDesc(MovDescRW::KeyArray{0, 500},
                  MovDescRW::Vec3Array{D3DXVECTOR3(0, 7, 0), D3DXVECTOR3(0, 9, 1.5f)});
    m.SetUpDesc(MovDescRW::KeyArray{0}, MovDescRW::FloatArray{0});
    const std::string path = Temp("example.txt");
    ASSERT_TRUE(m.Save(path.c_str()));
    EXPECT_EQ(FileText(path), "[plan]\r\n"
                              "0:0.000000,0.000000;\r\n"
                              "500:0.000000,1.500000;\r\n"
                              "[up]\r\n"
                              "0:0.000000;\r\n"
                              "[roty]\r\n"
                              "[matrix]\r\n");
    std::filesystem::remove(path);
    // A folder that does not exist and a null path must both be reported as false.
    EXPECT_FALSE(m.Save((Temp("no_such_folder") + "/x.txt").c_str()));
    EXPECT_FALSE(m.Save(nullptr));
}

TEST(MovDesc, SaveThenLoadGivesTheSameEntriesToSixDecimals)
{
    MovDescRW m;
    D3DXMATRIX mat;
    // Subtracting a third gives every element an endless fraction, so writing six decimals really
    // has to round.
    for (int e = 0; e < 16; ++e)
        mat.m[e / 4][e % 4] = float(e) * 0.125f - 1.0f / 3.0f;
    // The y values are not zero on purpose: the file has no place for them, and the check below
    // expects 0 after loading.
    m.SetPlanDesc(MovDescRW::KeyArray{-5, 0, 33},
                  MovDescRW::Vec3Array{D3DXVECTOR3(0.1234567f, 4, -2), D3DXVECTOR3(1e5f, 8, 0.5f),
                                       D3DXVECTOR3(-3.75f, 1, 2.0f / 3.0f)});
    m.SetUpDesc(MovDescRW::KeyArray{10, 20}, MovDescRW::FloatArray{2.5f, -0.000001f});
    m.SetRotDesc(MovDescRW::KeyArray{7}, MovDescRW::FloatArray{3.14159265f});
    m.SetMatDesc(MovDescRW::KeyArray{100}, MovDescRW::MatrixArray{mat});
    const std::string path = Temp("roundtrip.txt");
    ASSERT_TRUE(m.Save(path.c_str()));
    MovDescRW back;
    back.Load(path.c_str());
    std::filesystem::remove(path);
    const Lists a = Read(m), b = Read(back);
    EXPECT_EQ(a.planKeys, b.planKeys);
    EXPECT_EQ(a.upKeys, b.upKeys);
    EXPECT_EQ(a.rotKeys, b.rotKeys);
    EXPECT_EQ(a.matKeys, b.matKeys);
    ASSERT_EQ(b.plan.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        // Six decimals lose at most 5e-7, but a float near 1e5 is itself coarser than that, so the
        // tolerance grows with the value: 0.05 for x = 1e5.
        EXPECT_NEAR(b.plan[i].x, a.plan[i].x, 5e-7 * std::max(1.0f, std::fabs(a.plan[i].x)));
        EXPECT_EQ(b.plan[i].y, 0.0f);
        EXPECT_NEAR(b.plan[i].z, a.plan[i].z, 5e-7);
    }
    ASSERT_EQ(b.up.size(), 2u);
    EXPECT_NEAR(b.up[1], a.up[1], 5e-7);
    EXPECT_NEAR(b.rot[0], a.rot[0], 5e-7);
    ASSERT_EQ(b.mat.size(), 1u);
    for (int e = 0; e < 16; ++e)
        EXPECT_NEAR(b.mat[0].m[e / 4][e % 4], mat.m[e / 4][e % 4], 5e-7) << e;
}

// A locale with a decimal comma, compiled for the test when the system has
// none installed; false when neither works.
bool UseCommaLocale(const std::string& folder)
{
    // On success the locale is already in force for the whole process, so the caller has to put
    // the old one back.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        return true;
    std::filesystem::create_directories(folder);
    const std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    // A non-zero exit status alone does not count as failure; only a missing LC_NUMERIC file does.
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(folder + "/de_DE.UTF-8/LC_NUMERIC"))
        return false;
    // The C library looks for locales in this folder only once LOCPATH is set, so this must come
    // before the second setlocale.
    setenv("LOCPATH", folder.c_str(), 1);
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(MovDesc, NumbersAreReadAndWrittenWithAPointWhateverTheLocale)
{
    // Copied into a string, since a later setlocale call may overwrite the storage the returned
    // pointer refers to.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string folder = Temp("locales");
    if (!UseCommaLocale(folder))
    {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "no locale with a decimal comma can be had";
    }
    char plain[32];
    // Formatted while the new locale should be active. Without this check the test would pass even
    // if the locale had never taken effect.
    std::snprintf(plain, sizeof plain, "%.1f", 2.5);
    MovDescRW m;
    m.SetUpDesc(MovDescRW::KeyArray{1}, MovDescRW::FloatArray{2.5f});
    const std::string path = Temp("locale.txt");
    // The result is only kept here and asserted later: a failing ASSERT returns at once and would
    // leave the comma locale set for the tests that follow.
    const bool saved = m.Save(path.c_str());
    MovDescRW back;
    back.Load(path.c_str());
    std::setlocale(LC_NUMERIC, old.c_str());
    unsetenv("LOCPATH");
    std::filesystem::remove_all(folder);
    // The locale is in force: the C library writes a comma.
    EXPECT_STREQ(plain, "2,5");
    ASSERT_TRUE(saved);
    EXPECT_EQ(FileText(path), "[plan]\r\n[up]\r\n1:2.500000;\r\n[roty]\r\n[matrix]\r\n");
    EXPECT_EQ(Show(Read(back)), "/1:2.5//");
    std::filesystem::remove(path);
}

// The two texts use different sections, values and line ends, so a buffer or position shared
// between loads would give wrong counts or values.
TEST(MovDesc, TwoLoadsAtOnceReadTheirOwnTexts)
{
    std::string a = "[up]\n", b = "[roty]\n";
    for (int i = 0; i < 200; ++i)
    {
        a += std::to_string(i) + ":" + std::to_string(i) + ".5;\n";
        b += std::to_string(i) + ":-" + std::to_string(i) + ".25;\r\n";
    }
    auto run = [](const std::string& text, bool up, int* bad)
    {
        for (int round = 0; round < 200; ++round)
        {
            MovDescRW m;
            m.Load(text.data(), int(text.size()));
            MovDescRW::KeyArray keys;
            MovDescRW::FloatArray values;
            const bool any = up ? m.GetUpDesc(keys, values) : m.GetRotDesc(keys, values);
            // Checks the count and the last value. 199.5 and -199.25 are exact in a float, so
            // comparing with != is sound.
            if (!any || keys.size() != 200 || values[199] != (up ? 199.5f : -199.25f))
                ++*bad;
        }
    };
    int badA = 0, badB = 0;
    // std::thread copies its arguments, so cref is needed to share the text, which must then
    // outlive the join. Each thread has a counter of its own, and both are read only after the
    // joins.
    std::thread t1(run, std::cref(a), true, &badA);
    std::thread t2(run, std::cref(b), false, &badB);
    t1.join();
    t2.join();
    EXPECT_EQ(badA, 0);
    EXPECT_EQ(badB, 0);
}
