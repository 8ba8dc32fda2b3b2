// The movement controller's contact source (movcontactgen.h).
#include "movcontactgen.h"

#include "movcontrol.h"
#include "phymgr.h"
#include "physbody.h"
#include "primitives.h"

void ClassifyContacts(const std::vector<sCollision>& contacts, ContactFlags& flags)
{
    for (const sCollision& c : contacts)
    {
        if (c.type == 4)
            continue;
        flags.touching = 1;
        const float y = c.plane.normal.y;
        // Exactly 60 degrees from level still stands: the wall bound is
        // 0.5 itself, not the start's single-precision cosine just above.
        if (y < -kCos30)
            flags.ceiling = 1;
        else if (y < 0.5f)
            flags.wall = 1;
        else
            flags.ground = 1;
    }
}

bool MovContactGenerator::generateContacts(const D3DXVECTOR3& pos, const D3DXVECTOR3& target, float radius,
                                           std::vector<SFaceId>& ignore, std::vector<sCollision>& contacts)
{
    if (BodyData* data = m_owner.contactSink)
        for (PhyProxy* own : {data->physBox, data->followBox})
            if (own && own->actor)
                own->actor->skipNextQuery();
    const bool found = m_manager.sweepSphere(pos, target, radius, &m_owner, contacts, ignore);
    ClassifyContacts(contacts, m_flags);
    return found;
}
