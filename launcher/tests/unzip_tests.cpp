// Unpacking archives made at test time by minizip's zip writer: into a
// folder ("unzip"), and through the scripted page into packages
// ("unziptolpk" with the page's "wtbuftolpk" and "wtbuftofile" inside its
// callback, "deflpk" mappings), with the failure messages and the exit
// stamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <minizip/zip.h>

#include "launchertest.h"
#include "lpk3writer.h"
#include "pagecmd.h"
#include "qfxhelper.h"
#include "scriptedpage.h"
#include "unzipcmd.h"
#include "webctrl.h"
#include "winmessage.h"

namespace
{
using namespace gatehouse;
using launchertest::readFile;
using launchertest::writeFile;
namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;

// A zip archive of the entries, deflated, or stored when asked (so a test
// can find an entry's bytes in the file).
void makeZip(const fs::path& path, const Entries& entries, bool stored = false)
{
    // Makes the archive's folder first, so a test can name a nested path such as dl/game.zip. The
    // ASSERT lines below leave only this helper when they fail; the calling test goes on.
    fs::create_directories(path.parent_path());
    zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, bytes] : entries)
    {
        zip_fileinfo info{};
        // Method 0 with level 0 puts the bytes into the archive as they are; otherwise they are
        // deflated. The zeroed info keeps the test's entries free of a date and attributes.
        ASSERT_EQ(zipOpenNewFileInZip64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        stored ? 0 : Z_DEFLATED, stored ? 0 : Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        // An entry without bytes is still opened and closed, so it stands in the archive with
        // length 0. That is how the tests make folder entries and empty files.
        if (!bytes.empty())
        {
            ASSERT_EQ(zipWriteInFileInZip(z, bytes.data(), static_cast<unsigned>(bytes.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
    }
    // Closing writes the central directory and the end record; until then the file is not a
    // readable archive.
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
}

// For formats that take a text and then a code, such as k109. The argument order must match the
// format, since snprintf does not check it; a text beyond 511 bytes would be cut.
std::string message(const char* format, const std::string& what, int code)
{
    char text[512];
    std::snprintf(text, sizeof text, format, what.c_str(), code);
    return text;
}

// For formats with the code alone, such as k105 and k106.
std::string message(const char* format, int code)
{
    char text[512];
    std::snprintf(text, sizeof text, format, code);
    return text;
}

// The expected texts are compared byte for byte with the message box, so the leading spaces, the
// full-width punctuation and the \r\n all count.
const char k105[] = "    解压缩失败(open)，错误码:%d,\r\n错误原因：下载错误或杀毒软件干扰，\r\n请尝试关闭杀毒软件，重新启动游戏！";
const char k106[] =
    "    解压缩失败(UnCmpToDir)，错误码:%d,\r\n错误原因：下载错误或杀毒软件干扰，\r\n请尝试关闭杀毒软件，重新启动游戏！";
const char k109[] = "    解压缩失败(%s)，错误码:%d,\r\n错误原因：下载错误或杀毒软件干扰，\r\n请尝试关闭杀毒软件，重新启动游戏！";

// Every regular file below root, relative, sorted.
std::vector<std::string> filesBelow(const fs::path& root)
{
    // The iterator throws when root does not exist, so a test that lists a folder also demands
    // that it was created. Empty folders do not show in the result.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// The arguments of a page call "javascript:name(a,b,...)", split at the
// commas outside double quotes.
std::vector<std::string> callArguments(const std::string& script, const std::string& name)
{
    const std::string head = "javascript:" + name + "(";
    // An empty result means that the script is not a call of this name. A call with no arguments
    // gives one empty string instead, so callers can test with empty().
    if (script.rfind(head, 0) != 0 || script.back() != ')')
        return {};
    const std::string body = script.substr(head.size(), script.size() - head.size() - 1);
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < body.size(); ++i)
    {
        const char c = body[i];
        // A backslash and the character after it are copied as a pair, so an escaped quote does
        // not end the literal: "out/say \"hi\".txt" stays one argument even if a comma follows the
        // inner quote.
        if (quoted && c == '\\' && i + 1 < body.size())
        {
            out.back() += c;
            out.back() += body[++i];
            continue;
        }
        // The quote switches the state and is then copied too, so string arguments come back with
        // their quotes and escapes; expected values must be written the same way.
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// Gives each test a frame, a main page and its scripted counterpart in the program folder. A test
// hands in commands through run(); commands that call the page back reach the test through
// pages.onScript while the command is still being carried out, and the handler may hand in further
// commands from there.
class Unzip : public launchertest::ProgramFolder
{
protected:
    void SetUp() override
    {
        // The base comes first because dir is used further down.
        ProgramFolder::SetUp();
        ResetPageCommands();
        ResetUnzip();
        frame = CreateFrameWindow(nullptr);
        ASSERT_NE(frame, nullptr);
        InstallPageCommands();
        // Expected messages and traces hold full normalized paths, so key is made with the
        // program's own path functions instead of from dir directly. It ends in exactly one added
        // slash where none was there, so that key + "f/" is a path.
        char full[1024];
        _qfxFullPath(full, (dir.string() + "/").c_str());
        key = _qfxNormalizePath(full);
        if (key.back() != '/')
            key += '/';
        main = ShowMainPage("./default.html");
        ASSERT_NE(main, nullptr);
        // The control and its scripted page are separate objects; the window they share is what
        // pairs them.
        for (web::ScriptedPage* pg : pages.pages)
            if (pg->window() == main->own)
                page = pg;
        ASSERT_NE(page, nullptr);
        page->DocumentComplete("file://" + key + "default.html");
    }
    void TearDown() override
    {
        // The handlers capture locals of the test by reference, and those are gone by now; a
        // script run during the closing below must not reach them.
        pages.onScript = nullptr;
        // Tests' clocks live on their stack; closing the frame stamps the
        // exit with the clock.
        SetLauncherClock({});
        // The sleep replacement also refers to the test's locals, so it goes before anything is
        // closed.
        SetUnzipSleep({});
        CloseAllPackages();
        ResetUnzip();
        ResetWebControls();
        ResetPageCommands();
        ProgramFolder::TearDown();
    }

    // Hands the command in and returns the scripts the page ran for it.
    std::vector<std::string> run(const std::string& command)
    {
        // The page keeps every script it has run, so the count taken before the command marks
        // where the new ones start. The page is read again after the command and must therefore
        // outlive it.
        const size_t before = page->scripts().size();
        page->CallJtoc(std::to_string(++serial) + "#SCRIPT#" + command);
        return {page->scripts().begin() + static_cast<long>(before), page->scripts().end()};
    }
    std::string p(const std::string& rel) const { return (dir / rel).string(); }
    // Compares whole lines, so the caller has to give the line end as well, \n or \r\n as the code
    // traced it.
    static bool traced(const std::string& line)
    {
        auto t = launchertest::TraceLines();
        return std::find(t.begin(), t.end(), line) != t.end();
    }

    // The files of a package, read afresh from the disk with their bytes.
    std::map<std::string, std::string> packageFiles(const std::string& rel)
    {
        // A package still open from an earlier command could answer from memory; closing it first
        // makes the result show what was really written.
        CloseAllPackages();
        std::map<std::string, std::string> out;
        LPK3* pkg = OpenPackage(p(rel).c_str());
        EXPECT_NE(pkg, nullptr);
        if (!pkg)
            return out;
        // out[name] makes the key before the read, so a file that cannot be read still counts in
        // the map, beside the failure reported for it.
        for (const auto& [name, e] : pkg->Entries())
            EXPECT_TRUE(pkg->Read(name.c_str(), out[name])) << name;
        CloseAllPackages();
        return out;
    }

    // Its onScript hook is called with the scripts a page is given to run, which is where the
    // tests play the page's part.
    web::ScriptedPages pages;
    HWND frame = nullptr;
    LM2WebCtrl* main = nullptr;
    web::ScriptedPage* page = nullptr;
    std::string key; // the program folder as program paths give it
    // Counts up for commands from run() and for those handed in inside a callback, so a nested
    // command does not reuse the number of the one around it.
    int serial = 0;
};

TEST_F(Unzip, UnzipDropsTheTopFolderAndSkipsEmptyEntries)
{
    // The first folder of a name is dropped: data/ui/a.png becomes ui/a.png. A name without a
    // folder, top.txt, stays whole.
    makeZip(dir / "dl/game.zip", {{"data/", ""},
                                  {"data/ui/a.png", "png bytes"},
                                  {"data/b.txt", std::string(10000, 'b')},
                                  {"data/empty.txt", ""},
                                  {"/x.txt", "rooted"},
                                  {"top.txt", "no folder"}});
    // The command names the folder F and the files are looked for in f: the destination is
    // lower-cased on the way.
    EXPECT_TRUE(run("unzip#dl/game.zip#F").empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(exits.empty());
    EXPECT_EQ(readFile(dir / "f/ui/a.png"), "png bytes");
    EXPECT_EQ(readFile(dir / "f/b.txt"), std::string(10000, 'b'));
    // A separator at the first position is no top folder: the name stays
    // inside the destination.
    EXPECT_EQ(readFile(dir / "f/x.txt"), "rooted");
    EXPECT_EQ(readFile(dir / "f/top.txt"), "no folder");
    // The full list shows that neither data/ nor data/empty.txt, both without bytes, left a file.
    EXPECT_EQ(filesBelow(dir / "f"), (std::vector<std::string>{"b.txt", "top.txt", "ui/a.png", "x.txt"}));
}

TEST_F(Unzip, NamesLeadingOutOfTheDestinationAreRefused)
{
    // Dropping the top folder must not hide a step upwards: data/../../y leaves ../../y, and the
    // backslash name leaves the same kind of path. Even ../x is refused, although dropping its
    // first part would leave a plain x. The last entry shows that a refused name does not stop the
    // rest.
    makeZip(dir / "evil.zip", {{"../x", "up"},
                               {"c:/x", "drive"},
                               {"data/../../y", "up after the top folder"},
                               {"a\\..\\..\\z", "backslash steps"},
                               {"d:x", "drive without a separator"},
                               {"top/ok.txt", "fine"}});
    run("unzip#evil.zip#F");
    EXPECT_TRUE(boxes.empty());
    // Listed from the program folder, not from f, so that a file written one step above the
    // destination would show.
    EXPECT_EQ(filesBelow(dir), (std::vector<std::string>{"evil.zip", "f/ok.txt"}));
    EXPECT_TRUE(traced("unzip: entry [../x] leads out of [" + key + "f/]; not written\n"));
    EXPECT_TRUE(traced("unzip: entry [c:/x] leads out of [" + key + "f/]; not written\n"));
}

TEST_F(Unzip, AFolderEntryThatCarriesBytesIsSkipped)
{
    // Once the top folder goes, "top/" names the destination itself and
    // "top/sub/" a folder: neither is a file to write the bytes to.
    makeZip(dir / "odd.zip", {{"top/", "bytes"}, {"top/sub/", "more"}, {"top/ok.txt", "fine"}});
    run("unzip#odd.zip#F");
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(exits.empty());
    EXPECT_EQ(filesBelow(dir / "f"), (std::vector<std::string>{"ok.txt"}));
    EXPECT_TRUE(traced("unzip: entry [top/] names no file; not written\n"));
    EXPECT_TRUE(traced("unzip: entry [top/sub/] names no file; not written\n"));
}

TEST_F(Unzip, ArchivesThatCannotBeReadShowTheirMessageAndEndNonZero)
{
    makeZip(dir / "good.zip", {{"top/a.txt", std::string(5000, 'a')}});
    const std::string good = readFile(dir / "good.zip");
    // The end record is the last thing in an archive, so the first half does not have it.
    writeFile(dir / "cut.zip", good.substr(0, good.size() / 2));
    // The end record says there are two entries on a disk of one.
    std::string miscounted = good;
    // The length 4 is given with the signature, and the search runs from the back because the
    // record sits at the end.
    const size_t end = miscounted.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    // Offset 10 is the low byte of the total entry count; the count for this disk, at offset 8,
    // stays 1, so the two disagree.
    miscounted[end + 10] = 2;
    writeFile(dir / "miscounted.zip", miscounted);

    struct Case
    {
        std::string command;
        std::string text;
    } cases[] = {
        {"unzip#cut.zip#F", message(k105, -1)},
        {"unzip#miscounted.zip#F", message(k105, -103)},
        {"unzip#missing.zip#F", message(k109, "unzOpen2:" + key + "missing.zip", 2)},
    };
    for (const Case& c : cases)
    {
        // Boxes and exits pile up over commands; without clearing them the size checks below would
        // hold for the first case only.
        boxes.clear();
        exits.clear();
        run(c.command);
        ASSERT_EQ(boxes.size(), 1u) << c.command;
        EXPECT_EQ(boxes[0].text, c.text) << c.command;
        EXPECT_EQ(boxes[0].caption, "错误信息") << c.command;
        // The type can carry button flags too, so only the icon bits are compared.
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONERROR) << c.command;
        ASSERT_EQ(exits.size(), 1u) << c.command;
        EXPECT_NE(exits[0], 0u) << c.command;
        EXPECT_FALSE(fs::exists(dir / "f/a.txt")) << c.command;
    }
}

TEST_F(Unzip, ADamagedEntryLeavesNoFileBehind)
{
    const std::string bytes(3000, 's');
    // Stored, so that the run of 3000 s characters can be found in the file as it is.
    makeZip(dir / "crc.zip", {{"top/first.txt", "first"}, {"top/s.txt", bytes}}, true);
    std::string zip = readFile(dir / "crc.zip");
    const size_t at = zip.find(bytes);
    ASSERT_NE(at, std::string::npos);
    // One changed byte inside the data leaves names, lengths and headers intact, so the archive
    // opens and the damage shows only when the entry has been read.
    zip[at + 100] = 't';
    writeFile(dir / "crc.zip", zip);
    run("unzip#crc.zip#F");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, message(k106, -105)); // the check sum does not match
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_NE(exits[0], 0u);
    // Files finished before the damaged entry stay; the damaged one leaves nothing, not even a
    // part.
    EXPECT_EQ(filesBelow(dir / "f"), std::vector<std::string>{"first.txt"});
}

TEST_F(Unzip, UnziptolpkHandsEveryFileToThePageWhichWritesItIntoAPackage)
{
    makeZip(dir / "up.zip", {{"top/ui/a.png", "png"},
                             {"top/say \"hi\".txt", "quoted"},
                             {"top/big.bin", std::string(200000, 'g')},
                             {"top/empty.txt", ""}});
    std::vector<std::vector<std::string>> calls;
    std::string lastHandle;
    pages.onScript = [&](web::ScriptedPage& pg, const std::string& script)
    {
        // The arguments are the full target path, the buffer's handle, its length, the package and
        // the name inside the package. Other scripts, such as the final mfcsetvalue, give an empty
        // list and are passed over.
        std::vector<std::string> a = callArguments(script, "onfile");
        if (a.empty())
            return;
        calls.push_back(a);
        lastHandle = a[1];
        // The page takes the name and package as its script would: the
        // literal's text. Here they hold no escapes other than quotes.
        auto text = [](std::string s)
        {
            s = s.substr(1, s.size() - 2);
            std::string out;
            for (size_t i = 0; i < s.size(); ++i)
                out += s[i] == '\\' ? s[++i] : s[i];
            return out;
        };
        // Handed in from inside the callback, since the handle is good only until it returns. The
        // command wants name, handle, length and package, which is not the order in which the
        // callback gets them.
        pg.CallJtoc(std::to_string(++serial) + "#SCRIPT#wtbuftolpk#" + text(a[4]) + "#" + a[1] + "#" + a[2] + "#" +
                    text(a[3]));
    };
    const auto scripts = run("unziptolpk#up.zip#out#pk\\game.lpk#onfile");
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(exits.empty());
    // Four entries but three calls: the empty one is not offered to the page.
    ASSERT_EQ(calls.size(), 3u);
    // The handle cannot be foretold, so calls[0][1] stands in for itself. The package is passed on
    // as the command gave it, with its backslash doubled by the escaping; the file is later opened
    // as pk/game.lpk.
    EXPECT_EQ(calls[0], (std::vector<std::string>{"\"" + key + "out/ui/a.png\"", calls[0][1], "3",
                                                   "\"pk\\\\game.lpk\"", "\"out/ui/a.png\""}));
    // Archive names reach the page escaped.
    EXPECT_EQ(calls[1][0], "\"" + key + "out/say \\\"hi\\\".txt\"");
    EXPECT_EQ(calls[1][4], "\"out/say \\\"hi\\\".txt\"");
    EXPECT_EQ(calls[2][2], "200000");
    EXPECT_NE(calls[0][1], calls[1][1]);
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.back(), "javascript:mfcsetvalue(1)");
    // Nothing was written to the folder itself.
    EXPECT_FALSE(fs::exists(dir / "out"));

    const auto files = packageFiles("pk/game.lpk");
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(files.at("out/ui/a.png"), "png");
    EXPECT_EQ(files.at("out/say \"hi\".txt"), "quoted");
    // Compared inside EXPECT_TRUE, so a failure does not print 200000 characters.
    EXPECT_TRUE(files.at("out/big.bin") == std::string(200000, 'g'));

    // Once its callback has returned, a buffer is gone.
    pages.onScript = nullptr;
    run("wtbuftolpk#late.txt#" + lastHandle + "#3#pk/game.lpk");
    run("wtbuftofile#late.txt#" + lastHandle + "#3");
    EXPECT_EQ(packageFiles("pk/game.lpk").count("late.txt"), 0u);
    EXPECT_FALSE(fs::exists(dir / "late.txt"));
}

TEST_F(Unzip, WtbuftofileWritesTheCurrentBufferOnlyWithItsHandleAndLength)
{
    makeZip(dir / "f.zip", {{"top/a.txt", "abcdef"}});
    std::vector<std::string> results;
    pages.onScript = [&](web::ScriptedPage& pg, const std::string& script)
    {
        std::vector<std::string> a = callArguments(script, "onfile");
        if (a.empty())
            return;
        const std::string h = a[1];
        // One more than the current handle, so it does not name the current buffer.
        const std::string other = std::to_string(std::stoull(h) + 1);
        // The buffer holds 6 bytes. A foreign handle, a length of 7 and a length of -1 are
        // refused; 4 writes the first four bytes and 6 the whole. The last command names a path
        // outside the program folder.
        for (const std::string& cmd : {"wtbuftofile#" + p("w/other.txt") + "#" + other + "#6",
                                       "wtbuftofile#" + p("w/long.txt") + "#" + h + "#7",
                                       "wtbuftofile#" + p("w/minus.txt") + "#" + h + "#-1",
                                       "wtbuftofile#" + p("w/part.txt") + "#" + h + "#4",
                                       "wtbuftofile#" + p("w/all.txt") + "#" + h + "#6",
                                       "wtbuftofile#/tmp/outside-" + h + ".txt#" + h + "#6"})
            pg.CallJtoc(std::to_string(++serial) + "#SCRIPT#" + cmd);
    };
    run("unziptolpk#f.zip#out#pk.lpk#onfile");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(filesBelow(dir / "w"), (std::vector<std::string>{"all.txt", "part.txt"}));
    EXPECT_EQ(readFile(dir / "w/part.txt"), "abcd");
    EXPECT_EQ(readFile(dir / "w/all.txt"), "abcdef");
    EXPECT_TRUE(traced("写文件 ok 文件名:" + p("w/all.txt") + " sz6\r\n"));
    // The package is named in the command but made only by a wtbuftolpk, and this page sends none.
    EXPECT_FALSE(fs::exists(dir / "pk.lpk"));
}

TEST_F(Unzip, AnArchiveThatAppearsLateIsStillUnpackedOneThatNeverDoesIsAFailure)
{
    uint64_t now = 1000;
    SetLauncherClock([&] { return now; });
    std::vector<unsigned> sleeps;
    // The replaced sleep moves the clock itself, so the waiting takes no real time and its length
    // can be counted exactly.
    SetUnzipSleep(
        [&](unsigned ms)
        {
            sleeps.push_back(ms);
            now += ms;
            if (now >= 1500 && !fs::exists(dir / "late.zip"))
                makeZip(dir / "late.zip", {{"top/a.txt", "late"}});
        });
    std::vector<std::string> names;
    pages.onScript = [&](web::ScriptedPage&, const std::string& script)
    {
        if (!callArguments(script, "onfile").empty())
            names.push_back(callArguments(script, "onfile")[4]);
    };
    EXPECT_EQ(run("unziptolpk#late.zip#out#pk.lpk#onfile").back(), "javascript:mfcsetvalue(1)");
    // Five sleeps take the clock from 1000 to 1500, where the archive appears, and no further
    // sleep follows.
    EXPECT_EQ(sleeps, (std::vector<unsigned>{100, 100, 100, 100, 100}));
    EXPECT_EQ(names, std::vector<std::string>{"\"out/a.txt\""});
    EXPECT_TRUE(boxes.empty());

    sleeps.clear();
    // A failed command runs no script at all, so the page gets no mfcsetvalue.
    EXPECT_TRUE(run("unziptolpk#never.zip#out#pk.lpk#onfile").empty());
    // Ten sleeps of 100 ms: the wait is given up after one second.
    EXPECT_EQ(sleeps, std::vector<unsigned>(10, 100));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, message(k109, "open file:" + key + "never.zip", 1));
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_NE(exits[0], 0u);
}

TEST_F(Unzip, AMappedFolderGivesTheFilesItsPackageAndPrefix)
{
    makeZip(dir / "m.zip", {{"top/ui/a.png", "png"}, {"top/other.txt", "x"}});
    // A folder whose name only begins like the mapped one does not cover it.
    run("deflpk#" + p("game/dat") + "#no/#" + p("game/no.lpk"));
    // Files unpacked into game/data get the package game/data.lpk, and the mapped folder in their
    // path is replaced by res/: game/data/ui/a.png becomes res/ui/a.png.
    run("deflpk#" + p("game/data") + "#res/#" + p("game/data.lpk"));
    EXPECT_TRUE(traced("deflpk: [" + key + "game/data]....[" + key + "game/data.lpk]\r\n"));
    std::vector<std::vector<std::string>> calls;
    pages.onScript = [&](web::ScriptedPage&, const std::string& script)
    {
        auto a = callArguments(script, "onfile");
        if (!a.empty())
            calls.push_back(a);
    };
    // The empty string leaves the package field blank between two # signs, so package and name
    // have to come from the mappings.
    run("unziptolpk#m.zip#game/data#" + std::string() + "#onfile");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0][3], "\"" + key + "game/data.lpk\"");
    EXPECT_EQ(calls[0][4], "\"res/ui/a.png\"");
    EXPECT_EQ(calls[1][4], "\"res/other.txt\"");

    // Outside every mapping: no package and no name.
    calls.clear();
    run("unziptolpk#m.zip#game/else#" + std::string() + "#onfile");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0][3], "\"\"");
    EXPECT_EQ(calls[0][4], "\"\"");
}

