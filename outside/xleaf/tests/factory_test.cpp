// The factory over a test tree: every naming form a file may be opened by,
// writing, folder-to-package mappings and folder listings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "xleaffactory.h"
#include "xleaf_test_util.h"

using namespace xleaftest;

namespace
{
struct Opened
{
    bool valid;
    std::string bytes;
};

Opened openWith(ixleafFactory& f, const std::string& name, int mode = XLEAF_READ)
{
    ixleaf* file = f.open(name.c_str(), mode, 0);
    EXPECT_NE(file, nullptr);
    Opened o{file->isValid() != 0, ""};
    if (const char* data = file->getData(0))
    {
        o.bytes.assign(data, static_cast<size_t>(file->getSize()));
        EXPECT_EQ(data[file->getSize()], '\0') << name;
    }
    else
    {
        EXPECT_EQ(file->getSize(), 0) << name;
    }
    EXPECT_EQ(file->getref(), 1);
    file->release(__FILE__, __LINE__, "openWith");
    return o;
}

class XleafTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeFile(tmp / "Game/UI/Main.LML", "<lml/>");
        writeFile(tmp / "Game/index.gml", "void main(){}");
        writeFile(tmp / "Game/empty.txt", "");
        writeFile(tmp / "Pk/Game.LPK",
                  lpk3Package({{"index.gml", "packed index"}, {"ui/Menu.lml", "packed menu"}}));
        writeFile(tmp / "Upd/update.lpk",
                  lpk3Package({{"new.lml", "from the update"}, {"Main.lml", "shadowed"}}));
        writeFile(tmp / "web/http___host_8080_Img_a.png", "web bytes");
        factory.getCache()->addMemFile("RC:/radio.tga", "radio", 5, 1, 0);
        factory.getCache()->addMemFile((tmp / "mem/buffer.bin").c_str(), "buf", 3, 1, 0);
        factory.command("webpath", (tmp / "web").c_str(), nullptr);
        factory.command("deflpk", (tmp / "game/ui").c_str(), (tmp / "Upd/update.lpk").c_str());
    }

    TempDir tmp;
    xleafFactoryImp factory;
};
} // namespace

