#pragma once
// AIEng_Event ("AIE_Event"): one world event of the AI engine (an AIEngEvent
// record) as a script item. Scripts, rows of event data (LoadFromData) and
// the server ("AIEInit") set its values; on its updates it finds the engine
// world of its map area, fills the selection values that name its creator,
// waits for the NPC it is to follow, adds its record to the world and keeps
// the record on that NPC. It deletes itself when the record has no effect
// left, when the followed NPC's proxy has gone, or when its creator asks
// for its events to go; its deletion takes the record out of the world and
// tells every registered proxy, so a brain lets go of it.
//
// The world and the followed body are weak references (bound to the
// world's and the proxy's IBeRefObject parts): neither is ever reached
// after it has gone. The record is counted: the world's manager holds it
// too once added. Main thread only, as the item tree.
#include <cstdint>
#include <string>

#include "aiengevent.h"
#include "airefptr.h"
#include "item.h"
#include "itargetgetpos.h"
#include "objptr.h"
#include "scrivomembers.h"

class AIEng_World;
class CAIProxy;
class IObjPoseMgr;

// The "AIEInit" payload: 17 packed little-endian bytes.
struct AIEInitMessage
{
    static constexpr int32_t kSize = 17;
    int32_t dataId = 0;     // the event data record to load
    int32_t linkId = 0;     // the NPC to follow (positive)
    uint8_t areaIndex = 0;  // the map's relative world index
    int32_t hateTarget = 0; // the record's hate target
    int32_t creatorId = 0;  // the NPC that made the event
};
// Reads the payload; false (out untouched) when fewer than kSize bytes are
// there (a null data pointer counts as none). Bytes past kSize are ignored.
bool DecodeAIEInit(const char* data, int32_t length, AIEInitMessage& out);

class AIEng_Event : public Item, public ITargetGetPos, public IBeRefObject
{
    LUMO_SCRIPT_CLASS(AIEng_Event, "AIEng_Event", Item, Item)
    SCRIVO_MEMBER_TABLE(AIEng_Event, Item)

public:
    // The item's count, not the referable part's link.
    using Item::AddRef;
    using ItemIo::netFun;

    // The creator placeholder of a selection value ("creator").
    static constexpr int32_t kCreatorPlaceholder = -100;
    // How long an event waits for its creator's group values before it
    // joins with the placeholders left in place.
    static constexpr int32_t kCreatorWaitMs = 2000;

    AIEng_Event();
    ~AIEng_Event() override;

    // Notes the creation time.
    void OnCreated() override;
    // Joins, links, adds, follows, then the effect check (see above).
    void OnUpdate(unsigned long updateCount) override;
    // The delete-created-events event: an item of that creator deletes
    // itself. That event answers false; every other goes to Item.
    bool OnEvent(uint32_t message, Event* e) override;
    // Tells every registered proxy, leaves the world, empties the weak
    // references to the item.
    bool OnDelete() override;
    // "AIEInit" (always answered 1); every other call goes to ItemIo.
    long netFun(int id, const char* data, IOMSG* msg) override;
    // IID_IBeRefObject answers the referable part.
    int QueryInterface2(uint64_t id, void** out) override;

    // ITargetGetPos: the record's position.
    D3DXVECTOR3* GetTargetPos(D3DXVECTOR3* out) override;

    // Loads event data record id into the item through its own properties,
    // by the map's event data definition and data source; nothing without
    // the map ("_aimap" of the group). Always true.
    bool LoadFromData(int32_t recordId);
    // Follows NPC npcId: the link id is set, and the link made when the NPC
    // is registered (the record's sender becomes the NPC's engine id).
    // Always true.
    bool LinkById(int32_t npcId);
    // The action text with each "<member>" replaced by the item's value of
    // that member; problems are reported (texts 18 to 21).
    std::string ExpandAction();
    // The wrapped record.
    AIEngEvent* GetEvent() const { return m_event.get(); }
    // Wraps another record (a brain expanding an event's action text).
    void SetEvent(AIEngEvent* record) { m_event = record; }
    // The link becomes pose, weakly bound to owner (the followed proxy).
    virtual void SetLinkTarget(IObjPoseMgr* pose, IBeRefObject* owner);

    // The world while it lives, else null.
    AIEng_World* World() const { return m_world.Get(); }
    // world := w (null: none), weakly.
    void SetWorld(AIEng_World* w);
    // Follows the NPC of proxy ("LinkTo"); the link id stays.
    void LinkToProxy(CAIProxy* proxy);
    // Whether the link is bound to a live proxy.
    bool Linked() const { return m_link.IsValid(); }

    int32_t linkId = -1;
    std::string name;
    int32_t areaIndex = 1;
    bool networkInitialised = false;
    int32_t createdAt = 0;
    bool added = false;
    int32_t creatorId = -1;
    bool following = false;

private:
    // Fills the creator placeholders of selection values 1 to 4 from the
    // creator's group values, then binds the map's world of the area; the
    // join waits for the creator while placeholders remain, at most
    // kCreatorWaitMs after creation.
    void TryJoin();
    void AddToWorld();

    IObjPtrT<AIEng_World> m_world;
    IObjPtrT<IObjPoseMgr> m_link;
    AIRefPtr<AIEngEvent> m_event;
};

// The id of the event a brain sends through the item tree to delete the
// events it created (its wParam is the brain's NPC id); taken once when
// the plug-in starts.
uint32_t AIEDelCreatedEventId();
