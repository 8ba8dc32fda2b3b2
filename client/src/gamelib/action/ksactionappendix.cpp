// ksAction's attachments: the five sub-models on bones, taking parts off,
// the visibility of attachments and body skin slots, the fashion matching
// of upper and lower body, part colours and textures.
#include "ksaction.h"

uint8_t ksAction::CreateAppendix(int32_t, const ksaction::PartDef*, bool)
{
    return 0;
}
uint8_t ksAction::Show_Appendix(const ksaction::PartDef*, int32_t, LM3D_SkinModel*)
{
    return 0;
}
uint8_t ksAction::Show_Appendix2(const ksaction::PartDef*, int32_t, LM3D_FModel*)
{
    return 0;
}
uint8_t ksAction::RemovePart(int32_t)
{
    return 0;
}
uint8_t ksAction::ClearSkinPart(const ksaction::PartDef*, LM3D_SkinModel*)
{
    return 0;
}
void ksAction::ShowPartByIndex(int32_t, int32_t) {}
void ksAction::SetAppendixVisible(int32_t, int32_t) {}
void ksAction::HidePartSkin(int32_t, uint8_t, uint8_t) {}
uint8_t ksAction::ShowSkinPartMatched(const ksaction::PartDef*, int32_t, LM3D_SkinModel*)
{
    return 0;
}
int32_t ksAction::GetSlotPart(int32_t, ksaction::PartDef*)
{
    return -1;
}
int32_t ksAction::MetchCheck(const char*, const char*)
{
    return -1;
}
uint8_t ksAction::SetSkinColour(int32_t, uint32_t)
{
    return 0;
}
void ksAction::SetPartTextures(LM3D_SkinModel*, int32_t, const char*, const char*) {}
void ksAction::InitSubModels() {}
void ksAction::Link_Appendix() {}
void ksAction::MarkPlayer() {}
