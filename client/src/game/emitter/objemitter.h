#pragma once
// ObjEmitter ("CObjEmitter"): an invisible item that drops game objects
// into its group when its scripts say so. Its scripts define a drop list
// (what may drop, by weight and count), birth regions (spawn positions
// under ids) and timing: after a start delay it raises "OnTimer" every
// refresh delay, and it dies after its life time or its number of drops.
// A drop draws one record by weight, makes the object by class name, by
// object id or by item id (through the goods table), hands it a handle of
// the emitter and raises "OnEmit".
//
// The game's event hub stops an emitter for good with event 14. The hub is
// found at creation and held by its handle; the registration follows the
// emitter through its referable part and is withdrawn when the emitter
// goes, so no event reaches a destroyed emitter. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/emitter/birthrgn.h"
#include "gamebodydata.h"
#include "ieventmgr.h"
#include "item.h"
#include "objptr.h"
#include "scrivomembers.h"

// The type under which the emitter hands itself to what it drops
// ("SetEmitter" receives such a handle).
inline constexpr uint64_t kObjEmitterHandleType = qfxMakeId(0x4f424a45, 0x4d495431);

class ObjEmitter : public Item, public EventListener, public IBeRefObject
{
    LUMO_SCRIPT_CLASS(ObjEmitter, "ObjEmitter", Item, Item)
    SCRIVO_MEMBER_TABLE(ObjEmitter, Item)

public:
    using Item::AddRef;

    struct Drop
    {
        std::string className;
        int32_t id = 0;
        float weight = 100.0f;
        int32_t count = 1;
    };

    ObjEmitter();
    ~ObjEmitter() override;

    void OnCreated() override;
    void OnUpdate(unsigned long updateCount) override;
    void update() override;

    // The timers by elapsed milliseconds (at most 1000 a step).
    virtual void Tick(int32_t elapsed);
    virtual void ObjDead();
    // One drop, unless stopped.
    virtual void EmitObj();
    virtual void OnTimer();
    // "OnDead", then the item goes; a dead emitter does not die again.
    virtual void Die();

    ListenPos GetListenPos() override { return ListenPos{}; }
    // Event 14 stops the emission for good.
    bool OnListenEvent(GameEventRec* e) override;

    // Appends one record per full triple (name or id, weight, count) of the
    // arguments from first on, and sets the mode for all of them.
    void DefineDrops(script::MemberArgs& a, int mode);
    // Region type 1 from text; a region of the same id is replaced.
    void DefBirthRgn(int id, int type, const char* text);
    IBirthRgn* FindRegion(int id) const;
    // The index of the record drawn by weight, its count lowered; -1 for none.
    int DrawDrop();
    int GetRand(int id);
    int GetIdle(int id);

    int64_t Handle() const { return m_handle; }
    int64_t RegionHandle(int id) const;
    const std::vector<Drop>& Drops() const { return drops; }
    const BirthPoint& LastPoint() const { return lastPoint; }
    const gamebody::BodyData& OwnBodyData() const { return bodyData; }
    bool Stopped() const { return stopped != 0; }
    bool Alive() const { return alive != 0; }
    int32_t NumLeft() const { return numLeft; }
    int32_t LifeLeft() const { return lifeLeft; }

private:
    struct Region
    {
        std::unique_ptr<IBirthRgn> region;
        int64_t handle = 0;
    };
    void Withdraw();
    // The object made for a drawn record, null when none.
    Item* MakeObject(const Drop& drop);

    gamebody::BodyData bodyData;
    // The hub's handle, resolved at each use (the hub may go first).
    int64_t eventMgr = 0;
    int32_t lastTick = 0;
    int32_t startLeft = 0;
    int32_t refreshLeft = 100;
    uint8_t stopped = 1;
    uint8_t alive = 1;
    int32_t life = 1000;
    int32_t maxNum = 1;
    uint8_t trackEmitObj = 0;
    int32_t startDelay = 0;
    int32_t refreshDelay = 100;
    std::vector<Region> regions;
    BirthPoint lastPoint;
    std::vector<Drop> drops;
    int32_t dropMode = 0;
    int32_t numLeft = 1;
    int32_t lifeLeft = 1000;
    int64_t m_handle = 0;
};
