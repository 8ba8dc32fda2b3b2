#pragma once
// CAIProxy ("AIProxy"): the AI's side of one character, NPC or player. A
// script places it in the character's item group, beside the body's
// items, and wires it with the setters ("setfsm", "setposemgr", "setphy",
// ...), which gather the body's interfaces into the NPC's context record.
// The proxy owns that record, its game data, its named variables, its
// engine record (AINpcInfo) and its turn controller; it registers with the
// process's world registry when created, joins the engine world of its
// area ("EnterArea", "AIEWorld") and answers the engine's position and
// facing questions. A brain ("AI") attaches to it and takes the engine's
// commands over; a proxy without a brain ignores them (players' proxies).
//
// Other code holds it by weak references (IObjPtr) linked to its
// IBeRefObject part: deleting the proxy leaves its world, takes its
// little-map entry away and empties those references; its destructor
// marks the context record gone for a brain that holds the record longer.
// The record is shared (the brain keeps it); everything else lives and
// dies with the proxy.
// Main thread only.
#include <cstdint>
#include <memory>

#include "aicontext.h"
#include "aidatasetinterface.h"
#include "ainpcinfo.h"
#include "aiturncontroller.h"
#include "aivars/aiv4var.h"
#include "aivars/gamedata.h"
#include "aiworld/aimap2.h"
#include "d3dx9math.h"
#include "item.h"
#include "itargetgetpos.h"
#include "objptr.h"
#include "proxybrain.h"
#include "scrivomembers.h"

class AIEng_Event;
class AIEng_World;
class IAIControl;
class ILittleMap;
struct MapItem;

// The position of an actor: the proxy's answer to IActor::kId.
class IActor
{
public:
    // Low word 0xF5AC2AC4, high word 0xAA52A6F2.
    static constexpr uint64_t kId = 0xAA52A6F2F5AC2AC4ull;

    // Writes the actor's position into out and returns out.
    virtual D3DXVECTOR3* GetActorPos(D3DXVECTOR3* out) = 0;

protected:
    ~IActor() = default;
};

