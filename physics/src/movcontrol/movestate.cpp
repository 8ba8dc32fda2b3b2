// The movement record (movestate.h): made and freed through the base
// allocator, identity at (0, 2, 0) when new.
#include "movestate.h"

#include "phyworld/phyalloc.h"

PHY_DEFINE_ALLOCATION(MoveState, "MoveState::Release")

MoveState::MoveState()
{
    D3DXMatrixIdentity(&attachOffset);
    D3DXMatrixIdentity(&pose);
    pose._42 = 2;
}

MoveState::~MoveState() = default;
