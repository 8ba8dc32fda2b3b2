// ChatConfig from gml: the chat layout file of version 6, the page's
// "LoadDefault" for any other file, and indexes that never leave the record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "gameuidb.h"
#include "interface/chat/chatconfig.h"
#include "item/itemtest.h"
#include "start/kscclasses.h"

namespace
{
using gameuidb::readFile;
using gameuidb::world;
using gameuidb::writeFile;

std::string layoutFile()
{
    return world().root + "chatconfig.dat";
}

// Builds a complete file image in which each channel has its own value, frame * 100 + channel, so
// a misplaced read shows at once: frame 9, channel 19 holds 919. Only the version differs between
// two images.
std::string layoutOfVersion(int version)
{
    ChatConfigRecord r;
    r.version = version;
    for (int f = 0; f < ChatConfigRecord::kFrames; ++f)
    {
        for (int c = 0; c < ChatConfigRecord::kChannels; ++c)
            r.frames[f].channels[c] = f * 100 + c;
        std::snprintf(r.frames[f].name, sizeof r.frames[f].name, "frame%d", f);
        r.frames[f].reserved = 0;
    }
    // Sized to the full record before encoding, since Encode writes through a bare pointer and
    // cannot grow the string.
    std::string bytes(ChatConfigRecord::kFileSize, '\0');
    r.Encode(reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
}

class ChatConfigScript : public itemtest::TreeTest
{
protected:
    // Registers the plugin classes with the script engine once for the suite; without them the
    // scripts could not derive from ChatConfig.
    static void SetUpTestSuite() { lumo2::registerPluginClasses(ksc::builtClasses()); }
    void SetUp() override
    {
        TreeTest::SetUp();
        world();
        // A layout left by an earlier test would be loaded in place of the default, so each test
        // starts without a file.
        std::filesystem::remove(layoutFile());
        // A page's layout class: LoadDefault counts its runs and names the
        // first frame.
        run("class TestChatLayout ChatConfig {"
            "  var loaded = 0;"
            "  void LoadDefault() { loaded = loaded + 1; SetFrameName(0, \"General\"); SetFrameChannel(0, 1, "
            "5); }"
            "}");
    }
    void TearDown() override
    {
        // The items go first and the script objects are collected next, while the base fixture is
        // still up.
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
        std::filesystem::remove(layoutFile());
    }
    // Everything runs in the same window, so a variable such as c set in one call can be used in
    // the next.
    VREF run(const std::string& code) { return windowA->lml(code.c_str()); }
    long num(const std::string& code)
    {
        VREF v = run(code);
        // -999 stands for "no value", which keeps a failed script apart from a real 0.
        return v ? v->to_long() : -999;
    }
    std::string text(const std::string& code)
    {
        VREF v = run(code);
        return v ? std::string(v->to_string()) : "<none>";
    }
};

TEST_F(ChatConfigScript, AFileOfVersionFiveRunsLoadDefault)
{
    writeFile(layoutFile(), layoutOfVersion(5));
    run("c = new TestChatLayout;");
    // The first method call is what triggers the load, so it comes before the counter is read;
    // reading the variable alone loads nothing.
    EXPECT_EQ(text("return c.GetFrameName(0);"), "General");
    EXPECT_EQ(num("return c.loaded;"), 1);
    EXPECT_EQ(num("return c.GetFrameChannel(0, 1);"), 5);
    // The file holds 303 here. The 0 shows that nothing of the old version was carried over into
    // the default.
    EXPECT_EQ(num("return c.GetFrameChannel(3, 3);"), 0);
    // The file stays until the page saves.
    EXPECT_EQ(readFile(layoutFile()), layoutOfVersion(5));
}

TEST_F(ChatConfigScript, AWholeFileOfVersionSixIsReadWithoutLoadDefault)
{
    writeFile(layoutFile(), layoutOfVersion(6));
    run("c = new TestChatLayout;");
    EXPECT_EQ(text("return c.GetFrameName(9);"), "frame9");
    EXPECT_EQ(num("return c.GetFrameChannel(9, 19);"), 919);
    EXPECT_EQ(num("return c.loaded;"), 0);
    // A short file is no file.
    writeFile(layoutFile(), layoutOfVersion(6).substr(0, 3403));
    run("d = new TestChatLayout;");
    EXPECT_EQ(text("return d.GetFrameName(9);"), "");
    EXPECT_EQ(num("return d.loaded;"), 1);
}

TEST_F(ChatConfigScript, IndexesOutsideTheRecordReadZeroAndChangeNothing)
{
    writeFile(layoutFile(), layoutOfVersion(6));
    run("c = new TestChatLayout;");
    // Valid frames are 0 to 9 and channels 0 to 19, so 10 and 20 are the first indexes past the
    // end.
    EXPECT_EQ(num("return c.GetFrameChannel(10, 0);"), 0);
    EXPECT_EQ(num("return c.GetFrameChannel(0, 20);"), 0);
    EXPECT_EQ(num("return c.GetFrameChannel(-1, 0);"), 0);
    EXPECT_EQ(text("return c.GetFrameName(10);"), "");
    run("c.SetFrameChannel(-1, 0, 7); c.SetFrameChannel(0, 20, 7); c.SetFrameChannel(10, 0, 7);"
        "c.SetFrameName(-1, \"x\"); c.SetFrameName(10, \"x\");");
    auto* c = dynamic_cast<ChatConfig*>(windowA->getObjectOfValue("c"));
    ASSERT_NE(c, nullptr);
    // The whole record is compared in encoded form with an untouched one, so a write that landed
    // in a neighbouring field would be found too.
    ChatConfigRecord expected;
    expected.Decode(reinterpret_cast<const uint8_t*>(layoutOfVersion(6).data()));
    std::string a(ChatConfigRecord::kFileSize, '\0'), b(ChatConfigRecord::kFileSize, '\0');
    c->record().Encode(reinterpret_cast<uint8_t*>(a.data()));
    expected.Encode(reinterpret_cast<uint8_t*>(b.data()));
    EXPECT_EQ(a, b);
}

TEST_F(ChatConfigScript, ALongFrameNameKeeps255Characters)
{
    writeFile(layoutFile(), layoutOfVersion(6));
    // 300 characters go in and 255 are kept; the cut happens without an error.
    run("c = new TestChatLayout; c.SetFrameName(2, \"" + std::string(300, 'n') + "\");");
    EXPECT_EQ(text("return c.GetFrameName(2);"), std::string(255, 'n'));
}

TEST_F(ChatConfigScript, SavingWhatLoadDefaultLeftEmptyWritesVersionSixAndTenEmptyFrames)
{
    run("class EmptyLayout ChatConfig { var loaded = 0; void LoadDefault() { loaded = loaded + 1; } }");
    run("c = new EmptyLayout;");
    // No file exists, and saving is the first method called on the object, so LoadDefault has to
    // run before the write. It leaves the record empty here.
    run("c.SaveConfig();");
    EXPECT_EQ(num("return c.loaded;"), 1);
    const std::string bytes = readFile(layoutFile());
    ASSERT_EQ(bytes.size(), 3404u);
    // The length is given explicitly because the text contains zero bytes; without it the string
    // would end after the first byte. The version is stored low byte first.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x06\x00\x00\x00", 4));
    EXPECT_EQ(bytes.substr(4), std::string(3400, '\0'));
    run("d = new EmptyLayout;");
    EXPECT_EQ(text("return d.GetFrameName(0);"), "");
    // An empty layout of version 6 is still a valid file, so the second object reads it and leaves
    // LoadDefault alone.
    EXPECT_EQ(num("return d.loaded;"), 0);
}

TEST_F(ChatConfigScript, LoadDefaultRunsAtTheFirstUpdateWhenNoMethodCameFirst)
{
    run("c = new TestChatLayout;");
    auto* c = dynamic_cast<ChatConfig*>(windowA->getObjectOfValue("c"));
    ASSERT_NE(c, nullptr);
    // Creating the object does not load yet, and reading a script variable does not count as a
    // method call.
    EXPECT_EQ(num("return c.loaded;"), 0);
    c->update();
    EXPECT_EQ(num("return c.loaded;"), 1);
    EXPECT_STREQ(c->record().frames[0].name, "General");
    // The load happens once per object; later updates must not overwrite what the page has changed
    // since.
    c->update();
    EXPECT_EQ(num("return c.loaded;"), 1);
}

TEST_F(ChatConfigScript, TooFewArgumentsAreAnError)
{
    writeFile(layoutFile(), layoutOfVersion(6));
    run("c = new TestChatLayout;");
    auto* c = dynamic_cast<ChatConfig*>(windowA->getObjectOfValue("c"));
    ASSERT_NE(c, nullptr);
    // A single index: enough to name a frame, but each of the calls it is used for needs a second
    // argument.
    script::ARGS one(0L);
    EXPECT_TRUE(c->fun("GetFrameName", script::ARGS()).isError());
    EXPECT_TRUE(c->fun("SetFrameName", one).isError());
    EXPECT_TRUE(c->fun("GetFrameChannel", one).isError());
    EXPECT_TRUE(c->fun("SetFrameChannel", script::ARGS(0L, 1L)).isError());
}
} // namespace
