// The body's box table and the two boxes it makes (testbody.h): a physics
// box, a closed mesh standing on its base that rays and other bodies'
// spheres hit, and a trigger box that reports contacts. A second load lets
// go of the boxes of the first, so a body has at most one of each.
#include <string>

#include "body/boxtable.h"
#include "excel.h"
#include "ixprobe.h"
#include "movestate.h"
#include "phyworld/phyalloc.h"
#include "phyworld/thephymgr.h"
#include "phyworld/worldlock.h"
#include "testbody.h"

namespace
{
// Ties the actor and its record together both ways: the proxy holds the actor, and the actor's
// user data holds the proxy's address, so either leads to the other. The caller takes over the new
// proxy and gives it back through releaseProxy.
PhyProxy* makeProxy(PhyActor* actor, int32_t id, IPhyProxyOwner* owner)
{
    PhyProxy* proxy = PHY_NEW("CTestBody::CreatePhyBox") PhyProxy();
    proxy->actor = actor;
    proxy->id = id;
    proxy->owner = owner;
    actor->setUserData(reinterpret_cast<uintptr_t>(proxy));
    return proxy;
}

// Takes the slot by reference and clears it, so a second call on the same slot does nothing and no
// stale pointer stays in the body's data.
void releaseProxy(PhyProxy*& proxy)
{
    if (proxy)
        proxy->Release();
    proxy = nullptr;
}
} // namespace

void BoxCorners(const D3DXVECTOR3& size, float out[24])
{
    const float hx = size.x * 0.5f, hz = size.z * 0.5f, h = size.y;
    const float c[8][3] = {{-hx, 0, -hz}, {hx, 0, -hz}, {hx, 0, hz}, {-hx, 0, hz},
                           {-hx, h, -hz}, {hx, h, -hz}, {hx, h, hz}, {-hx, h, hz}};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k)
            out[i * 3 + k] = c[i][k];
}

// Corners 0 to 3 are the bottom and 4 to 7 the top, corner i + 4 above corner i. For the first
// triangle 0, 5, 1 the cross product of the edges 0-5 and 0-1 points to -z, out of the side at
// -hz; a new order of indices must keep this.
const uint32_t kBoxTriangles[36] = {0, 5, 1, 0, 4, 5, 1, 6, 2, 1, 5, 6, 2, 7, 3, 2, 6, 7,
                                    3, 4, 0, 3, 7, 4, 0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6};

void CTestBody::CreatePhyBox(const BoxDef& d)
{
    physBoxDef = d;
    float corners[24];
    BoxCorners(d.size, corners);
    // The actor is made before the old record is let go, so a failed creation keeps the earlier
    // box, although physBoxDef already holds the new definition.
    PhyActor* actor = ThePhyMgr().createBodyMeshActor(8, corners, 12, kBoxTriangles, false);
    if (!actor)
        return;
    releaseProxy(m_data.physBox);
    m_data.physBox = makeProxy(actor, kPhysBoxProxyId, ProxyOwner());
}

void CTestBody::CreateTriggBox(const BoxDef& d)
{
    triggerDef = d;
    PhyActor* actor = ThePhyMgr().createTriggerBox(d.size.x * 0.5f, d.size.y * 0.5f, d.size.z * 0.5f, 0, 0, 0,
                                                   0, d.size.y * 0.5f, 0);
    if (!actor)
        return;
    actor->setGroup(6);
    if (moveState)
        actor->setPose(moveState->pose);
    releaseProxy(m_data.triggerBox);
    m_data.triggerBox = makeProxy(actor, d.boxId, ProxyOwner());
}

bool LoadBoxTable(const char* fileName, CTestBody* body)
{
    if (!fileName || !body)
        return false;
    script::VREFT<Excel> table(new Excel());
    table->setSrc(fileName);
    if (!table->HasValue(0, 0, 0))
        return false;
    // Held until the function returns, so releasing the old boxes and making the new ones happen
    // under one lock. The checks above come first: a table without data leaves the old boxes in
    // place.
    WorldLock::Exclusive lock;
    // A new table replaces the boxes of an earlier one.
    for (PhyProxy** box : {&body->Data().physBox, &body->Data().triggerBox})
        releaseProxy(*box);
    const int n = table->getYcount();
    int phys = 0, trig = 0;
    for (int r = 0; r < n; ++r)
    {
        const int kind = table->GetInt(r, 1);
        if (kind == 0)
            continue;
        BoxDef d;
        d.boxId = table->GetInt(r, 3);
        const char* bone = table->GetString(r, 6);
        d.bone = bone ? bone : "";
        float* size = &d.size.x;
        for (int i = 0; i < 3; ++i)
            size[i] = table->HasValue(r, 5, i) ? table->GetFloat(r, 5, i) : 0.0f;
        for (int j = 0; j < 16; ++j)
            (&d.local._11)[j] = table->GetFloat(r, 7, j);
        // Any row with a non-zero kind can set this answer, and the last one that is large enough
        // wins.
        if (d.size.x > 0.001f && d.size.z > 0.001f && d.size.y > 0.2f)
        {
            body->volumeAnswer.kind = 1;
            body->volumeAnswer.sizeX = d.size.x;
            body->volumeAnswer.sizeZ = d.size.z;
        }
        // The counter rises for each row of kind 1 but only the first makes a box: three such rows
        // give one box, phys = 3 and the alert below.
        if (kind == 1 && ++phys == 1)
            body->CreatePhyBox(d);
        else if (kind == 2 && ++trig == 1)
            body->CreateTriggBox(d);
    }
    if (phys > 1)
        body->alert("[%s]文件中有多个物理盒子的定义，不对。（boxid<0的认为是物理盒子）", fileName);
    else if (phys == 0)
        ixprobe::getInstance()->trace("[%s]文件中没有定义物理盒子，对么?（boxid<0的认为是物理盒子）",
                                      fileName);
    return true;
}
