// The string event item under a group whose ancestor has the hub child
// "GameEvtMgr": named events become calls of the item's E_ functions with
// no argument, an integer or a number; other kinds, items without a hub,
// deleted items and names too long for the handler name call nothing.
#include <gtest/gtest.h>

#include <string>

#include "evtmgrfind.h"
#include "gameevents.h"
#include "keeping_probe.h"
#include "strevtitem.h"

namespace
{
const char kHandlers[] = "var log = ''; void E_Start() { log = log + 'Start;'; }"
                         "void E_Score(v) { log = log + 'Score(' + v + ');'; }";

std::string Log(Item* i)
{
    script::VREF v = i->getOwnVar("log");
    return v ? std::string(v->to_string()) : "<none>";
}

class EvtItem : public gameevents::Tree
{
protected:
    // The hub under the window; the item in a group two levels below.
    StrEvtItem* NewItem(Item* under = nullptr)
    {
        if (!under)
        {
            auto* group = Add(new Item());
            group->setGroup(1);
            under = Add(new Item(), group);
        }
        auto* i = Add(new StrEvtItem(), under);
        Create();
        i->lml(kHandlers);
        return i;
    }
    void FireFloat(gameevents::TestEvtMgr* hub, const char* name, float v)
    {
        GameEventRec e(GEVT_NAMED_FLOAT);
        e.text = name;
        e.fValue = v;
        hub->FireEvent(&e);
    }
};
} // namespace

TEST_F(EvtItem, NamedEventsCallTheHandlersWithTheirValues)
{
    gameevents::TestEvtMgr* hub = AddHub();
    StrEvtItem* i = NewItem();
    for (int kind : {21, 22, 23})
        EXPECT_EQ(hub->Live(kind), 1) << kind;
    hub->Fire(GEVT_NAMED, "Start");
    EXPECT_EQ(Log(i), "Start;");
    hub->Fire(GEVT_NAMED_INT, "Score", 7);
    FireFloat(hub, "Score", 0.5f);
    EXPECT_EQ(Log(i), "Start;Score(7);Score(0.5);");
    // An event without a handler does nothing.
    hub->Fire(GEVT_NAMED, "Missing");
    EXPECT_EQ(Log(i), "Start;Score(7);Score(0.5);");
}

TEST_F(EvtItem, OtherKindsCallNothing)
{
    AddHub();
    StrEvtItem* i = NewItem();
    for (int kind : {20, 24, 18, 10000})
    {
        GameEventRec e(kind);
        e.text = "Start";
        EXPECT_TRUE(i->OnListenEvent(&e)) << kind;
    }
    EXPECT_EQ(Log(i), "");
}

TEST_F(EvtItem, WithoutAHubAboveTheItemNeverRegisters)
{
    // The hub stands in a branch beside the item's, not above it.
    auto* side = Add(new Item());
    gameevents::TestEvtMgr* hub = AddHub(side);
    auto* group = Add(new Item());
    group->setGroup(1);
    StrEvtItem* i = NewItem(group);
    EXPECT_FALSE(i->HasEvtMgr());
    EXPECT_TRUE(hub->lists.empty());
}

TEST_F(EvtItem, AHubWithoutItsReferablePartIsPassedForTheNextLevel)
{
    auto* group = Add(new Item());
    group->setGroup(1);
    gameevents::TestEvtMgr* upper = AddHub();
    gameevents::TestEvtMgr* lower = AddHub(group);
    lower->noRefPart = true;
    StrEvtItem* i = NewItem(group);
    EXPECT_EQ(i->GetEvtMgr(), static_cast<IEventMgr*>(upper));
    EXPECT_TRUE(lower->lists.empty());
    EXPECT_EQ(upper->Live(GEVT_NAMED), 1);
}

TEST_F(EvtItem, TheHubSkipsADeletedItem)
{
    gameevents::TestEvtMgr* hub = AddHub();
    StrEvtItem* i = NewItem();
    Destroy(i);
    for (int kind : {21, 22, 23})
        EXPECT_EQ(hub->Live(kind), 0) << kind;
    hub->Fire(GEVT_NAMED, "Start");
}

TEST_F(EvtItem, ANameTooLongForTheHandlerIsSkippedWithATrace)
{
    gameevents::TestEvtMgr* hub = AddHub();
    StrEvtItem* i = NewItem();
    const std::string longest(StrEvtItem::kMaxEventName, 'a'), tooLong(70, 'b');
    i->lml(("void E_" + longest + "() { log = log + 'longest;'; }").c_str());
    hub->Fire(GEVT_NAMED, longest.c_str());
    EXPECT_EQ(Log(i), "longest;");
    EXPECT_EQ(i->get_HandlerName(), "E_" + longest);

    hub->Fire(GEVT_NAMED, tooLong.c_str());
    EXPECT_TRUE(keepingprobe::traced("event name of 70 characters skipped"));
    EXPECT_EQ(Log(i), "longest;");
    EXPECT_EQ(i->get_HandlerName(), "E_" + longest);
}

TEST_F(EvtItem, FindingTheHubByPositionAnswersItsHandleAndNothingOnceItHasGone)
{
    gameevents::TestEvtMgr* hub = AddHub();
    Create();
    const int64_t handle = FindEventMgrHandle(window.get());
    EXPECT_EQ(handle, hub->handle.handle());
    EXPECT_EQ(FindEventMgr(window.get()), static_cast<IEventMgr*>(hub));
    EXPECT_EQ(FindEventMgr(nullptr), nullptr);
    // A child at index 1 that answers nothing.
    auto* other = Add(new Item());
    Add(new Item(), other);
    Add(new Item(), other);
    EXPECT_EQ(FindEventMgr(other), nullptr);

    Destroy(hub);
    EXPECT_EQ(ResolveEventMgr(handle), nullptr);
}
