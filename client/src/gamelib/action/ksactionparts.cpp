// ksAction's assembly: the part and model-definition tables, the file
// roots, building the body from a role or from part ids, skin parts, the
// equipment and fashion views and the preloading of a role's files.
#include "ksaction.h"

namespace ksaction
{
std::map<int32_t, PartDef>& partCache()
{
    static std::map<int32_t, PartDef> cache;
    return cache;
}

std::map<int32_t, ModelDef>& modelDefCache()
{
    static std::map<int32_t, ModelDef> cache;
    return cache;
}

const PartDef* findPart(int32_t id)
{
    auto it = partCache().find(id);
    return it == partCache().end() ? nullptr : &it->second;
}

const ModelDef* findModelDef(int32_t id)
{
    auto it = modelDefCache().find(id);
    return it == modelDefCache().end() ? nullptr : &it->second;
}
} // namespace ksaction

void ksAction::CreatePartsDB() {}
void ksAction::SetUserPath(const char*) {}
void ksAction::SetActRootPath(const char*) {}
void ksAction::ShowRoleById(int32_t) {}
void ksAction::ShowRoleByRow(TBDATA::CDBRow* row)
{
    (void)row;
}
void ksAction::ShowRole(const int32_t*) {}
void ksAction::SortActionId(int32_t*) {}
uint8_t ksAction::ShowParts(int32_t)
{
    return 0;
}
uint8_t ksAction::ShowPartEx(int32_t, uint8_t)
{
    return 0;
}
uint8_t ksAction::Set_skin_tex_act(const ksaction::PartDef*, int32_t, LM3D_SkinModel*, uint8_t)
{
    return 0;
}
uint8_t ksAction::ShowSkinPart(const ksaction::PartDef*, LM3D_SkinModel*, int32_t)
{
    return 0;
}
void ksAction::GetShowFile(int32_t, int32_t) {}
void ksAction::GetShowFile(const int32_t*) {}
void ksAction::SetShowType(int32_t) {}
void ksAction::ShowSimpleModel() {}
std::string ksAction::NormalisePath(const std::string& path)
{
    return path;
}
std::string ksAction::ResolveFile(const std::string& path)
{
    return path;
}
