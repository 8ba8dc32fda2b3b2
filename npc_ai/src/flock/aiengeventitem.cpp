// The engine event item: its members, "AIEInit", its updates and deletion,
// and the expansion of its action text.
#include "flock/aiengeventitem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "aidata/datadefine.h"
#include "aiproxy/aiproxy.h"
#include "aiworld/aimapinfo.h"
#include "aiworld/aiworldinfo.h"
#include "flock/aiengworld.h"
#include "inspectkit.h"
#include "iobjposemgr.h"
#include "lmlscript.h"
#include "npcmindstart.h"
#include "system.h"
#include "window.h"
#include "xevent.h"
#include "scriptwrite.h"

namespace
{
using A = script::MemberArgs;
using script::Ret;

// Drawn once, when the statics are initialised. AIEDelCreatedEventId hands it out and OnEvent
// compares with it, so a sender must ask for the id and not write a number of its own.
const uint32_t g_delCreatedEvents = Event::ONLYID();

// The debug line from a followed event's point: opaque red.
constexpr uint32_t kFollowColour = 0xFFFF0000;

int32_t ReadI32(const char* p)
{
    // Going through unsigned bytes keeps a byte of 0x80 or more from being sign-extended into the
    // higher ones. The lowest byte comes first: FE FF FF FF reads as -2. Reading single bytes also
    // allows the unaligned offsets in DecodeAIEInit.
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                uint32_t(b[3]) << 24);
}

// A selection value's text: "creator" is the placeholder; otherwise the
// leading decimal integer (blanks skipped, an optional sign), 0 without
// digits, held at the 32-bit ends.
int32_t SelectionValue(std::string_view text)
{
    if (text == "creator")
        return AIEng_Event::kCreatorPlaceholder;
    // strtoll needs a terminated string, which a string_view does not promise, hence the copy.
    const std::string s(text);
    // Parsed in 64 bits so that an oversized number is held at the limit and does not wrap:
    // "3000000000" gives 2147483647, not a negative value.
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The seven drives in the order the script members list them: honour,
// safety, hunger, thirst, weakness, curiosity, hate.
float* ScriptOrder(AIAttr& a, int i)
{
    // The pointer leads into a itself, so a caller can write through it, but only while a lives.
    // The index is not checked and must be 0 to 6.
    float* fields[7] = {&a.honour, &a.safety, &a.hunger, &a.thirst, &a.weakness, &a.curiosity, &a.hate};
    return fields[i];
}
float* ScriptOrder(AIPriority& a, int i)
{
    // Must keep the order of the AIAttr overload: index 3 is thirst in both, so the fourth number
    // means the same drive in "InEffect" and in "PriorityEffect".
    float* fields[7] = {&a.honour, &a.safety, &a.hunger, &a.thirst, &a.weakness, &a.curiosity, &a.hate};
    return fields[i];
}

std::string DrivesText(const AIAttr* a, int count)
{
    if (!a)
        return "0,0,0,0,0,0";
    // ScriptOrder wants a mutable object, so the drives are read from a copy.
    AIAttr copy(a);
    std::string out;
    // Room for the longest float: 39 digits, comma, sign, point and one decimal make 43
    // characters, plus the terminator.
    char one[48];
    for (int i = 0; i < count; ++i)
    {
        std::snprintf(one, sizeof one, i ? ",%.1f" : "%.1f", double(*ScriptOrder(copy, i)));
        out += one;
    }
    return out;
}

// The effect of an "InEffect" or "OutEffect" call: arguments 1 to 6 in
// script order, the seventh (hate) only when exactly seven are given.
AIAttr* EffectOf(A& a)
{
    // Handed back as a bare pointer that the caller must put into a counted one. Both callers have
    // checked for at least six arguments, since the loop reads 0 to 5 unchecked.
    auto* made = new AIAttr();
    const int n = a.count();
    for (int i = 0; i < 6; ++i)
        *ScriptOrder(*made, i) = float(a.toDouble(i));
    if (n == 7)
        *ScriptOrder(*made, 6) = float(a.toDouble(6));
    return made;
}

bool AllZero(const AIAttr& a)
{
    // Here a[i] uses the class's own index, not the script order; for this test the order makes no
    // difference. A value of -0.0 counts as zero.
    for (int i = 0; i < 7; ++i)
        if (a[i] != 0.0f)
            return false;
    return true;
}

AIMapInfo* MapOf(Item& item)
{
    // The map is found through the "_aimap" variable of the item's group, so an item that is not
    // in a group yet has no map. Callers must expect null.
    Item* group = item.getGroup();
    if (!group)
        return nullptr;
    script::VREF v = group->getVar("_aimap");
    if (!v)
        return nullptr;
    script::VREF inner = v->exuviate();
    // If unwrapping gives nothing, the value itself is tried; another type ends as null. The
    // result is a bare pointer and holds no reference, so callers use it at once and do not store
    // it.
    return dynamic_cast<AIMapInfo*>(inner ? inner.get() : v.get());
}

// The data item the map's data source writes into the event through; a
// field the event refuses is logged while the window's "debugai" is on.
class EventDataRW final : public ObjCanRWData
{
public:
    explicit EventDataRW(Item& owner) : m_owner(owner) {}

protected:
    bool DebugAIOn() override
    {
        // Looked up at each call, so switching "debugai" takes effect without reloading anything.
        // No window or no such variable counts as off.
        Window* window = m_owner.getWindow();
        script::VREF v = window ? window->getOwnVar("debugai") : script::VREF();
        return v && v->to_long() > 0;
    }

private:
    Item& m_owner;
};
} // namespace