TEST_F(XleafTree, EveryNamingFormResolves)
{
    struct Case
    {
        std::string name;
        bool valid;
        std::string bytes;
    } cases[] = {
        // Disk, by the name on disk and in other letter cases and separators.
        {tmp / "Game/UI/Main.LML", true, "<lml/>"},
        {tmp / "game/ui/main.lml", true, "<lml/>"},
        {tmp / "GAME\\Ui\\MAIN.lml", true, "<lml/>"},
        {tmp / "Game/empty.txt", true, ""},
        {tmp / "Game/missing.txt", false, ""},
        {tmp / "Game/UI", false, ""}, // a folder is not a file
        // Packages, by any case of package and path; a leading folder the
        // full-path service added is ignored.
        {"lpack<" + (tmp / "Pk/Game.LPK") + ">://index.gml", true, "packed index"},
        {"lpack<" + (tmp / "pk/game.lpk") + ">://UI\\MENU.LML", true, "packed menu"},
        {tmp / ("x/lpack<" + (tmp / "Pk/Game.LPK") + ">://index.gml"), true, "packed index"},
        {"lpack<" + (tmp / "Pk/Game.LPK") + ">://missing.gml", false, ""},
        {"lpack<" + (tmp / "Pk/none.lpk") + ">://index.gml", false, ""},
        {"lpack<" + (tmp / "Pk/Game.LPK") + "://index.gml", false, ""},
        // Built-in resources and memory files.
        {"RC:/radio.tga", true, "radio"},
        {"rc:\\RADIO.TGA", true, "radio"},
        {"rc:/absent.tga", false, ""},
        {tmp / "MEM/Buffer.bin", true, "buf"},
        // Web addresses come from the download folder.
        {"http://host:8080/Img/a.png", true, "web bytes"},
        {"http://host:8080/img/missing.png", false, ""},
        // A folder mapped to a package: disk first, then the package.
        {tmp / "Game/UI/New.lml", true, "from the update"},
        {tmp / "game/ui/main.lml", true, "<lml/>"},
        {tmp / "Game/UI/gone.lml", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases)
    {
        const Opened o = openWith(factory, c.name);
        EXPECT_EQ(o.valid, c.valid) << c.name;
        EXPECT_EQ(o.bytes, c.bytes) << c.name;
    }
    ixleaf* none = factory.open(nullptr, XLEAF_READ, 0);
    EXPECT_EQ(none->getData(0), nullptr);
    none->release(__FILE__, __LINE__, "test");
}

TEST_F(XleafTree, DataOffsetsStopAtTheEnd)
{
    ixleaf* file = factory.open((tmp / "Game/index.gml").c_str(), XLEAF_READ, 0);
    ASSERT_EQ(file->getSize(), 13);
    EXPECT_STREQ(file->getData(5), "main(){}");
    EXPECT_STREQ(file->getData(13), "");
    EXPECT_EQ(file->getData(14), nullptr);
    EXPECT_EQ(file->write("x", 1), -1); // opened for reading
    EXPECT_EQ(file->close(), 1);
    file->release(__FILE__, __LINE__, "test");
}

TEST_F(XleafTree, WritingReplacesTheFileOnCloseAndRefreshesTheCache)
{
    const std::string name = tmp / "Game/index.gml";
    EXPECT_EQ(openWith(factory, name).bytes, "void main(){}");
    ::chmod(name.c_str(), 0640);

    ixleaf* out = factory.open((tmp / "GAME/INDEX.GML").c_str(), XLEAF_WRITE, 0);
    EXPECT_EQ(out->isValid(), 1);
    EXPECT_EQ(out->write("new ", 4), 4);
    EXPECT_EQ(out->write("text", 4), 4);
    // Until the close, readers see the old file, on disk and in the cache.
    EXPECT_EQ(readFile(name), "void main(){}");
    EXPECT_EQ(out->close(), 1);
    EXPECT_EQ(out->write("late", 4), -1);
    out->release(__FILE__, __LINE__, "test");

    // The file on disk under its own name was replaced, keeping its mode.
    EXPECT_EQ(readFile(name), "new text");
    struct stat st;
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(std::filesystem::exists(tmp / "GAME"));
    EXPECT_EQ(openWith(factory, name).bytes, "new text");

    // Released without close: written all the same.
    out = factory.open((tmp / "Game/fresh.dat").c_str(), XLEAF_WRITE, 0);
    out->write("\0\1\2", 3);
    out->release(__FILE__, __LINE__, "test");
    EXPECT_EQ(readFile(tmp / "Game/fresh.dat"), std::string("\0\1\2", 3));

    // A folder that does not exist: the close fails and nothing is left.
    out = factory.open((tmp / "nowhere/x.dat").c_str(), XLEAF_WRITE, 0);
    out->write("x", 1);
    EXPECT_EQ(out->close(), 0);
    out->release(__FILE__, __LINE__, "test");
    EXPECT_FALSE(std::filesystem::exists(tmp / "nowhere"));
}

TEST_F(XleafTree, CommandsCheckTheirArguments)
{
    EXPECT_EQ(factory.command(nullptr, "a", "b"), 0);
    EXPECT_EQ(factory.command("unknown", "a", "b"), 0);
    EXPECT_EQ(factory.command("deflpk", "a", nullptr), 0);
    EXPECT_EQ(factory.command("deflpk", "", "b"), 0);
    EXPECT_EQ(factory.command("webpath", nullptr, nullptr), 0);
}

TEST_F(XleafTree, ListsTheFilesOfOneExtension)
{
    writeFile(tmp / "Game/b.GML", "b");
    writeFile(tmp / "Game/c.gml.bak", "c");
    std::filesystem::create_directories(tmp / "Game/dir.gml");
    std::vector<std::string> paths{"kept"};
    EXPECT_EQ(factory.listFiles((tmp / "GAME").c_str(), "gml", paths), 2);
    EXPECT_EQ(paths, (std::vector<std::string>{"kept", tmp / "Game/b.GML", tmp / "Game/index.gml"}));
    EXPECT_EQ(factory.listFiles((tmp / "none").c_str(), "gml", paths), 0);
    EXPECT_EQ(paths.size(), 3u);
}
