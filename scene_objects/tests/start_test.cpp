// The plug-in's start as the unit tests reach it: where the string
// dictionary is read from, and the registration of a class table in its
// order under the names as written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lm3dclass.h"
#include "lm3dstart.h"
#include "scrivoobject.h"

namespace
{
// Alpha and Beta exist to be registered. Their member tables are made from empty lists, and Beta
// derives from Alpha, so a test tells which class a prototype or page node belongs to by
// getClassName() alone.
class Alpha : public Item
{
    LM3D_SCRIPT_CLASS(Alpha, Item)
};
const script::MemberTable& Alpha::scriptMemberTable()
{
    // A function-local static is built on the first call and lives until the program ends, so the
    // reference handed out stays valid. The pair Alpha, Item must match the one given to
    // LM3D_SCRIPT_CLASS.
    static const script::MemberTable t = script::MemberTable::make<Alpha, Item>({});
    return t;
}

class Beta : public Alpha
{
    LM3D_SCRIPT_CLASS(Beta, Alpha)
};
const script::MemberTable& Beta::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<Beta, Alpha>({});
    return t;
}

// One logged registration. The name is copied, so it does not depend on the caller's buffer, while
// the prototype is a bare pointer that takes no reference.
struct Registered
{
    std::string name;
    script::ScrivoObject* prototype;
};
// Record is passed by its address and has no object to write to, so its log lives at namespace
// scope. A test that uses it must clear it first.
std::vector<Registered> g_registered;

void Record(const char* name, script::ScrivoObject* prototype)
{
    // Building a std::string from a null pointer is undefined, so a null name is logged as a text
    // that a comparison can show.
    g_registered.push_back({name ? name : "(null)", prototype});
}

