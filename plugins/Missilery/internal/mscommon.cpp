// Shared helpers of the projectile plug-in (mscommon.h).
#include "mscommon.h"

#include <cmath>
#include <cstdlib>

#include "item.h"
#include "mstables.h"
#include "scriptvalue.h"
#include "scrivoobject.h"

namespace VMissile
{
// One shared instance, created on first use; callers get a reference and so see each other's
// changes.
MsConfig& msConfig()
{
    static MsConfig config;
    return config;
}

namespace
{
// An error, an empty answer or an object that is not an Item all end as an empty reference, so
// callers need one test.
script::VREFT<Item> asItem(const script::CFUNRESULT& r)
{
    if (r.isError() || !r.hasValue())
        return {};
    VREF as = r.value()->QueryInterface("Item");
    return script::VREFT<Item>(dynamic_cast<Item*>(as.get()));
}

const D3DXVECTOR3 kAxisX(1, 0, 0);
const D3DXVECTOR3 kAxisY(0, 1, 0);
} // namespace

script::VREFT<Item> findUserItem(int32_t userId, script::ScrivoObject* object)
{
    if (!object)
        return {};
    // Holds the object while its own scripts run.
    script::VREFT<script::ScrivoObject> keep(object);
    script::ARGS args{long(userId)};
    script::CFUNRESULT r = object->fun("FindUserById", args);
    // The script procedure, spelled differently, is asked only when the method gave no value.
    if (!r.hasValue())
        r = object->scriptprc("FindUserByID", args);
    return asItem(r);
}

// True for an item with a "selfcharacter" child, or for an NPC whose "GetSelfThink" answers
// non-zero.
bool isLocalCharacter(Item* character)
{
    if (!character)
        return false;
    if (character->find("selfcharacter", 0))
        return true;
    Item* npc = character->find("npccharacter", 0);
    if (!npc)
        return false;
    const script::CFUNRESULT r = npc->fun("GetSelfThink", script::ARGS());
    return !r.isError() && r.hasValue() && r.value()->to_long() != 0;
}

int32_t getAreaIdOf(Item* character)
{
    if (!character)
        return 0;
    const script::CFUNRESULT r = character->fun("GetAreaID", script::ARGS());
    return !r.isError() && r.hasValue() ? int32_t(r.value()->to_long()) : 0;
}

std::string g_GetHitWorldName(int32_t areaId)
{
    std::string name;
    if (!readMapAreaName(areaId, name))
        return "PhyHitWorldDef";
    return "Hit" + name;
}

// Each field is filled independently: a body may offer one interface and not the other, so callers
// must test the pointer they use.
BodyInterfaces getBodyInterfaces(Item* item)
{
    BodyInterfaces b;
    if (!item)
        return b;
    b.body = item->find("PhyBody", 0);
    if (!b.body)
        return b;
    void* p = nullptr;
    if (b.body->QueryInterface2(IID_IPhysics4Game, &p) && p)
        b.physics = static_cast<IPhysics4Game*>(p);
    p = nullptr;
    if (b.body->QueryInterface2(IID_IHitBody, &p) && p)
        b.hitBody = static_cast<IHitBody*>(p);
    return b;
}

int32_t getGroupIdOf(Item* item)
{
    Item* body = item ? item->find("PhyBody", 0) : nullptr;
    if (!body)
        return -1;
    // The body writes its group id into the array it is given.
    script::VREFT<script::ArrayObject> out(new script::ArrayObject());
    // The array starts with -1, which remains the answer if the call writes nothing.
    out->push(new script::LongObject(-1L));
    body->fun("GetGroupId", script::ARGS(out.get()));
    script::ScriptObject* v = out->get(0);
    return v ? int32_t(v->to_long()) : -1;
}

// Crosses v with X, or with Y when v lies along X and the first product vanishes. (0, 1, 0) gives
// (0, 0, -1).
D3DXVECTOR3 perpendicularOf(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 c;
    D3DXVec3Cross(&c, &v, &kAxisX);
    if (D3DXVec3LengthSq(&c) < 1e-8f)
        D3DXVec3Cross(&c, &v, &kAxisY);
    D3DXVec3Normalize(&c, &c);
    return c;
}

// Puts a in row axis, b in the next and their normalized cross product in the third, wrapping
// around: axis 1 fills rows 1, 2 and 0. The a and b rows are copied unscaled, so callers must pass
// them at unit length and perpendicular for a pure rotation.
D3DXMATRIX makeFrame(int axis, const D3DXVECTOR3& position, const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    // The double modulo maps negative axes too: -1 becomes 2.
    const int i0 = ((axis % 3) + 3) % 3;
    const int i1 = (i0 + 1) % 3;
    const int i2 = (i0 + 2) % 3;
    D3DXVECTOR3 c;
    D3DXVec3Cross(&c, &a, &b);
    D3DXVec3Normalize(&c, &c);
    const D3DXVECTOR3* rows[3] = {};
    rows[i0] = &a;
    rows[i1] = &b;
    rows[i2] = &c;
    for (int r = 0; r < 3; ++r)
    {
        m.m[r][0] = rows[r]->x;
        m.m[r][1] = rows[r]->y;
        m.m[r][2] = rows[r]->z;
        m.m[r][3] = 0;
    }
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    m.m[3][3] = 1;
    return m;
}

// Row 2 receives -d and row 1 the upward vector: d = (0, 0, 1) gives c1 = (-1, 0, 0), u = (0, 1,
// 0) and row 0 = (-1, 0, 0).
D3DXMATRIX frameFromDirection(const D3DXVECTOR3& d, const D3DXVECTOR3& position)
{
    const D3DXVECTOR3 c1(-d.z, 0, d.x);
    D3DXVECTOR3 u;
    D3DXVec3Cross(&u, &c1, &d);
    return makeFrame(1, position, u, -d);
}

// True only when exactly count numbers were read; text after them is ignored. On failure out may
// be partly written: "1,,2" stores 1 and stops at the second comma.
bool parseFloatList(const char* text, int count, float* out)
{
    if (!text || count <= 0 || !out)
        return count == 0;
    int n = 0;
    const char* p = text;
    while (*p && n < count)
    {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p)
            break;
        out[n++] = float(v);
        p = end;
        // Skips one character of any kind; strtod itself passes over blanks, so "1, 2" works.
        if (*p)
            ++p; // the separator
    }
    return n == count;
}
} // namespace VMissile
