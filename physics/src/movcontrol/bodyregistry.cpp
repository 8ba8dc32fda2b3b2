// The body registry (bodyregistry.h).
#include "bodyregistry.h"

#include <algorithm>

#include "body/testbody.h"
#include "ixprobe.h"
#include "movcontrol.h"
#include "phyworld/worldlock.h"

void BodyRegistry::Add(CTestBody* body)
{
    // The lock covers both the search and the append, so no other holder of it can slip in
    // between.
    WorldLock::Exclusive lock;
    if (std::find(bodies.begin(), bodies.end(), body) != bodies.end())
    {
        ixprobe::getInstance()->trace("已经存在这个对象了");
        return;
    }
    bodies.push_back(body);
}

void BodyRegistry::Remove(CTestBody* body)
{
    WorldLock::Exclusive lock;
    auto it = std::find(bodies.begin(), bodies.end(), body);
    if (it == bodies.end())
        return;
    *it = bodies.back();
    // The freed slot already holds the last body: taking A out of A, B, C leaves C, B. The body
    // itself is not deleted.
    bodies.pop_back();
}

void BodyRegistry::CollectMovers(std::vector<MovControl*>& out) const
{
    // Clearing keeps the vector's capacity, so a caller can reuse one vector every frame.
    out.clear();
    for (CTestBody* body : bodies)
        if (!body->IsHidden())
            if (MovControl* control = body->GetMovControl())
                out.push_back(control);
}

BodyRegistry& TheBodyRegistry()
{
    static BodyRegistry registry;
    return registry;
}
