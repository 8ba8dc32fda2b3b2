// ObjEmitter: the drop list, the birth regions, the timers and the drops.
#include "game/emitter/objemitter.h"

#include <algorithm>
#include <cstdlib>

#include "evtmgrfind.h"
#include "ixprobe.h"
#include "qfxnativeobjects.h"
#include "tbdata.h"

namespace
{
// Drops objects into the emitter's group, drawn by weight from a list that scripts fill. OnUpdate
// turns the clock into elapsed time for Tick, which raises OnTimer and ends the emitter when its
// life runs out. EmitObj, reached through the script member of that name, runs DrawDrop, then
// MakeObject, then raises OnEmit. OnCreated has to run first, because stopped starts at 1 and is
// cleared there. Birth regions stand apart from this path: GetRand and GetIdle only leave a point
// in lastPoint, which scripts read through retx, rety and retz.
constexpr int kStopEvent = GEVT_STOPEMIT;
constexpr char kGoodsDb[] = "k_g_goods.mdb";
// Column of the goods row holding the object id an item drops as.
constexpr int kGoodsObjIdColumn = 44;
} // namespace

// The handle is registered at construction, so it exists before any script can ask for a drop;
// EmitObj passes this number, not a pointer, to the dropped object.
ObjEmitter::ObjEmitter()
    : m_handle(qfx::NativeObjectTable::instance().add(kObjEmitterHandleType, static_cast<ObjEmitter*>(this)))
{
}

ObjEmitter::~ObjEmitter()
{
    // Leaves the hub first, while the emitter and its handle are still whole.
    Withdraw();
    if (m_handle)
        qfx::NativeObjectTable::instance().remove(m_handle);
    // Each region's handle leaves the table before regions.clear() frees the region it points to.
    for (Region& r : regions)
        if (r.handle)
            qfx::NativeObjectTable::instance().remove(r.handle);
    regions.clear();
    drops.clear();
}

void ObjEmitter::Withdraw()
{
    if (IEventMgr* hub = ResolveEventMgr(eventMgr))
    {
        // The reference is built in two steps: the pointer to call comes from the EventListener
        // base, the object whose lifetime it follows from the IBeRefObject base. OnCreated
        // registers the same pair, so both places have to change together.
        IObjPtrT<EventListener> self(static_cast<EventListener*>(this));
        self = static_cast<IBeRefObject*>(this);
        hub->RemoveListener(self, kStopEvent);
    }
    eventMgr = 0;
}

void ObjEmitter::OnCreated()
{
    Item::OnCreated();
    // Both countdowns are copied from the delays here. A StartDelay call after creation therefore
    // changes nothing, while a new RefreshDelay counts from the next time refreshLeft is reloaded.
    startLeft = startDelay;
    refreshLeft = refreshDelay;
    if (Item* group = getGroup())
        eventMgr = FindEventMgrHandle(group);
    if (IEventMgr* hub = ResolveEventMgr(eventMgr))
    {
        IObjPtrT<EventListener> self(static_cast<EventListener*>(this));
        self = static_cast<IBeRefObject*>(this);
        hub->AddListener(self, kStopEvent);
    }
    else
        eventMgr = 0;
    // Opens EmitObj, which returns at once until this point. No other code here clears the flag,
    // so a stop event that arrives later is final.
    stopped = 0;
}

void ObjEmitter::OnUpdate(unsigned long)
{
    const int32_t now = static_cast<int32_t>(static_cast<uint32_t>(currentTimeMillis()));
    // On the first update lastTick is still 0; taking the present time makes the first step 0 ms
    // instead of the whole clock value.
    if (lastTick == 0)
        lastTick = now;
    // Unsigned subtraction keeps the step right when the 32-bit clock wraps: from 2147483647 to
    // -2147483648 gives 1.
    const int32_t elapsed =
        static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(lastTick));
    lastTick = now;
    Tick(elapsed);
}

void ObjEmitter::update()
{
    xprobescope scope(__FILE__, __LINE__, "ObjEmitter::update");
    Item::update();
}

