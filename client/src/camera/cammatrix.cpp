// CamMatrix as a camera bind target.
#include "cammatrix.h"

#include <cstring>

int CamMatrix::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    // The cast matters: IBindTgt is one of several bases, so its address can differ from this, and
    // a void pointer could not be adjusted later.
    if (id == VViewRig::IBindTgt::kId)
    {
        *out = static_cast<VViewRig::IBindTgt*>(this);
        return 1;
    }
    *out = nullptr;
    return 0;
}

void CamMatrix::getMatrix(float* out16)
{
    if (out16)
        std::memcpy(out16, &m[0][0], 16 * sizeof(float));
}

void CamMatrix::getPos(float* out3)
{
    if (!out3)
        return;
    // The position is the first three numbers of the fourth row.
    out3[0] = _41;
    out3[1] = _42;
    out3[2] = _43;
}

const script::MemberTable& CamMatrix::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<CamMatrix, Item>({});
    return t;
}
