// The package writer: where files and directories go, replacing, names,
// damaged packages, and a package that survives a stop at any step. Every
// package written is read back through the runtime's file library.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lpk3writer.h"
#include "winmsgbox.h"
#include "winprocess.h"
#include "xleaffactory.h"

std::vector<std::string> Lpk3TraceLines();

namespace
{
using namespace gatehouse;
namespace fs = std::filesystem;

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

uint32_t u32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
    return v;
}

// Bytes that differ from file to file and position to position.
std::string pattern(size_t size, unsigned seed)
{
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : out)
    {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

struct Found
{
    bool valid = false;
    std::string bytes;
};

// A file of a package as the runtime reads it: "lpack<package>://name".
Found viaXleaf(const std::string& package, const std::string& name)
{
    xleafFactoryImp factory;
    Found out;
    ixleaf* file = factory.open(("lpack<" + package + ">://" + name).c_str(), XLEAF_READ, 0);
    if (!file)
        return out;
    out.valid = file->isValid() != 0;
    if (const char* data = file->getData(0))
        out.bytes.assign(data, static_cast<size_t>(file->getSize()));
    file->release(__FILE__, __LINE__, "viaXleaf");
    return out;
}

class Lpk3Writer : public testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lpk3writerXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& call)
            {
                boxes.push_back(std::string(call.caption) + "|" + std::string(call.text));
                return IDOK;
            });
        platform_win::SetExitProcessHook(
            [this](UINT code)
            {
                exits.push_back(code);
                return true;
            });
    }
    void TearDown() override
    {
        SetPackageStepHook({});
        CloseAllPackages();
        platform_win::SetMessageBoxHook({});
        platform_win::SetExitProcessHook({});
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::string p(const std::string& rel) const { return (dir / rel).string(); }

    // Every file of the map is in the package, read by the writer after a
    // fresh open and by xleaf, with its bytes; nothing else is.
    void expectHolds(const std::string& package, const std::map<std::string, std::string>& files,
                     const std::string& what)
    {
        CloseAllPackages();
        LPK3* pkg = OpenPackage(package.c_str());
        ASSERT_NE(pkg, nullptr) << what;
        for (const auto& [name, bytes] : files)
        {
            std::string got;
            EXPECT_TRUE(pkg->Read(name.c_str(), got)) << what << ": " << name;
            EXPECT_TRUE(got == bytes) << what << ": " << name << " holds " << got.size() << " bytes";
            const Found x = viaXleaf(package, name);
            EXPECT_TRUE(x.valid) << what << ": " << name;
            EXPECT_TRUE(x.bytes == bytes) << what << ": " << name << " reads " << x.bytes.size() << " bytes";
        }
        EXPECT_EQ(pkg->Entries().size(), files.size()) << what;
        CloseAllPackages();
    }

    static bool traced(const std::string& line)
    {
        const auto t = Lpk3TraceLines();
        return std::find(t.begin(), t.end(), line) != t.end();
    }

    fs::path dir;
    std::vector<std::string> boxes;
    std::vector<UINT> exits;
};

TEST(Lpk3Checksum, KnownValues)
{
    EXPECT_EQ(lpk3::checksum("abc", 3), 332u);
    const unsigned char high[] = {255, 128};
    EXPECT_EQ(lpk3::checksum(high, 2), 715828181u);
}

TEST_F(Lpk3Writer, ANewPackageWithOneSmallFileKeepsItsDirectoryAtTheEndOfTheFirstGranule)
{
    const std::string path = p("new.lpk");
    LPK3* pkg = OpenPackage(path.c_str());
    ASSERT_NE(pkg, nullptr);
    EXPECT_EQ(fs::file_size(path), 1u);
    ASSERT_EQ(pkg->AddFile("a/b.txt", "0123456789", 10), 1);
    EXPECT_EQ(pkg->Entries().at("a/b.txt").offset, 0u);
    EXPECT_EQ(fs::file_size(path), 65536u);
    ASSERT_TRUE(pkg->SaveDirectory());
    EXPECT_TRUE(traced("文件长了:58 65536\n"));

    const std::string file = readFile(path);
    ASSERT_EQ(file.size(), 65536u);
    EXPECT_EQ(file.substr(0, 10), "0123456789");
    const size_t at = 65488;
    EXPECT_EQ(u32(file, at), 10u);     // size
    EXPECT_EQ(u32(file, at + 4), 0u);  // offset
    EXPECT_EQ(u32(file, at + 8), lpk3::checksum("0123456789", 10));
    EXPECT_EQ(u32(file, at + 12), 0u);
    EXPECT_EQ(file.substr(at + 24, 8), std::string("a/b.txt\0", 8));
    EXPECT_EQ(u32(file, at + 32), 1u);  // count
    EXPECT_EQ(u32(file, at + 36), 48u); // directory size
    EXPECT_EQ(file.substr(at + 40), std::string("LPK3.1\0*", 8));
    expectHolds(path, {{"a/b.txt", "0123456789"}}, "one file");
}

