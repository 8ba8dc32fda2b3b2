// ScriptTools: the client settings methods and the device queries of the
// settings panels. A getter reads one field of the settings record; a saver
// stores its integer argument (no range is checked: the panels give what
// they offer) and writes the whole record at once. A failed write is not the
// script's concern: the saver still answers OK.
#include <cstdint>
#include <string>

#include "d3d9.h"
#include "gamelib/config/myconfig.h"
#include "gamelib/keyinput/gameinput.h"
#include "gamestatic/gamestatic3d.h"
#include "k3ddevice.h"
#include "lm3ddev.h"
#include "screen.h"
#include "scripttools/scripttools.h"
#include "soundmgr.h"
#include "window.h"

namespace
{
constexpr int32_t kDefaultResolution = 10240768; // 1024 x 768

// Reached anew on each use instead of being kept, so the helpers below always work on the current
// instance. It must exist: the pointer is not tested.
Myconfig& config()
{
    return *Myconfig::GetInstance();
}

// The field is named by a member pointer, so each getter differs only in the member it passes. A
// getter and its saver must pass the same one, or a panel reads back something other than what it
// stored.
script::Ret getField(int32_t Myconfig::*field)
{
    return script::Ret::integer(config().*field);
}

// The field is set before Save, which takes no value and writes what the record holds. The
// argument is narrowed to 32 bits.
script::Ret saveField(int32_t Myconfig::*field, script::MemberArgs& a)
{
    config().*field = int32_t(a.toLong(0));
    Myconfig::Save();
    return script::Ret::ok();
}

// Packs a size into one decimal number: 1920 x 1080 becomes 19201080. Dividing by 10000 gives the
// width back and the remainder the height, so the height must stay below 10000.
int32_t sizeCode(UINT width, UINT height)
{
    return int32_t(width * 10000 + height);
}

// The window handle of the game window that holds the item.
HWND gameWindowOf(Item& item)
{
    // An item that is not in a window gives a null handle, which the sound code below passes on as
    // it is.
    Window* window = item.getWindow();
    return window ? window->getHWnd() : nullptr;
}

// The live volume of one kind (0 music, 1 sound effects); the record is not
// changed: the panels save their values themselves.
void setLiveVolume(Item& tools, double volume, int kind)
{
    // Without a sound manager the call is dropped; scripts may set volumes whether or not sound
    // came up.
    if (!g_SoundMgr)
        return;
    // The window goes into the manager's shared parameters before the volume is set.
    // Fun_TestPlayLoopsSnd writes the same field, so whichever ran last decides it.
    g_SoundMgr->GetSndParam()->hWnd = gameWindowOf(tools);
    g_SoundMgr->SetMaxVolume(float(volume), kind);
}
} // namespace

// The one getter here that can write: a stored 0 is replaced and saved, so from then on the record
// and the script agree on the size.
script::Ret ScriptTools::Fun_GetResolution(script::MemberArgs&)
{
    // A record from before any size was chosen holds 0: 1024 x 768 then.
    if (config().m_iResolution == 0)
    {
        config().m_iResolution = kDefaultResolution;
        Myconfig::Save();
    }
    return getField(&Myconfig::m_iResolution);
}

// Expects the packed width and height form that Fun_GetAllResolution lists, for example 12801024.
// Only the record changes; nothing here resizes the window or the device.
script::Ret ScriptTools::Fun_SaveResolution(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iResolution, a);
}

script::Ret ScriptTools::Fun_GetFullScreen(script::MemberArgs&)
{
    return getField(&Myconfig::m_iFullScreen);
}

script::Ret ScriptTools::Fun_SaveFullScreen(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iFullScreen, a);
}

script::Ret ScriptTools::Fun_GetAntialiasingLevel(script::MemberArgs&)
{
    return getField(&Myconfig::m_iAntialiasingLevel);
}

// Stores the level for later readers of the record and does not touch the device from here.
script::Ret ScriptTools::Fun_SaveAntialiasingLevel(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iAntialiasingLevel, a);
}

script::Ret ScriptTools::Fun_GetAnisotropicLevel(script::MemberArgs&)
{
    return getField(&Myconfig::m_iAnisotropicLevel);
}

script::Ret ScriptTools::Fun_SaveAnisotropicLevel(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iAnisotropicLevel, a);
}

script::Ret ScriptTools::Fun_GetShadow(script::MemberArgs&)
{
    return getField(&Myconfig::m_iShadow);
}

script::Ret ScriptTools::Fun_SaveShadow(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iShadow, a);
}

script::Ret ScriptTools::Fun_GetDepthBlur(script::MemberArgs&)
{
    return getField(&Myconfig::m_iDepthBlur);
}

script::Ret ScriptTools::Fun_SaveDepthBlur(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iDepthBlur, a);
}