uint32_t AIEDelCreatedEventId()
{
    return g_delCreatedEvents;
}

bool DecodeAIEInit(const char* data, int32_t length, AIEInitMessage& out)
{
    // On failure out stays untouched. A longer message is accepted and its tail ignored.
    if (!data || length < AIEInitMessage::kSize)
        return false;
    out.dataId = ReadI32(data);
    out.linkId = ReadI32(data + 4);
    // The area takes a single byte, which puts the last two numbers at offsets 9 and 13. The last
    // read ends at byte 16, so kSize must not drop below 17. The byte is unsigned: 0xFF is area
    // 255, not -1.
    out.areaIndex = static_cast<uint8_t>(data[8]);
    out.hateTarget = ReadI32(data + 9);
    out.creatorId = ReadI32(data + 13);
    return true;
}

AIEng_Event::AIEng_Event() : m_event(new AIEngEvent)
{
    // Updates are wanted from the start because the event joins its world in OnUpdate, not here:
    // its group, area and link may all be set later.
    enableUpdate(2);
}

AIEng_Event::~AIEng_Event() = default;

void AIEng_Event::OnCreated()
{
    Item::OnCreated();
    // Cut to 32 bits on purpose of the later subtraction: TryJoin works out the waiting time in
    // the same width.
    createdAt = static_cast<int32_t>(uint64_t(currentTimeMillis()));
}

int AIEng_Event::QueryInterface2(uint64_t id, void** out)
{
    if (out && id == IID_IBeRefObject)
    {
        *out = static_cast<IBeRefObject*>(this);
        return 1;
    }
    return Item::QueryInterface2(id, out);
}

D3DXVECTOR3* AIEng_Event::GetTargetPos(D3DXVECTOR3* out)
{
    // A TargetPos aimed at the event reads this at every check, so its goal moves whenever
    // OnUpdate copies the linked NPC's position into the record.
    const AIVector3& p = m_event->position;
    *out = D3DXVECTOR3(p.x, p.y, p.z);
    return out;
}

void AIEng_Event::SetWorld(AIEng_World* w)
{
    // The link is set by two assignments chosen by type: the world pointer that Get returns, then
    // the reference object belonging to it. For null the first one alone is made.
    m_world = w;
    if (w)
        m_world = static_cast<IBeRefObject*>(w);
}

void AIEng_Event::SetLinkTarget(IObjPoseMgr* pose, IBeRefObject* owner)
{
    // Two different objects go into one link: positions are read from the pose manager, while the
    // proxy is given as the reference object.
    m_link = pose;
    m_link = owner;
}

void AIEng_Event::LinkToProxy(CAIProxy* proxy)
{
    if (!proxy)
        return;
    BTreeRunData* context = proxy->GetContext();
    // Neither linkId nor following changes here. On an event already in its world with linkId -1
    // and following off, the next OnUpdate calls enableUpdate(0) but still runs to its end, so the
    // NPC's position is copied in that pass.
    SetLinkTarget(context ? context->poseMgr : nullptr, static_cast<IBeRefObject*>(proxy));
    enableUpdate(2);
}

