#pragma once
// Letting go of a DirectSound interface held in a member.

// Releases the reference p holds, if any, and clears p so that a second
// clean-up finds nothing to release.
template <class T> void SX_ReleaseClear(T*& p)
{
    if (p)
    {
        p->Release();
        p = nullptr;
    }
}
