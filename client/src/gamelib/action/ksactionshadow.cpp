// ksAction in the world: shadow models on the ground, alpha and fades, the
// ground colour, area changes and scene effects under the character,
// footprints, the area's physics scene and the stall model.
#include "ksaction.h"

void ksAction::AddShadow(int32_t, const char*, int32_t) {}
void ksAction::UpdateShadows(int32_t, const K3Vector3*) {}
void ksAction::SwitchShadows(uint8_t, int32_t) {}
void ksAction::ScaleShadows(float, float, float, int32_t) {}
void ksAction::ClearShadows(int32_t) {}
uint8_t ksAction::CastGroundRay(const K3Vector3&, float*, K3Vector3*)
{
    return 0;
}
Item* ksAction::SetPhysScene(int32_t)
{
    return nullptr;
}
uint8_t ksAction::FadeTo(float, int32_t)
{
    return 1;
}
void ksAction::UpdateFade(int32_t) {}
void ksAction::ApplyAlpha(float) {}
float ksAction::GetAlpha()
{
    return m_fCustomColor[3];
}
void ksAction::OnGroundPos(float, float, float) {}
int32_t ksAction::GetGroundFlag()
{
    return m_nGroundArea;
}
void ksAction::InitFootPrints(TBDATA::CDBRow* row)
{
    (void)row;
}
void ksAction::FootPrintCheck(int32_t, int32_t) {}
void ksAction::AddStallModel(const char*) {}
