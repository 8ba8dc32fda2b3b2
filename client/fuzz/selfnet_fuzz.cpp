// The player's character's netFun on (one of its 82 message ids, arbitrary
// payload). The character sits in its group in a displayed map with a logic
// map, in a window, over in-memory role tables, selfdt and empty task
// tables, with a state machine and a position manager that do nothing; the
// messages come from no connection.
//
// Input: the first byte picks the message (modulo 82); the rest is the
// payload, copied into a block of exactly its length so that a read past it
// is caught.
// Checks: every message of the character's own answers 1, the pack content
// without payload -1; a short entry record changes no identity; script text
// never runs (no game connection).
#include <cstdint>
#include <cstring>
#include <vector>

#include "fsminterface.h"
#include "support/fsmnoops.h"
#include "fuzzcheck.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/user/ksself.h"
#include "game/user/ksselfmsgs.h"
#include "gamecolumns.h"
#include "gamestatic/gamestatic.h"
#include "iomsg.h"
#include "posmgrinterface.h"
#include "screen.h"
#include "window.h"
#include "winmsgbox.h"
#include "xkeel.h"
#include "xprobenull.h"
#include "xservice.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
using namespace ksselfmsgs;

const struct Publisher
{
    Publisher() { xservice::publish("ixprobe", static_cast<ixprobe*>(new xprobenull), "2010/2/11"); }
} g_publisher;

class QuietFsm : public Item, public FsmInterfaceNoOps
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (out && id == FsmInterface::kId)
        {
            *out = static_cast<FsmInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
};

class QuietPosMgr : public Item, public PosmgrInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (out && id == PosmgrInterface::kId)
        {
            *out = static_cast<PosmgrInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    void SetRoteImm(float) override {}
    void SetRoteAndSync(float) override {}
    void UpdateOffset(int) override {}
    void ApplyOffset(float, float, float) override {}
    void ClearAngOff() override {}
    void ClearPlanOff() override {}
    void SetOffScale(float) override {}
    void SetSpeed(float) override {}
};

struct World
{
    script::VREFT<Screen> screen = new Screen();
    script::VREFT<Window> window = new Window();
    script::VREFT<DisplayMap> display = new DisplayMap();
    script::VREFT<LogicMap> logic = new LogicMap();
    script::VREFT<Item> hero = new Item();
    script::VREFT<ksSelf> self = new ksSelf();
    script::VREFT<QuietFsm> fsm = new QuietFsm();
    script::VREFT<QuietPosMgr> pos = new QuietPosMgr();
    World()
    {
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        std::vector<tbdatafixture::TestTable> tables;
        for (gamecolumns::RoleTable& t : gamecolumns::roleTables())
            tables.push_back({t.name, tbdatafixture::TableBuilder(std::move(t.fields)), 0});
        for (const char* t : {"role_state", "gend_user"})
            tables.push_back({t, tbdatafixture::TableBuilder(gamecolumns::columns(24)), 0});
        check(tbdatafixture::addTestDatabase(CGameStatic::kServerDb, std::move(tables)));
        std::vector<tbdatafixture::TestTable> ui;
        ui.push_back(
            {"selfdt", tbdatafixture::TableBuilder(gamecolumns::columns(12, {{2, gamecolumns::kText}})), 7});
        check(tbdatafixture::addTestDatabase("GameUI.mdb", std::move(ui)));
        using gamecolumns::kBool;
        using gamecolumns::kText;
        std::vector<tbdatafixture::TestTable> game;
        game.push_back({"Task",
                        tbdatafixture::TableBuilder(gamecolumns::columns(
                            26, {{3, kText}, {7, kText}, {15, kText}, {22, kBool}, {24, kText}})),
                        0});
        game.push_back({"TaskSynData", tbdatafixture::TableBuilder(gamecolumns::columns(4)), 0});
        game.push_back(
            {"Campaign", tbdatafixture::TableBuilder(gamecolumns::columns(10, {{6, kText}, {9, kText}})), 0});
        check(tbdatafixture::addTestDatabase("game.mdb", std::move(game)));
        Screen::screen = screen.get();
        window->setParent(screen.get(), nullptr);
        display->setGroup(1);
        display->setParent(window.get(), nullptr);
        logic->setParent(display.get(), nullptr);
        display->setVar("_LogicMap", logic.get());
        hero->setName("hero");
        hero->setParent(display.get(), nullptr);
        hero->lml("var ran = 0;\n");
        self->setParent(hero.get(), nullptr);
        fsm->setParent(hero.get(), nullptr);
        pos->setParent(hero.get(), nullptr);
        self->SetFsm(fsm.get());
        self->SetPosMgr(pos.get());
    }
};

World* world = nullptr;

// The messages whose handlers are another source's (their answers are not
// checked here).
bool handedToOthers(int which)
{
    static const int others[] = {mAddResOk,      mAidConfirm,   mBalance,    mChgDropItem,  mChgRecruitItem,
                                 mCollDlg,       mCollLine,     mCollLine1,  mCollectInfo,  mEndCollLine,
                                 mGameStart,     mInviteToTeam, mMapReady,   mOnResetGame,  mPVPMsgStr,
                                 mServerChgArea, mSetArea,      mSetMapID,   mShowDropItem, mShowRecruit,
                                 mUserReday,     mComeInRoom,   mControlNpc, mDropBItem,    mReturnVillage,
                                 mSetOnePage,    mSwTimer,      mTocCollObj, mTocRemainTm};
    for (int o : others)
        if (o == which)
            return true;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    world = new World;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int which = data[0] % mCount;
    const int id = kIds[size_t(which)];
    std::vector<char> bytes(data + 1, data + size);
    IOMSG msg;
    msg.data = bytes.empty() ? nullptr : bytes.data();
    msg.length = int32_t(bytes.size());
    ksSelf& self = *world->self;
    const int32_t user = self.m_UserId;

    const long r = self.netFun(id, msg.data, &msg);

    check(world->hero->getVar("ran") && world->hero->getVar("ran")->to_long() == 0);
    if (which == mSelfInit && bytes.size() < SelfEntry::kSize)
        check(self.m_UserId == user);
    if (which == mSetPackContent)
        check(r == (bytes.empty() ? -1 : 1));
    else if (!handedToOthers(which))
        check(r == 1);
    return 0;
}
