// ScriptTools: the client settings methods and the device queries of the
// settings panels.
#include "scripttools/scripttools.h"

script::Ret ScriptTools::Fun_GetCamValue(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveCamValue(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_ResetConfig(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_IsConfigFileExist(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetResolution(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveResolution(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetShadow(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveShadow(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetAntialiasingLevel(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveAntialiasingLevel(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetAnisotropicLevel(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveAnisotropicLevel(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetAllAnisotropicLevel(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetAllResolution(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetMusicOn(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveMusicOn(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetMusicNum(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveMusicNum(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetSndOn(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveSndOn(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetSndNum(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveSndNum(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SetMusicVol(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SetSndVol(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveEnvironSndOn(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetEnvironSndOn(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetViewMaxNum(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveViewMaxNum(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SetViewMaxNum(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetViewDistance(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveViewDistance(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetSimpleSet(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveSimpleSet(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetPKOpen(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SavePKOpen(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetFullScreen(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveFullScreen(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetDepthBlur(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveDepthBlur(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetEffect(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveEffect(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetCurResolution(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetJoySimMSpeed(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveJoySimMSpeed(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SetJoySimMSpeedToGameInput(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetTestValue(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveTestValue(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetShowHelp(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveShowHelp(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetShowSelfName(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveShowSelfName(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetShowMonsterName(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveShowMonsterName(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetShowOtherPlayer(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveShowOtherPlayer(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetSceneEffect(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveSceneEffect(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetFightNumShow(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveFightNumShow(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetAutoPick(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveAutoPick(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_Get3DType(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_Save3DType(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetPz_EyeDistance(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SavePz_EyeDistance(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetPz_FocusDistance(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SavePz_FocusDistance(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetPz_UiEyeDistance(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SavePz_UiEyeDistance(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetColor_EyeDistance(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveColor_EyeDistance(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetColor_FocusDistance(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveColor_FocusDistance(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetColor_UiEyeDistance(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveColor_UiEyeDistance(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetColor_LeftEyeColor(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SaveColor_LeftEyeColor(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_TestPlayLoopsSnd(script::MemberArgs&)
{
    // filled by the settings work
    return script::Ret::err();
}