TEST_F(Lpk3Writer, SmallFilesStayInsideOneGranuleAndLargeOnesTakeWholeGranules)
{
    const std::string path = p("granules.lpk");
    LPK3* pkg = OpenPackage(path.c_str());
    ASSERT_NE(pkg, nullptr);
    const std::string a = pattern(62 * 1024, 1), b = pattern(62 * 1024, 2), c = pattern(65536, 3),
                      d = pattern(100, 4);
    ASSERT_EQ(pkg->AddFile("a", a.data(), a.size()), 1);
    ASSERT_EQ(pkg->AddFile("b", b.data(), b.size()), 1);
    ASSERT_EQ(pkg->AddFile("c", c.data(), c.size()), 1);
    ASSERT_EQ(pkg->AddFile("d", d.data(), d.size()), 1);
    ASSERT_TRUE(pkg->SaveDirectory());
    EXPECT_EQ(pkg->Entries().at("a").offset, 0u);
    // The second cannot share the first's granule.
    EXPECT_EQ(pkg->Entries().at("b").offset, 65536u);
    // Exactly one granule is a large file: on a boundary, one granule long.
    EXPECT_EQ(pkg->Entries().at("c").offset, 2u * 65536);
    // A small file never takes a granule's last block (the block after it
    // must still lie in the granule), so the small one goes behind them.
    EXPECT_EQ(pkg->Entries().at("d").offset, 3u * 65536);
    expectHolds(path, {{"a", a}, {"b", b}, {"c", c}, {"d", d}}, "granules");
}

TEST_F(Lpk3Writer, ALongerReplacementMovesAndTheOldBytesStayAsDeadSpace)
{
    const std::string path = p("replace.lpk");
    LPK3* pkg = OpenPackage(path.c_str());
    ASSERT_NE(pkg, nullptr);
    const std::string first = pattern(3000, 1), next = pattern(1000, 2), shorter = pattern(2500, 3),
                      longer = pattern(9000, 4);
    ASSERT_EQ(pkg->AddFile("x.bin", first.data(), first.size()), 1);
    ASSERT_EQ(pkg->AddFile("y.bin", next.data(), next.size()), 1);
    ASSERT_TRUE(pkg->SaveDirectory());
    EXPECT_EQ(pkg->Entries().at("x.bin").offset, 0u);
    EXPECT_EQ(pkg->Entries().at("y.bin").offset, 4096u);

    // Still fits its two blocks: stays in place.
    ASSERT_EQ(pkg->AddFile("X.BIN", shorter.data(), shorter.size()), 1);
    ASSERT_TRUE(pkg->SaveDirectory());
    EXPECT_EQ(pkg->Entries().at("x.bin").offset, 0u);

    ASSERT_EQ(pkg->AddFile("x.bin", longer.data(), longer.size()), 1);
    ASSERT_TRUE(pkg->SaveDirectory());
    const uint32_t moved = pkg->Entries().at("x.bin").offset;
    EXPECT_GE(moved, 6144u);
    const std::string file = readFile(path);
    EXPECT_EQ(file.substr(0, shorter.size()), shorter) << "the old bytes are left as they were";
    expectHolds(path, {{"x.bin", longer}, {"y.bin", next}}, "replaced");
}