bool AIEng_Event::LinkById(int32_t npcId)
{
    // Kept even when the NPC is not registered yet: a positive linkId is what makes OnUpdate call
    // this again at each update until the proxy is found.
    linkId = npcId;
    AIWorldInfo* registry = AIWorldInfo::GetInstance();
    CAIProxy* proxy = registry ? registry->FindObjById(npcId) : nullptr;
    if (!proxy)
        return true;
    BTreeRunData* context = proxy->GetContext();
    SetLinkTarget(context ? context->poseMgr : nullptr, static_cast<IBeRefObject*>(proxy));
    // Unlike LinkToProxy, this also makes the followed NPC the sender of the event, and a sender
    // ignores its own event.
    m_event->sendEventNpcId = proxy->npcInfo.npcId;
    return true;
}

bool AIEng_Event::LoadFromData(int32_t recordId)
{
    // Needs the item to be in its group already. Without a map, data source or definition the
    // event keeps the values it had, and the result is still true, so it tells a caller nothing
    // about whether a record was loaded.
    AIMapInfo* map = MapOf(*this);
    if (!map)
        return true;
    ObjDBIO* source = map->GetDataDB();
    if (!source || !map->aieEvtDataDefine)
        return true;
    EventDataRW rw(*this);
    rw.SetTarget(this);
    rw.dataId = recordId;
    rw.definition = map->aieEvtDataDefine;
    rw.source = source;
    source->Data_Load(*map->aieEvtDataDefine, rw, recordId);
    // The adapter lives on this stack frame and refers to the event, so it is unbound as soon as
    // the load is over.
    rw.Unbind();
    return true;
}

long AIEng_Event::netFun(int id, const char* data, IOMSG* msg)
{
    static constexpr int kAIEInit = script::idOf("AIEInit");
    if (id != kAIEInit)
        return ItemIo::netFun(id, data, msg);
    // The message's own length bounds what is read; a length without bytes
    // is no payload.
    const char* bytes = msg && msg->data ? msg->data : data;
    const int32_t length = msg && bytes ? msg->length : 0;
    if (!bytes || length <= 0)
        return 1;
    // Set before decoding, so a message too short to decode counts as well: the Area write is
    // ignored from then on and OnUpdate sends "DelMe" at the end. It also stands before the load
    // below, so an Area write made by the record cannot replace the server's area.
    networkInitialised = true;
    AIEInitMessage m;
    if (!DecodeAIEInit(bytes, length, m))
        return 1;
    areaIndex = m.areaIndex;
    linkId = m.linkId;
    // A settled event may have stopped its updates, and the NPC is looked up in OnUpdate.
    if (linkId > 0)
        enableUpdate(2);
    creatorId = m.creatorId;
    LoadFromData(m.dataId);
    // Comes after the load, so the server's hate target wins over a value the record may have set.
    m_event->hateTargetId = m.hateTarget;
    return 1;
}

void AIEng_Event::TryJoin()
{
    AIEngEvent& e = *m_event;
    // The order must match the group array below, entry by entry. The fifth selection value,
    // targetNpcId, is not among them and is never filled from the creator.
    int32_t* creatorValues[4] = {&e.targetKeyA, &e.targetType, &e.targetKeyC, &e.targetKeyB};
    auto placeholders = [&]
    {
        for (int32_t* v : creatorValues)
            if (*v == kCreatorPlaceholder)
                return true;
        return false;
    };
    // Needs a known creator that is registered by now. If it is not, the placeholders stay and the
    // next update tries again, up to the time limit below.
    if (placeholders() && creatorId > 0)
        if (AIWorldInfo* registry = AIWorldInfo::GetInstance())
            if (CAIProxy* creator = registry->FindObjById(creatorId))
            {
                const AINpcInfo& g = creator->npcInfo;
                // Only entries still holding the placeholder are replaced. With a filter of
                // "creator,-1,3,creator,-1" the first and fourth values become the creator's
                // groupKeyA and groupKeyB, while -1 and 3 stay as written.
                const int32_t group[4] = {g.groupKeyA, g.npcType, g.groupKeyC, g.groupKeyB};
                for (int i = 0; i < 4; ++i)
                    if (*creatorValues[i] == kCreatorPlaceholder)
                        *creatorValues[i] = group[i];
            }
    // Asked again, since the step above may have filled them. An event without placeholders skips
    // the wait and joins at once.
    if (placeholders())
    {
        // The 32-bit clock's difference, so a wrapped clock waits as long.
        const int32_t since =
            static_cast<int32_t>(static_cast<uint32_t>(uint64_t(currentTimeMillis())) - uint32_t(createdAt));
        // Returning leaves the event without a world, so OnUpdate calls again. Once the wait is
        // over it joins with the placeholders still in place. As an example of a wrap, created at
        // 0xFFFFFF00 and now 0x100 gives 512 ms. A negative difference, from about 24.8 days on,
        // counts as still waiting.
        if (since < 0 || since <= kCreatorWaitMs)
            return;
    }
    // No map, or no world for this area, leaves m_world empty, and the next update repeats the
    // search.
    if (AIMapInfo* map = MapOf(*this))
        if (AIEng_World* w = map->GetAIMgrByRelAID(areaIndex))
            SetWorld(w);
}

