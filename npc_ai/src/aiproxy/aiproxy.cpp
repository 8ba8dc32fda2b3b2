// The AI proxy: its record, registration, the body's setters, the engine
// worlds, the brain link, the named variables and the script members.
#include "aiproxy/aiproxy.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "actioninterface.h"
#include "aicontrolinterface.h"
#include "aiswitches.h"
#include "aiworld/aimapinfo.h"
#include "aiworld/aiworldinfo.h"
#include "flock/aiengworld.h"
#include "fsminterface.h"
#include "groundposinterface.h"
#include "ihitbody.h"
#include "ilittlemap.h"
#include "iobjposemgr.h"
#include "kitlog.h"
#include "msgsendinterface.h"
#include "npcmindstart.h"
#include "physbody.h"
#include "posmgrinterface.h"
#include "scriptvalue.h"
#include "tbdata.h"
#include "window.h"

namespace
{
using A = script::MemberArgs;
using script::Ret;

// The NPCs' role tables live in the server's database.
constexpr char kServerDb[] = "k_g_server.mdb";

// The item a script value stands for (unwrapped first); null for any other.
Item* ItemOf(script::ScriptObject* value)
{
    if (!value)
        return nullptr;
    script::VREF inner = value->exuviate();
    return inner ? dynamic_cast<Item*>(inner.get()) : nullptr;
}

// The id must be T's own: the void pointer is cast straight to T, with nothing to check the match.
// Null covers both a missing object and one that does not know the interface.
template <class T> T* Ask(script::ScriptObject* object, uint64_t id)
{
    void* out = nullptr;
    if (!object || !object->QueryInterface2(id, &out))
        return nullptr;
    return static_cast<T*>(out);
}

// The value record: type in the first word, the 32-bit payload in the
// second (a float by its bits).
void SetInt(AIVarValue& v, int32_t i)
{
    v.word0 = 1;
    v.word1 = i;
}
void SetFloat(AIVarValue& v, float f)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    v.word0 = 2;
    v.word1 = static_cast<intptr_t>(bits);
}
} // namespace

CAIProxy::CAIProxy() : m_context(std::make_shared<BTreeRunData>())
{
    // The record points straight into this proxy's members, while its shared ownership lets it
    // outlive the proxy. That is why the destructor blanks it.
    m_context->gameData = &gameData;
    m_context->npcInfo = &npcInfo;
    m_context->moveState = &moveState;
    // The proxy stands in as its own group until OnCreated finds a parent.
    m_context->group = this;
    vars.context = m_context.get();
    npcInfo.gameNpc = this;
}

CAIProxy::~CAIProxy()
{
    // The world was given the address of npcInfo, so the entry has to come out before that member
    // is destroyed.
    LeaveWorld();
    // A brain may keep the record: it must find none of the proxy's parts.
    *m_context = BTreeRunData{};
    // This has to follow the blanking, which would otherwise overwrite the mark.
    m_context->proxyGone = 1;
}

void CAIProxy::OnCreat()
{
    Item::OnCreat();
}

void CAIProxy::OnCreated()
{
    Item::OnCreated();
    Item* group = getParent();
    if (group)
    {
        parent = group;
        m_context->group = group;
        if (AIWorldInfo* registry = AIWorldInfo::GetInstance())
            registry->AddObj(this);
        inWorldInfo = true;
    }
    if (Window* window = getWindow())
        if (script::VREF map = window->getVar("_DbgRMap"))
            if (ILittleMap* little = Ask<ILittleMap>(map.get(), ILittleMap::kInterfaceId))
            {
                // The map and its entry are kept as a pair, both set or both null. The label takes
                // the user id as it is at this moment; SetBodyId does not rewrite it.
                debugMap = little;
                debugMapEntry = little->IMap_CreateMapItem();
                if (debugMapEntry)
                    std::snprintf(debugMapEntry->label, sizeof debugMapEntry->label, "%d", gameData.GetUid());
                else
                    debugMap = nullptr;
            }
    if (group)
    {
        // An "ImSelf" written before the creation (a page's attribute)
        // stays: the group's own character only adds to it.
        if (group->find("selfcharacter", 0))
            isSelf = true;
        if (Item* character = group->find("npccharacter", 0))
            m_context->msgSend = Ask<MsgSendInterface>(character, MsgSendInterface::kId);
    }
}

