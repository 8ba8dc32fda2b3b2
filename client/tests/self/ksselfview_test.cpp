// The player's character shows tips by id and its death interface, and
// while dead lets the camera follow a living teammate: the team comes from
// the logic map and userscp, the order from the team information's
// "_posmgr", deaths from rolescp column 14; the camera, the body's physics
// and the interface are recording items found by name.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "qfxnativeobjects.h"
#include "selfworld.h"
#include "viewrig.h"

namespace
{
using selfworld::Recorder;

constexpr int32_t kTeam = 7;
constexpr int32_t kOwnArea = 10;

class KsSelfViewTest : public selfworld::SelfTree
{
protected:
    void SetUp() override
    {
        SelfTree::SetUp();
        camera = new Recorder();
        camera->setParent(windowB.get(), nullptr);
        camera->watched = {"SetChar", "GetModeIf", "ResetCurCam"};
        // The free camera mode's interface as the camera manager hands it out.
        modeHandle = qfx::NativeObjectTable::instance().add(VViewRig::kCcFreeType, &modeHandle);
        camera->answers["GetModeIf"] = long(modeHandle);
        bodyphy = new Recorder();
        bodyphy->setParent(windowB.get(), nullptr);
        bodyphy->watched = {"setg"};
        hero->setVar("__cam", camera.get());
        hero->setVar("bodyphy", bodyphy.get());
        tips = recorder("UITipManager", {"ShowTipFromId"});
    }
    void TearDown() override
    {
        qfx::NativeObjectTable::instance().remove(modeHandle);
        tips = nullptr;
        camera = nullptr;
        bodyphy = nullptr;
        order = nullptr;
        SelfTree::TearDown();
    }
    // A recording item of that name under window A.
    Recorder* recorder(const char* name, std::vector<std::string> watched)
    {
        auto* r = new Recorder();
        r->setName(name);
        r->watched = std::move(watched);
        r->setParent(windowA.get(), nullptr);
        return r;
    }
    // A teammate of the player: registered in the logic map, its rows in
    // the area, alive or dead.
    Recorder* mate(int32_t role, int32_t area, bool dead)
    {
        auto* item = new Recorder();
        item->setObjectType(1);
        item->watched = {"GetAreaID"};
        item->answers["GetAreaID"] = area;
        item->setParent(display.get(), nullptr);
        map->AddUser(role, item);
        member(role, kTeam);
        TBDATA::CDBRow& scp = row("rolescp", role);
        scp.SetInt(9, area);
        scp.SetBOOL(14, dead);
        return item;
    }
    // The captain (the window's GetCaptainId) and the team order (the team
    // information's "_posmgr" answers GetNextId(id) from the table).
    void team(int32_t captain, std::map<long, long> next)
    {
        windowA->lml(("void GetCaptainId() { return " + std::to_string(captain) + "; }\n").c_str());
        Recorder* info = recorder("VManInfo_logic", {});
        order = new Recorder();
        order->setParent(windowB.get(), nullptr);
        order->watched = {"GetNextId"};
        order->compute["GetNextId"] = [next](const selfworld::Call& c)
        {
            auto it = next.find(c.numbers.empty() ? -1 : c.numbers[0]);
            return it == next.end() ? 0L : it->second;
        };
        info->setVar("_posmgr", order.get());
    }
    // The player, dead, in the own area of team 7 (the map's current area
    // the same).
    void deadSelf()
    {
        selfRows(kOwnArea, kTeam);
        self->m_ShareDt.rolescp.SetBOOL(14, true);
        map->GetMapIds()[2] = kOwnArea;
        map->AddUser(kSelfRole, hero.get());
        hero->setObjectType(1);
    }
    // The item of SetChar's last call; null when it was given none.
    Item* followed() const
    {
        const selfworld::Call* c = camera->last("SetChar");
        return c && !c->items.empty() ? c->items[0] : nullptr;
    }

    script::VREFT<Recorder> camera, bodyphy, tips, order;
    int64_t modeHandle = 0;
};
} // namespace