void ObjEmitter::Tick(int32_t elapsed)
{
    if (!alive)
        return;
    // A long pause counts as one second at most: after a 5000 ms gap the timers move by 1000, and
    // one call raises OnTimer at most once.
    elapsed = std::min(elapsed, 1000);
    // The refresh countdown stands still until the start delay is used up. With a start delay of
    // 500, a refresh delay of 100 and steps of 50, ten steps finish the start delay and two more
    // the refresh, so OnTimer comes at 600 ms.
    if (startLeft > 0)
        startLeft -= elapsed;
    else
        refreshLeft -= elapsed;
    if (refreshLeft <= 0)
    {
        OnTimer();
        // The countdown restarts from the full delay; time overrun in this step is not carried
        // into the next interval.
        refreshLeft = refreshDelay;
    }
    // The life time also runs during the start delay. A life of 0 or below skips the countdown
    // altogether.
    if (life > 0)
    {
        lifeLeft -= elapsed;
        if (lifeLeft <= 0)
            Die();
    }
}

void ObjEmitter::ObjDead()
{
    scriptprc("OnObjDead");
}

void ObjEmitter::OnTimer()
{
    scriptprc("OnTimer");
}

void ObjEmitter::Die()
{
    // "OnDead" once: a drop limit reached after the life ran out (or the
    // other way round) must not report the death twice.
    if (!alive)
        return;
    // Holds a reference while the script runs and del() is called, so the object lasts until this
    // method is done with it.
    script::VREFT<Item> keep(this);
    scriptprc("OnDead");
    alive = 0;
    del();
}

bool ObjEmitter::OnListenEvent(GameEventRec* e)
{
    // Only the flag is set: the timers keep running and OnTimer is still raised, but EmitObj
    // returns without a drop.
    if (e && e->kind == kStopEvent)
        stopped = 1;
    return true;
}

// Weighted draw over the records that still have a count. Spent records add nothing to the sum and
// are passed over in the walk, so the remaining ones share the whole range in proportion to their
// weights.
int ObjEmitter::DrawDrop()
{
    float sum = 0.0f;
    for (const Drop& d : drops)
        if (d.count > 0)
            sum += d.weight;
    // Scales 0..32767 to 0..sum. With weights 100 and 300 the sum is 400; a draw of 16384 gives
    // about 200, the first record leaves about 100, the second takes it below zero, and index 1 is
    // returned.
    float r = static_cast<float>(SpawnRand()) * sum / 32767.0f;
    for (size_t i = 0; i < drops.size(); ++i)
    {
        Drop& d = drops[i];
        if (d.count <= 0)
            continue;
        r -= d.weight;
        if (r <= 0.0f)
        {
            // The count is used up by the draw itself, before an object exists; if MakeObject then
            // yields nothing, the count stays lowered.
            --d.count;
            return static_cast<int>(i);
        }
    }
    // Reached when the list is empty or every record is spent.
    return -1;
}

Item* ObjEmitter::MakeObject(const Drop& drop)
{
    Item* group = getGroup();
    ixprobe* probe = ixprobe::getInstance();
    // New objects are created with the emitter's own group as parent; without a group nothing is
    // made and null comes back.
    auto make = [group](const char* className) -> Item*
    { return group ? group->__NEW(__FILE__, __LINE__, className, group, true) : nullptr; };
    auto setObjId = [](Item* obj, long id)
    {
        if (obj)
            obj->fun(script::idOf("SetObjID"), script::ARGS(id), nullptr);
    };
    // dropMode belongs to the whole list, not to a record, so it decides whether className or id
    // is read for every drop, including records defined earlier under another mode.
    switch (dropMode)
    {
    case 0:
        probe->trace("掉落：class:%s\n", drop.className.c_str());
        return drop.className.empty() ? nullptr : make(drop.className.c_str());
    case 1:
    {
        Item* obj = make("LmlGameObject");
        setObjId(obj, drop.id);
        probe->trace("掉落：objid:%d\n", drop.id);
        return obj;
    }
    case 2:
    {
        const int32_t key = drop.id;
        TBDATA::CDBRow row(kGoodsDb, "Items", 0, &key, 0);
        // A missing goods row gives -1, which the test below treats like an object id of 0: no
        // object is made.
        const int objId = row.IsReady() ? row.GetInt(kGoodsObjIdColumn) : -1;
        probe->trace("掉落：itemid:%d\n", drop.id);
        if (objId <= 0)
            return nullptr;
        Item* obj = make("LmlGameObject");
        setObjId(obj, objId);
        return obj;
    }
    default:
        return nullptr;
    }
}