// Copies the body's position and yaw to its mark on the little map. Without a pose the mark sits
// at the origin with yaw 0.
void CAIProxy::OnUpdate(unsigned long /*updateCount*/)
{
    if (!debugMap || !debugMapEntry)
        return;
    D3DXVECTOR3 at(0.0f, 0.0f, 0.0f), ypr(0.0f, 0.0f, 0.0f);
    if (IObjPoseMgr* pose = m_context->poseMgr)
    {
        pose->GetPos(&at);
        pose->GetYPR(&ypr);
    }
    debugMapEntry->pos = at;
    debugMapEntry->w = ypr.y;
    if (isSelf)
        debugMap->IMap_SetWorldCenter(at.x, at.y, at.z);
}

bool CAIProxy::OnDelete()
{
    // Out of the world, and no more calls to the brain: its weak reference to
    // this proxy empties below, so it could not detach itself, and its memory
    // may go before this proxy's.
    NoAI();
    // NoAI still needs this reference to take the record out of the world, so it is cleared only
    // afterwards.
    m_world = nullptr;
    DropMapEntry();
    DelSelf();
    return Item::OnDelete();
}

int CAIProxy::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return Item::QueryInterface2(id, out);
    // Each answer is cast to the exact interface before it becomes a void pointer, because the
    // bases of one object can lie at different addresses. No reference is added here for the
    // caller.
    if (id == IID_IBeRefObject)
    {
        *out = static_cast<IBeRefObject*>(this);
        return 1;
    }
    if (id == IActor::kId)
    {
        *out = static_cast<IActor*>(this);
        return 1;
    }
    // This interface is answered by a member object, not by a base class; its counting calls are
    // passed on to the proxy.
    if (id == IAIDataSet::kId)
    {
        *out = static_cast<IAIDataSet*>(&m_dataSet);
        return 1;
    }
    return Item::QueryInterface2(id, out);
}

void CAIProxy::OnEventGone(AIEng_Event* item)
{
    // After NoAI there is no brain to tell, and the notice is dropped.
    if (brain)
        brain->OnEngineEventDeleted(item);
}

// ---- setters ----

void CAIProxy::SetFsm(FsmInterface* fsm)
{
    m_context->fsm = fsm;
}

void CAIProxy::SetPoseMgr(IObjPoseMgr* pose)
{
    m_context->poseMgr = pose;
}

void CAIProxy::SetAction(ActionInterface* action, GroundPosInterface* ground)
{
    m_context->action = action;
    m_context->groundPos = ground;
}

void CAIProxy::SetPosMgr(PosmgrInterface* posMgr)
{
    m_context->posMgr = posMgr;
}

void CAIProxy::SetPhy(IPhysics4Game* physics, IHitBody* hitBody)
{
    m_context->physics = physics;
    m_context->hitBody = hitBody;
    // The physics body is held in two places, the shared record and the move state. Change it
    // through this setter so that both stay the same.
    moveState.physics = physics;
}

void CAIProxy::SetEvtListener(IAIEvtListener* listener)
{
    m_context->evtListener = listener;
}

void CAIProxy::SetStateBlock(AIData2* data)
{
    m_context->aiData = data;
}

// ---- worlds ----

void CAIProxy::LeaveWorld()
{
    // Only the record is taken out; m_world keeps its value, and a caller that is done with the
    // world clears it.
    if (AIEng_World* world = m_world.Get())
        world->RemoveAINpcInfo(&npcInfo);
}

void CAIProxy::DropMapEntry()
{
    if (debugMap && debugMapEntry)
        debugMap->IMap_DeleteMapItem(debugMapEntry);
    // Clearing both pointers stops OnUpdate from touching the deleted entry and makes a second
    // call harmless.
    debugMap = nullptr;
    debugMapEntry = nullptr;
}

void CAIProxy::SetAIWorld(AIEng_World* world)
{
    // Leaving works on the world m_world still names, so it must come before the reference
    // changes. Joining the same world again takes the record out and puts it back.
    LeaveWorld();
    m_world = nullptr;
    if (!world)
    {
        if (AISwitches().DebugPlan)
            Log("%s", NpcMindText(14));
        return;
    }
    m_world = world;
    m_world = static_cast<IBeRefObject*>(world);
    world->AddAINpcInfo(&npcInfo);
}

