// The movement record (movestate.h): made and freed through the base
// allocator, identity at (0, 2, 0) when new.
#include "movestate.h"

#include "phyworld/phyalloc.h"

void* MoveState::operator new(size_t size, const char* file, int line, const char* func) noexcept
{
    return PhyAlloc(size, file, line, func);
}

void MoveState::operator delete(void* block, const char* file, int line, const char* func) noexcept
{
    PhyFree(block, file, line, func);
}

void MoveState::operator delete(void* block) noexcept
{
    PhyFree(block, __FILE__, __LINE__, "MoveState::Release");
}

MoveState::MoveState()
{
    D3DXMatrixIdentity(&attachOffset);
    D3DXMatrixIdentity(&pose);
    pose._42 = 2;
}

MoveState::~MoveState() = default;