// Order matters here: the object learns its emitter through SetEmitter before OnEmit is raised, so
// the script handling OnEmit already gets an object tied to its emitter. A drop that makes no
// object returns early, leaving numLeft and the refresh countdown untouched.
void ObjEmitter::EmitObj()
{
    if (stopped)
        return;
    const int index = DrawDrop();
    if (index < 0 || static_cast<size_t>(index) >= drops.size())
        return;
    script::VREFT<Item> obj(MakeObject(drops[static_cast<size_t>(index)]));
    if (!obj)
        return;
    // Scripts called below may let go of the emitter; this reference keeps it valid for the member
    // accesses that follow.
    script::VREFT<Item> keep(this);
    obj->fun(script::idOf("SetEmitter"), script::ARGS(long(m_handle)), nullptr);
    script::ARGS emitted(static_cast<long>(index));
    emitted.add(static_cast<script::ScriptObject*>(obj.get()));
    scriptprc("OnEmit", emitted);
    // GetBodyData answers with a handle, not a pointer. Objects without that function, without a
    // value or with a handle that does not resolve are skipped, and their spawnerId is not
    // written.
    const script::CFUNRESULT r = obj->fun(script::idOf("GetBodyData"), script::ARGS(), nullptr);
    if (r.state() == script::CFUNRESULT::OK && r.hasValue())
        if (gamebody::BodyData* data = gamebody::ResolveBodyData(r.value()->to_long()))
            data->spawnerId = bodyData.selfId;
    // A successful drop also restarts the refresh interval, so the next OnTimer is a full
    // refreshDelay away.
    refreshLeft = refreshDelay;
    // With MaxNum 3 numLeft goes 2, 1, 0 and the third drop ends the emitter. When maxNum is 0 or
    // below, the short circuit leaves numLeft alone.
    if (maxNum > 0 && --numLeft < 1)
        Die();
}

void ObjEmitter::DefineDrops(script::MemberArgs& a, int mode)
{
    dropMode = mode;
    // Takes full triples only: five arguments give one record and the last two are ignored.
    // Records are appended, so repeated calls build up one list.
    for (int i = 0; i + 2 < a.count(); i += 3)
    {
        Drop d;
        if (mode == 0)
            d.className = std::string(a.text(i));
        else
            d.id = static_cast<int32_t>(a.toLong(i));
        d.weight = static_cast<float>(a.toDouble(i + 1));
        d.count = static_cast<int32_t>(a.toLong(i + 2));
        drops.push_back(std::move(d));
    }
}

void ObjEmitter::DefBirthRgn(int id, int type, const char* text)
{
    // Any other type is ignored, and a region already kept under the id stays as it was.
    if (type != 1)
        return;
    Region made;
    made.region = std::make_unique<EmitMulPoint>();
    made.region->Define(text);
    made.region->id = id;
    // The table stores the address of the region itself. The region lives on the heap behind a
    // unique_ptr, so that address stays good when the vector grows or the Region record is moved.
    made.handle = qfx::NativeObjectTable::instance().add(kBirthRgnHandleType, made.region.get());
    for (Region& r : regions)
        if (r.region->id == id)
        {
            // The old handle has to go before the assignment below, which frees the old region.
            // The replacement has a handle of its own, so scripts must fetch it again with
            // GetBirthRgn.
            if (r.handle)
                qfx::NativeObjectTable::instance().remove(r.handle);
            r = std::move(made);
            return;
        }
    regions.push_back(std::move(made));
}

IBirthRgn* ObjEmitter::FindRegion(int id) const
{
    for (const Region& r : regions)
        if (r.region->id == id)
            return r.region.get();
    return nullptr;
}

int64_t ObjEmitter::RegionHandle(int id) const
{
    for (const Region& r : regions)
        if (r.region->id == id)
            return r.handle;
    return 0;
}

int ObjEmitter::GetRand(int id)
{
    IBirthRgn* region = FindRegion(id);
    if (!region)
        return -1;
    // An empty region stores the default point, so the result is -1 and retx, rety and retz read
    // 0. An unknown region id returns earlier and leaves the previous point in place.
    lastPoint = region->GetRandPoint();
    return lastPoint.index;
}

int ObjEmitter::GetIdle(int id)
{
    IBirthRgn* region = FindRegion(id);
    if (!region)
        return -1;
    lastPoint = region->GetRandIdlePoint();
    // With no idle point left, the pick falls back to all points, so the index returned may belong
    // to a taken one; hasidle tells the cases apart beforehand. The chosen point is not marked
    // busy here.
    if (lastPoint.index < 0)
        return GetRand(id);
    return lastPoint.index;
}