void AIEng_Event::AddToWorld()
{
    if (AIEng_World* w = m_world.Get())
    {
        // The world is given the bare record that this item holds, so OnDelete has to take it out
        // again before the item goes.
        w->AddAIEvent(m_event.get());
        added = true;
    }
}

void AIEng_Event::OnUpdate(unsigned long /*updateCount*/)
{
    // del() below may drop the last outside reference; this one keeps the object alive until the
    // function returns.
    script::VREFT<AIEng_Event> hold(this);
    // An event that is in its world and has no NPC to look up or follow has no more need of
    // updates. The pass still goes on to the end, so a link set by LinkToProxy is read below. A
    // linkId of 0 does not meet this test.
    if (added && linkId < 0 && !following)
        enableUpdate(0);
    // Runs at every update until a world is found. A world set through "AIEWorld" skips it, and
    // with it the filling of the creator placeholders.
    if (!m_world.Get())
        TryJoin();
    if (linkId > 0)
    {
        LinkById(linkId);
        // From here on the link itself is used: linkId goes to -1, which ends the lookups, and
        // following records that the event now depends on this NPC. The position is copied first
        // so that the event enters the world at the NPC's place, not at the record's old point.
        if (m_link.IsValid())
        {
            D3DXVECTOR3 at(0, 0, 0);
            // The link can be valid without a pose manager, when the proxy had no context; the
            // position then stays as it was.
            if (IObjPoseMgr* pose = m_link.Get())
            {
                pose->GetPos(&at);
                m_event->position = AIVector3(at.x, at.y, at.z);
            }
            following = true;
            linkId = -1;
        }
    }
    // The two tests together hold back an event whose NPC is still missing. With linkId 57 and no
    // such proxy, both fail and it stays out of the world; in the pass that finds the proxy,
    // following is set and this test adds it.
    if (!added && m_world.Get() && (m_link.IsValid() || following))
        AddToWorld();
    // An event with no NPC to wait for joins as soon as it has a world.
    if (!added && m_world.Get() && linkId <= 0)
        AddToWorld();
    if (m_link.IsValid())
    {
        if (IObjPoseMgr* pose = m_link.Get())
        {
            D3DXVECTOR3 at(0, 0, 0);
            pose->GetPos(&at);
            m_event->position = AIVector3(at.x, at.y, at.z);
        }
        if (InspectKit* kit = AIMapDebugDraw())
        {
            const AIVector3& p = m_event->position;
            kit->DrawLine(D3DXVECTOR3(p.x, p.y, p.z), D3DXVECTOR3(0, 0, 0), kFollowColour);
        }
    }
    else if (following)
    {
        del();
        // Leaves before the check below, which could otherwise call del() a second time in the
        // same pass.
        return;
    }
    // The record decides when the event has run out. One that received "AIEInit" sends "DelMe"
    // first, and the item is then deleted here without waiting for a reply.
    if (!m_event->IsEfficiency())
    {
        if (networkInitialised)
            tos("DelMe", "", -1, 0);
        del();
    }
}

bool AIEng_Event::OnEvent(uint32_t message, Event* e)
{
    if (message != g_delCreatedEvents || !e)
        return Item::OnEvent(message, e);
    // An item without a creator is no brain's to remove.
    if (creatorId > 0 && static_cast<int32_t>(static_cast<intptr_t>(e->wParam)) == creatorId)
        del();
    // Returned whether or not the event was deleted, and the base class does not see this message.
    return false;
}