void CAIProxy::EnterArea(int areaId)
{
    // The record gets its id before it joins the world below. The id is refreshed even when no map
    // is found and the method returns early.
    if (m_context->gameData)
        npcInfo.npcId = m_context->gameData->GetUid();
    Item* group = getGroup();
    if (!group)
        return;
    script::VREF value = group->getVar("_aimap");
    script::VREF inner = value ? value->exuviate() : script::VREF();
    AIMapInfo* map = inner ? dynamic_cast<AIMapInfo*>(inner.get()) : nullptr;
    if (!map)
        return;
    // The world is joined first, so that the area's "PlayerEnter" runs with the proxy already in
    // it. If the map has no world for the area, the old one is still left and the map is still
    // told.
    SetAIWorld(map->GetAIMgr(areaId));
    map->OnPlayerEnter(this, areaId);
}

// Cuts the links to the brain and takes the record out of the engine world. The shared record and
// the interfaces set in it stay, so the body's setters need not be called again.
void CAIProxy::NoAI()
{
    brain = nullptr;
    aiControl = nullptr;
    LeaveWorld();
    // The engine record answers to the proxy itself again, as it did after construction.
    npcInfo.gameNpc = this;
    moveState.owner = nullptr;
}

void CAIProxy::SetBodyId(int id)
{
    gameData.SetUid(id);
    // One id is the key to the NPC's row in both tables. The engine record's npcId is not touched
    // here; EnterArea copies it over.
    const int32_t key = id;
    xref<TBDATA::CDBRow> role = new TBDATA::CDBRow(kServerDb, "rolescp", 0, &key, 0);
    xref<TBDATA::CDBRow> values = new TBDATA::CDBRow(kServerDb, "rolessvp", 0, &key, 0);
    gameData.SetGameDB(role, values);
}

// Fills the engine record in place and, unlike SetNpcType, does not take it out of a world it has
// already joined and add it again. Call it before joining.
void CAIProxy::SetGroupInfo(int npcType, int groupKeyC, int groupKeyB, int npcId)
{
    npcInfo.npcType = npcType;
    npcInfo.groupKeyC = groupKeyC;
    npcInfo.groupKeyB = groupKeyB;
    npcInfo.npcId = npcId;
}

void CAIProxy::SetNpcType(int type)
{
    npcInfo.npcType = type;
    if (AIEng_World* world = m_world.Get())
    {
        // A record already in a world is removed and added again, so that the world takes it in
        // with the new type. Without a world the stored type simply waits for the next join.
        world->RemoveAINpcInfo(&npcInfo);
        world->AddAINpcInfo(&npcInfo);
    }
}

// ---- named variables ----

void CAIProxy::SetPeer(CAIProxy* peer)
{
    // The peer is the other side of "distance" and "hate" in GetVar. With none set, these answer 1
    // and 0.
    m_peer = peer;
    if (peer)
        m_peer = static_cast<IBeRefObject*>(peer);
}

// Answers by reference to the one m_value record, which the next call overwrites, so copy the
// answer before asking for another name. "distance" and "hate" are worked out here from the peer
// and hide variables of the same name in vars.
AIVarValue& CAIProxy::GetVar(const char* name)
{
    // The cleared record is also the answer for a null or unknown name; "getaivar" turns it into
    // an error because its type is neither 1 nor 2.
    m_value = AIVarValue{};
    if (!name)
        return m_value;
    if (std::strcmp(name, "distance") == 0)
    {
        CAIProxy* peer = m_peer.Get();
        if (!peer)
        {
            SetFloat(m_value, 1.0f);
            return m_value;
        }
        D3DXVECTOR3 a(0.0f, 0.0f, 0.0f), b(0.0f, 0.0f, 0.0f);
        GetActorPos(&a);
        peer->GetActorPos(&b);
        // The distance is the straight line with height included: a peer 3, 4 and 12 away along
        // the axes is at 13. A body without a pose counts as standing at the origin.
        const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        SetFloat(m_value, std::sqrt(dx * dx + dy * dy + dz * dz));
        return m_value;
    }
    if (std::strcmp(name, "hate") == 0)
    {
        CAIProxy* peer = m_peer.Get();
        // The peer's record is searched under this proxy's id and type, so the number is the
        // peer's hate for this NPC, not the reverse.
        SetFloat(m_value, peer ? peer->npcInfo.FindTotalHate(npcInfo.npcId, npcInfo.npcType) : 0.0f);
        return m_value;
    }
    script::VREF v = vars.GetAIVar(name);
    if (!v)
        return m_value;
    const double d = v->to_double();
    const long l = v->to_long();
    // A whole value goes out as an integer and any other as a float: 12.0 becomes the integer 12,
    // while 12.5 equals no whole number and stays 12.5. The type for one name can therefore change
    // from call to call.
    if (static_cast<double>(l) == d)
        SetInt(m_value, static_cast<int32_t>(l));
    else
        SetFloat(m_value, static_cast<float>(d));
    return m_value;
}

