#pragma once
// The skill tree and shortcut icon tests' world: a folder of the program's
// own whose "Data" folder holds copies of the fixture databases
// (tests/fixtures/skillui*.sql: the role rows, the shortcut rows and items,
// the tip rows and the class and user skill databases), read by TableCache
// through DocStore, with the relation "SkillRel" from each class's SkillDef
// to its SkillLev rows. Made on first use, removed at exit.
//
// The scene: the item tree with the loopback test game server, a page in
// window A holding the game connection in its room and the player's
// CGameBody "hero" marked by its "MyIsSelf", its role row (role 41) open in
// memory so that a test can change its class and skill flag.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "gamelib/cbody/gamebody/cgamebody.h"
#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "keeping_probe.h"
#include "loopbacktree.h"
#include "sharedt.h"
#include "tbdata.h"
#include "tbdatafixture.h"

namespace skilluiworld
{
inline constexpr char kServerDb[] = "k_g_server.mdb";
inline constexpr char kGoodsDb[] = "k_g_goods.mdb";
inline constexpr char kGameDb[] = "game.mdb";
inline constexpr const char* kClassDbs[] = {"a001user.mdb", "a051user.mdb", "a002user.mdb"};
inline constexpr char kUserDb[] = "a003user.mdb";
inline constexpr char kActionDb[] = "a020user.mdb";
inline constexpr int32_t kRole = 41;

inline const std::string& root()
{
    static const std::string made = []
    {
        const std::string folder =
            (std::filesystem::temp_directory_path() / ("ksc-skillui-" + std::to_string(getpid()))).string() +
            "/";
        const std::string data = folder + "Data/";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(data);
        std::vector<std::string> dbs = {kServerDb, kGoodsDb, kGameDb, kUserDb, kActionDb};
        for (const char* db : kClassDbs)
            dbs.push_back(db);
        for (const std::string& db : dbs)
            std::filesystem::copy_file(std::string(KSC_SKILLUI_FIXTURES) + db, data + db);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        if (!set)
            return folder;
        set->SetAdoDbPath(data.c_str());
        for (const std::string& db : dbs)
            tbdatafixture::defineDatabase(db.c_str());
        // Every table in ordinary memory; the tests change the role row.
        set->SetRowKey(kServerDb, "rolesvp", 0, DBUSETYPE_BUF);
        set->SetRowKey(kServerDb, "rolescp", 0, DBUSETYPE_BUF);
        set->SetRowKey(kGameDb, "ScriptCommand", 0, DBUSETYPE_BUF);
        set->SetRowKey(kGoodsDb, "PlayerItems", 0, DBUSETYPE_BUF);
        set->SetRowKey(kGoodsDb, "PlayerColumn", 0, DBUSETYPE_BUF);
        set->SetRowKey(kUserDb, "shortcutskill", 0, DBUSETYPE_BUF);
        set->SetRowKey(kActionDb, "SkillLev", 0, DBUSETYPE_BUF);
        for (const char* db : kClassDbs)
        {
            set->SetRowKey(db, "SkillDef", 0, DBUSETYPE_BUF);
            set->SetRowKey(db, "SkillLev", 0, DBUSETYPE_BUF);
            EXPECT_TRUE(set->SetRelation("SkillRel", db, "SkillDef", 0, db, "SkillLev", 1, true)) << db;
        }
        static const struct Cleanup
        {
            std::string folder;
            ~Cleanup() { std::filesystem::remove_all(folder); }
        } cleanup{folder};
        return folder;
    }();
    return made;
}

class Scene : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        root();
        LoopbackTree::SetUpTestSuite();
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        startServer();
        ASSERT_TRUE(server->Start());
        room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        ASSERT_TRUE(until([&] { return room->getIo() && room->getIo()->isConnected(); }));
        body = new CGameBody();
        body->setName("hero");
        body->setParent(room.get(), nullptr);
        const int32_t key = kRole;
        dt.rolesvp.Open(kServerDb, "rolesvp", 0, &key, 1);
        ASSERT_TRUE(dt.rolesvp.IsValid());
        setRole(1, 1);
        // Only the role row is open: the body takes the rows and its role id.
        body->SetBodyId(&dt);
        body->SetMyRid(kRole);
        ASSERT_EQ(body->GetRoleId(), kRole);
        body->lml("MyIsSelf();");
        ASSERT_EQ(CGameBody::SelfBody(), body.get());
    }
    void TearDown() override
    {
        ownbody::Set(0, nullptr);
        if (body)
        {
            body->_tidyVar();
            body->del();
        }
        body = nullptr;
        room->_tidyVar();
        windowA->_tidyVar();
        LoopbackTree::TearDown();
    }
    // The role's class (column 5) and skill database flag (column 2).
    void setRole(int classId, int flag)
    {
        dt.rolesvp.SetInt(5, classId);
        dt.rolesvp.SetInt(2, flag);
    }
    script::VREF run(const std::string& text) { return windowA->lml(text.c_str(), nullptr, true); }
    std::string text(const std::string& expr)
    {
        script::VREF v = run(expr);
        return v ? std::string(v->to_string()) : "<none>";
    }
    long num(const std::string& expr)
    {
        script::VREF v = run(expr);
        return v ? v->to_long() : -999;
    }
    template <class T> T* object(const char* name)
    {
        return dynamic_cast<T*>(windowA->getObjectOfValue(name));
    }

    // Every call the server holds of that name once the body's marker
    // behind them has arrived: what was sent before the marker has been
    // received.
    std::vector<testserver::Received> receivedAfterMarker(const std::string& function)
    {
        static int serial = 0;
        const std::string token = "marker" + std::to_string(++serial);
        body->tos("skilluiMarker", token.data(), int(token.size()), 0);
        EXPECT_TRUE(until(
            [&]
            {
                for (const testserver::Received& r : server->ReceivedCalls())
                    if (r.data == token)
                        return true;
                return false;
            }));
        std::vector<testserver::Received> out;
        for (const testserver::Received& r : server->ReceivedCalls())
            if (r.function == function)
                out.push_back(r);
        return out;
    }
    // How many kept trace lines hold part.
    static size_t traces(const std::string& part)
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        size_t n = 0;
        for (const std::string& line : keepingprobe::g_traced)
            n += line.find(part) != std::string::npos;
        return n;
    }
    static std::string le32(int32_t v)
    {
        std::string s;
        for (int i = 0; i < 4; ++i)
            s.push_back(char(uint32_t(v) >> (8 * i)));
        return s;
    }

    ShareDt dt;
    script::VREFT<CGameBody> body;
};
} // namespace skilluiworld