TEST_F(Lpk3Writer, FilesOfNoneAndOneByteSurviveAReopen)
{
    const std::string path = p("tiny.lpk");
    LPK3* pkg = OpenPackage(path.c_str());
    ASSERT_NE(pkg, nullptr);
    ASSERT_EQ(pkg->AddFile("empty.txt", "", 0), 1);
    ASSERT_EQ(pkg->AddFile("one.txt", "1", 1), 1);
    ASSERT_EQ(pkg->AddFile("two.txt", "22", 2), 1);
    ASSERT_TRUE(pkg->SaveDirectory());
    expectHolds(path, {{"empty.txt", ""}, {"one.txt", "1"}, {"two.txt", "22"}}, "tiny");
}

TEST_F(Lpk3Writer, AnotherLetterCaseReusesTheOpenPackageAndWritesIntoTheRealFile)
{
    writeFile(dir / "Pk/Game.LPK", "");
    LPK3* first = OpenPackage(p("Pk/Game.LPK").c_str());
    ASSERT_NE(first, nullptr);
    LPK3* second = OpenPackage(p("pk/game.lpk").c_str());
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->refs, 2);
    ASSERT_EQ(second->AddFile("a.txt", "alpha", 5), 1);
    ASSERT_TRUE(second->SaveDirectory());
    CloseAllPackages();

    // Opened afresh under a third spelling: still the one real file.
    LPK3* third = OpenPackage(p("PK/GAME.lpk").c_str());
    ASSERT_NE(third, nullptr);
    ASSERT_EQ(third->AddFile("b.txt", "beta", 4), 1);
    ASSERT_TRUE(third->SaveDirectory());
    CloseAllPackages();
    EXPECT_FALSE(fs::exists(dir / "pk"));
    EXPECT_FALSE(fs::exists(dir / "Pk/game.lpk"));
    expectHolds(p("Pk/Game.LPK"), {{"a.txt", "alpha"}, {"b.txt", "beta"}}, "case");
}

TEST_F(Lpk3Writer, NamesAreStoredNormalisedAndUnique)
{
    const std::string path = p("names.lpk");
    LPK3* pkg = OpenPackage(path.c_str());
    ASSERT_NE(pkg, nullptr);
    ASSERT_EQ(pkg->AddFile("UI\\Main.LML", "first", 5), 1);
    ASSERT_EQ(pkg->AddFile("ui/main.lml", "second", 6), 1);
    // A double-byte character whose trail byte is a backslash stays whole.
    ASSERT_EQ(pkg->AddFile("\xD5\x5C\\A.txt", "gbk", 3), 1);
    EXPECT_EQ(pkg->AddFile("", "x", 1), 0);
    ASSERT_TRUE(pkg->SaveDirectory());
    std::vector<std::string> names;
    for (const auto& [name, e] : pkg->Entries())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"ui/main.lml", "\xD5\x5C/a.txt"}));
    const std::string file = readFile(path);
    EXPECT_NE(file.find(std::string("ui/main.lml\0", 12)), std::string::npos);
    EXPECT_EQ(file.find("Main.LML"), std::string::npos);
    expectHolds(path, {{"ui/main.lml", "second"}, {"\xD5\x5C/a.txt", "gbk"}}, "names");
}