// ---- the engine's questions ----

void CAIProxy::AIEngExecEvent(const AINpcToDo& /*task*/) {}

AIVector3* CAIProxy::GetNpcPos(AIVector3* out)
{
    D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
    GetActorPos(&at);
    out->x = at.x;
    out->y = at.y;
    out->z = at.z;
    return out;
}

float CAIProxy::GetNpcDir()
{
    D3DXVECTOR3 ypr(0.0f, 0.0f, 0.0f);
    if (IObjPoseMgr* pose = m_context->poseMgr)
        pose->GetYPR(&ypr);
    // Turns the body yaw into a ground angle: yaw 0 gives -pi/2, which points along -z. The result
    // is not brought back into [-pi, pi]; a yaw of 3 gives about -4.57. Without a pose the answer
    // is that of yaw 0.
    return -1.5707963705062866f - ypr.y;
}

D3DXVECTOR3* CAIProxy::GetTargetPos(D3DXVECTOR3* out)
{
    return GetActorPos(out);
}

// The output is zeroed first, so a caller gets the origin, not leftover values, when no pose is
// set. The pointer itself must not be null.
D3DXVECTOR3* CAIProxy::GetActorPos(D3DXVECTOR3* out)
{
    *out = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    if (IObjPoseMgr* pose = m_context->poseMgr)
        pose->GetPos(out);
    return out;
}

// Unwraps the value, asks it for "CAIProxy" by script name and checks the type of what comes back.
// The pointer carries no counted reference, so something else must keep the proxy alive while it
// is used.
CAIProxy* CAIProxy::FromValue(script::ScriptObject* value)
{
    if (!value)
        return nullptr;
    script::VREF inner = value->exuviate();
    if (!inner)
        return nullptr;
    script::VREF asked = inner->QueryInterface("CAIProxy");
    return asked ? dynamic_cast<CAIProxy*>(asked.get()) : nullptr;
}

// ---- the data-set adapter ----

int CAIProxy::DataSetAdapter::AddRef()
{
    // The adapter lives inside the proxy and has no count of its own: a reference to it has to
    // keep the whole proxy alive.
    return static_cast<int>(m_owner.Item::AddRef());
}

int CAIProxy::DataSetAdapter::getref()
{
    return static_cast<int>(m_owner.GetRef());
}

int CAIProxy::DataSetAdapter::release(const char*, int, const char*)
{
    // This may destroy the proxy and the adapter with it, so the result comes from the call itself
    // and nothing of the adapter is read afterwards.
    return static_cast<int>(m_owner.Release());
}

void CAIProxy::DataSetAdapter::SetAIWorld(Item* world)
{
    // A null item, or one that is no engine world, ends as a null world, which makes the proxy
    // leave its present one.
    m_owner.SetAIWorld(world ? AIEng_World::FromValue(world) : nullptr);
}

void CAIProxy::DataSetAdapter::SetNpcType(int type)
{
    m_owner.SetNpcType(type);
}

// ---- script members ----

