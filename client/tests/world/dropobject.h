#pragma once
// What the emitter drops in the tests: the script class "LmlGameObject"
// (scripts define it in the game) as a native test class that answers
// "SetObjID", "SetEmitter" and "GetBodyData" (a handle of its body data
// record), and the same class under the names the drop lists use.
#include <cstdint>

#include "gamebodydata.h"
#include "item.h"
#include "qfxnativeobjects.h"
#include "scrivomembers.h"

namespace worldtree
{
class DropObject : public Item
{
    LUMO_SCRIPT_CLASS(DropObject, "DropObject", Item, Item)
    SCRIVO_MEMBER_TABLE(DropObject, Item)

public:
    DropObject() : handle(qfx::NativeObjectTable::instance().add(gamebody::kGameBodyDataHandleType, &data)) {}
    ~DropObject() override { DropHandle(); }
    // The record stops resolving, as a body gone does.
    void DropHandle()
    {
        if (handle)
            qfx::NativeObjectTable::instance().remove(handle);
        handle = 0;
    }

    gamebody::BodyData data;
    int64_t handle = 0;
    long objId = -1;
    long emitter = 0;
};

inline const script::MemberTable& DropObject::scriptMemberTable()
{
    using M = script::Members<DropObject>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<DropObject, Item>({
        M::method("SetObjID",
                  [](DropObject& o, MemberArgs& a)
                  {
                      o.objId = a.toLong(0);
                      return Ret::ok();
                  }),
        M::method("SetEmitter",
                  [](DropObject& o, MemberArgs& a)
                  {
                      o.emitter = a.toLong(0);
                      return Ret::ok();
                  }),
        M::method("GetBodyData", [](DropObject& o, MemberArgs&) { return Ret::integer(long(o.handle)); }),
    });
    return t;
}

inline void registerDropClasses()
{
    for (const char* name : {"LmlGameObject", "DropA", "DropB"})
        script::ScrivoObject::addClass(name, new DropObject());
}
} // namespace worldtree
