// The vision check: who is in view now, against who was before.
#include "event/aivision.h"

#include <algorithm>

#include "aicontext.h"
#include "aiproxy/aiproxy.h"
#include "aiworld/aiworldinfo.h"
#include "ainpcinfo.h"
#include "iobjposemgr.h"
#include "kitlog.h"

// Objects are matched with the previous list by pointer, and the search stops at the first
// newcomer. With A seen before and A, B, C in view now, B raises the event; C enters the stored
// list along with it, so it raises none while it stays in view.
bool CheckVision(AIVisionState& v, const std::function<void()>& seeEnemy)
{
    // A record whose proxy has gone counts as no pose.
    IObjPoseMgr* pose = v.context && !v.context->proxyGone ? v.context->poseMgr : nullptr;
    AIWorldInfo* world = AIWorldInfo::GetInstance();
    if (!v.enabled || !pose || !world)
    {
        IfLog(v.log, "[DebugSeeEnemy] UID:%d, ObjID:%d 没有执行视野检查。", v.uid, v.objectId);
        return false;
    }
    D3DXVECTOR3 p(0, 0, 0), ypr(0, 0, 0);
    pose->GetPos(&p);
    pose->GetYPR(&ypr);
    std::vector<IObjPtrT<CAIProxy>> now;
    world->GetInvisionObj(p, ypr.y, v.range, v.fieldOfView, now, v.types);
    IfLog(v.log, "[DebugSeeEnemy] UID:%d, ObjID:%d 执行视野检查，发现视野内有%d人。", v.uid, v.objectId,
          int(now.size()));

    CAIProxy* found = nullptr;
    for (const IObjPtrT<CAIProxy>& held : now)
    {
        CAIProxy* object = held.Get();
        // Gone references and the brain's own object are passed over here but stay in the list
        // that is stored below.
        if (!object || object == v.self)
            continue;
        const bool before = std::any_of(v.seen.begin(), v.seen.end(),
                                        [object](const IObjPtrT<CAIProxy>& s) { return s.Get() == object; });
        if (!before)
        {
            found = object;
            break;
        }
    }
    if (!found && !now.empty())
        IfLog(v.log, "[DebugSeeEnemy] UID:%d, ObjID:%d 执行视野检查，视野虽有人，但是没有满足条件的。", v.uid,
              v.objectId);
    // Stored before the event is raised, and also when nobody is new, so that an object that left
    // view counts as new when it returns.
    v.seen = std::move(now);
    if (!found)
        return false;
    // The event may run the brain's script: the object is held meanwhile.
    script::VREFT<CAIProxy> hold(found);
    if (seeEnemy)
        seeEnemy();
    // The context is tested again because the event's script may have removed the NPC's own proxy
    // since the test at the top.
    if (v.hateOnSight > 0.0f && v.context && !v.context->proxyGone && v.context->npcInfo)
    {
        BTreeRunData* theirs = found->GetContext();
        if (theirs && theirs->npcInfo)
            v.context->npcInfo->AddDynamicHate(theirs->npcInfo->npcId, v.hateOnSight);
    }
    return true;
}
