#include "effect/ceffect.h"

CEffect::CEffect(EffUserMgr* owner, Item* manager) : EffUserInterface(owner), m_pManager(manager) {}

CEffect::~CEffect() = default;

void CEffect::SetTransformPart(int, float, float, float) {}

bool CEffect::Init(int, const EffDefInfo*, int, int, int, const char*, const char*, LM3D_SkinModel*,
                   const K3Vector3*, const K3Vector3*, int, const HeldSoundMgr&, int, int, float, float, int)
{
    return false;
}

void CEffect::Update(int, unsigned) {}

void CEffect::OnEffEvent(int, int) {}

void CEffect::SetAlpha(float) {}