const script::MemberTable& ObjEmitter::scriptMemberTable()
{
    using M = script::Members<ObjEmitter>;
    using script::MemberArgs;
    using script::Ret;
    // Setters of one integer: OK, CFUN_ERR without the argument.
    static const script::MemberTable t = script::MemberTable::make<ObjEmitter, Item>({
        M::method("hasidle",
                  [](ObjEmitter& e, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      IBirthRgn* r = e.FindRegion(int(a.toLong(0)));
                      return Ret::integer(r && r->HasIdle() ? 1 : 0);
                  })
            .doc("(region id) 1 when the region has a free point, else 0"),
        M::method("alivenum",
                  [](ObjEmitter& e, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      IBirthRgn* r = e.FindRegion(int(a.toLong(0)));
                      return Ret::integer(r ? r->GetPointCount() - r->GetIdleCount() : 0);
                  })
            .doc("(region id) the region's taken points; 0 without the region"),
        M::method("StartDelay",
                  [](ObjEmitter& e, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      e.startDelay = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(ms) the delay before the first OnTimer, taken at creation"),
        M::method("RefreshDelay",
                  [](ObjEmitter& e, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      e.refreshDelay = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(ms) the interval of OnTimer"),
        M::method("Life",
                  [](ObjEmitter& e, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      e.life = e.lifeLeft = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(ms) the life time; 0 or below never dies by time"),
        M::method("MaxNum",
                  [](ObjEmitter& e, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      e.maxNum = e.numLeft = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(count) drops before it dies; 0 or below no limit"),
        M::method("TrackEmitObj",
                  [](ObjEmitter& e, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      e.trackEmitObj = a.toLong(0) > 0 ? 1 : 0;
                      return Ret::ok();
                  })
            .doc("(on) kept for the scripts"),
        M::method("DefClass",
                  [](ObjEmitter& e, MemberArgs& a)
                  {
                      e.DefineDrops(a, 0);
                      return Ret::ok();
                  })
            .doc("(class, weight, count, ...) drop records by class name; every record is then taken as a class name"),
        M::method("DefClassByObjID",
                  [](ObjEmitter& e, MemberArgs& a)
                  {
                      e.DefineDrops(a, 1);
                      return Ret::ok();
                  })
            .doc("(object id, weight, count, ...) drop records made as LmlGameObject with SetObjID"),
        M::method("DefClassByItemID",
                  [](ObjEmitter& e, MemberArgs& a)
                  {
                      e.DefineDrops(a, 2);
                      return Ret::ok();
                  })
            .doc("(item id, weight, count, ...) drop records whose object id is column 44 of the item's Items row in k_g_goods.mdb"),
        M::method("DefBirthRgn",
                  [](ObjEmitter& e, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      const std::string text(a.text(2));
                      e.DefBirthRgn(int(a.toLong(0)), int(a.toLong(1)), text.c_str());
                      return Ret::ok();
                  })
            .doc("(id, 1, \"x,y,z,...\") a birth region of listed points under the id, replacing one of the same id"),
        M::method("GetBirthRgn",
                  [](ObjEmitter& e, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return Ret::integer(long(e.RegionHandle(int(a.toLong(0)))));
                  })
            .doc("(region id) the region's handle; 0 without the region"),
        M::method("GetRand",
                  [](ObjEmitter& e, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return Ret::integer(e.GetRand(int(a.toLong(0))));
                  })
            .doc("(region id) a random point's index, its place in retx, rety, retz; -1 without the region"),
        M::method("GetIdle",
                  [](ObjEmitter& e, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return Ret::integer(e.GetIdle(int(a.toLong(0))));
                  })
            .doc("(region id) a random free point (any point when all are taken); -1 without the region"),
        M::method("GetNext", [](ObjEmitter&, MemberArgs&) { return Ret::integer(-1); })
            .doc("(region id) -1"),
        M::method("GetAMapPos", [](ObjEmitter&, MemberArgs&) { return Ret::ok(); })
            .doc("() does nothing"),
        M::method("EmitObj",
                  [](ObjEmitter& e, MemberArgs&)
                  {
                      e.EmitObj();
                      return Ret::ok();
                  })
            .doc("() one drop drawn by weight, unless stopped by the event hub; OnEmit(index, object) follows"),
        M::getter("retx", [](ObjEmitter& e) { return double(e.lastPoint.pos.x); })
            .doc("x of the point last given"),
        M::getter("rety", [](ObjEmitter& e) { return double(e.lastPoint.pos.y); })
            .doc("y of the point last given"),
        M::getter("retz", [](ObjEmitter& e) { return double(e.lastPoint.pos.z); })
            .doc("z of the point last given"),
        M::getter("team", [](ObjEmitter& e) { return long(e.bodyData.team); })
            .doc("the emitter's team, -10"),
    });
    return t;
}
