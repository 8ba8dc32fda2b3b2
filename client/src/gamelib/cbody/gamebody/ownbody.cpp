// The process-wide own body. The weak reference empties itself when a
// referable body is destroyed, so no reader ever gets the address of a body
// that is gone; the role id is read through the same test.
#include "gamebodyshare.h"

#include "item.h"
#include "objptr.h"

namespace ownbody
{
namespace
{
struct Record
{
    IObjPtrT<Item> weak;   // a body with its referable part
    Item* plain = nullptr; // any other item
    int roleId = 0;
};

Record& record()
{
    static Record r;
    return r;
}
} // namespace

void Set(int roleId, Item* body)
{
    Record& r = record();
    r.weak = nullptr;
    r.plain = nullptr;
    r.roleId = roleId;
    if (!body)
        return;
    void* part = nullptr;
    if (body->QueryInterface2(IID_IBeRefObject, &part) > 0 && part)
    {
        r.weak = body;
        r.weak = static_cast<IBeRefObject*>(part);
    }
    else
        r.plain = body;
}

Item* Body()
{
    Record& r = record();
    Item* body = r.weak.GetPointer() ? r.weak.Get() : r.plain;
    return body && !body->isDestroyed() ? body : nullptr;
}

int RoleId()
{
    Record& r = record();
    // A referable body that is gone takes its role id with it.
    if (r.weak.GetPointer() && !Body())
        return 0;
    return r.roleId;
}

int64_t CurrentTimeMillis()
{
    Item* body = Body();
    return body ? body->currentTimeMillis() : 0;
}
} // namespace ownbody
