// The engine world item: its updates, its name, its references and "offpos".
#include "aiengworld.h"

namespace
{
using A = script::MemberArgs;
using script::Ret;
} // namespace

AIEng_World::~AIEng_World() = default;

void AIEng_World::OnCreated()
{
    Item::OnCreated();
    setName("AIEWorld");
}

void AIEng_World::OnUpdate(unsigned long /*updateCount*/)
{
    const uint32_t now = uint32_t(uint64_t(currentTimeMillis()));
    UpdateAI(m_clock.Elapsed(now));
}

bool AIEng_World::OnDelete()
{
    // The weak references must turn empty before the base deletion runs, so that a proxy asking
    // for its world from here on reads none.
    DelSelf();
    return Item::OnDelete();
}

int AIEng_World::QueryInterface2(uint64_t id, void** out)
{
    // A null out is left to Item. The pointer handed out here gets no added count.
    if (out && id == IID_IBeRefObject)
    {
        *out = static_cast<IBeRefObject*>(this);
        return 1;
    }
    return Item::QueryInterface2(id, out);
}

AIEng_World* AIEng_World::FromValue(script::ScriptObject* value)
{
    if (!value)
        return nullptr;
    script::VREF inner = value->exuviate();
    if (!inner)
        return nullptr;
    // Two tests in a row: the value must answer to the class name, and the answer must really be
    // this C++ type. The pointer comes back raw, so the caller holds no reference through it.
    script::VREF asked = inner->QueryInterface("AIEng_World");
    return asked ? dynamic_cast<AIEng_World*>(asked.get()) : nullptr;
}

const script::MemberTable& AIEng_World::scriptMemberTable()
{
    using M = script::Members<AIEng_World>;
    static const script::MemberTable t = script::MemberTable::make<AIEng_World, Item>({
        M::method("offpos",
                  [](AIEng_World& w, A& a)
                  {
                      AIVector3 at(float(a.toDouble(0)), float(a.toDouble(1)), float(a.toDouble(2)));
                      w.SetOffPos(&at);
                      return Ret::ok();
                  })
            .doc("(x, y, z) the area's offset: every registered event moves by the change"),
        // A write is taken and does nothing: only the call moves the events.
        M::setter("offpos", [](AIEng_World&, A&) { return true; }).doc("(…) accepted, no effect"),
    });
    return t;
}

void AIEWorldMembership::Join(AINpcInfo& record, AIEng_World* world)
{
    // Removal goes by npcId while adding goes by address, so the record's id must stay the same
    // between two joins.
    if (AIEng_World* old = m_world.Get())
        old->RemoveAINpcInfo(record.npcId);
    m_world = nullptr;
    if (!world)
        return;
    // The first assignment stores the typed pointer. The second binds it to the referable part,
    // which lets the reference read as none once the world is deleted.
    m_world = world;
    m_world = static_cast<IBeRefObject*>(world);
    world->AddAINpcInfo(&record);
}