TEST_F(Unzip, ClosingTheLauncherDuringAnExtractionEndsItWithNoFailure)
{
    Entries entries;
    for (int i = 0; i < 5; ++i)
        entries.push_back({"top/" + std::to_string(i) + ".txt", "file " + std::to_string(i)});
    makeZip(dir / "c.zip", entries);
    uint64_t now = 1000;
    SetLauncherClock([&] { return now; });
    std::vector<unsigned> sleeps;
    // This sleep leaves the clock alone, so time passes only in the callbacks.
    SetUnzipSleep([&](unsigned ms) { sleeps.push_back(ms); });
    int callbacks = 0;
    pages.onScript = [&](web::ScriptedPage&, const std::string& script)
    {
        if (callArguments(script, "onfile").empty())
            return;
        ++callbacks;
        // The clock reads 1150 after the first file and 1300 after the second, which is when the
        // 300 ms before a pump are reached.
        now += 150;
        // The user closes the frame while the second file is handled; the
        // close waits in the queue for the next pump.
        if (callbacks == 2)
            PostMessageA(frame, WM_CLOSE, 0, 0);
    };
    run("unziptolpk#c.zip#out#pk.lpk#onfile");
    // The first pump came after 300 ms (the second file), dispatched the
    // close, and the process ended with 0.
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(sleeps, std::vector<unsigned>{12});
    EXPECT_NE(ExitStamp().load(), 0u);
    ASSERT_FALSE(exits.empty());
    // More than one exit may be recorded; each of them has to be 0, as closing is no failure.
    for (UINT code : exits)
        EXPECT_EQ(code, 0u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Unzip, PathsOutsideTheProgramFolderAreRefused)
{
    makeZip(dir / "a.zip", {{"top/a.txt", "a"}});
    run("unzip#a.zip#/tmp/elsewhere-unzip");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, message(k106, 1));
    EXPECT_FALSE(fs::exists("/tmp/elsewhere-unzip"));
    boxes.clear();
    run("unzip#../a.zip#F");
    ASSERT_EQ(boxes.size(), 1u);
    // A refused source is named as the command gave it, without the program folder in front,
    // unlike a missing archive inside the folder.
    EXPECT_EQ(boxes[0].text, message(k109, "unzOpen2:../a.zip", 2));
    run("deflpk#/tmp#x/#/tmp/x.lpk");
    std::string package, name;
    // The deflpk above was refused, so /tmp has no mapping.
    EXPECT_FALSE(MapToPackage("/tmp/a.txt", package, name));
}