// Kept in m_iEffectLv, apart from the m_iSceneEffect field that Fun_GetSceneEffect reads; changing
// one leaves the other alone.
script::Ret ScriptTools::Fun_GetEffect(script::MemberArgs&)
{
    return getField(&Myconfig::m_iEffectLv);
}

script::Ret ScriptTools::Fun_SaveEffect(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iEffectLv, a);
}

script::Ret ScriptTools::Fun_GetSndNum(script::MemberArgs&)
{
    return getField(&Myconfig::m_iSndNum);
}

// Changes only the stored number. What is heard changes through Fun_SetSndVol, so a panel that
// wants both has to call both.
script::Ret ScriptTools::Fun_SaveSndNum(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iSndNum, a);
}

script::Ret ScriptTools::Fun_GetMusicNum(script::MemberArgs&)
{
    return getField(&Myconfig::m_iMusicNum);
}

// As with sound effects, the stored music number and the live volume set by Fun_SetMusicVol are
// separate.
script::Ret ScriptTools::Fun_SaveMusicNum(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iMusicNum, a);
}

script::Ret ScriptTools::Fun_GetSndOn(script::MemberArgs&)
{
    return getField(&Myconfig::m_iSndOn);
}

// The switch has its own field, so turning sound off keeps the number saved by Fun_SaveSndNum for
// when it is turned on again.
script::Ret ScriptTools::Fun_SaveSndOn(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iSndOn, a);
}

script::Ret ScriptTools::Fun_GetMusicOn(script::MemberArgs&)
{
    return getField(&Myconfig::m_iMusicOn);
}

script::Ret ScriptTools::Fun_SaveMusicOn(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iMusicOn, a);
}

script::Ret ScriptTools::Fun_GetEnvironSndOn(script::MemberArgs&)
{
    return getField(&Myconfig::m_iEnvironSndOn);
}

script::Ret ScriptTools::Fun_SaveEnvironSndOn(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iEnvironSndOn, a);
}

script::Ret ScriptTools::Fun_GetViewMaxNum(script::MemberArgs&)
{
    return getField(&Myconfig::m_iViewMaxNum);
}

script::Ret ScriptTools::Fun_SaveViewMaxNum(script::MemberArgs& a)
{
    // The script call below passes no number, so the record is updated first and already holds the
    // new value when the screen's script runs.
    saveField(&Myconfig::m_iViewMaxNum, a);
    // Before a screen exists only the record changes. The result of the script call is ignored.
    if (Screen::screen)
        Screen::screen->scriptprc("SetViewMaxNum");
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_GetViewDistance(script::MemberArgs&)
{
    return getField(&Myconfig::m_iViewDistance);
}

script::Ret ScriptTools::Fun_SaveViewDistance(script::MemberArgs& a)
{
    saveField(&Myconfig::m_iViewDistance, a);
    // The live limit is copied from the record rather than from the argument, so both hold the
    // same 32-bit value. Without this line the new distance would only be stored.
    CGameStatic_3d::GetDEConfit().distanceLimit = config().m_iViewDistance;
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_GetShowHelp(script::MemberArgs&)
{
    return getField(&Myconfig::m_iShowHelp);
}

script::Ret ScriptTools::Fun_SaveShowHelp(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iShowHelp, a);
}

script::Ret ScriptTools::Fun_GetShowSelfName(script::MemberArgs&)
{
    return getField(&Myconfig::m_iShowSelfName);
}

script::Ret ScriptTools::Fun_SaveShowSelfName(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iShowSelfName, a);
}

script::Ret ScriptTools::Fun_GetShowMonsterName(script::MemberArgs&)
{
    return getField(&Myconfig::m_iShowMonsterName);
}

script::Ret ScriptTools::Fun_SaveShowMonsterName(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iShowMonsterName, a);
}

script::Ret ScriptTools::Fun_GetShowOtherPlayer(script::MemberArgs&)
{
    return getField(&Myconfig::m_iShowOtherPlayer);
}

script::Ret ScriptTools::Fun_SaveShowOtherPlayer(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iShowOtherPlayer, a);
}

script::Ret ScriptTools::Fun_GetSceneEffect(script::MemberArgs&)
{
    return getField(&Myconfig::m_iSceneEffect);
}

script::Ret ScriptTools::Fun_SaveSceneEffect(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iSceneEffect, a);
}

script::Ret ScriptTools::Fun_GetSimpleSet(script::MemberArgs&)
{
    return getField(&Myconfig::m_iSimpleSet);
}

script::Ret ScriptTools::Fun_SaveSimpleSet(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iSimpleSet, a);
}

script::Ret ScriptTools::Fun_GetPKOpen(script::MemberArgs&)
{
    return getField(&Myconfig::m_iPKOpen);
}

