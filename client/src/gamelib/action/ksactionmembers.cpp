// ksAction's script vocabulary: the lists of ksactionmodelmembers.cpp,
// ksactionshadowmembers.cpp and ksactionbonemembers.cpp joined into one
// member table in the dispatcher's order (kOrder), with the properties
// "StallModel", "setIsPlayer" and "name". Ids the table does not hold go to
// LM3D_SkinModel.
#include <algorithm>
#include <string_view>

#include "ksaction.h"
#include "ksactionmembers.h"

namespace
{
// The dispatcher's order; "LoadCameraCA" is the last method that always
// runs at once, the ones from "SetRoleInfo" on may wait for the build.
constexpr std::string_view kOrder[] = {
    "ChgPerson",
    "_SetShowType1",
    "SetStallVisible",
    "CreatePartsDB",
    "TestActAngle",
    "PlayBoneFrame",
    "AddOriBoneMatrix",
    "ResetBone",
    "SetRotateFrame",
    "AddRotateBone",
    "AddRotateFrame",
    "SetCameraPitch",
    "SetCameraPitchCAM",
    "_SetDisCfg",
    "SetEquipToFashion",
    "SetShowType",
    "setIsPlayer",
    "SetBoneFSpeed",
    "ResetBindingP",
    "SetCamPathV",
    "GetRoleAngleGap",
    "GetFixMatrix",
    "GetFocusMatrix",
    "SetFixOffset",
    "SetFocusOffset",
    "RegPositionParam",
    "RegCamPositionParam",
    "SetLoop",
    "SetCamLoop",
    "Resize",
    "CamResize",
    "SetPathIndex",
    "SetCamPathIndex",
    "SetShootGap",
    "SetCamInter",
    "SetShootCritical",
    "SetBindCamerMode",
    "SetBindCamerModeCAM",
    "LoadCameraCA",
    // the deferral point
    "SetRoleInfo",
    "ResetData",
    "SetCustomColor",
    "UpdateShadow",
    "Fade",
    "SetAlpha",
    "LinkBone",
    "ResetBoneControl",
    "SetBoneRotate",
    "SetDeadPick",
    "GetFilePath",
    "GetBonePos",
    "SetCustomColorEx",
    "SetActBlendDu",
    "GetActBlendDu",
    "SetAppendType",
    "ActionShow",
    "SetScale",
    "ShowParts",
    "SetActRootPath",
    "SetUserPath",
    "SetActFilePath",
    "SetLoadDefaultAct",
    "SETBODYIDEX",
    "SETBODYID",
    "SetSimpleAction",
    "ShowRoleByStruct",
    "IfShowAppendix",
    "IfShowParts",
    "IfShowBodyParts",
    "name",
    "Act",
    "setEff",
    "setWeaponEff",
    "setGroundTexture",
    "SetShadowType",
    "SetSubShader",
    "SetFootPrint",
    "OnEnterArea",
    "ClearShadow",
    "AddShadow",
    "AddStallModel",
    "ScaleShadow",
    "SwitchShadow",
    "SetPartsTex",
    "MapSceneDel",
    "ChgPartColor",
    "PlayAllAct",
    "MapDefaultEquipToFashion",
};

size_t rank(const script::MemberEntry& e)
{
    if (e.kind != script::MemberKind::Method || !e.name)
        return std::size(kOrder);
    const auto* at = std::find(std::begin(kOrder), std::end(kOrder), std::string_view(e.name));
    return size_t(at - std::begin(kOrder));
}
} // namespace

const script::MemberTable& ksAction::scriptMemberTable()
{
    static const script::MemberTable t = []
    {
        std::vector<script::MemberEntry> entries;
        for (auto part : {actionModelMembers, actionPartMembers, actionPathMembers, actionEffectMembers,
                          actionShadowMembers, actionBoneCameraMembers})
        {
            std::vector<script::MemberEntry> more = part();
            entries.insert(entries.end(), more.begin(), more.end());
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const script::MemberEntry& a, const script::MemberEntry& b)
                         { return rank(a) < rank(b); });
        return script::MemberTable::make<ksAction, LM3D_SkinModel>(std::move(entries));
    }();
    return t;
}
