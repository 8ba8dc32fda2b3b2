#pragma once
// The game's event hub as the map's AI root meets it, for the tests that
// poll players.
#include <cstdint>
#include <vector>

#include "addplayerrgn.h"
#include "ieventmgr.h"
#include "item.h"
#include "qfxnativeobjects.h"
#include "scrivomembers.h"

// The game's hub (named as the game names it, "GameEvtMgr") as the AI root meets it: "getevtmgr" answers a
// handle of its hub part (or a number that is no handle, when told), and a request for the player list calls
// the AI root back once per player.
class PlayerHub : public Item, public IEventMgr
{
    LUMO_SCRIPT_CLASS(PlayerHub, "PlayerHub", Item, Item)
    SCRIVO_MEMBER_TABLE(PlayerHub, Item)

public:
    PlayerHub() : handle(IID_IEventMgr, static_cast<IEventMgr*>(this)) {}
    bool FireEvent(GameEventRec* e) override
    {
        if (e->kind != GEVT_ADDPLAYERRGN || !e->pointer)
            return false;
        ++requests;
        auto* root = static_cast<IAddPlayerRgnInfo*>(e->pointer);
        for (const PlayerRgnInfo& p : players)
            answers.push_back(root->AddPlayerRgnInfo(p));
        return true;
    }
    void Touch(void*) override {}
    void Clear() override {}
    void AddListener(IObjPtrT<EventListener>, int) override {}
    void Replay(EventListener*) override {}

    static PlayerRgnInfo Player(float x, float y, float z, int32_t tag)
    {
        PlayerRgnInfo p;
        p.word0 = tag;
        p.pos[0] = x;
        p.pos[1] = y;
        p.pos[2] = z;
        p.words[3] = tag * 10;
        return p;
    }

    qfx::NativeCallHandle handle;
    bool stale = false;
    int requests = 0;
    std::vector<PlayerRgnInfo> players;
    std::vector<uint32_t> answers;
};

inline const script::MemberTable& PlayerHub::scriptMemberTable()
{
    using M = script::Members<PlayerHub>;
    static const script::MemberTable t = script::MemberTable::make<PlayerHub, Item>({
        M::method("getevtmgr", [](PlayerHub& h, script::MemberArgs&)
                  { return script::Ret::integer(h.stale ? 987654321L : long(h.handle.handle())); }),
    });
    return t;
}
