// Scripts and pages are read through the host's file reader when one is
// installed, else from the disk with names kept as given.
#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

#include "qfxdiskname.h"
#include "scrivo_test_util.h"

using namespace script;
using namespace scrivo_test;

namespace
{
// A host file system in memory: names as the runtime's File would take them.
struct HostFiles
{
    std::map<std::string, std::string> files;
    std::vector<std::string> asked;
    static bool read(void* context, const char* name, std::string& out)
    {
        auto* self = static_cast<HostFiles*>(context);
        self->asked.push_back(name);
        auto it = self->files.find(name);
        if (it == self->files.end())
            return false;
        out = it->second;
        return true;
    }
};

class FileReader : public testing::Test
{
protected:
    void SetUp() override
    {
        root = makeRoot();
        clearLogs();
        root->importScriptFomeFile(nullptr);
    }
    void TearDown() override
    {
        ScrivoObject::setFileReader(nullptr, nullptr);
        root->importScriptFomeFile(nullptr);
    }
    VREFT<TItem> root;
};

TEST_F(FileReader, ImportAndLoadGoThroughTheInstalledReader)
{
    // A GBK name whose second byte is '\' (0x5C), then a real separator.
    const std::string gbkName = std::string("ui\\\x95\x5C") + "\\a.gml";
    HostFiles host;
    host.files = {
        {"lpack<ui.pak>://ui/pack.gml", "return 1;"},
        {"mem://scratch.gml", "return 2;"},
        {"RC:/scrolldefine.lml", "<leaf src=rc>"},
        {"Ui/MixedCase.GML", "return 4;"},
        {gbkName, "return 5;"},
    };
    ScrivoObject::setFileReader(&HostFiles::read, &host);
    EXPECT_EQ(textOf(root->importScriptFomeFile("lpack<ui.pak>://ui/pack.gml").get()), "1");
    EXPECT_EQ(textOf(root->importScriptFomeFile("mem://scratch.gml").get()), "2");
    EXPECT_TRUE(root->runScriptFromeFile("RC:/scrolldefine.lml"));
    EXPECT_EQ(root->node_size(), 1);
    EXPECT_EQ(textOf(root->importScriptFomeFile("Ui/MixedCase.GML").get()), "4");
    EXPECT_EQ(textOf(root->importScriptFomeFile(gbkName.c_str()).get()), "5");
    // Names reach the reader byte for byte: no case change, no separator
    // rewritten, the GBK trail byte kept.
    EXPECT_EQ(host.asked, (std::vector<std::string>{"lpack<ui.pak>://ui/pack.gml", "mem://scratch.gml",
                                                    "RC:/scrolldefine.lml", "Ui/MixedCase.GML", gbkName}));
    // A file the host does not have is not looked for on the disk.
    EXPECT_FALSE(root->runScriptFromeFile("nosuch.gml"));
    EXPECT_TRUE(logged("cannot read nosuch.gml"));
}

TEST_F(FileReader, WithoutAReaderPlainFilesAreReadWithTheirCaseKept)
{
    std::string dir = testing::TempDir() + "scrivo_files_XXXXXX";
    std::vector<char> buf(dir.begin(), dir.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
    // Made with the C library itself: the disk layer's open would find the
    // first of the two names when asked for the second.
    auto write = [&](const std::string& name, const std::string& text)
    {
        std::string disk;
        ASSERT_TRUE(qfx::disk::ToDiskForm(dir + "/" + name, disk));
        FILE* f = std::fopen(disk.c_str(), "wb");
        ASSERT_NE(f, nullptr) << name;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    const std::string gbkFolder = "\x95\x5C";
    ASSERT_EQ(qfx::disk::MakeDir((dir + "/" + gbkFolder).c_str()), 0);
    write("dup.gml", "return \"lower\";");
    write("DUP.gml", "return \"upper\";");
    write(gbkFolder + "/in.gml", "return \"gbk\";");
    EXPECT_EQ(textOf(root->importScriptFomeFile((dir + "/dup.gml").c_str()).get()), "lower");
    EXPECT_EQ(textOf(root->importScriptFomeFile((dir + "/DUP.gml").c_str()).get()), "upper");
    EXPECT_EQ(textOf(root->importScriptFomeFile((dir + "\\" + gbkFolder + "\\in.gml").c_str()).get()), "gbk");
    for (const std::string& name : std::vector<std::string>{"dup.gml", "DUP.gml", gbkFolder + "/in.gml"})
        qfx::disk::Remove((dir + "/" + name).c_str());
    qfx::disk::RemoveDir((dir + "/" + gbkFolder).c_str());
    qfx::disk::RemoveDir(dir.c_str());
}
} // namespace

namespace
{
// Designers' files are GBK: a UTF-8 file with a byte-order mark is
// converted, one that is not GBK is told once with its first bad line.
TEST_F(FileReader, UtfEightFilesAreConvertedOrToldOnce)
{
    HostFiles host;
    host.files = {
        // "你好" in UTF-8 behind a byte-order mark: GBK C4 E3 BA C3 once read.
        {"bom.gml", "\xEF\xBB\xBFreturn \"\xE4\xBD\xA0\xE5\xA5\xBD\";"},
        // Line 3 holds a UTF-8 character whose bytes are no GBK.
        {"utf8.gml", "var a = 1;\nvar b = 2;\nvar c = \"\xE4\xBD\xA0\";\nreturn a + b;"},
        {"gbk.gml", "return \"\xC4\xE3\";"},
        {"page.lml", "\xEF\xBB\xBF<leaf src=\"\xE5\xA5\xBD\">"},
    };
    ScrivoObject::setFileReader(&HostFiles::read, &host);
    EXPECT_EQ(textOf(root->importScriptFomeFile("bom.gml").get()), "\xC4\xE3\xBA\xC3");
    EXPECT_EQ(textOf(root->importScriptFomeFile("gbk.gml").get()), "\xC4\xE3");
    EXPECT_TRUE(printed().empty()) << printed().front();

    // The file still runs as it stands; the warning names it and line 3.
    EXPECT_EQ(root->importScriptFomeFile("utf8.gml")->to_long(), 3);
    EXPECT_TRUE(logged("utf8.gml:3: not GBK text"));
    root->importScriptFomeFile(nullptr);
    clearLogs();
    root->importScriptFomeFile("utf8.gml");
    EXPECT_FALSE(logged("not GBK text"));

    EXPECT_TRUE(root->runScriptFromeFile("page.lml"));
    ASSERT_EQ(root->node_size(), 1);
    auto* leaf = dynamic_cast<TItem*>(root->node_getChild(0));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->src, "\xBA\xC3");
}
} // namespace
