#pragma once
// CAIProxy ("AIProxy"): the AI's side of one character, NPC or player. It
// lives in the character's item group, owns the NPC's context record, its
// game data, its named variables and its engine record, and registers with
// the process's world registry when it is created, so that brains find it
// by user id, by type and area, and by sight.
//
// Other code holds it by weak references (IObjPtr) linked to its
// IBeRefObject part: deleting the proxy empties them, and its destructor
// marks the context record as gone for a brain that holds the record
// longer. The context record is shared (the brain keeps it); the game
// data, the variables and the engine record live and die with the proxy.
//
// This is the proxy's core: the record and its parts, registration and
// the references. The body setters, the engine worlds, the brain link and
// its script methods are built on it.
// Main thread only.
#include <cstdint>
#include <memory>

#include "aicontext.h"
#include "ainpcinfo.h"
#include "aivars/aiv4var.h"
#include "aivars/gamedata.h"
#include "item.h"
#include "objptr.h"

class CAIProxy : public Item, public IBeRefObject
{
    LUMO_SCRIPT_CLASS(CAIProxy, "CAIProxy", Item, Item)

public:
    // The item's count, not the referable part's link.
    using Item::AddRef;

    CAIProxy();
    CAIProxy(const CAIProxy&) = delete;
    CAIProxy& operator=(const CAIProxy&) = delete;
    // Marks the shared record gone and leaves it without the proxy's parts.
    ~CAIProxy() override;

    // Registers with the current world registry (when there is one) once
    // the proxy sits in a group.
    void OnCreated() override;
    // Empties every weak reference to the proxy.
    bool OnDelete() override;
    // IID_IBeRefObject answers the referable part.
    int QueryInterface2(uint64_t id, void** out) override;

    // The record shared with the brain.
    virtual BTreeRunData* GetContext() { return m_context.get(); }
    // The game data's user id.
    virtual int GetNpcUid() { return gameData.GetUid(); }

    // The proxy of a script value (unwrapped first); null for any other.
    static CAIProxy* FromValue(script::ScriptObject* value);

    // The record itself, for a brain that keeps it past the proxy.
    const std::shared_ptr<BTreeRunData>& SharedContext() const { return m_context; }

    Item* parent = nullptr;
    bool inWorldInfo = false;
    GameData gameData;
    AIV4Var vars;
    AINpcInfo npcInfo;

private:
    std::shared_ptr<BTreeRunData> m_context;
};