bool AIEng_Event::OnDelete()
{
    // Every proxy's brain lets go of the event when it was its current one.
    if (AIWorldInfo* registry = AIWorldInfo::GetInstance())
    {
        // The proxies are collected into a list of their own first, so the walk does not run over
        // the registry while brains react.
        std::vector<CAIProxy*> proxies;
        registry->GetObjs(proxies, AIWorldInfo::kAnyType, -1, true);
        // The brains may give up their references during the loop; this one keeps the event alive
        // until every proxy has been told.
        script::VREFT<AIEng_Event> hold(this);
        for (CAIProxy* proxy : proxies)
            proxy->OnEventGone(this);
    }
    // The world knows the record by a bare pointer and removes it by id, so this must happen while
    // the record exists and still carries the id it was added under.
    if (AIEng_World* w = m_world.Get())
    {
        w->RemoveAIEvent(m_event->id);
        m_world = nullptr;
    }
    DelSelf();
    // The base class comes last, once the brains and the world have let go, and its answer is the
    // result.
    return Item::OnDelete();
}

// Works in two passes: the text is cut into literal and placeholder pieces, then each placeholder
// is replaced by the event's own member value. With the point at (1, 2, 3), "goto <Pos> now"
// becomes "goto 1.00,2.00,3.00 now". Mistakes in the text raise an alert, and the rest is still
// expanded.
std::string AIEng_Event::ExpandAction()
{
    const std::string& text = m_event->text;
    struct Piece
    {
        bool placeholder;
        std::string text;
    };
    // Each piece owns a copy of its text, so the second pass no longer depends on the record's
    // string while members are being read.
    std::vector<Piece> pieces;
    bool inside = false;
    size_t start = 0;
    // Runs one step past the last character, so that the literal still open at the end is stored
    // by the same code.
    for (size_t i = 0;; ++i)
    {
        const bool end = i >= text.size();
        if (!inside)
        {
            if (end)
            {
                if (i > start)
                    pieces.push_back({false, text.substr(start, i - start)});
                break;
            }
            // A "<" closes the literal before it, and start is left on the bracket itself. A stray
            // ">" outside a placeholder only raises an alert and stays in the literal, because
            // start does not move.
            if (text[i] == '<')
            {
                if (i > start)
                    pieces.push_back({false, text.substr(start, i - start)});
                start = i;
                inside = true;
            }
            else if (text[i] == '>')
                alert(NpcMindText(18), text.c_str());
        }
        else
        {
            // A "<" that is never closed loses everything from the bracket on: "walk <Pos" gives
            // "walk ".
            if (end)
            {
                alert(NpcMindText(19), text.c_str());
                break;
            }
            // Until this bracket every character belongs to the name, even another "<": "<a<b>"
            // asks for a member called "a<b".
            if (text[i] == '>')
            {
                // For "<>" start is 0 and i is 1. After the alert the empty name is still stored
                // and looked up like any other.
                if (i == start + 1)
                    alert(NpcMindText(20), text.c_str());
                pieces.push_back({true, text.substr(start + 1, i - start - 1)});
                start = i + 1;
                inside = false;
            }
        }
    }
    std::string out;
    for (const Piece& p : pieces)
    {
        if (!p.placeholder)
        {
            out += p.text;
            continue;
        }
        // The name is turned into the numeric code by which script_getvalue finds members, the
        // same route a script's read takes, so getters such as "Pos" supply the text.
        const int code = script::ScrivoObject::hascord(p.text.c_str(), -1);
        const script::CFUNRESULT r = script_getvalue(code);
        // A member that cannot be read, or gives no value, adds nothing to the text. A value
        // without a string form adds nothing either, but without an alert.
        if (r.state() == script::CFUNRESULT::OK && r.hasValue())
        {
            const char* v = r.value()->to_string();
            out += v ? v : "";
        }
        else
            alert(NpcMindText(21), p.text.c_str());
    }
    return out;
}