// A folder of its own under the temporary folder, removed with the object.
struct TempFolder
{
    TempFolder()
    {
        // The process id keeps test programs running side by side apart. Two of these objects in
        // one process would share the folder, and the first one destroyed would remove it for
        // both.
        path = std::filesystem::temp_directory_path() / ("lumo3d_start_" + std::to_string(getpid()));
        std::filesystem::create_directories(path / "StringRes");
    }
    ~TempFolder()
    {
        // With an error_code, remove_all reports a failed removal instead of throwing it, and an
        // exception leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};
} // namespace

TEST(Lumo3DStart, TheStringFileLiesBesideTheProgramUnlessItsPathFillsTheBuffer)
{
    // Sized for the last case: the program path has 1 + 200 + 1 + 50 = 252 characters and stays
    // below the limit of 256, and the expected name has 222.
    const std::string dir(200, 'd');
    struct Case
    {
        const char* what;
        std::string program;
        std::string want;
    };
    // Two rows bracket the limit. A slash and 254 letters make 255 characters, and the folder "/"
    // is used; one letter more makes 256, and the name turns relative.
    const Case cases[] = {
        {"beside the program", "/opt/game/gatehouse", "/opt/game/StringRes/Lumo3D.txt"},
        {"backslashes separate too", "C:\\game\\gatehouse.exe", "C:\\game\\StringRes/Lumo3D.txt"},
        {"255 characters still fit", "/" + std::string(254, 'p'), "/StringRes/Lumo3D.txt"},
        {"256 characters fill the buffer: relative", "/" + std::string(255, 'p'), "StringRes/Lumo3D.txt"},
        {"a path that cannot be had: relative", "", "StringRes/Lumo3D.txt"},
        {"no separator: relative", "gatehouse", "StringRes/Lumo3D.txt"},
        // The name is made in a string of its own: a folder that leaves too
        // little room for it does not cut it.
        {"a long folder keeps the whole name", "/" + dir + "/" + std::string(50, 'p'),
         "/" + dir + "/StringRes/Lumo3D.txt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Lumo3DStringsPath(c.program), c.want);
    }
}

TEST(Lumo3DStart, AProgramPathOf256BytesLoadsTheStringsRelativeToTheCurrentFolder)
{
    TempFolder folder;
    // Text 6 in GBK, as the file is stored.
    std::ofstream(folder.path / "StringRes" / "Lumo3D.txt", std::ios::binary)
        << "6 \xb3\xf5\xca\xbc\xbb\xaf\xca\xa7\xb0\xdc\r\n7 caption\r\n";
    // The stream above is a temporary, so the file is flushed and closed by the end of that
    // statement, before anything loads it. The current folder belongs to the whole process and is
    // noted here to be put back.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path);
    // The path has 1 + 300 + 10 = 311 characters, past the limit, so the file is looked for from
    // the current folder. That is why the folder must be changed before this call.
    LoadPluginStrings("/" + std::string(300, 'p') + "/gatehouse");
    std::filesystem::current_path(before);
    EXPECT_STREQ(Lumo3DStrings().GetStringRes(6), "\xb3\xf5\xca\xbc\xbb\xaf\xca\xa7\xb0\xdc");
    EXPECT_STREQ(Lumo3DStrings().GetStringRes(7), "caption");
    EXPECT_STREQ(Lumo3DStrings().GetStringRes(8), "");

    // Beside a program whose folder holds the file.
    std::ofstream(folder.path / "StringRes" / "Lumo3D.txt", std::ios::binary) << "6 beside\r\n";
    // A second load replaces what the first one left: text 6 held the GBK bytes and now reads
    // "beside". The current folder is the old one again, so the file is found through the
    // program's path.
    LoadPluginStrings((folder.path / "gatehouse").string());
    EXPECT_STREQ(Lumo3DStrings().GetStringRes(6), "beside");
}

TEST(Lumo3DStart, ATableIsRegisteredInItsOrderUnderTheNamesAsWritten)
{
    // Beta stands in two rows under different names, so the log must show one entry for a row, not
    // one for a class.
    const lumo2::PluginClass rows[] = {
        lumo2::pluginClass<Beta>("BoneParticle"),
        lumo2::pluginClass<Alpha>("DispConf"),
        lumo2::pluginClass<Beta>("K3DConfig"),
    };
    g_registered.clear();
    // The receiver of the registrations is an argument. With Record in place of addClass, the test
    // sees the calls themselves, their order and the exact spelling of the names.
    Lumo3DRegisterClasses(rows, &Record);
    // Stops the test here on a wrong count, because the loop below indexes entries 0 to 2.
    ASSERT_EQ(g_registered.size(), 3u);
    const char* const names[] = {"BoneParticle", "DispConf", "K3DConfig"};
    const char* const classes[] = {"Beta", "Alpha", "Beta"};
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(g_registered[i].name, names[i]);
        ASSERT_NE(g_registered[i].prototype, nullptr);
        EXPECT_STREQ(g_registered[i].prototype->getClassName(), classes[i]);
        // The engine keeps a prototype with its first reference.
        script::VREF owned(g_registered[i].prototype);
    }
    // The references taken in the loop ended with their passes, so the logged pointers must not be
    // used again.
    g_registered.clear();

    // The plug-in's own table: each script name once.
    std::vector<std::string> seen;
    for (const lumo2::PluginClass& row : Lumo3DClassTable())
    {
        // Counted before the name is added: a first occurrence finds 0, a repeated one finds 1 and
        // fails.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), row.name), 0) << row.name;
        seen.push_back(row.name);
    }
}

TEST(Lumo3DStart, PagesCreateRegisteredNamesAndReportOthers)
{
    const lumo2::PluginClass rows[] = {
        lumo2::pluginClass<Alpha>("lm3dtestalpha"),
        lumo2::pluginClass<Beta>("lm3dtestbeta"),
    };
    Lumo3DRegisterClasses(rows, &script::ScrivoObject::addClass);
    script::VREFT<Item> host(new Item());
    // The second tag is in capitals although its name was registered in small letters, so the
    // lookup has to ignore case.
    host->scripttxt("<lm3dtestalpha name=a/><LM3DTESTBETA name=b/>", "start.lml");
    ASSERT_EQ(host->node_size(), 2);
    EXPECT_STREQ(host->node_getChild(0)->getClassName(), "Alpha");
    EXPECT_STREQ(host->node_getChild(1)->getClassName(), "Beta");

    // A class nobody registered: the engine's usual report, nothing made.
    const unsigned reports = script::ScrivoObject::reportCount();
    // The counter is a running total that earlier tests may have raised, so the check compares it
    // with the reading taken just before this call.
    host->scripttxt("<lm3dtestgamma name=s/>", "start.lml");
    EXPECT_EQ(host->node_size(), 2);
    EXPECT_EQ(script::ScrivoObject::reportCount(), reports + 1);
    EXPECT_NE(script::ScrivoObject::lastReport().find("no class lm3dtestgamma"), std::string::npos)
        << script::ScrivoObject::lastReport();
    host->del();
}

// The plug-in's script names in the order the start registers them; the
// table holds those whose classes are built, in this order.
TEST(Lumo3DStart, ThePluginsTableFollowsTheRegistrationOrderAndPagesCreateEveryRow)
{
    const std::vector<std::string> all = {
        "scene",          "item3d",      "fmodel",       "scrfmodel",   "skinmodel",  "blade",
        "particle",       "BoneParticle", "BoneController", "BoneAnimation", "raincone", "light",
        "fog",            "layer3d",     "rtexture",     "webtexture",  "sound3d",    "sound2d",
        "testsound3d",    "testsnd",     "StopScrScale", "DefScrScale", "PostRenderEff", "DispConf",
        "grass",          "SoftLine",    "DisplayCardChk", "UIPerfTest", "K3DConfig",
    };
    ASSERT_EQ(all.size(), 29u);
    std::vector<std::string> names;
    for (const lumo2::PluginClass& row : Lumo3DClassTable())
        names.push_back(row.name);
    // In the order above, each once.
    size_t at = 0;
    for (const std::string& name : names)
    {
        // The search starts behind the last match, so a repeated or earlier name is not found.
        // After "item3d" at index 1, at is 2, and a following "scene" at index 0 would fail.
        // Skipped names pass here.
        auto it = std::find(all.begin() + std::ptrdiff_t(at), all.end(), name);
        ASSERT_NE(it, all.end()) << name << " out of order or unknown";
        at = size_t(it - all.begin()) + 1;
    }
    // Closes the gap left by the loop above, which lets names be absent. Both checks together pin
    // the table to these 29 names, once apiece and in order.
    for (const char* built : {"scene", "item3d", "fmodel", "scrfmodel", "skinmodel", "blade", "particle",
                              "BoneParticle", "BoneController", "BoneAnimation", "raincone",
                              "light", "fog", "layer3d", "rtexture", "webtexture", "sound3d", "sound2d", "testsound3d",
                              "testsnd", "StopScrScale", "DefScrScale", "PostRenderEff", "DispConf", "grass",
                              "SoftLine", "DisplayCardChk", "UIPerfTest", "K3DConfig"})
        EXPECT_EQ(std::count(names.begin(), names.end(), built), 1) << built;

    // Each registered name makes its class from a page, in any case.
    Lumo3DRegisterClasses(Lumo3DClassTable(), &script::ScrivoObject::addClass);
    script::VREFT<Item> host(new Item());
    for (const lumo2::PluginClass& row : Lumo3DClassTable())
    {
        SCOPED_TRACE(row.name);
        // The count before the call is also the index at which the new child must appear, as
        // children are added at the end.
        const int before = host->node_size();
        host->scripttxt(("<" + std::string(row.name) + " name=made/>").c_str(), "start.lml");
        ASSERT_EQ(host->node_size(), before + 1);
        script::ScrivoObject* made = host->node_getChild(before);
        // Kept in a local because found is an iterator into it and is still used after the search.
        const auto classes = script::ScrivoObject::nativeClasses();
        const auto found = std::find_if(classes.begin(), classes.end(),
                                        [&](const auto& c) { return strcasecmp(c.first.c_str(), row.name) == 0; });
        ASSERT_NE(found, classes.end());
        // The expected class name comes from the registered prototype, so the test needs no second
        // list pairing script names with classes.
        EXPECT_STREQ(made->getClassName(), found->second->getClassName());
    }
    // Runs from the last child to the first, so a child leaving the host on del() does not shift
    // the ones still to be visited.
    for (int i = host->node_size() - 1; i >= 0; --i)
        static_cast<Item*>(host->node_getChild(i))->del();
    host->del();
}
