#pragma once
// The contact source of a movement controller's sweep: the physics
// manager's swept-sphere query on the controller's behalf (its collision
// group filters the world), the body's own boxes left out of the next
// segment query, and every contact sorted into ground, wall or ceiling.
// Made on the stack for one sweep.
#include "collideslide.h"
#include "contactflags.h"

class MovControl;
class PhyMgr;

class MovContactGenerator : public NPhysUtil::IContactGenerator
{
public:
    MovContactGenerator(MovControl& owner, PhyMgr& manager, ContactFlags& flags)
        : m_owner(owner), m_manager(manager), m_flags(flags)
    {
    }
    bool generateContacts(const D3DXVECTOR3& pos, const D3DXVECTOR3& target, float radius,
                          std::vector<SFaceId>& ignore, std::vector<sCollision>& contacts) override;

private:
    MovControl& m_owner;
    PhyMgr& m_manager;
    ContactFlags& m_flags;
};