TEST_F(KsSelfViewTest, TipIdsInTheErrorRangeShowTheFallbackTip)
{
    struct Case
    {
        int id;
        long shown;
        bool traced;
    };
    const Case cases[] = {{-5, -30000, true},    {-1, -30000, true}, {-29999, -30000, true},
                          {-30000, -30000, false}, {0, 0, false},     {11035, 11035, false}};
    for (const Case& c : cases)
    {
        {
            std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
            keepingprobe::g_traced.clear();
        }
        self->ShowTipById(c.id);
        const selfworld::Call* shown = tips->last("ShowTipFromId");
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->numbers, std::vector<long>{c.shown}) << c.id;
        EXPECT_EQ(selfworld::traced("-----> 错误ID:" + std::to_string(c.id) + "\n"), c.traced) << c.id;
    }
    // With a text the id is shown as given.
    self->ShowTipByIdText(-5, "abc");
    EXPECT_EQ(tips->last("ShowTipFromId")->numbers.front(), -5);
    EXPECT_EQ(tips->last("ShowTipFromId")->texts.back(), "abc");
    // Through the script method; without the tip manager nothing shows.
    EXPECT_FALSE(self->fun("ClewMsg", script::ARGS(-7L)).isError());
    EXPECT_EQ(tips->last("ShowTipFromId")->numbers, std::vector<long>{-30000});
    const size_t before = tips->calls.size();
    tips->setName("elsewhere");
    self->ShowTipById(3);
    EXPECT_EQ(tips->calls.size(), before);
}

TEST_F(KsSelfViewTest, TheDeathInterfaceTellsTheTipsTheRevivalAndTheDeathCamera)
{
    // Neither item there: the two alerts, no camera without the position.
    tips->setName("elsewhere");
    self->DeadUi(3);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find("找不到 UITipManager!"), std::string::npos);
    EXPECT_NE(boxes[1].text.find("ksSelf::Dead 找不到VRevivify_Logic"), std::string::npos);

    tips->setName("UITipManager");
    Recorder* revive = recorder("VRevivify_Logic", {"ShouldBuyGoods"});
    windowA->lml("var deadcam = \"\";\nvoid DeadCam(x, y, z) { deadcam = \"\" + x + \",\" + y + \",\" + z; }\n");
    TBDATA::CDBRow& pos = row("role_pos_rote", kSelfRole);
    pos.SetFloat(1, 1.5f);
    pos.SetFloat(2, -2.0f);
    pos.SetFloat(3, 8.25f);
    boxes.clear();
    self->DeadUi(4);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(tips->last("ShowTipFromId")->numbers, std::vector<long>{11035});
    EXPECT_EQ(revive->last("ShouldBuyGoods")->numbers, std::vector<long>{4});
    EXPECT_EQ(std::string(windowA->getVar("deadcam")->to_string()), "1.5,-2,8.25");
}

TEST_F(KsSelfViewTest, WithoutTeammatesTheCameraStaysOnThePlayer)
{
    deadSelf();
    g_ViewBattleRoleId = 5;
    EXPECT_FALSE(self->fun("ViewBattle", script::ARGS()).isError());
    EXPECT_EQ(followed(), self.get());
    EXPECT_EQ(g_ViewBattleRoleId, 0);
    EXPECT_EQ(bodyphy->count("setg"), 0);
}