script::Ret ScriptTools::Fun_SavePKOpen(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iPKOpen, a);
}

script::Ret ScriptTools::Fun_GetFightNumShow(script::MemberArgs&)
{
    return getField(&Myconfig::m_iFightNumShow);
}

script::Ret ScriptTools::Fun_SaveFightNumShow(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iFightNumShow, a);
}

script::Ret ScriptTools::Fun_GetAutoPick(script::MemberArgs&)
{
    return getField(&Myconfig::m_iAutoPick);
}

script::Ret ScriptTools::Fun_SaveAutoPick(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iAutoPick, a);
}

script::Ret ScriptTools::Fun_Get3DType(script::MemberArgs&)
{
    return getField(&Myconfig::m_i3DType);
}

// Stores the type alone. The Pz and Color distances below have fields of their own and keep their
// values when the type changes.
script::Ret ScriptTools::Fun_Save3DType(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_i3DType, a);
}

script::Ret ScriptTools::Fun_GetPz_EyeDistance(script::MemberArgs&)
{
    return getField(&Myconfig::m_iPzEyeDistance);
}

// The Pz eye, focus and UI eye distances are three separate fields, each saved by its own call;
// setting all three writes the record three times.
script::Ret ScriptTools::Fun_SavePz_EyeDistance(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iPzEyeDistance, a);
}

script::Ret ScriptTools::Fun_GetPz_FocusDistance(script::MemberArgs&)
{
    return getField(&Myconfig::m_iPzFocusDistance);
}

script::Ret ScriptTools::Fun_SavePz_FocusDistance(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iPzFocusDistance, a);
}

script::Ret ScriptTools::Fun_GetPz_UiEyeDistance(script::MemberArgs&)
{
    return getField(&Myconfig::m_iPzUiEyeDistance);
}

script::Ret ScriptTools::Fun_SavePz_UiEyeDistance(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iPzUiEyeDistance, a);
}

script::Ret ScriptTools::Fun_GetColor_EyeDistance(script::MemberArgs&)
{
    return getField(&Myconfig::m_iColorEyeDistance);
}

// Separate from the Pz eye distance, so each of the two groups remembers its own setting.
script::Ret ScriptTools::Fun_SaveColor_EyeDistance(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iColorEyeDistance, a);
}

script::Ret ScriptTools::Fun_GetColor_FocusDistance(script::MemberArgs&)
{
    return getField(&Myconfig::m_iColorFocusDistance);
}

script::Ret ScriptTools::Fun_SaveColor_FocusDistance(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iColorFocusDistance, a);
}

script::Ret ScriptTools::Fun_GetColor_UiEyeDistance(script::MemberArgs&)
{
    return getField(&Myconfig::m_iColorUiEyeDistance);
}

script::Ret ScriptTools::Fun_SaveColor_UiEyeDistance(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iColorUiEyeDistance, a);
}

script::Ret ScriptTools::Fun_GetColor_LeftEyeColor(script::MemberArgs&)
{
    return getField(&Myconfig::m_iColorLeftEyeColor);
}

script::Ret ScriptTools::Fun_SaveColor_LeftEyeColor(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iColorLeftEyeColor, a);
}

script::Ret ScriptTools::Fun_GetJoySimMSpeed(script::MemberArgs&)
{
    return getField(&Myconfig::m_iJoySimMSpeed);
}

// Stores the speed without applying it; Fun_SetJoySimMSpeedToGameInput hands a speed to the input
// code.
script::Ret ScriptTools::Fun_SaveJoySimMSpeed(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iJoySimMSpeed, a);
}

// The test value shares the field of the joystick mouse speed, so Fun_GetJoySimMSpeed returns the
// same number.
script::Ret ScriptTools::Fun_GetTestValue(script::MemberArgs&)
{
    return getField(&Myconfig::m_iJoySimMSpeed);
}

// Saving a test value also replaces the stored joystick mouse speed.
script::Ret ScriptTools::Fun_SaveTestValue(script::MemberArgs& a)
{
    return saveField(&Myconfig::m_iJoySimMSpeed, a);
}

script::Ret ScriptTools::Fun_GetCamValue(script::MemberArgs& a)
{
    // Any index but 0 to 3 reads camera value 0.
    const long index = a.toLong(0);
    return script::Ret::integer(config().m_iCamValue[index >= 0 && index < 4 ? index : 0]);
}