TEST_F(Unzip, AControlThatGoesDuringTheExtractionIsCalledNoMore)
{
    makeZip(dir / "g.zip", {{"top/a.txt", "a"}, {"top/b.txt", "b"}, {"top/c.txt", "c"}});
    uint64_t now = 1000;
    SetLauncherClock([&] { return now; });
    SetUnzipSleep([](unsigned) {});
    int callbacks = 0;
    pages.onScript = [&](web::ScriptedPage&, const std::string& script)
    {
        if (callArguments(script, "onfile").empty())
            return;
        ++callbacks;
        // Past the pump interval at once, so messages are dispatched after the very first file.
        now += 300;
        // The control is closed; the pump after this file deletes it.
        main->closed = true;
        PostMessageA(main->own, WM_USER, 0, 0);
    };
    // Earlier lines stay in the trace, so only those from here on are counted.
    const size_t before = launchertest::TraceLines().size();
    // Not through run(), which would read the page's scripts after its control has been deleted.
    page->CallJtoc("1#SCRIPT#unziptolpk#g.zip#out#pk.lpk#onfile");
    EXPECT_EQ(callbacks, 1);
    const auto& controls = WebControls();
    // Only the pointer's value is compared; main must not be followed any more here.
    EXPECT_EQ(std::find(controls.begin(), controls.end(), main), controls.end());
    const auto t = launchertest::TraceLines();
    // Of three files the first reached the page; b.txt and c.txt each leave one line instead of a
    // call.
    EXPECT_EQ(std::count_if(t.begin() + static_cast<long>(before), t.end(),
                            [](const std::string& l) { return l.rfind("unziptolpk: the page is gone", 0) == 0; }),
              2);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(exits.empty());
}
} // namespace