TEST_F(Lpk3Writer, DamagedTrailersOpenEmptyAndTheFirstSaveWritesAFreshDirectory)
{
    // A package with two files, its trailer then damaged in one way each.
    const std::string good = p("good.lpk");
    {
        LPK3* pkg = OpenPackage(good.c_str());
        ASSERT_NE(pkg, nullptr);
        ASSERT_EQ(pkg->AddFile("one.txt", "one", 3), 1);
        ASSERT_EQ(pkg->AddFile("two.txt", "two", 3), 1);
        ASSERT_TRUE(pkg->SaveDirectory());
        CloseAllPackages();
    }
    const std::string bytes = readFile(good);
    const size_t n = bytes.size();
    auto withU32 = [&](size_t at, uint32_t v)
    {
        std::string f = bytes;
        for (int i = 0; i < 4; ++i)
            f[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
        return f;
    };
    std::string wrongSignature = bytes;
    wrongSignature[n - 3] = '2';
    // The last name's zero overwritten: the name runs into the trailer.
    std::string unterminated = bytes;
    unterminated[n - 17] = 'x';
    struct Case
    {
        const char* what;
        std::string file;
    } cases[] = {
        {"wrong signature", wrongSignature},
        {"shorter than a trailer", std::string("LPK3.1\0*", 8)},
        {"directory size below 16", withU32(n - 12, 15)},
        {"directory size beyond the file", withU32(n - 12, static_cast<uint32_t>(n) + 1)},
        {"unterminated last name", unterminated},
    };
    for (const Case& c : cases)
    {
        const std::string path = p(std::string("damaged/") + c.what + ".lpk");
        writeFile(path, c.file);
        EXPECT_FALSE(viaXleaf(path, "one.txt").valid) << c.what;
        LPK3* pkg = OpenPackage(path.c_str());
        ASSERT_NE(pkg, nullptr) << c.what;
        EXPECT_TRUE(pkg->Entries().empty()) << c.what;
        ASSERT_EQ(pkg->AddFile("new.txt", "fresh", 5), 1) << c.what;
        ASSERT_TRUE(pkg->SaveDirectory()) << c.what;
        expectHolds(path, {{"new.txt", "fresh"}}, c.what);
    }
}

// Stops at every step of the writer: a copy of the package taken between
// any two writes opens, with the writer and with xleaf, with every file
// saved before it, and the next save keeps them all.
TEST_F(Lpk3Writer, AStopAtAnyStepLosesAtMostTheFileBeingAdded)
{
    const std::string path = p("safe.lpk");
    struct Snapshot
    {
        std::string step;
        std::string copy;
        std::map<std::string, std::string> saved; // as of the copy
        std::string adding;                       // the name being added
    };
    std::vector<Snapshot> snapshots;
    std::map<std::string, std::string> saved, pending;
    std::string adding;
    SetPackageStepHook(
        [&](const char* step, const std::string& file)
        {
            Snapshot s{step, p("copies/" + std::to_string(snapshots.size()) + ".lpk"), saved, adding};
            fs::create_directories(dir / "copies");
            fs::copy_file(file, s.copy);
            snapshots.push_back(s);
        });

    // Small and large files, replacements shorter and longer, a file that
    // ends up with a stored package inside it, in an order that makes the
    // directory move between the end of the file and the gap before it.
    struct Op
    {
        std::string name;
        std::string bytes;
    };
    // A stored package that fills whole granules, so that its own trailer
    // would end the file.
    std::string whole;
    {
        LPK3* inner = OpenPackage(p("inner.lpk").c_str());
        ASSERT_NE(inner, nullptr);
        ASSERT_EQ(inner->AddFile("inner.txt", "inside", 6), 1);
        ASSERT_TRUE(inner->SaveDirectory());
        CloseAllPackages();
        whole = readFile(p("inner.lpk"));
        ASSERT_EQ(whole.size(), 65536u);
    }
    std::vector<Op> ops;
    for (unsigned i = 0; i < 12; ++i)
        ops.push_back({"small/" + std::to_string(i) + ".txt", pattern(100 + i * 700, i)});
    ops.push_back({"whole.lpk", whole});
    ops.push_back({"big.bin", pattern(200000, 50)});
    ops.push_back({"small/3.txt", pattern(50, 51)});
    ops.push_back({"small/4.txt", pattern(20000, 52)});
    ops.push_back({"big.bin", pattern(70000, 53)});
    ops.push_back({"granule.bin", pattern(65536, 54)});
    ops.push_back({"nested.lpk", ""}); // the package so far, as a file
    ops.push_back({"big.bin", pattern(300000, 55)});
    ops.push_back({"last.txt", "x"});

    for (const Op& op : ops)
    {
        LPK3* pkg = OpenPackage(path.c_str());
        ASSERT_NE(pkg, nullptr);
        adding = op.name;
        const std::string bytes = op.name == "nested.lpk" ? readFile(path) : op.bytes;
        ASSERT_EQ(pkg->AddFile(op.name.c_str(), bytes.data(), bytes.size()), 1);
        ASSERT_TRUE(pkg->SaveDirectory());
        saved[op.name] = bytes;
        adding.clear();
        // Every few files the package is opened afresh, as a new launcher
        // would.
        if (saved.size() % 4 == 0)
            CloseAllPackages();
    }
    SetPackageStepHook({});
    CloseAllPackages();
    expectHolds(path, saved, "complete");

    size_t grown = 0;
    for (const Snapshot& s : snapshots)
    {
        grown += s.step == "grown";
        const std::string what = s.step + " " + s.copy + " adding " + s.adding;
        LPK3* pkg = OpenPackage(s.copy.c_str());
        ASSERT_NE(pkg, nullptr) << what;
        for (const auto& [name, bytes] : s.saved)
        {
            if (name == s.adding)
                continue;
            std::string got;
            EXPECT_TRUE(pkg->Read(name.c_str(), got)) << what << ": " << name;
            EXPECT_TRUE(got == bytes) << what << ": " << name << " holds " << got.size() << " bytes";
            const Found x = viaXleaf(s.copy, name);
            EXPECT_TRUE(x.valid) << what << ": " << name;
            EXPECT_TRUE(x.bytes == bytes) << what << ": " << name << " reads " << x.bytes.size() << " bytes";
        }
        // The next save keeps them.
        ASSERT_EQ(pkg->AddFile("after.txt", "after", 5), 1) << what;
        ASSERT_TRUE(pkg->SaveDirectory()) << what;
        CloseAllPackages();
        std::map<std::string, std::string> expected;
        for (const auto& [name, bytes] : s.saved)
            if (name != s.adding)
                expected[name] = bytes;
        expected["after.txt"] = "after";
        LPK3* again = OpenPackage(s.copy.c_str());
        ASSERT_NE(again, nullptr) << what;
        for (const auto& [name, bytes] : expected)
        {
            std::string got;
            EXPECT_TRUE(again->Read(name.c_str(), got)) << what << ": " << name << " after the next save";
            EXPECT_TRUE(got == bytes) << what << ": " << name << " after the next save";
        }
        CloseAllPackages();
    }
    EXPECT_GT(grown, 3u);
    EXPECT_GT(snapshots.size(), ops.size() * 3);
    // The directory moves about but the file does not creep: behind the
    // data there is at most the rest of a granule and a few directories.
    LPK3* pkg = OpenPackage(path.c_str());
    ASSERT_NE(pkg, nullptr);
    uint64_t dataEnd = 0;
    for (const auto& [name, e] : pkg->Entries())
        dataEnd = std::max<uint64_t>(dataEnd, uint64_t(e.offset) + e.size);
    EXPECT_LE(fs::file_size(path), dataEnd + 65536 + 3 * lpk3::directorySize(pkg->Entries()));
    CloseAllPackages();
}

TEST_F(Lpk3Writer, MappingFailuresAreFatalBoxes)
{
    writeFile(dir / "one.bin", "1");
    CMapFile file, readOnly;
    ASSERT_TRUE(file.open(p("map.bin").c_str(), false));
    ASSERT_TRUE(readOnly.open(p("one.bin").c_str(), true));
    unsigned char* held = file.map(0, 100);
    ASSERT_NE(held, nullptr);

    struct Case
    {
        const char* what;
        std::function<unsigned char*()> map;
        std::string box;
    } cases[] = {
        {"a small range across a granule boundary", [&] { return file.map(65000, 1000); },
         "system msg|err l1=65000 len=1000\n"},
        {"a longer view of a granule whose view is held", [&] { return file.map(0, 131072); },
         "system msg|ma=0 len=131072 0 len=65536\n"},
        {"a view past the end of a file that may not grow", [&] { return readOnly.map(0, 10); },
         "system msg|MapViewOfFile err\n"},
    };
    for (const Case& c : cases)
    {
        boxes.clear();
        exits.clear();
        EXPECT_EQ(c.map(), nullptr) << c.what;
        EXPECT_EQ(boxes, std::vector<std::string>{c.box}) << c.what;
        EXPECT_EQ(exits, std::vector<UINT>{platform_win::kFatalExitCode}) << c.what;
    }
    file.release(held);
    EXPECT_EQ(fs::file_size(p("one.bin")), 1u);

    // A view is grown into before it is mapped, and the file is never cut
    // under it.
    unsigned char* view = file.map(70000, 10);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(fs::file_size(p("map.bin")), 2u * 65536);
    view[0] = 'v';
    EXPECT_FALSE(file.resize(100));
    file.release(view);
    EXPECT_TRUE(file.resize(100));
    EXPECT_EQ(fs::file_size(p("map.bin")), 100u);
}
} // namespace
