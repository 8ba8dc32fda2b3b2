// The developer login face through the runtime: a gml page with its fields,
// the settings file beside the program, the test server's developer port.
// One scenario in one test: the settings file is the program folder's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "edit.h"
#include "keeping_probe.h"
#include "login/comeinface.h"
#include "loopbacktree.h"
#include "winprofile.h"

namespace
{
class DeveloperLogin : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        // The page's text fields (a window registers them; this tree has none started).
        script::ScrivoObject::addClass("Edit", new Edit());
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        testserver::TestGameServer::Options options;
        options.devPort = 0;
        startServer(options);
        ASSERT_TRUE(server->Start());
        ini = ComeInFace::IniPath();
        ::unlink(ini.c_str());
    }
    void TearDown() override
    {
        LoopbackTree::TearDown();
        ::unlink(ini.c_str());
    }
    // The face as a page writes it: its fields are its named children.
    ComeInFace* makeFace()
    {
        room->lml("<ComeInFace name=\"face\"><Edit name=\"ip11\"/><Edit name=\"_useNknameE\"/>"
                  "<Edit name=\"user11\"/><Edit name=\"map11\"/><Edit name=\"_role1E\"/>"
                  "<Edit name=\"_role2E\"/></ComeInFace>");
        auto* face = dynamic_cast<ComeInFace*>(room->find("face", 1));
        if (face)
            face->lml("var began = 0;\nvoid myOnBegin() { began = began + 1; }\n");
        // OnCreated comes with the first update.
        harness->frame();
        return face;
    }
    std::string field(ComeInFace* face, const char* name)
    {
        Item* item = face->find(name, 1);
        const char* text = item ? item->getSrc() : nullptr;
        return text ? text : "<none>";
    }
    void setField(ComeInFace* face, const char* name, const char* text)
    {
        if (Item* item = face->find(name, 1))
            item->setSrc(text);
    }
    std::string ini;
};

TEST_F(DeveloperLogin, DefaultsRecordMessagesAndTheSettingsWrittenBack)
{
    // The server's port stands in for 2007.
    WritePrivateProfileStringA("Info", "port", std::to_string(server->DevPort()).c_str(), ini.c_str());
    script::VREFT<ComeInFace> face(makeFace());
    ASSERT_NE(face.get(), nullptr);
    EXPECT_EQ(field(face.get(), "user11"), "0");
    EXPECT_EQ(field(face.get(), "_role1E"), "1");
    EXPECT_EQ(field(face.get(), "_role2E"), "3");
    EXPECT_EQ(field(face.get(), "map11"), "0");
    EXPECT_EQ(field(face.get(), "ip11"), "127.0.0.1");
    EXPECT_EQ(field(face.get(), "_useNknameE"), "测试员");

    // User 0: connected, nothing sent.
    face->lml("CheckInfo();");
    ASSERT_TRUE(until([&] { return face->isConnected(); }));
    frames(40);
    EXPECT_EQ(server->CountOf("login"), 0u);

    // With a user id the record arrives field for field.
    face->lml("close();");
    setField(face.get(), "user11", "12");
    setField(face.get(), "_useNknameE", "abc");
    setField(face.get(), "map11", "5");
    setField(face.get(), "_role1E", "6");
    setField(face.get(), "_role2E", "-7");
    face->lml("CheckInfo();");
    ASSERT_TRUE(until([&] { return server->CountOf("login") == 1; }));
    const auto calls = server->ReceivedCalls();
    std::string record;
    for (const auto& c : calls)
        if (c.function == "login")
            record = c.data;
    ASSERT_EQ(record.size(), 48u);
    std::string expected(48, '\0');
    expected[0] = 12;
    std::memcpy(expected.data() + 4, "abc", 3);
    expected[36] = 5;
    expected[40] = 6;
    expected[44] = static_cast<char>(0xF9);
    expected[45] = expected[46] = expected[47] = static_cast<char>(0xFF);
    EXPECT_EQ(record, expected);

    // The server answers "TFMsg" and "AccountsOk".
    ASSERT_TRUE(until([&] { return face->getVar("began") && face->getVar("began")->to_long() == 1; }));
    EXPECT_EQ(field(face.get(), "user11"), "100012");
    EXPECT_EQ(face->receivedText(), "welcome abc\n");
    IOMSG second;
    second.data = "b";
    second.length = 2;
    face->netFun("TFMsg", second);
    EXPECT_EQ(face->receivedText(), "welcome abc\nb\n");
    EXPECT_TRUE(keepingprobe::traced("welcome abc\nb\n"));

    // Deleting the face writes the page back.
    setField(face.get(), "ip11", "127.0.0.2");
    face->del();
    face = nullptr;
    char value[64] = {};
    GetPrivateProfileStringA("Info", "userid", "", value, sizeof value, ini.c_str());
    EXPECT_STREQ(value, "100012");
    GetPrivateProfileStringA("Info", "ip", "", value, sizeof value, ini.c_str());
    EXPECT_STREQ(value, "127.0.0.2");
    GetPrivateProfileStringA("Info", "nkname", "", value, sizeof value, ini.c_str());
    EXPECT_STREQ(value, "abc");
    GetPrivateProfileStringA("Info", "role2", "", value, sizeof value, ini.c_str());
    EXPECT_STREQ(value, "-7");
}
} // namespace
