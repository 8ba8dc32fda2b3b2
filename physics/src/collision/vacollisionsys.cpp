// The collision system script object (vacollisionsys.h). Every method
// answers CFUN_ERR and changes nothing when it is given fewer arguments than
// it reads.
#include "vacollisionsys.h"

#include "ixprobe.h"
#include "phymgr.h"
#include "phyworld/thephymgr.h"
#include "physbody.h"

namespace
{
using M = script::Members<CVaCollisionSys>;
using script::MemberArgs;
using script::Ret;
} // namespace

// The table is a function-local static, built on the first call and shared by every instance. The
// lambdas therefore capture nothing and reach their object only through the reference passed to
// them.
const script::MemberTable& CVaCollisionSys::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<CVaCollisionSys, Item>({
        M::method("setDebugRendering",
                  [](CVaCollisionSys& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      s.Engine().setDebugRendering(a.toLong(0) != 0);
                      return Ret::ok();
                  })
            .doc("(on) draws every body's sphere cube, coarse box and fine boxes each frame"),
        M::method("setCollisionFlag",
                  [](CVaCollisionSys& s, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // The casts wrap a negative group to a large unsigned number, -1 to
                      // 4294967295, which puts it among the groups above 31.
                      s.Engine().setCollisionFlag(static_cast<uint32_t>(a.toLong(0)),
                                                  static_cast<uint32_t>(a.toLong(1)), a.toLong(2) != 0);
                      return Ret::ok();
                  })
            .doc("(group a, group b, on) whether bodies of the two groups collide (groups 0 to 31; "
                 "groups above always collide)"),
        M::method("switchVertResolve",
                  [](CVaCollisionSys& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      s.Engine().setVertResolve(a.toLong(0) != 0);
                      return Ret::ok();
                  })
            .doc("(on) whether pushes apart may have a vertical part"),
        M::method("setNotifyContact",
                  [](CVaCollisionSys& s, MemberArgs& a)
                  {
                      // Both pointers start null, so a call without an argument, or with something
                      // that is not an Item, passes two nulls on and replaces the previous
                      // receiver.
                      Item* item = nullptr;
                      void* listener = nullptr;
                      if (a.count() > 0)
                          if (script::ScriptObject* o = a.object(0))
                          {
                              VREF as = o->QueryInterface("Item");
                              item = dynamic_cast<Item*>(as.get());
                              // A failed query resets the pointer, so a value the call may have
                              // left there is never passed to the engine.
                              if (item && !item->QueryInterface2(IID_IPhysNotifyContact, &listener))
                                  listener = nullptr;
                          }
                      s.Engine().setContactListener(item, static_cast<IPhysNotifyContact*>(listener));
                      return Ret::ok();
                  })
            .doc("(item) the receiver of the touching pairs of each step; without an argument none"),
        M::method("setTrcResolveRate",
                  [](CVaCollisionSys&, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The setting is a static of the engine class, so the object the script
                      // called is not used and the value outlives it. It is stored as given, only
                      // narrowed to float.
                      CVaCollisionEngine::trcResolveRate = static_cast<float>(a.toDouble(0));
                      return Ret::ok();
                  })
            .doc("(rate) the share of their overlap by which two group-16 bodies are pushed apart, for "
                 "every collision system"),
        M::method("setTrcResolveDelay",
                  [](CVaCollisionSys&, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      CVaCollisionEngine::trcResolveDelay = static_cast<float>(a.toDouble(0));
                      return Ret::ok();
                  })
            .doc("(seconds) how long two group-16 bodies may stand inside each other, for every collision "
                 "system"),
    });
    return t;
}

// The engine is made with the object, not in OnCreated, so the methods that go through Engine()
// have one to work on before it is published.
CVaCollisionSys::CVaCollisionSys() : engine(new CVaCollisionEngine()) {}

// The comparison matters because another collision system may have published its own engine since;
// that one must stay current when this object goes.
CVaCollisionSys::~CVaCollisionSys()
{
    // Never leave the manager with an engine that is gone.
    if (ThePhyMgr().getCollisionEngine() == engine)
        ThePhyMgr().setCollisionEngine(nullptr);
    // The delete comes last, after the manager has let go of the pointer.
    delete engine;
}

void CVaCollisionSys::update()
{
    ixprobe* probe = ixprobe::getInstance();
    // The two marks bracket the base update under the same names; a return added between them
    // would leave the first without its partner.
    probe->markBegin("CollisionSystem\\VaCollisionSys", 40, "CVaCollisionSys::update");
    Item::update();
    probe->markEnd("CollisionSystem\\VaCollisionSys", 42, "CVaCollisionSys::update");
}

void CVaCollisionSys::OnCreated()
{
    Item::OnCreated();
    // This replaces whatever engine was current, so of several systems the one created last is the
    // manager's.
    ThePhyMgr().setCollisionEngine(engine);
}

// The engine object itself lives on until the destructor, so Engine() stays usable on a deleted
// item that is still referenced.
bool CVaCollisionSys::OnDelete()
{
    ThePhyMgr().setCollisionEngine(nullptr);
    return true;
}

void CVaCollisionSys::OnUpdate(unsigned long)
{
    // The step runs on this object's own engine, whether or not the manager currently points to
    // it.
    engine->step();
}
