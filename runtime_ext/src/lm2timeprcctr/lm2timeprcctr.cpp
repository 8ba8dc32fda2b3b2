// LM2TimePrcCtr and RunEvent: timed script calls on sibling items.
#include "lm2timeprcctr.h"

// Makes delayed script calls on sibling items. AddTimerEvent packs the target's name, the method
// id and the arguments into a RunEvent on the heap and hands it to the timer control as user data;
// update then drives that control with the item clock, and TimerEventCallback makes the call. The
// event and its arguments are freed in the callback on the end notice, or in added when no timer
// was made. Destroying a RunEvent by itself does not free its arguments.
RunEvent::RunEvent(Item* item, const char* name, uint32_t methodId, script::ARGS* args)
    : m_item(item), m_name(name ? name : ""), m_methodId(methodId), m_args(args)
{
}

RunEvent::RunEvent(const RunEvent& other) = default;
RunEvent& RunEvent::operator=(const RunEvent& other) = default;
RunEvent::~RunEvent() = default;

LM2TimePrcCtr::LM2TimePrcCtr() : m_pTimer(new CTimerCtrl) {}

LM2TimePrcCtr::~LM2TimePrcCtr()
{
    delete m_pTimer;
}

unsigned long LM2TimePrcCtr::added(int32_t id, RunEvent* event)
{
    // The id passes through uint32_t so that a negative one is not sign-extended in a 64-bit
    // unsigned long: -1 is answered as 4294967295.
    if (id != 0)
        return static_cast<uint32_t>(id);
    delete event->m_args;
    delete event;
    return 0;
}

unsigned long LM2TimePrcCtr::AddTimerEvent(uint32_t id, uint32_t interval, uint32_t count, const char* name,
                                           uint32_t methodId, script::ARGS* args)
{
    // The event holds the parent, not this controller, because the target is looked up by name
    // from there when the timer fires.
    auto* event = new RunEvent(getParent(), name, methodId, args);
    const int64_t now = currentTimeMillis();
    return added(m_pTimer->SetTimer(now, interval, TimerEventCallback, event, count, int32_t(id)), event);
}

unsigned long LM2TimePrcCtr::AddTimerEvent(uint32_t id, const uint32_t* intervals, uint32_t count,
                                           const char* name, uint32_t methodId, script::ARGS* args)
{
    auto* event = new RunEvent(getParent(), name, methodId, args);
    const int64_t now = currentTimeMillis();
    return added(m_pTimer->SetTimer(now, intervals, count, TimerEventCallback, event, int32_t(id)), event);
}

void LM2TimePrcCtr::KillTimerEvent(uint32_t id)
{
    m_pTimer->KillTimer(int32_t(id));
}

void LM2TimePrcCtr::SetTimerSpeed(unsigned long) {}

void LM2TimePrcCtr::update()
{
    // A firing may delete this item; it stays alive until the update ends.
    script::VREFT<Item> hold(this);
    Item::update();
    // Item's update may destroy this item, and its timers must not fire after that.
    if (!isDestroyed())
        m_pTimer->Update(currentTimeMillis());
}

bool LM2TimePrcCtr::TimerEventCallback(uint32_t reason, int32_t, void* user, CTimerCtrl::Record*)
{
    auto* event = static_cast<RunEvent*>(user);
    // This branch comes before the owner is looked at, so the event is freed even when the owner
    // is already gone.
    if (reason == CTimerCtrl::REASON_END)
    {
        delete event->m_args;
        delete event;
        return true;
    }
    if (reason != 1 && reason != 2)
        return true;
    Item* owner = event->m_item.get();
    if (!owner || owner->isDestroyed())
        return false;
    // Looked up at every firing: a target made or replaced later is found.
    script::VREFT<Item> target(owner->find(event->m_name.c_str(), 0));
    // Without a target this firing is passed over and true is still answered.
    if (target)
    {
        static const script::ARGS none;
        // A null argument list calls the method with an empty one.
        const script::Argument args =
            event->m_args ? script::Argument(*event->m_args) : script::Argument(none);
        target->fun(int(event->m_methodId), args);
    }
    return true;
}

const script::MemberTable& LM2TimePrcCtr::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<LM2TimePrcCtr, Item>({});
    return t;
}