const script::MemberTable& CAIProxy::scriptMemberTable()
{
    using M = script::Members<CAIProxy>;
    // Built once, at the first call, and shared by all proxies. The functions capture nothing and
    // get their proxy as an argument.
    static const script::MemberTable t = script::MemberTable::make<CAIProxy, Item>({
        M::method("EnterArea",
                  [](CAIProxy& p, A& a)
                  {
                      p.EnterArea(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(area) joins the map's engine world of that area and runs the area's \"PlayerEnter\""),
        M::method("getaivar",
                  [](CAIProxy& p, A& a)
                  {
                      const std::string name(a.text(0));
                      const AIVarValue& v = p.GetVar(name.c_str());
                      if (v.word0 == 1)
                          return Ret::integer(long(int32_t(v.word1)));
                      if (v.word0 == 2)
                      {
                          // The reverse of SetFloat: the word is cut back to 32 bits before its
                          // bytes are copied into a float, so the sign bit survives where the word
                          // is 64 bits wide.
                          const uint32_t bits = uint32_t(v.word1);
                          float f = 0.0f;
                          std::memcpy(&f, &bits, sizeof f);
                          return Ret::real(double(f));
                      }
                      return Ret::err();
                  })
            .doc("(name) the named AI variable (\"distance\", \"hate\", \"hp\", ...); an error for an unknown name"),
        M::method("dbgsetvar",
                  [](CAIProxy& p, A& a)
                  {
                      const std::string name(a.text(0)), value(a.text(1));
                      p.vars.SetAIVar(name.c_str(), value.c_str());
                      return Ret::ok();
                  })
            .doc("(name, value) \"life\" sets the hit points; other names are ignored"),
        M::method("setfsm",
                  [](CAIProxy& p, A& a)
                  {
                      // The setter runs only when the interface is found. A wrong or missing item
                      // leaves the present state machine in place, so a script cannot clear it
                      // this way; the pose and position manager members below follow the same
                      // rule.
                      if (auto* fsm = Ask<FsmInterface>(ItemOf(a.object(0)), FsmInterface::kId))
                          p.SetFsm(fsm);
                      return Ret::ok();
                  })
            .doc("(item) the character's state machine"),
        M::method("setaction",
                  [](CAIProxy& p, A& a)
                  {
                      script::ScriptObject* o = a.object(0);
                      // The two interfaces are stored one by one and not through SetAction, which
                      // writes both and would put null over the one this object lacks.
                      if (auto* action = Ask<ActionInterface>(o, ActionInterface::kId))
                          p.GetContext()->action = action;
                      if (auto* ground = Ask<GroundPosInterface>(o, GroundPosInterface::kId))
                          p.GetContext()->groundPos = ground;
                      return Ret::ok();
                  })
            .doc("(object) the model's action and ground interfaces, asked of the object itself"),
        M::method("setposemgr",
                  [](CAIProxy& p, A& a)
                  {
                      if (auto* pose = Ask<IObjPoseMgr>(ItemOf(a.object(0)), IID_IObjPoseMgr))
                          p.SetPoseMgr(pose);
                      return Ret::ok();
                  })
            .doc("(item) the body's pose"),
        M::method("SetPosMgr",
                  [](CAIProxy& p, A& a)
                  {
                      if (auto* posMgr = Ask<PosmgrInterface>(ItemOf(a.object(0)), PosmgrInterface::kId))
                          p.SetPosMgr(posMgr);
                      return Ret::ok();
                  })
            .doc("(item) the character's position manager"),
        M::method("setphy",
                  [](CAIProxy& p, A& a)
                  {
                      Item* item = ItemOf(a.object(0));
                      BTreeRunData* context = p.GetContext();
                      auto* physics = Ask<IPhysics4Game>(item, IID_IPhysics4Game);
                      auto* hitBody = Ask<IHitBody>(item, IID_IHitBody);
                      // SetPhy writes both pointers, so a part the item does not answer is passed
                      // in again as it stands. An item with only a hit body replaces that and
                      // keeps the physics body.
                      p.SetPhy(physics ? physics : context->physics, hitBody ? hitBody : context->hitBody);
                      return Ret::ok();
                  })
            .doc("(item) the physics body and its hit body; the turn controller turns that body"),
        M::method("SetObjType",
                  [](CAIProxy& p, A& a)
                  {
                      p.gameData.SetType(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(type) the object type of the game data"),
        M::method("SETBODYID",
                  [](CAIProxy& p, A& a)
                  {
                      p.SetBodyId(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(id) the user id; opens the NPC's role rows of \"k_g_server.mdb\""),
        M::method("AIEWorld",
                  [](CAIProxy& p, A& a)
                  {
                      p.SetAIWorld(AIEng_World::FromValue(a.object(0)));
                      return Ret::ok();
                  })
            .doc("(world) joins that engine world; any other value leaves the world and joins none"),
        M::method("AIEGroupInfo",
                  [](CAIProxy& p, A& a)
                  {
                      p.SetGroupInfo(int(a.toLong(0)), int(a.toLong(1)), int(a.toLong(2)), int(a.toLong(3)));
                      return Ret::ok();
                  })
            .doc("(type, groupC, groupB, npcId) the engine record's type, groups and id"),
        M::method("ImSelf",
                  [](CAIProxy& p, A& a)
                  {
                      // Unlike OnCreated, which can only turn the mark on, this also turns it off.
                      // A 0 written before creation is overruled when the group has a
                      // "selfcharacter"; a 0 written later holds.
                      p.isSelf = a.toLong(0) > 0;
                      return Ret::ok();
                  })
            .doc("(n) above 0: the player's own character (the little map follows it)"),
        M::method("NoAI",
                  [](CAIProxy& p, A&)
                  {
                      // The mark on the little map is not removed here, as it is on deletion, so
                      // OnUpdate goes on moving it.
                      p.NoAI();
                      return Ret::ok();
                  })
            .doc("() switches the AI off: engine commands do nothing until a brain attaches"),
    });
    return t;
}
