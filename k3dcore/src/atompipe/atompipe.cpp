// The render pipe and the eye culling.
#include <algorithm>
#include <cmath>

#include "k3dpipe.h"

namespace k3d
{
_RenderPipe::_RenderPipe(_Device* device, VIUnknown* outer) : ResInterface(outer), m_pDevice(device)
{
    if (!device)
        throw K3_NEW Exception("_RenderPipe要求一个合法的设备指针", E_INVALIDARG, "src/atompipe", 12,
                               "k3d::_RenderPipe::_RenderPipe");
    m_Atoms.reserve(kReserved);
}

_RenderPipe::_RenderPipe(const _RenderPipe& source, VIUnknown* outer)
    : ResInterface(outer), m_pDevice(source.m_pDevice)
{
    // Reserved before the assignment, whose Reset keeps the capacity.
    m_Atoms.reserve(std::max(kReserved, source.m_Atoms.size()));
    *this = source;
}

_RenderPipe& _RenderPipe::operator=(const _RenderPipe& source)
{
    // Without this test, Reset would release and drop the very atoms about to be copied.
    if (this == &source)
        return *this;
    Reset();
    m_pDevice = source.m_pDevice;
    for (_RenderAtom* atom : source.m_Atoms)
    {
        // The copy shares the atoms, with one reference for each entry, which Reset gives back.
        // Null entries are copied as they are.
        if (atom)
            atom->AddRef();
        m_Atoms.push_back(atom);
    }
    return *this;
}

_RenderPipe::~_RenderPipe()
{
    Reset();
}

// Walks m_Atoms in place, so a drawn atom must not add to, sort or reset this pipe.
template <class F> void _RenderPipe::Each(int alpha, F call)
{
    // alpha: -1 every atom, 0 the opaque ones, 1 the alpha ones.
    for (_RenderAtom* atom : m_Atoms)
    {
        if (!atom)
            continue;
        // The top bit of the key marks an alpha atom: 0x80000010 gives 1 and 0x00000010 gives 0.
        if (alpha >= 0 && int((atom->m_dwKey >> 31) & 1) != alpha)
            continue;
        call(atom);
    }
}

void _RenderPipe::SubmitPipe()
{
    Each(-1, [&](_RenderAtom* a) { a->Draw(m_pDevice, this); });
}

void _RenderPipe::SubmitPipe(DWORD a, DWORD b)
{
    Each(-1, [&](_RenderAtom* atom) { atom->DrawEx(m_pDevice, this, a, b); });
}

void _RenderPipe::SubmitPipeNoAlpha()
{
    Each(0, [&](_RenderAtom* a) { a->Draw(m_pDevice, this); });
}

void _RenderPipe::SubmitPipeNoAlpha(DWORD a, DWORD b)
{
    Each(0, [&](_RenderAtom* atom) { atom->DrawEx(m_pDevice, this, a, b); });
}

void _RenderPipe::SubmitPipeAlpha()
{
    Each(1, [&](_RenderAtom* a) { a->Draw(m_pDevice, this); });
}

void _RenderPipe::SubmitPipeAlpha(DWORD a, DWORD b)
{
    Each(1, [&](_RenderAtom* atom) { atom->DrawEx(m_pDevice, this, a, b); });
}

void _RenderPipe::SortPipe(DWORD)
{
    // A strict weak order also with NaN distances: they count as the
    // farthest, so they come last near to far and first far to near.
    // Null entries go to the end.
    auto before = [](const _RenderAtom* a, const _RenderAtom* b)
    {
        if (!a || !b)
            return a && !b;
        // Compared as signed numbers, larger first, so keys with the top bit set are negative and
        // alpha atoms follow the opaque ones: 0x00000001 comes before 0x80000001.
        if (a->m_dwKey != b->m_dwKey)
            return int32_t(a->m_dwKey) > int32_t(b->m_dwKey);
        // The keys are equal from here on, so the direction bit of a holds for b as well.
        const bool an = std::isnan(a->m_fDistance), bn = std::isnan(b->m_fDistance);
        const bool nearFirst = (a->m_dwKey & 0x80) != 0;
        if (an || bn)
            return nearFirst ? (!an && bn) : (an && !bn);
        return nearFirst ? a->m_fDistance < b->m_fDistance : a->m_fDistance > b->m_fDistance;
    };
    // std::sort is not stable: atoms with equal key and distance may change places.
    std::sort(m_Atoms.begin(), m_Atoms.end(), before);
}

void _RenderPipe::Reset()
{
    // Emptied first: an atom's release may look at the pipe.
    std::vector<_RenderAtom*> atoms;
    atoms.swap(m_Atoms);
    for (_RenderAtom* atom : atoms)
        if (atom)
            atom->Release();
    atoms.clear();
    m_Atoms.swap(atoms); // the capacity comes back
}

// The matrix must lead from clip space back to the space being culled, as the corners of the clip
// box are sent through it.
void _EyeCulling::UpdateFrustum(const D3DXMATRIX& m)
{
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
    {
        // Bits 0, 1 and 2 of i choose x, y and z, with depth from 0 to 1 as in Direct3D. Corner 5
        // is therefore (1, -1, 1): right, bottom, far.
        const D3DXVECTOR3 clip(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : 0.0f);
        D3DXVec3TransformCoord(&corners[i], &clip, &m);
    }
    m_Frustum.Build(corners);
    // This edge runs from left to right, so an inward normal of the left plane has a positive
    // product with it. A negative one means the planes face outward, as after a mirroring matrix,
    // and the frustum is inverted.
    const D3DXVECTOR3 across = corners[1] - corners[0];
    const D3DXPLANE& left = m_Frustum.planes[2];
    if (left.a * across.x + left.b * across.y + left.c * across.z < 0.0f)
        m_Frustum.Invert();
}
} // namespace k3d