const script::MemberTable& AIEng_Event::scriptMemberTable()
{
    using M = script::Members<AIEng_Event>;
    // Ids of the methods that the setters below forward to through ThenCall. The letters passed
    // with them give the number and type of the parts in the written text: "1,2,3" with "fff"
    // reaches the Pos method as three numbers. Such a setter and its method therefore have to
    // agree on the argument count.
    static constexpr int kEvtName = script::idOf("EvtName");
    static constexpr int kArea = script::idOf("Area");
    static constexpr int kPos = script::idOf("Pos");
    static constexpr int kSelectFilter = script::idOf("SelectFilter");
    static constexpr int kInEffect = script::idOf("InEffect");
    static constexpr int kOutEffect = script::idOf("OutEffect");
    static constexpr int kPriorityEffect = script::idOf("PriorityEffect");
    // Built at the first call and shared by all events, which is why the lambdas capture nothing
    // and receive the event as an argument.
    static const script::MemberTable t = script::MemberTable::make<AIEng_Event, Item>({
        M::getter("EvtName", [](AIEng_Event& e) -> Ret { return Ret::text(e.name); }).doc("the event's name"),
        M::setter("EvtName", [](AIEng_Event& e, A& a) { return ThenCall(e, a, "s", kEvtName); }).doc("(text) as the call"),
        M::method("EvtName",
                  [](AIEng_Event& e, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      e.name = std::string(a.text(0));
                      return Ret::ok();
                  })
            .doc("(name) the event's name"),
        M::getter("EventID", [](AIEng_Event& e) -> Ret { return Ret::integer(e.m_event->id); }).doc("the record's id"),
        M::setter("EventID",
                  [](AIEng_Event& e, A& a)
                  {
                      // Changes the record alone. OnDelete removes the event from the world by
                      // this id, so it is meant to be set before the event joins.
                      e.m_event->id = int32_t(a.toLong(0));
                      return true;
                  }).doc("(id) as the call"),
        M::method("EventID",
                  [](AIEng_Event& e, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      e.m_event->id = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(id) the record's id; -1: the world gives the next free one"),
        M::getter("Area", [](AIEng_Event& e) -> Ret { return Ret::integer(e.areaIndex); }).doc("the map world index it joins"),
        M::setter("Area",
                  [](AIEng_Event& e, A& a)
                  {
                      // The server's area stands once "AIEInit" has come.
                      if (e.networkInitialised)
                          return true;
                      return ThenCall(e, a, "i", kArea);
                  }).doc("(index) as the call; ignored once the server initialised the event"),
        M::method("Area",
                  [](AIEng_Event& e, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Unlike a write, a call is not stopped by networkInitialised. TryJoin reads
                      // the index only while the event has no world, so a later change does not
                      // move it.
                      e.areaIndex = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(index) which world of the map the event joins (0 to 9)"),
        M::getter("Pos",
                  [](AIEng_Event& e) -> Ret
                  {
                      char text[96];
                      const AIVector3& p = e.m_event->position;
                      std::snprintf(text, sizeof text, "%.2f,%.2f,%.2f", double(p.x), double(p.y), double(p.z));
                      return Ret::text(text);
                  }).doc("\"x,y,z\" of the record's point, two decimals"),
        M::setter("Pos", [](AIEng_Event& e, A& a) { return ThenCall(e, a, "fff", kPos); }).doc("(\"x,y,z\") as the call"),
        M::method("Pos",
                  [](AIEng_Event& e, A& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // On an event that follows an NPC this lasts until the next OnUpdate, which
                      // copies the NPC's position over it.
                      e.m_event->position =
                          AIVector3(float(a.toDouble(0)), float(a.toDouble(1)), float(a.toDouble(2)));
                      return Ret::ok();
                  })
            .doc("(x, y, z) the record's point"),
        M::getter("ViewRadius", [](AIEng_Event& e) -> Ret { return Ret::real(e.m_event->viewRadius); }).doc("the view radius"),
        M::setter("ViewRadius",
                  [](AIEng_Event& e, A& a)
                  {
                      e.m_event->viewRadius = float(a.toDouble(0));
                      return true;
                  }).doc("(radius) as the call"),
        M::method("ViewRadius",
                  [](AIEng_Event& e, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      e.m_event->viewRadius = float(a.toDouble(0));
                      return Ret::ok();
                  })
            .doc("(radius) how far NPCs notice the event; -1: without limit"),
        M::getter("EffectRadius", [](AIEng_Event& e) -> Ret { return Ret::real(e.m_event->effectRadius); }).doc("the effect radius"),
        M::setter("EffectRadius",
                  [](AIEng_Event& e, A& a)
                  {
                      e.m_event->effectRadius = float(a.toDouble(0));
                      return true;
                  }).doc("(radius) as the call"),
        M::method("EffectRadius",
                  [](AIEng_Event& e, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      e.m_event->effectRadius = float(a.toDouble(0));
                      return Ret::ok();
                  })
            .doc("(radius) the event's core; outside it the out-effect acts"),
        M::getter("SelectFilter",
                  [](AIEng_Event& e) -> Ret
                  {
                      const AIEngEvent& r = *e.m_event;
                      char text[96];
                      // Five numbers of up to 11 characters and four commas make 59, so the buffer
                      // holds any values.
                      std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d", r.targetKeyA, r.targetType, r.targetKeyC,
                                    r.targetKeyB, r.targetNpcId);
                      return Ret::text(text);
                  }).doc("\"v1,v2,v3,v4,v5\"; -100 stands for a creator value not filled yet"),
        M::setter("SelectFilter", [](AIEng_Event& e, A& a) { return ThenCall(e, a, "sssss", kSelectFilter); }).doc("(\"v1,v2,v3,v4,v5\") as the call"),
        M::method("SelectFilter",
                  [](AIEng_Event& e, A& a)
                  {
                      AIEngEvent& r = *e.m_event;
                      // Checked before anything is stored, so a call with too few values leaves
                      // the old filter whole.
                      if (a.count() < 5)
                      {
                          e.alert("AI SelectFilter must have 5 params ,Event: %d", r.id);
                          return Ret::err();
                      }
                      // "creator" is stored as a placeholder here, not resolved: the creator may
                      // not be registered yet, so TryJoin fills it in later.
                      r.targetKeyA = SelectionValue(a.text(0));
                      r.targetType = SelectionValue(a.text(1));
                      r.targetKeyC = SelectionValue(a.text(2));
                      r.targetKeyB = SelectionValue(a.text(3));
                      r.targetNpcId = SelectionValue(a.text(4));
                      return Ret::ok();
                  })
            .doc("(v1, v2, v3, v4, v5) which NPCs notice the event, against their group values; -1 any, "
                 "\"creator\" the creator's value (1 to 4)"),
        M::getter("InEffect", [](AIEng_Event& e) -> Ret { return Ret::text(DrivesText(e.m_event->inEffect.get(), 7)); }).doc("the seven drives with one decimal each; \"0,0,0,0,0,0\" without an in-effect"),
        M::setter("InEffect", [](AIEng_Event& e, A& a) { return ThenCall(e, a, "fffffff", kInEffect); }).doc("(\"d1,...,d7\") as the call"),
        M::method("InEffect",
                  [](AIEng_Event& e, A& a)
                  {
                      if (a.count() < 6)
                      {
                          e.alert("ai  InEffect invalid param num");
                          return Ret::err();
                      }
                      // A new object replaces the old effect, even when all its values are zero,
                      // which differs from "OutEffect".
                      e.m_event->inEffect = EffectOf(a);
                      return Ret::ok();
                  })
            .doc("(honour, safety, hunger, thirst, weakness, curiosity[, hate]) what the event offers the NPCs in "
                 "it; hate only with exactly seven values"),
        M::getter("OutEffect",
                  [](AIEng_Event& e) -> Ret { return Ret::text(DrivesText(e.m_event->outEffect.get(), 6)); }).doc("the first six drives (hate is not shown); \"0,0,0,0,0,0\" without an out-effect"),
        M::setter("OutEffect", [](AIEng_Event& e, A& a) { return ThenCall(e, a, "ffffff", kOutEffect); }).doc("(\"d1,...,d6\") as the call"),
        M::method("OutEffect",
                  [](AIEng_Event& e, A& a)
                  {
                      if (a.count() < 6)
                      {
                          e.alert("ai  OutEffect invalid param num");
                          return Ret::err();
                      }
                      // Held by a counted pointer at once, so the new effect is freed when it
                      // turns out to be all zeros and is not used.
                      AIRefPtr<AIAttr> made(EffectOf(a));
                      // All zeros keep the effect there was.
                      if (!AllZero(*made))
                          e.m_event->outEffect = made;
                      return Ret::ok();
                  })
            .doc("(six or seven drives, as InEffect) what the event does to NPCs outside its core; all zeros keep "
                 "the old one"),
        M::method("AIEWorld",
                  [](AIEng_Event& e, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // A value that is not a world comes out as null and clears the link, after
                      // which OnUpdate goes back to looking for a world by area.
                      e.SetWorld(AIEng_World::FromValue(a.object(0)));
                      return Ret::ok();
                  })
            .doc("(world) the AIE_World the event belongs to; anything else: none"),
        M::setter("AIEWorld",
                  [](AIEng_Event& e, A& a)
                  {
                      e.SetWorld(AIEng_World::FromValue(a.object(0)));
                      return true;
                  }).doc("(world) as the call"),
        M::getter("Action", [](AIEng_Event& e) -> Ret { return Ret::text(e.m_event->text); }).doc("the action text as written"),
        M::setter("Action",
                  [](AIEng_Event& e, A& a)
                  {
                      e.m_event->text = std::string(a.text(0));
                      return true;
                  }).doc("(text) as the call"),
        M::method("Action",
                  [](AIEng_Event& e, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Stored unexpanded. ExpandAction replaces the placeholders each time it is
                      // called, so they show the member values of that moment.
                      e.m_event->text = std::string(a.text(0));
                      return Ret::ok();
                  })
            .doc("(text) what a brain does about the event; \"<member>\" stands for the event's value of it"),
        M::method("LinkTo",
                  [](AIEng_Event& e, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      e.LinkToProxy(CAIProxy::FromValue(a.object(0)));
                      return Ret::ok();
                  })
            .doc("(proxy) the event takes the NPC's position; anything but a proxy changes nothing"),
        M::setter("LinkTo",
                  [](AIEng_Event& e, A& a)
                  {
                      e.LinkToProxy(CAIProxy::FromValue(a.object(0)));
                      return true;
                  }).doc("(proxy) as the call"),
        M::getter("LinkToID", [](AIEng_Event& e) -> Ret { return Ret::integer(e.linkId); }).doc("the NPC still to be followed; -1: none"),
        M::setter("LinkToID", [](AIEng_Event&, A&) { return true; }).doc("(…) accepted, no effect"),
        M::method("LinkToID",
                  [](AIEng_Event& e, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Only noted here; the lookup is left to OnUpdate, which is why updates are
                      // switched on again for a positive id. Zero or a negative id leaves an
                      // existing link alone.
                      e.linkId = int32_t(a.toLong(0));
                      if (e.linkId > 0)
                          e.enableUpdate(2);
                      return Ret::ok();
                  })
            .doc("(npc id) follows that NPC once it is registered; a write is accepted and changes nothing"),
        M::getter("SendEventNpcID", [](AIEng_Event& e) -> Ret { return Ret::integer(e.m_event->sendEventNpcId); }).doc("the sending NPC's engine id"),
        M::setter("SendEventNpcID",
                  [](AIEng_Event& e, A& a)
                  {
                      e.m_event->sendEventNpcId = int32_t(a.toLong(0));
                      return true;
                  }).doc("(id) as the call"),
        M::method("SendEventNpcID",
                  [](AIEng_Event& e, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      e.m_event->sendEventNpcId = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(engine id) the NPC that sent the event, which ignores it; -1: a world event"),
        M::getter("PriorityEffect",
                  [](AIEng_Event& e) -> Ret
                  {
                      AIPriority p = e.m_event->priorityEffect;
                      std::string out;
                      char one[48];
                      for (int i = 0; i < 7; ++i)
                      {
                          std::snprintf(one, sizeof one, i ? ",%.1f" : "%.1f", double(*ScriptOrder(p, i)));
                          out += one;
                      }
                      return Ret::text(out);
                  }).doc("the seven weights with one decimal each"),
        M::setter("PriorityEffect",
                  [](AIEng_Event& e, A& a) { return ThenCall(e, a, "fffffff", kPriorityEffect); }).doc("(\"w1,...,w7\") as the call"),
        M::method("PriorityEffect",
                  [](AIEng_Event& e, A& a)
                  {
                      const int n = a.count();
                      // Too many values raise the alert but the first seven are still used: eight
                      // numbers set the weights and drop the last. Fewer than seven fail with the
                      // old weights unchanged.
                      if (n != 7)
                          e.alert("ai  PriorityEffect invalid param num");
                      if (n < 7)
                          return Ret::err();
                      // A reference, so the loop writes straight into the record's weights.
                      AIPriority& p = e.m_event->priorityEffect;
                      for (int i = 0; i < 7; ++i)
                          *ScriptOrder(p, i) = float(a.toDouble(i));
                      return Ret::ok();
                  })
            .doc("(seven weights, in InEffect's order) added to the weights of every NPC that scores the event"),
        M::getter("Emergency", [](AIEng_Event& e) -> Ret { return Ret::integer(e.m_event->emergency); }).doc("the urgency (20 for a new event)"),
        M::setter("Emergency",
                  [](AIEng_Event& e, A& a)
                  {
                      e.m_event->emergency = int32_t(a.toLong(0));
                      return true;
                  }).doc("(value) as the call"),
        M::method("Emergency",
                  [](AIEng_Event& e, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      e.m_event->emergency = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(value) how urgent the event is to the NPC that acts on it"),
    });
    return t;
}
