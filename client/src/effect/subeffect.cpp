#include "effect/subeffect.h"

SubEffect::SubEffect(EffUserMgr* owner, Item* groupItem) : EffUserInterface(owner), m_pGroupItem(groupItem)
{
    m_nKind = 1;
}

SubEffect::~SubEffect() = default;

bool SubEffect::CreateByRelation(int, const EffRelationInfo&, LM3D_SkinModel*, const char*, EffTransInfo&,
                                 int, const HeldSoundMgr&, int, float, float, int)
{
    return false;
}

bool SubEffect::CreateById(int, int, int, int, LM3D_SkinModel*, const char*, EffTransInfo&, int,
                           const HeldSoundMgr&, int, int, float, float, int)
{
    return false;
}

bool SubEffect::CreateByData(int, const SubEffMainInfo*, int, int, LM3D_SkinModel*, const char*,
                             EffTransInfo&, int, const HeldSoundMgr&, int, int, float, float, int)
{
    return false;
}

void SubEffect::NotifyCreated(const char*, const char*) {}

int SubEffect::BindItem(LM3D_Movable*, bool)
{
    return 0;
}

int SubEffect::BindMovable(LM3D_Movable*, bool, K3Matrix4&)
{
    return 0;
}

void SubEffect::Update(int, unsigned) {}

void SubEffect::OnEffEvent(int, int) {}

void SubEffect::SetAlpha(float) {}

void SubEffect::CreateItem() {}

void SubEffect::ApplyTrack() {}
void SubEffect::CreateBlade(const std::string&) {}