TEST_F(KsSelfViewTest, TheLivingCaptainIsWatchedAndTheSameChoiceTwiceDoesNothing)
{
    deadSelf();
    Recorder* captain = mate(2, 30, false);
    mate(3, kOwnArea, true);
    // The order leaves the player out: 2, 3, 2, ...
    team(2, {{2, 3}, {3, 2}});

    self->ViewBattle();
    EXPECT_EQ(g_ViewBattleRoleId, 2);
    EXPECT_EQ(followed(), captain);
    EXPECT_EQ(bodyphy->last("setg")->numbers, std::vector<long>{0});
    // The captain stands in another area: the group changes there and its
    // items hear of it, then loading ends.
    EXPECT_EQ(display->areaChanges, std::vector<long>{30});
    EXPECT_EQ(action->last("MyChgArea")->numbers, std::vector<long>{30});
    EXPECT_EQ(display->endLoadings, 1);

    // Again: 3 is dead, the walk comes back to 2, the one watched.
    const size_t cameraCalls = camera->calls.size();
    self->ViewBattle();
    EXPECT_EQ(order->count("GetNextId"), 2);
    EXPECT_EQ(g_ViewBattleRoleId, 2);
    EXPECT_EQ(camera->calls.size(), cameraCalls);
    EXPECT_EQ(bodyphy->count("setg"), 1);
    EXPECT_EQ(display->areaChanges.size(), 1u);
    EXPECT_EQ(display->endLoadings, 1);
}

TEST_F(KsSelfViewTest, ACaptainWhoseTeamIsAllDeadMakesOnePassEachAndFollowsTheAction)
{
    deadSelf();
    mate(2, kOwnArea, true);
    mate(3, kOwnArea, true);
    mate(4, kOwnArea, true);
    team(kSelfRole, {{1, 2}, {2, 3}, {3, 4}, {4, 1}});
    g_ViewBattleRoleId = 3;
    self->ViewBattle();
    EXPECT_EQ(order->count("GetNextId"), 3);
    EXPECT_EQ(followed(), action.get());
    EXPECT_EQ(g_ViewBattleRoleId, 0);
    EXPECT_TRUE(display->areaChanges.empty());
}

TEST_F(KsSelfViewTest, ANewTeammateInTheSameAreaNeedsNoAreaChange)
{
    deadSelf();
    mate(2, kOwnArea, true);
    Recorder* living = mate(3, kOwnArea, false);
    team(kSelfRole, {{1, 2}, {2, 3}, {3, 1}});
    // Without the free camera mode at first, the group's camera is switched.
    camera->answers["GetModeIf"] = 0;
    hero->compute["SetCam"] = [this](const selfworld::Call&)
    {
        camera->answers["GetModeIf"] = long(modeHandle);
        return 1L;
    };
    self->ViewBattle();
    EXPECT_EQ(g_ViewBattleRoleId, 3);
    EXPECT_EQ(hero->count("SetCam"), 1);
    EXPECT_EQ(followed(), living);
    EXPECT_TRUE(display->areaChanges.empty());
    EXPECT_EQ(display->endLoadings, 0);
}

TEST_F(KsSelfViewTest, ResettingTheViewReturnsToTheOwnAreaOnlyWhenElsewhere)
{
    deadSelf();
    struct Case
    {
        int32_t current;
        std::vector<long> areaChanges;
        int endLoadings;
        std::vector<long> setg;
    };
    const Case cases[] = {
        {kOwnArea, {}, 0, {}},
        {30, {kOwnArea}, 1, {-30}},
    };
    for (const Case& c : cases)
    {
        display->areaChanges.clear();
        display->endLoadings = 0;
        bodyphy->calls.clear();
        camera->calls.clear();
        map->GetMapIds()[2] = c.current;
        g_ViewBattleRoleId = 2;
        EXPECT_FALSE(self->fun("ResetVBCam", script::ARGS()).isError());
        EXPECT_EQ(display->areaChanges, c.areaChanges) << c.current;
        EXPECT_EQ(display->endLoadings, c.endLoadings) << c.current;
        std::vector<long> setg;
        for (const selfworld::Call& call : bodyphy->calls)
            setg.push_back(call.numbers.at(0));
        EXPECT_EQ(setg, c.setg) << c.current;
        ASSERT_NE(camera->last("ResetCurCam"), nullptr);
        EXPECT_EQ(camera->last("ResetCurCam")->items, std::vector<Item*>{hero.get()});
        EXPECT_EQ(g_ViewBattleRoleId, 0);
    }
}
