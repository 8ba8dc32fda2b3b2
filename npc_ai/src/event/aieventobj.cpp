// The AI event item: its members, "AIEInit", the area refresh, its
// lifetime and deletion, and its debug drawing.
#include "event/aieventobj.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "aiproxy/aiproxy.h"
#include "aiworld/aimapinfo.h"
#include "aiworld/aiworldinfo.h"
#include "inspectkit.h"
#include "iobjposemgr.h"
#include "iomsg.h"
#include "itemdeletion.h"
#include "kitlog.h"
#include "lmlscript.h"
#include "scriptwrite.h"

namespace
{
using A = script::MemberArgs;
using script::Ret;

// Places an event in the world and tells the brains of nearby NPCs about it. The record is filled
// by the AIEInit message or by script members; creation and each update then run UpdateNpcs, which
// passes the area's proxies to CheckNpc to add or withdraw the event. Deletion withdraws it
// through LeaveAllNpcs, since brains are given this object's address as the source. This counter
// supplies the record ids and is shared by all event items.
uint32_t g_nextId = 0;
// Ids stop short of the last two values and start again at 0.
constexpr uint32_t kIdWrap = 0xFFFFFFFEu;

constexpr uint32_t kNameColour = 0x00FFFFFF;
constexpr uint32_t kCircleColour = 0xFFFFFF00;
constexpr float kTwoPi = 6.2831854820251465f;

// Builds the value byte by byte, lowest first, so neither alignment nor the host's byte order
// matters: bytes 01 02 00 00 give 513. Going through uint8_t keeps bytes above 0x7F from being
// sign-extended.
uint32_t ReadU32(const char* p)
{
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
float ReadF32(const char* p)
{
    const uint32_t bits = ReadU32(p);
    float f;
    // Copies the bit pattern, as reading the integer through a float pointer would break the
    // aliasing rules.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The proxy's brain control part and record, or null when the proxy has
// no brain or its record is gone.
IAIControl* ControlOf(CAIProxy* npc)
{
    if (!npc || !npc->aiControl)
        return nullptr;
    BTreeRunData* context = npc->GetContext();
    return context && !context->proxyGone ? npc->aiControl : nullptr;
}

// The area's proxies, held while the brains are told.
std::vector<script::VREFT<CAIProxy>> AreaNpcs(AIWorldInfo& world, int32_t area)
{
    std::vector<CAIProxy*> found;
    world.GetObjs(found, AIWorldInfo::kAnyType, area, true);
    std::vector<script::VREFT<CAIProxy>> held;
    // Reserving first avoids regrowing the list, which would copy or move references already
    // taken.
    held.reserve(found.size());
    for (CAIProxy* p : found)
        held.emplace_back(p);
    return held;
}
} // namespace

AIEventInitResult DecodeAIEventInit(const char* data, int32_t length, AIEventInitMessage& out)
{
    if (!data || length <= 0)
        return AIEventInitResult::Empty;
    if (length < AIEventInitMessage::kHeadSize)
        return AIEventInitResult::Short;
    // The head holds the position at offset 0, radius at 12, area at 16, target at 20, lifetime at
    // 24 and the name's length at 28; the name follows the head.
    const uint32_t n = ReadU32(data + 28);
    // Subtracts on the side already known to be at least the head size and compares in 64 bits, so
    // a huge name length cannot wrap. Nothing is written to out before this passes, and bytes
    // after the name are ignored.
    if (uint64_t(n) > uint64_t(length) - uint64_t(AIEventInitMessage::kHeadSize))
        return AIEventInitResult::Short;
    for (int i = 0; i < 3; ++i)
        out.pos[i] = ReadF32(data + 4 * i);
    out.radius = ReadF32(data + 12);
    out.area = int32_t(ReadU32(data + 16));
    out.target = int32_t(ReadU32(data + 20));
    out.lifetime = int32_t(ReadU32(data + 24));
    out.name.assign(data + AIEventInitMessage::kHeadSize, n);
    return AIEventInitResult::Whole;
}

AIEventObj::AIEventObj()
{
    enableUpdate(2);
}

AIEventObj::~AIEventObj() = default;

uint32_t AIEventObj::NextId()
{
    return g_nextId;
}

void AIEventObj::SetNextId(uint32_t id)
{
    g_nextId = id >= kIdWrap ? 0 : id;
}

void AIEventObj::OnCreat()
{
    Item::OnCreat();
    // Looks the world up early for its side effect: a world found here is kept in m_world for
    // later calls.
    GetAIWorld();
    // Ids run up to 0xFFFFFFFD; after that one is given out the counter equals kIdWrap and goes
    // back to 0.
    info.id = g_nextId++;
    if (g_nextId == kIdWrap)
        g_nextId = 0;
}

void AIEventObj::OnCreated()
{
    Item::OnCreated();
    if (GetAIWorld())
        UpdateNpcs();
}

AIWorldInfo* AIEventObj::GetAIWorld()
{
    if (m_world)
        return m_world.get();
    Item* group = getGroup();
    script::VREF v = group ? group->getVar("_aiworld") : script::VREF();
    // A failed lookup is not remembered, so the next call tries again.
    if (!v)
        return nullptr;
    script::VREF inner = v->exuviate();
    // Uses the object inside the wrapper when there is one, else the variable itself. A value of
    // another type fails the cast and leaves m_world unset.
    if (auto* w = dynamic_cast<AIWorldInfo*>(inner ? inner.get() : v.get()))
        m_world = w;
    return m_world.get();
}

void AIEventObj::SetLifetime(int32_t ms)
{
    lifetime = ms;
    // A positive lifetime schedules the deletion. Zero is handled by OnUpdate, and a negative one
    // starts no timer.
    if (ms > 0)
        delayDel(ms);
}

void AIEventObj::UpdateNpcs()
{
    AIWorldInfo* world = GetAIWorld();
    if (!world)
        return;
    // Keeps this item alive through the loop, because the calls into the brains could release the
    // last other reference to it.
    script::VREFT<AIEventObj> hold(this);
    for (const script::VREFT<CAIProxy>& npc : AreaNpcs(*world, info.area))
        CheckNpc(npc.get());
}

void AIEventObj::CheckNpc(CAIProxy* npc)
{
    IAIControl* brain = ControlOf(npc);
    if (!brain)
        return;
    BTreeRunData* context = npc->GetContext();
    // The NPC whose uid equals target is passed over: it is neither told nor has the event
    // withdrawn here.
    if (npc->GetNpcUid() == info.target)
        return;
    // A negative radius reaches the NPC wherever it stands, so no position is needed.
    if (info.radius < 0.0f)
    {
        brain->AddEvent(&info, this);
        return;
    }
    IObjPoseMgr* pose = context->poseMgr;
    if (!pose)
        return;
    D3DXVECTOR3 p(0, 0, 0);
    pose->GetPos(&p);
    const float dx = p.x - info.pos[0], dy = p.y - info.pos[1], dz = p.z - info.pos[2];
    // Compares squares to avoid a root. The test is strict: with radius 5, an offset of (3, 0, 4)
    // gives 25 < 25 and is outside, while (3, 0, 3) gives 18 and is inside. Radius 0 reaches
    // nobody. As this runs on each refresh, an NPC that walks out has the event withdrawn.
    if (dx * dx + dy * dy + dz * dz < info.radius * info.radius)
        brain->AddEvent(&info, this);
    else
        brain->RemoveEvent(&info, this);
}

void AIEventObj::LeaveAllNpcs()
{
    AIWorldInfo* world = GetAIWorld();
    if (!world)
        return;
    script::VREFT<AIEventObj> hold(this);
    // Applies no radius or target test, so NPCs that have moved away since the last refresh are
    // covered too.
    for (const script::VREFT<CAIProxy>& npc : AreaNpcs(*world, info.area))
        if (IAIControl* brain = ControlOf(npc.get()))
            brain->RemoveEvent(&info, this);
}

void AIEventObj::DebugDraw()
{
    InspectKit* kit = AIMapDebugDraw();
    if (!kit)
        return;
    const D3DXVECTOR3 centre(info.pos[0], info.pos[1], info.pos[2]);
    kit->DrawText(centre, info.name.c_str(), kNameColour);
    // Too small a radius (or a negative one) gives no segments: no circle.
    const float steps = info.radius * kTwoPi;
    // Written as a negated comparison so that NaN also ends here.
    if (!(steps >= 1.0f) || !std::isfinite(steps))
        return;
    // About one segment per unit of circumference: radius 10 gives 62.8, so 62 segments. The cap
    // bounds the work and keeps the conversion to int in range.
    const int n = steps > 4096.0f ? 4096 : int(steps);
    D3DXVECTOR3 previous = centre;
    // The first pass draws a spoke from the centre to the rim, and the pass at i = n closes the
    // circle. The circle lies flat at the centre's height.
    for (int i = 0; i <= n; ++i)
    {
        const float a = float(i) * kTwoPi / float(n);
        const D3DXVECTOR3 point(centre.x + std::cos(a) * info.radius, centre.y,
                                centre.z + std::sin(a) * info.radius);
        kit->DrawLine(previous, point, kCircleColour);
        previous = point;
    }
}

void AIEventObj::OnUpdate(unsigned long updateCount)
{
    // del below may drop the last reference, so the item is held until the method ends.
    script::VREFT<AIEventObj> hold(this);
    UpdateNpcs();
    DebugDraw();
    // An event of lifetime 0 lives until update count 2. The flag must be set before del, since
    // OnDelete refuses an item of lifetime 0 that has not expired.
    if (lifetime == 0 && updateCount == 2)
    {
        expired = true;
        del();
    }
}

bool AIEventObj::OnDelete()
{
    // Deletion of a lifetime 0 event is put off until OnUpdate has expired it, unless an ancestor
    // is going too.
    if (lifetime == 0 && !expired && !ItemAncestorGoing(this))
        return false;
    // Runs before the base deletion, while the item can still reach its world and the brains.
    LeaveAllNpcs();
    return Item::OnDelete();
}

long AIEventObj::netFun(int id, const char* data, IOMSG* msg)
{
    static constexpr int kAIEInit = script::idOf("AIEInit");
    if (id != kAIEInit)
        return ItemIo::netFun(id, data, msg);
    // The message's own length bounds what is read.
    const char* bytes = msg && msg->data ? msg->data : data;
    // Without a message there is no known length, so it becomes 0 and the decoder answers Empty
    // without reading a byte.
    const int32_t length = msg && bytes ? msg->length : 0;
    AIEventInitMessage m;
    switch (DecodeAIEventInit(bytes, length, m))
    {
    case AIEventInitResult::Empty:
        return 1;
    case AIEventInitResult::Short:
        Log("AIEvent: AIEInit of %d bytes is too short, ignored", int(length));
        return 1;
    case AIEventInitResult::Whole:
        break;
    }
    // Reached for a whole message alone, so a refused one leaves the record untouched. The id is
    // not part of the message and keeps the value OnCreat gave it.
    std::memcpy(info.pos, m.pos, sizeof info.pos);
    info.radius = m.radius;
    info.area = m.area;
    info.target = m.target;
    info.name = std::move(m.name);
    lifetime = m.lifetime;
    return 1;
}

const script::MemberTable& AIEventObj::scriptMemberTable()
{
    using M = script::Members<AIEventObj>;
    static constexpr int kEvtName = script::idOf("evtname");
    static constexpr int kPos = script::idOf("pos");
    static constexpr int kRadius = script::idOf("radius");
    static constexpr int kArea = script::idOf("area");
    // Built once, on the first call. Each setter passes its arguments on to the method of the same
    // name, so the change itself is written in one place.
    static const script::MemberTable t = script::MemberTable::make<AIEventObj, Item>({
        M::getter("evtname", [](AIEventObj& e) -> Ret { return Ret::text(e.info.name); }).doc("the event's name"),
        M::setter("evtname", [](AIEventObj& e, A& a) { return ThenCall(e, a, "s", kEvtName); }).doc("(text) as the call"),
        M::method("evtname",
                  [](AIEventObj& e, A& a)
                  {
                      // A call without arguments changes nothing and still returns ok; radius and
                      // area behave the same way.
                      if (a.count() >= 1)
                          e.info.name = std::string(a.text(0));
                      return Ret::ok();
                  })
            .doc("(name) the name brains react to"),
        M::setter("pos", [](AIEventObj& e, A& a) { return ThenCall(e, a, "fff", kPos); }).doc("(\"x,y,z\") as the call"),
        M::method("pos",
                  [](AIEventObj& e, A& a)
                  {
                      // Missing arguments leave their axes alone: pos(5) changes x and keeps y and
                      // z.
                      for (int i = 0; i < 3 && i < a.count(); ++i)
                          e.info.pos[i] = float(a.toDouble(i));
                      return Ret::ok();
                  })
            .doc("(x, y, z) the event's world position"),
        M::getter("radius", [](AIEventObj& e) -> Ret { return Ret::real(e.info.radius); }).doc("the radius"),
        M::setter("radius", [](AIEventObj& e, A& a) { return ThenCall(e, a, "f", kRadius); }).doc("(r) as the call"),
        M::method("radius",
                  [](AIEventObj& e, A& a)
                  {
                      if (a.count() >= 1)
                          e.info.radius = float(a.toDouble(0));
                      return Ret::ok();
                  })
            .doc("(r) how far the event reaches; negative: every NPC of the area"),
        M::getter("area", [](AIEventObj& e) -> Ret { return Ret::integer(e.info.area); }).doc("the area number"),
        M::setter("area", [](AIEventObj& e, A& a) { return ThenCall(e, a, "i", kArea); }).doc("(n) as the call"),
        M::method("area",
                  [](AIEventObj& e, A& a)
                  {
                      if (a.count() >= 1)
                          e.info.area = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(n) the area whose NPCs are told; negative: every area"),
        M::getter("posx", [](AIEventObj& e) -> Ret { return Ret::real(e.info.pos[0]); }).doc("the position's x"),
        M::getter("posy", [](AIEventObj& e) -> Ret { return Ret::real(e.info.pos[1]); }).doc("the position's y"),
        M::getter("posz", [](AIEventObj& e) -> Ret { return Ret::real(e.info.pos[2]); }).doc("the position's z"),
    });
    return t;
}