class CAIProxy : public Item,
                 public IActor,
                 public IBeRefObject,
                 public AIObject,
                 public GameNpc,
                 public ITargetGetPos
{
    LUMO_SCRIPT_CLASS(CAIProxy, "CAIProxy", Item, Item)
    SCRIVO_MEMBER_TABLE(CAIProxy, Item)

public:
    // The item's count, not the referable part's link.
    using Item::AddRef;

    CAIProxy();
    CAIProxy(const CAIProxy&) = delete;
    CAIProxy& operator=(const CAIProxy&) = delete;
    // Marks the shared record gone and leaves it without the proxy's parts.
    ~CAIProxy() override;

    void OnCreat() override;
    // Binds the proxy to its group: the world registry (when there is
    // one), the debug little map of the window's "_DbgRMap", whether the
    // group is the player's own ("selfcharacter"; an earlier "ImSelf"
    // stays) and the character's network sender ("npccharacter").
    void OnCreated() override;
    // Moves the little-map entry with the body. The base update is not run.
    void OnUpdate(unsigned long updateCount) override;
    // Leaves the world, removes the little-map entry and empties every
    // weak reference to the proxy.
    bool OnDelete() override;
    // IActor::kId answers the actor part, IAIDataSet::kId the proxy's one
    // data-set adapter, IID_IBeRefObject the referable part.
    int QueryInterface2(uint64_t id, void** out) override;

    // The record shared with the brain.
    virtual BTreeRunData* GetContext() { return m_context.get(); }
    // The game data's user id.
    virtual int GetNpcUid() { return gameData.GetUid(); }
    // An engine event item is going: the attached brain hears it (a proxy
    // without a brain does nothing).
    virtual void OnEventGone(AIEng_Event* item);

    // ---- the context's setters (null stores null) ----
    void SetFsm(FsmInterface* fsm);
    void SetPoseMgr(IObjPoseMgr* pose);
    void SetAction(ActionInterface* action, GroundPosInterface* ground);
    void SetPosMgr(PosmgrInterface* posMgr);
    // The body goes into the context and into the turn controller.
    void SetPhy(IPhysics4Game* physics, IHitBody* hitBody);
    void SetEvtListener(IAIEvtListener* listener);

    // ---- the brain's side ----
    // Set by the brain when it binds the proxy; null detaches it.
    void SetBrain(IProxyBrain* attached) { brain = attached; }
    // The brain's control part, for the character that asks the proxy.
    void SetAIControl(IAIControl* control) { aiControl = control; }
    // The brain's data block goes into the context.
    void SetStateBlock(AIData2* data);

    // ---- worlds and areas ----
    // Leaves the world the record is in (while it lives), then joins world
    // unless it is null (a null world is told in the debug output when
    // "DebugPlan" is on).
    void SetAIWorld(AIEng_World* world);
    // The world the record is registered with, null when none or gone.
    AIEng_World* World() const { return m_world.Get(); }
    // Joins the map root's engine world of the area (the group's "_aimap")
    // and tells the map that this proxy entered it.
    void EnterArea(int areaId);
    // Switches the AI off: no brain, out of the world (the reference
    // stays), engine commands answered by the proxy again (ignored), no
    // turn-controller owner.
    void NoAI();
    // Stores the uid and opens the NPC's rows of "k_g_server.mdb".
    void SetBodyId(int id);
    // npcType, groupKeyC, groupKeyB and npcId, in that order.
    void SetGroupInfo(int npcType, int groupKeyC, int groupKeyB, int npcId);
    // Files the record under its new type: leaves the world and joins the
    // same world again.
    void SetNpcType(int type);

    // ---- named variables ----
    // The proxy a rule is evaluated for ("distance", "hate"): the brain
    // makes its own proxy the peer of each candidate. Held weakly.
    void SetPeer(CAIProxy* peer);
    CAIProxy* Peer() const { return m_peer.Get(); }
    // "distance" and "hate" against the peer, else the AI variables; one
    // shared record that every call overwrites: type 1 an integer, type 2
    // a float, 0 no value.
    AIVarValue& GetVar(const char* name) override;
    int GetId() override { return gameData.GetUid(); }

    // ---- GameNpc: the engine's questions ----
    // Ignored: a proxy without a brain takes no commands.
    void AIEngExecEvent(const AINpcToDo& task) override;
    // The pose manager's position, (0, 0, 0) without one.
    AIVector3* GetNpcPos(AIVector3* out) override;
    // The model's heading in the engine's convention: -pi/2 - yaw.
    float GetNpcDir() override;

    // ---- ITargetGetPos and IActor: the pose manager's position ----
    D3DXVECTOR3* GetTargetPos(D3DXVECTOR3* out) override;
    D3DXVECTOR3* GetActorPos(D3DXVECTOR3* out) override;

    // The proxy of a script value (unwrapped first); null for any other.
    static CAIProxy* FromValue(script::ScriptObject* value);

    // The record itself, for a brain that keeps it past the proxy.
    const std::shared_ptr<BTreeRunData>& SharedContext() const { return m_context; }
    // The adapter every IAIDataSet query answers.
    IAIDataSet* DataSet() { return &m_dataSet; }

    Item* parent = nullptr;
    bool inWorldInfo = false;
    IProxyBrain* brain = nullptr;    // the attached brain, null without
    IAIControl* aiControl = nullptr; // the attached brain's control part
    GameData gameData;
    AIV4Var vars;
    ILittleMap* debugMap = nullptr;   // the window's "_DbgRMap"
    MapItem* debugMapEntry = nullptr; // this proxy's entry in debugMap
    bool isSelf = false;              // the player's own character
    AITurnController moveState;
    AINpcInfo npcInfo;

private:
    // The proxy's data set for the character: one for the proxy's life,
    // counted through the proxy itself.
    class DataSetAdapter final : public IAIDataSet
    {
    public:
        explicit DataSetAdapter(CAIProxy& owner) : m_owner(owner) {}
        void setReleaseFlag() override {}
        int getReleaseFlag() override { return 0; }
        int AddRef() override;
        int getref() override;
        int release(const char* file, int line, const char* func) override;
        void SetAIWorld(Item* world) override;
        void SetNpcType(int type) override;

    private:
        CAIProxy& m_owner;
    };

    // Leaves the world's registration (by the record, never by an id that
    // another NPC of that world may share); the reference stays.
    void LeaveWorld();
    void DropMapEntry();

    std::shared_ptr<BTreeRunData> m_context;
    IObjPtrT<AIEng_World> m_world;
    IObjPtrT<CAIProxy> m_peer;
    AIVarValue m_value;
    DataSetAdapter m_dataSet{*this};
};