script::Ret ScriptTools::Fun_SaveCamValue(script::MemberArgs& a)
{
    // All four values are replaced together, from arguments 0 to 3. To change one, a script must
    // first read the other three with Fun_GetCamValue and pass them back.
    for (int i = 0; i < 4; ++i)
        config().m_iCamValue[i] = int32_t(a.toLong(i));
    // One save after the loop writes the set as a whole, instead of four writes with partly
    // updated values.
    Myconfig::Save();
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_SetViewMaxNum(script::MemberArgs& a)
{
    // Passes the number straight to the 3D code and leaves the record alone; Fun_SaveViewMaxNum is
    // the call that stores it.
    CGameStatic_3d::SetViewMaxNum(int(a.toLong(0)));
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_ResetConfig(script::MemberArgs& a)
{
    // The defaults are set in memory first and then saved, so the reset outlasts this run. This
    // method does not itself pass new values to the live view distance or volumes.
    config().SetDefaultValue(int(a.toLong(0)));
    Myconfig::Save();
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_IsConfigFileExist(script::MemberArgs&)
{
    return script::Ret::integer(IsConfigFilePresent() ? 1 : 0);
}

script::Ret ScriptTools::Fun_GetCurResolution(script::MemberArgs&)
{
    // A temporary Direct3D object is enough to ask about the display, so this works before the
    // game has a device. The answer is the primary adapter's present mode, not the saved
    // resolution.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d)
        return script::Ret::integer(kDefaultResolution);
    D3DDISPLAYMODE mode{};
    // The outcome is kept so that the object can be released on both paths before the answer is
    // chosen.
    const bool known = SUCCEEDED(d3d->GetAdapterDisplayMode(0, &mode));
    d3d->Release();
    // A display whose mode is unknown counts as the default size.
    return script::Ret::integer(known ? sizeCode(mode.Width, mode.Height) : kDefaultResolution);
}

// Lists the sizes the primary adapter offers in 32-bit colour, each followed by a comma. Modes of
// 1024 x 768 at 60 and 75 Hz and 1280 x 1024 at 60 Hz give "10240768,12801024,".
script::Ret ScriptTools::Fun_GetAllResolution(script::MemberArgs&)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d)
        return script::Ret::text("");
    std::string out;
    // Zero cannot match a real size, since the smallest one accepted packs to 10240768; the first
    // accepted mode is therefore always listed.
    int32_t last = 0;
    const UINT n = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    for (UINT i = 0; i < n; ++i)
    {
        D3DDISPLAYMODE mode{};
        // Both sides must reach the minimum: 1280 x 720 is left out for its height although it is
        // wide enough.
        if (FAILED(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode)) || mode.Width < 1024 ||
            mode.Height < 768)
            continue;
        // The same size again at another refresh rate.
        const int32_t code = sizeCode(mode.Width, mode.Height);
        // Only the size listed last is compared, which drops repeats that the adapter reports one
        // after another.
        if (code == last)
            continue;
        last = code;
        out += std::to_string(code);
        out += ',';
    }
    d3d->Release();
    return script::Ret::text(out);
}

script::Ret ScriptTools::Fun_GetAllAnisotropicLevel(script::MemberArgs&)
{
    // The list starts with level 0, so it is never empty: without a device the answer is just "0".
    std::string out = "0";
    if (const k3d::_Device* device = LM3D_Device::GetDevice())
    {
        // The number of further levels is half the device's limit: a maximum of 16 gives 0 to 8,
        // and a maximum of 1 leaves only 0.
        const uint32_t n = uint32_t(device->GetCaps().MaxAnisotropy) / 2;
        for (uint32_t i = 1; i <= n; ++i)
            out += "," + std::to_string(i);
    }
    return script::Ret::text(out);
}

script::Ret ScriptTools::Fun_SetMusicVol(script::MemberArgs& a)
{
    // Kind 0 is music and Fun_SetSndVol passes 1; exchanging them would move the wrong volume. The
    // argument is read as a floating-point number, while the saved numbers are integers.
    setLiveVolume(*this, a.toDouble(0), 0);
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_SetSndVol(script::MemberArgs& a)
{
    setLiveVolume(*this, a.toDouble(0), 1);
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_TestPlayLoopsSnd(script::MemberArgs& a)
{
    if (!g_SoundMgr)
        return script::Ret::ok();
    // These are the manager's own parameters, not a copy made for this sound. PlaySnd is not
    // handed them, so the loop count and window must be set before it is called.
    LM3D_SndParam* param = g_SoundMgr->GetSndParam();
    param->nLoop = -1; // until stopped
    param->hWnd = gameWindowOf(*this);
    const std::string file(a.text(0));
    g_SoundMgr->PlaySnd(file.c_str(), this, nullptr);
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_SetJoySimMSpeedToGameInput(script::MemberArgs& a)
{
    // Takes effect in the input code at once and is not saved, so a script that wants to keep the
    // speed also calls Fun_SaveJoySimMSpeed, which drops any fraction.
    GameInput::s_SetJoyMouseSpeed(float(a.toDouble(0)));
    return script::Ret::ok();
}
