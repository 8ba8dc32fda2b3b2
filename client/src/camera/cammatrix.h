#pragma once
// CamMatrix ("CamMatrix"): a matrix that cameras bind to. Character model
// binding points create it as their camera target and write its matrix; the
// camera reads it through VViewRig::IBindTgt.
#include "item.h"
#include "k3matrix.h"
#include "viewrigbindtgt.h"

class CamMatrix : public K3Matrix4, public VViewRig::IBindTgt, public Item
{
    LUMO_SCRIPT_CLASS(CamMatrix, "CamMatrix", Item, Item)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(CamMatrix, Item)

public:
    // The matrix is left unset until its owner writes it.
    CamMatrix() {}
    ~CamMatrix() override = default;

    // The bind target for VViewRig::IBindTgt::kId; null and 0 for any
    // other id.
    int QueryInterface2(uint64_t id, void** out) override;

    void getMatrix(float* out16) override;
    void getPos(float* out3) override;
};
