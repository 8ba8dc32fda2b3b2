// ScriptTools: the class, its member table, its per-frame work, the general
// methods and the operations other classes of the library call.
#include "scripttools/scripttools.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "child.h"
#include "d3dx9math.h"
#include "gamelib/config/myconfig.h"
#include "gamelib/inputdev/inputdevices.h"
#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "inireader.h"
#include "interface/game/distancechecker.h"
#include "interface/itemarg.h"
#include "interface/scriptcommand/scriptcommand.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "lumofile.h"
#include "qfxdiskname.h"
#include "screen.h"
#include "scriptvalue.h"
#include "scripttoolsdata.h"
#include "soundmgr.h"
#include "staticmethod.h"
#include "toolset.h"
#include "util/runtables.h"
#include "webfont.h"
#include "window.h"
#include "wininput.h"
#include "winscreen.h"
#include "winwindow.h"

namespace
{
// The player's own role id of the last SetSelfId in the run.
int g_selfRoleId = 0;

// The screen positions of the player's hits by key, kept for GetAimPos.
struct ScreenPos
{
    // What WorldToScreenPos leaves in the vector, all three parts, since the game UI is sent z as
    // well.
    float x = 0, y = 0, z = 0;
};
std::map<int, ScreenPos>& attackPosMap()
{
    // Allocated once and never deleted, so the map still exists if something reaches it while the
    // program's static objects are being destroyed. Its contents are dropped at the end of a run
    // instead.
    static auto& positions = *new std::map<int, ScreenPos>();
    return positions;
}

// The next run's player sets its own id and makes its own hits.
[[maybe_unused]] const bool selfForgotten = ksc::releaseAtRunEnd(
    []
    {
        // Both go together. A position left under a key that the next run uses again would be sent
        // to the game UI as if it were a new hit.
        g_selfRoleId = 0;
        attackPosMap().clear();
    });

using M = script::Members<ScriptTools>;
using Serve = script::Ret (ScriptTools::*)(script::MemberArgs&);

// What a method answers when it is given fewer arguments than it needs.
enum class Few
{
    Err,      // the error result, nothing done
    Zero,     // the integer 0
    One,      // the integer 1
    MinusOne, // the integer -1
    Empty,    // the empty text
};

// Turns a row's Few value into the script result. Err leaves the switch and shares the final
// return, so the function has a result on each path.
script::Ret fewAnswer(Few few)
{
    switch (few)
    {
    case Few::Zero:
        return script::Ret::integer(0);
    case Few::One:
        return script::Ret::integer(1);
    case Few::MinusOne:
        return script::Ret::integer(-1);
    case Few::Empty:
        return script::Ret::text("");
    case Few::Err:
        break;
    }
    return script::Ret::err();
}

// A method row: fewer than Need arguments give the method's short answer,
// else its Fun_ member runs.
template <Serve Fn, int Need, Few Short = Few::Err> script::MemberEntry row(std::string_view name)
{
    // The member, the count and the short answer are template arguments, so the lambda captures
    // nothing and each row gets a function of its own.
    return M::method(name,
                     [](ScriptTools& t, script::MemberArgs& a) -> script::Ret
                     {
                         // Only too few arguments are caught here; surplus ones are passed on,
                         // which is how a method takes optional arguments. The Fun_ members rely
                         // on this check and read arguments 0 to Need - 1 without counting again,
                         // so raising an index in a member means raising Need in its row.
                         if (a.count() < Need)
                             return fewAnswer(Short);
                         return (t.*Fn)(a);
                     });
}

// The native window that holds the item (null without one).
HWND gameWindowOf(Item& item)
{
    // An item need not be in a window yet; the callers take null as "no window" and go on with
    // that.
    Window* w = item.getWindow();
    return w ? w->getHWnd() : nullptr;
}

// Climbs until GetParent gives null. For a popup window GetParent returns the owner, so the climb
// also passes from an owned window to its owner. A null window gives null.
HWND topLevelOf(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    while (HWND parent = GetParent(hwnd))
        hwnd = parent;
    return hwnd;
}

// The item a script argument holds, as an Item2D for the scroll methods.
Item* scrollItem(script::MemberArgs& a)
{
    return ksc::ItemArgument(a, 0);
}

// Moves the item's view to the end of its document.
void scrollToEnd(Item& item)
{
    // The view position is the negative of the distance scrolled down. An item 200 high with a
    // document of 500 is moved to 200 - 500 = -300, which Fun_IsScrollEnd then reports as the end.
    // The document size must be up to date before this runs.
    int docWidth = 0, docHeight = 0;
    item.getDocumentSize(docWidth, docHeight);
    item._moveViewTo(0, item.getHeight() - docHeight);
}

// A double in the range of a script integer, truncated toward zero (NaN: 0).
long truncatedInteger(double v)
{
    // NaN has to go first: it compares false with both limits and would reach the cast, whose
    // result is then undefined.
    if (std::isnan(v))
        return 0;
    // Both 32-bit limits are exact as doubles, so the comparisons below are exact too. Values
    // outside are held at the nearest limit instead of wrapping: 1e10 gives 2147483647.
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    if (v <= lo)
        return std::numeric_limits<int32_t>::min();
    if (v >= hi)
        return std::numeric_limits<int32_t>::max();
    return static_cast<long>(std::trunc(v));
}
} // namespace

namespace ksc
{
std::string FormatPercent(int part, int whole)
{
    // An empty text rather than "0.00" tells the script that there was nothing to divide by; it
    // also keeps the division below from a zero divisor.
    if (whole <= 0)
        return {};
    const double r = static_cast<double>(part) / whole;
    // Both parts are cut, not rounded. For 1 of 64 the ratio is 0.015625: times 100 gives 1, times
    // 10000 gives 156, and 156 % 100 leaves 56, so the text is "1.56".
    const long whole100 = truncatedInteger(r * 100);
    const long decimals = truncatedInteger(r * 10000) % 100;
    std::string out = std::to_string(whole100) + ".";
    // Keeps two decimals: for 5 of 5 the parts are 100 and 0, and the text is "100.00" instead of
    // "100.0".
    if (decimals >= 0 && decimals <= 9)
        out += "0";
    return out + std::to_string(decimals);
}

std::string DomainNameToIP(const std::string& address)
{
    const std::vector<std::string> parts = SplitString(address, ":", 0);
    // The second test keeps substr(2) in range: it throws when the start lies beyond the end of
    // the text.
    if (parts.size() < 3 || parts[1].size() < 2)
        return {};
    const std::string ip = Window::DomainNameToIP(parts[1].substr(2).c_str());
    return parts[0] + "://" + ip + ":" + parts[2];
}
} // namespace ksc

// Rows in the order the methods were always compared; an id that matches
// none goes on to Item's members.
const script::MemberTable& ScriptTools::scriptMemberTable()
{
    // Built on the first call and reused by every ScriptTools object. Each row ties a script name
    // to its Fun_ member and the least number of arguments. A row without a third template value
    // answers too few arguments with the error result; the others name the value that scripts get
    // instead.
    static const script::MemberTable t = script::MemberTable::make<ScriptTools, Item>({
        row<&ScriptTools::Fun_BindParticleTest, 4>("BindParticleTest")
            .doc("(particle, x, y, z) the particle object emits every particle at that fixed point"),
        row<&ScriptTools::Fun_GetDesignationId, 2>("GetDesignationId")
            .doc("(role id, slot) the designation id in that slot of the role; -1 when none"),
        row<&ScriptTools::Fun_GetDesignation, 2>("GetDesignation")
            .doc("(role id, slot) the display name of the designation in that slot"),
        row<&ScriptTools::Fun_GetAllDesignation, 2>("GetAllDesignation")
            .doc("(role id, kind) the owned designations of that kind: \"id,name,\" each"),
        row<&ScriptTools::Fun_GetUser, 1>("GetUser").doc(
            "(role id) the character of that role in the current map, or null"),
        row<&ScriptTools::Fun_GetChildNum, 1>("GetChildNum")
            .doc("(name) the active children of the item of that name below the screen (depth 10)"),
        row<&ScriptTools::Fun_MakeDesignation, 3, Few::Zero>("MakeDesignation")
            .doc("(slot 0, slot 1, slot 2) the composite designation id"),
        row<&ScriptTools::Fun_SetClipBoardData, 1>("SetClipBoardData")
            .doc("(text) puts the text on the clipboard"),
        row<&ScriptTools::Fun_RunScript, 1>("RunScript").doc("(text) runs the text as script on the screen"),
        row<&ScriptTools::Fun_LockCursorPos, 1>("LockCursorPos")
            .doc("(flag) keeps the pointer at the game window's centre while the window is in front (never "
                 "starting while a button is held)"),
        row<&ScriptTools::Fun_Chat_FightInfo_test, 0>("Chat_FightInfo_test")
            .doc("developer hook: writes one fixed combat-log entry"),
        row<&ScriptTools::Fun_AccountNextSk, 2>("AccountNextSk")
            .doc("(first, second) the next skill of a skill line"),
        row<&ScriptTools::Fun_GetCamValue, 1>("GetCamValue")
            .doc("(index) camera setting 0 to 3 (any other index: 0)"),
        row<&ScriptTools::Fun_SaveCamValue, 4>("SaveCamValue")
            .doc("(a, b, c, d) saves the four camera settings"),
        row<&ScriptTools::Fun_SetLpkRead, 1>("SetLpkRead")
            .doc("(flag) whether the INI reader reads its files from packages"),
        row<&ScriptTools::Fun_IsScrollEnd, 1, Few::Zero>("IsScrollEnd")
            .doc("(item) 1 when the item's view shows the end of its document; 0 without an item"),
        row<&ScriptTools::Fun_ScrollEnd, 1>("ScrollEnd")
            .doc("(item) typesets the item and scrolls it to the end of its document"),
        row<&ScriptTools::Fun_GetScrollY, 1, Few::Zero>("GetScrollY")
            .doc("(item) the item's scroll height; 0 without an item"),
        row<&ScriptTools::Fun_GetWarteamLv, 1, Few::One>("GetWarteamLv")
            .doc("(value) the war-team level for the value"),
        row<&ScriptTools::Fun_GetWarteamType, 1, Few::Empty>("GetWarteamType")
            .doc("(type) the name of the war-team type"),
        row<&ScriptTools::Fun_ResetConfig, 1>("ResetConfig")
            .doc("(preset) every setting and key binding back to the preset's defaults, saved"),
        row<&ScriptTools::Fun_IsConfigFileExist, 0>("IsConfigFileExist")
            .doc("1 when the settings file exists"),
        row<&ScriptTools::Fun_FillParamStringSplitByStr, 3>("FillParamStringSplitByStr")
            .doc("(text, parameters, separator) the localised text with its parameters filled in"),
        row<&ScriptTools::Fun_Test, 1>("Test").doc(
            "(item) developer hook: re-lays out the item's WebFont parent and scrolls the item to its end"),
        row<&ScriptTools::Fun_GetResolution, 0>("GetResolution")
            .doc("the setting: screen size (width x 10000 + height)"),
        row<&ScriptTools::Fun_SaveResolution, 1>("SaveResolution")
            .doc("(value) saves the setting: screen size (width x 10000 + height)"),
        row<&ScriptTools::Fun_GetShadow, 0>("GetShadow").doc("the setting: shadow setting"),
        row<&ScriptTools::Fun_SaveShadow, 1>("SaveShadow").doc("(value) saves the setting: shadow setting"),
        row<&ScriptTools::Fun_GetAntialiasingLevel, 0>("GetAntialiasingLevel")
            .doc("the setting: antialiasing level"),
        row<&ScriptTools::Fun_SaveAntialiasingLevel, 1>("SaveAntialiasingLevel")
            .doc("(value) saves the setting: antialiasing level"),
        row<&ScriptTools::Fun_GetAnisotropicLevel, 0>("GetAnisotropicLevel")
            .doc("the setting: anisotropic filtering level"),
        row<&ScriptTools::Fun_SaveAnisotropicLevel, 1>("SaveAnisotropicLevel")
            .doc("(value) saves the setting: anisotropic filtering level"),
        row<&ScriptTools::Fun_GetAllAnisotropicLevel, 0>("GetAllAnisotropicLevel")
            .doc("the offered anisotropy levels: \"0,1,...\""),
        row<&ScriptTools::Fun_GetAllResolution, 0>("GetAllResolution")
            .doc("the offered screen sizes (width x 10000 + height), each followed by \",\""),
        row<&ScriptTools::Fun_GetMusicOn, 0>("GetMusicOn").doc("the setting: music on"),
        row<&ScriptTools::Fun_SaveMusicOn, 1>("SaveMusicOn").doc("(value) saves the setting: music on"),
        row<&ScriptTools::Fun_GetMusicNum, 0>("GetMusicNum").doc("the setting: music value"),
        row<&ScriptTools::Fun_SaveMusicNum, 1>("SaveMusicNum").doc("(value) saves the setting: music value"),
        row<&ScriptTools::Fun_GetSndOn, 0>("GetSndOn").doc("the setting: sound effects on"),
        row<&ScriptTools::Fun_SaveSndOn, 1>("SaveSndOn").doc("(value) saves the setting: sound effects on"),
        row<&ScriptTools::Fun_GetSndNum, 0>("GetSndNum").doc("the setting: sound effect value"),
        row<&ScriptTools::Fun_SaveSndNum, 1>("SaveSndNum")
            .doc("(value) saves the setting: sound effect value"),
        row<&ScriptTools::Fun_SetMusicVol, 1>("SetMusicVol").doc("(volume) the live music volume, 0 to 1"),
        row<&ScriptTools::Fun_SetSndVol, 1>("SetSndVol").doc("(volume) the live sound effect volume, 0 to 1"),
        row<&ScriptTools::Fun_SaveEnvironSndOn, 1>("SaveEnvironSndOn")
            .doc("(value) saves the setting: ambient sound on"),
        row<&ScriptTools::Fun_GetEnvironSndOn, 0>("GetEnvironSndOn").doc("the setting: ambient sound on"),
        row<&ScriptTools::Fun_GetViewMaxNum, 0>("GetViewMaxNum")
            .doc("the setting: how many other characters are shown"),
        row<&ScriptTools::Fun_SaveViewMaxNum, 1>("SaveViewMaxNum")
            .doc("(value) saves the setting: how many other characters are shown"),
        row<&ScriptTools::Fun_SetViewMaxNum, 1>("SetViewMaxNum")
            .doc("(count) how many other characters are shown until the client ends (not saved)"),
        row<&ScriptTools::Fun_GetViewDistance, 0>("GetViewDistance").doc("the setting: view distance"),
        row<&ScriptTools::Fun_SaveViewDistance, 1>("SaveViewDistance")
            .doc("(value) saves the setting: view distance"),
        row<&ScriptTools::Fun_GetSimpleSet, 0>("GetSimpleSet").doc("the setting: simple-settings value"),
        row<&ScriptTools::Fun_SaveSimpleSet, 1>("SaveSimpleSet")
            .doc("(value) saves the setting: simple-settings value"),
        row<&ScriptTools::Fun_GetPKOpen, 0>("GetPKOpen").doc("the setting: player-versus-player switch"),
        row<&ScriptTools::Fun_SavePKOpen, 1>("SavePKOpen")
            .doc("(value) saves the setting: player-versus-player switch"),
        row<&ScriptTools::Fun_GetFullScreen, 0>("GetFullScreen").doc("the setting: full-screen flag"),
        row<&ScriptTools::Fun_SaveFullScreen, 1>("SaveFullScreen")
            .doc("(value) saves the setting: full-screen flag"),
        row<&ScriptTools::Fun_GetDepthBlur, 0>("GetDepthBlur").doc("the setting: depth blur setting"),
        row<&ScriptTools::Fun_SaveDepthBlur, 1>("SaveDepthBlur")
            .doc("(value) saves the setting: depth blur setting"),
        row<&ScriptTools::Fun_GetEffect, 0>("GetEffect").doc("the setting: effect setting"),
        row<&ScriptTools::Fun_SaveEffect, 1>("SaveEffect").doc("(value) saves the setting: effect setting"),
        row<&ScriptTools::Fun_GetCurResolution, 0>("GetCurResolution")
            .doc("the display's current mode as width x 10000 + height"),
        row<&ScriptTools::Fun_GetJoySimMSpeed, 0>("GetJoySimMSpeed")
            .doc("the setting: speed of the joystick-driven mouse"),
        row<&ScriptTools::Fun_SaveJoySimMSpeed, 1>("SaveJoySimMSpeed")
            .doc("(value) saves the setting: speed of the joystick-driven mouse"),
        row<&ScriptTools::Fun_SetJoySimMSpeedToGameInput, 1>("SetJoySimMSpeedToGameInput")
            .doc("(speed) the speed of the joystick-driven mouse"),
        row<&ScriptTools::Fun_GetTestValue, 0>("GetTestValue")
            .doc("the setting: speed of the joystick-driven mouse (a second pair)"),
        row<&ScriptTools::Fun_SaveTestValue, 1>("SaveTestValue")
            .doc("(value) saves the setting: speed of the joystick-driven mouse (a second pair)"),
        row<&ScriptTools::Fun_GetShowHelp, 0>("GetShowHelp").doc("the setting: show help"),
        row<&ScriptTools::Fun_SaveShowHelp, 1>("SaveShowHelp").doc("(value) saves the setting: show help"),
        row<&ScriptTools::Fun_GetShowSelfName, 0>("GetShowSelfName").doc("the setting: show the own name"),
        row<&ScriptTools::Fun_SaveShowSelfName, 1>("SaveShowSelfName")
            .doc("(value) saves the setting: show the own name"),
        row<&ScriptTools::Fun_GetShowMonsterName, 0>("GetShowMonsterName")
            .doc("the setting: show monster names"),
        row<&ScriptTools::Fun_SaveShowMonsterName, 1>("SaveShowMonsterName")
            .doc("(value) saves the setting: show monster names"),
        row<&ScriptTools::Fun_GetShowOtherPlayer, 0>("GetShowOtherPlayer")
            .doc("the setting: show other players"),
        row<&ScriptTools::Fun_SaveShowOtherPlayer, 1>("SaveShowOtherPlayer")
            .doc("(value) saves the setting: show other players"),
        row<&ScriptTools::Fun_GetSceneEffect, 0>("GetSceneEffect").doc("the setting: scene effects"),
        row<&ScriptTools::Fun_SaveSceneEffect, 1>("SaveSceneEffect")
            .doc("(value) saves the setting: scene effects"),
        row<&ScriptTools::Fun_GetFightNumShow, 0>("GetFightNumShow").doc("the setting: show combat numbers"),
        row<&ScriptTools::Fun_SaveFightNumShow, 1>("SaveFightNumShow")
            .doc("(value) saves the setting: show combat numbers"),
        row<&ScriptTools::Fun_GetAutoPick, 0>("GetAutoPick").doc("the setting: pick up items automatically"),
        row<&ScriptTools::Fun_SaveAutoPick, 1>("SaveAutoPick")
            .doc("(value) saves the setting: pick up items automatically"),
        row<&ScriptTools::Fun_Get3DType, 0>("Get3DType").doc("the setting: stereo 3D mode"),
        row<&ScriptTools::Fun_Save3DType, 1>("Save3DType").doc("(value) saves the setting: stereo 3D mode"),
        row<&ScriptTools::Fun_GetPz_EyeDistance, 0>("GetPz_EyeDistance")
            .doc("the setting: eye distance of the Pz stereo mode"),
        row<&ScriptTools::Fun_SavePz_EyeDistance, 1>("SavePz_EyeDistance")
            .doc("(value) saves the setting: eye distance of the Pz stereo mode"),
        row<&ScriptTools::Fun_GetPz_FocusDistance, 0>("GetPz_FocusDistance")
            .doc("the setting: focus distance of the Pz stereo mode"),
        row<&ScriptTools::Fun_SavePz_FocusDistance, 1>("SavePz_FocusDistance")
            .doc("(value) saves the setting: focus distance of the Pz stereo mode"),
        row<&ScriptTools::Fun_GetPz_UiEyeDistance, 0>("GetPz_UiEyeDistance")
            .doc("the setting: UI eye distance of the Pz stereo mode"),
        row<&ScriptTools::Fun_SavePz_UiEyeDistance, 1>("SavePz_UiEyeDistance")
            .doc("(value) saves the setting: UI eye distance of the Pz stereo mode"),
        row<&ScriptTools::Fun_GetColor_EyeDistance, 0>("GetColor_EyeDistance")
            .doc("the setting: eye distance of the colour stereo mode"),
        row<&ScriptTools::Fun_SaveColor_EyeDistance, 1>("SaveColor_EyeDistance")
            .doc("(value) saves the setting: eye distance of the colour stereo mode"),
        row<&ScriptTools::Fun_GetColor_FocusDistance, 0>("GetColor_FocusDistance")
            .doc("the setting: focus distance of the colour stereo mode"),
        row<&ScriptTools::Fun_SaveColor_FocusDistance, 1>("SaveColor_FocusDistance")
            .doc("(value) saves the setting: focus distance of the colour stereo mode"),
        row<&ScriptTools::Fun_GetColor_UiEyeDistance, 0>("GetColor_UiEyeDistance")
            .doc("the setting: UI eye distance of the colour stereo mode"),
        row<&ScriptTools::Fun_SaveColor_UiEyeDistance, 1>("SaveColor_UiEyeDistance")
            .doc("(value) saves the setting: UI eye distance of the colour stereo mode"),
        row<&ScriptTools::Fun_GetColor_LeftEyeColor, 0>("GetColor_LeftEyeColor")
            .doc("the setting: left-eye colour of the colour stereo mode"),
        row<&ScriptTools::Fun_SaveColor_LeftEyeColor, 1>("SaveColor_LeftEyeColor")
            .doc("(value) saves the setting: left-eye colour of the colour stereo mode"),
        row<&ScriptTools::Fun_TestPlayLoopsSnd, 1>("TestPlayLoopsSnd")
            .doc("(file) plays the sound file in a loop for testing"),
        row<&ScriptTools::Fun_TestHanCode, 2>("TestHanCode")
            .doc("(text, any) traces the text's first two bytes (developer hook)"),
        row<&ScriptTools::Fun_GetScreen, 0>("GetScreen")
            .doc(
                "screen width, screen height, full-screen client width and height, each followed by \" , \""),
        row<&ScriptTools::Fun_GetKeyNameByShortcutIndex, 1>("GetKeyNameByShortcutIndex")
            .doc("(index) the name of the key bound to the shortcut"),
        row<&ScriptTools::Fun_WriteHintMdb, 2>("WriteHintMdb")
            .doc("(hint id, value) stores the first-time hint's value"),
        row<&ScriptTools::Fun_GetPvpPing, 1>("GetPvpPing")
            .doc("(peer) all of the peer's statistics joined by \"#\"; \"-1\" when none"),
        row<&ScriptTools::Fun_GetPvpSinglePing, 1, Few::MinusOne>("GetPvpSinglePing")
            .doc("(peer) the peer's current ping; 65535 without an entry, -1 without peer statistics"),
        row<&ScriptTools::Fun_AddGmMsg, 2>("AddGmMsg").doc("(text, kind) queues a GM message of that kind"),
        row<&ScriptTools::Fun_GetGmMsg, 1>("GetGmMsg")
            .doc("(kind) takes the oldest GM message of that kind; \"\" when none"),
        row<&ScriptTools::Fun_IsWenJuanExist, 1, Few::Zero>("IsWenJuanExist")
            .doc("(name) 1 when the questionnaire marker file exists"),
        row<&ScriptTools::Fun_CreateWenJuanFile, 1>("CreateWenJuanFile")
            .doc("(name) writes the questionnaire marker file"),
        row<&ScriptTools::Fun_SetSaveDB, 1>("SetSaveDB").doc("(any) does nothing"),
        row<&ScriptTools::Fun_SetEffTools_Edit, 1>("SetEffTools_Edit")
            .doc("(flag) the effect tools' edit switch: at 1 every table row and composed effect is read "
                 "again"),
        row<&ScriptTools::Fun_NewComposeEff, 6>("NewComposeEff")
            .doc(
                "(definition, folder, x, y, z, item[, pitch, yaw, roll]) the handle of a new composed effect "
                "on the item; 0 when the item has no effect group"),
        row<&ScriptTools::Fun_DelComposeEff, 1>("DelComposeEff")
            .doc("(handle) deletes the composed effect; an unknown handle does nothing"),
        row<&ScriptTools::Fun_ComposeEffShow, 2>("ComposeEffShow")
            .doc("(handle, show) shows or hides every element of the composed effect"),
        row<&ScriptTools::Fun_SetComposeEffPos, 4>("SetComposeEffPos")
            .doc("(handle, x, y, z[, pitch, yaw, roll]) places the composed effect again"),
        row<&ScriptTools::Fun_GetPastOur, 0>("GetPastOur")
            .doc("whole hours since 1 January 1990, local time"),
        row<&ScriptTools::Fun_TransChatCommand, 1, Few::Empty>("TransChatCommand")
            .doc("(text) the translation of a typed chat command; \"\" when none"),
        row<&ScriptTools::Fun_GetExpSrc, 2>("GetExpSrc")
            .doc("(part, whole) part / whole in per cent with two decimals; \"\" when whole <= 0"),
        row<&ScriptTools::Fun_GetAreaAvailable, 3, Few::Zero>("GetAreaAvailable")
            .doc("(level, lowest, highest) the map kinds open to that level within the band, one decimal "
                 "digit each"),
        row<&ScriptTools::Fun_GetAreaNew, 2, Few::Zero>("GetAreaNew")
            .doc("(lowest, highest) the map kinds open to the player's own character within the band"),
        row<&ScriptTools::Fun_SetGameUI, 1>("SetGameUI").doc("(item) registers the game UI root"),
        row<&ScriptTools::Fun_CancelGameUI, 0>("CancelGameUI").doc("forgets the game UI root"),
        row<&ScriptTools::Fun_DomainNameToIP, 1>("DomainNameToIP")
            .doc("(address) \"scheme://host:port\" with the host's IPv4 address; \"\" with fewer than three "
                 "':' parts"),
        row<&ScriptTools::Fun_SetInTrain, 1>("SetInTrain").doc("(flag) stores the training flag"),
        row<&ScriptTools::Fun_IsFileExist, 1>("IsFileExist")
            .doc("(path) 1 when the path names an existing file"),
        row<&ScriptTools::Fun_FreeAllSnd, 0>("FreeAllSnd").doc("releases the sounds no longer in use"),
        row<&ScriptTools::Fun_GetEffPreLoadId, 1>("GetEffPreLoadId")
            .doc("(effect id) the preload id: ids above 9999 by the monster effect files, else id mod 50"),
        row<&ScriptTools::Fun_IsUserSetConfig, 0>("IsUserSetConfig")
            .doc("1 when \"config.ini\" exists one folder above the runtime's"),
        row<&ScriptTools::Fun_InitCompose, 1>("InitCompose")
            .doc("(folder) loads the composed effect definitions below the folder, once"),
        row<&ScriptTools::Fun_SetJSFF, 3>("SetJSFF").doc(
            "(x, y, duration) plays the joystick's force towards (x, y) for duration milliseconds"),
        row<&ScriptTools::Fun_GetDisBetweenUser, 2>("GetDisBetweenUser")
            .doc("(role id, role id) the 3D distance between the two roles' models"),
        row<&ScriptTools::Fun_StrReplace, 3>("StrReplace")
            .doc("(text, old, new) the text with every old replaced by new"),
        row<&ScriptTools::Fun_GetTaskBarLR, 0>("GetTaskBarLR")
            .doc("the desktop's work area: left x 10000 + right"),
        row<&ScriptTools::Fun_GetTaskBarTB, 0>("GetTaskBarTB")
            .doc("the desktop's work area: top x 10000 + bottom"),
        row<&ScriptTools::Fun_GetBorderSize, 0>("GetBorderSize")
            .doc("the frame of the game's top-level window: (outer - client width) x 10000 + (outer - client "
                 "height)"),
        row<&ScriptTools::Fun_SetSelfId, 1>("SetSelfId")
            .doc("(role id) the player's own role id, for the hit positions"),
        row<&ScriptTools::Fun_GetAimPos, 1>("GetAimPos")
            .doc("(key) calls the game UI root's SetAttackPos with the stored hit position of the key (three "
                 "zeros when none)"),
        row<&ScriptTools::Fun_SetNormalTaskLv, 0>("SetNormalTaskLv")
            .doc("copies the level of every ordinary task into the task synchronisation table"),
        row<&ScriptTools::Fun_GetPow, 2>("GetPow").doc("(x, y) x to the power y, truncated toward zero"),
        row<&ScriptTools::Fun_twoi_int64, 0>("twoi_int64")
            .doc("(low, high) the 64-bit high x 2^32 + low (low unsigned); 0 unless exactly two arguments"),
    });
    return t;
}

// The per-frame work: the delayed sounds are served at each update, the pointer lock at each
// thirtieth, and then the item's own update runs.
void ScriptTools::OnUpdate(unsigned long updateCount)
{
    UpdateDelayedUserSounds();
    // The window can come to the front or lose it without any script call, so the stored request
    // is checked again here. Counts 0, 30, 60 and so on do it, and a call with nothing changed
    // ends before the clip is touched.
    if (updateCount % 30 == 0)
        ClipCursorToWindow(m_lockCursor);
    Item::OnUpdate(updateCount);
}

// Brings the pointer clip in line with the request and the window's state. A request takes effect
// only while the game's top-level window is in front; when it loses the front the lock is
// released, and as OnUpdate passes m_lockCursor again and again, it comes back with the window.
// m_cursorLockApplied holds what was last put into effect, so the clip is set only on a change.
void ScriptTools::ClipCursorToWindow(int requested)
{
    const HWND game = gameWindowOf(*this);
    const HWND top = topLevelOf(game);
    // Without a window top is null and the flag is 0, so an item outside a window cannot lock the
    // pointer.
    m_gameWindowInFront = top && top == GetForegroundWindow() ? 1 : 0;
    // The request's own value is kept, not just its truth: going from 1 to 2 counts as a change
    // and sets the clip again.
    const int wanted = m_gameWindowInFront ? requested : 0;
    const bool changed = m_cursorLockApplied != wanted;
    // The bit 0x8000 says that the button is down at this moment. The low bit of GetAsyncKeyState,
    // about earlier presses, is left out on purpose of the test.
    const bool buttonDown =
        (GetAsyncKeyState(VK_LBUTTON) & 0x8000) || (GetAsyncKeyState(VK_RBUTTON) & 0x8000);
    // A lock never starts while a button is held (a drag would be cut);
    // a release always goes through.
    if ((buttonDown && wanted) || !changed)
        return;
    // Recorded only once the early return is passed. A lock put off by a held button therefore
    // still counts as a change and is tried again at the next check.
    m_cursorLockApplied = wanted;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    ksc::ScriptToolsData& data = ksc::scriptToolsData();
    if (!wanted)
    {
        // Releasing sets the clip to the whole primary screen, starting at (0, 0), instead of
        // removing it with a null rectangle. The rectangle is kept in the shared ScriptToolsData.
        data.screenClip = RECT{0, 0, screenWidth, screenHeight};
        ClipCursor(&data.screenClip);
        // After the release the pointer is set one pixel right and down of where it was.
        POINT p{};
        GetCursorPos(&p);
        SetCursorPos(p.x + 1, p.y + 1);
        return;
    }
    // The rectangle is that of the window holding the item, not of the top-level window used for
    // the front check, and it is in screen coordinates as ClipCursor needs.
    RECT r{};
    GetWindowRect(game, &r);
    // Cutting the rectangle to the screen puts the centre on the visible part. A window from -100
    // to 900 becomes 0 to 900, and its centre moves from 400 to 450.
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, screenWidth);
    r.bottom = std::min<LONG>(r.bottom, screenHeight);
    const LONG cx = (r.left + r.right) / 2;
    const LONG cy = (r.top + r.bottom) / 2;
    // The pointer keeps a box of at most 10 by 10 pixels, less when the visible part is smaller.
    // For a window wholly off the screen the cut above can leave right below left; labs keeps the
    // size from going negative.
    const LONG width = std::min<LONG>(std::labs(r.right - r.left), 10);
    const LONG height = std::min<LONG>(std::labs(r.bottom - r.top), 10);
    // The box starts at the centre and reaches right and down: with centre (450, 300) it spans 450
    // to 460 and 300 to 310. ClipCursor moves the pointer into it, so no SetCursorPos is needed.
    data.centreClip = RECT{cx, cy, cx + width, cy + height};
    ClipCursor(&data.centreClip);
}

void ScriptTools::ScreenPosOfWorldPos(int roleId, const D3DXVECTOR3* worldPos, int key)
{
    // Hits of other roles are ignored, so SetSelfId has to come before the first hit worth
    // keeping; until then the id compared with is 0.
    if (!worldPos || roleId != g_selfRoleId)
        return;
    // The conversion overwrites its argument, so it works on a copy and the caller's world
    // position stays as it was.
    D3DXVECTOR3 p = *worldPos;
    WorldToScreenPos(&p);
    // A later hit with the same key replaces the earlier position. Entries are not removed when
    // they are read; they stay until the run ends.
    attackPosMap()[key] = ScreenPos{p.x, p.y, p.z};
}

namespace
{
// The folder named by a pattern "folder/*" (or "folder\\*"), with its
// separator; empty when the pattern names no folder below the root.
std::string folderOfPattern(const char* pattern)
{
    const std::string p(pattern);
    if (p.size() < 3 || p.back() != '*')
        return {};
    const char sep = p[p.size() - 2];
    if (sep != '/' && sep != '\\')
        return {};
    // Only the star is cut off. The separator stays so that the caller can append an entry's name
    // directly.
    return p.substr(0, p.size() - 1);
}
} // namespace

// Deletes the folder's contents depth first, then the folder. The result is 0 only for a null
// pattern; a refused pattern, a folder that cannot be listed and a failed removal all give 1, so 1
// does not prove that anything was deleted.
int ScriptTools::DeleteFolderTree(const char* pattern)
{
    if (!pattern)
        return 0;
    // Only "folder/*" names a tree: any other pattern, or the root, deletes
    // nothing.
    const std::string folder = folderOfPattern(pattern);
    std::vector<qfx::disk::DirEntry> entries;
    // The whole listing is read into the vector before the first removal, so deleting entries does
    // not disturb the reading of the folder.
    if (folder.empty() || !qfx::disk::List(folder.c_str(), entries))
        return 1;
    for (const qfx::disk::DirEntry& e : entries)
    {
        const std::string path = folder + e.name;
        struct stat st
        {
        };
        // A link is removed as a link: its target, wherever it is, stays.
        if (qfx::disk::LStat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            DeleteFolderTree((path + "/*").c_str());
        else
            qfx::disk::Remove(path.c_str());
    }
    // Has to follow the loop, as the folder must be empty to go. The result is not looked at: a
    // folder in which an entry could not be removed is simply left.
    qfx::disk::RemoveDir(folder.c_str());
    return 1;
}

void ScriptTools::FreeAllSnd()
{
    // The sound manager may not exist, for instance before sound is set up; then there is nothing
    // to release.
    if (g_SoundMgr)
        g_SoundMgr->ReleaseFreeSnd();
}

// Looks the name up from the screen. No name, no screen, no such item and an item without children
// all give 0, so a caller cannot tell a missing item from an empty one.
int ScriptTools::GetItemActiveChildCount(const char* name)
{
    if (!name || !Screen::screen)
        return 0;
    Item* item = Screen::screen->find(name, 10);
    Child* children = item ? item->getChild() : nullptr;
    return children ? children->activeSize() : 0;
}

void ScriptTools::SendAttackPosToGameUI(int key)
{
    // The position is delivered by calling the registered root, so without one the request is
    // dropped, though the entry stays in the map for a later call.
    Item* root = CGameStatic_3d::GetGameUI();
    if (!root)
        return;
    script::ARGS args;
    const auto& positions = attackPosMap();
    // find is used because the map's index operator would add an entry for each unknown key asked
    // for.
    const auto it = positions.find(key);
    if (it != positions.end())
    {
        // Three arguments are sent in either case, so the procedure can count on them: doubles for
        // a stored hit, integer zeros for an unknown key. A hit stored at exactly (0, 0, 0) looks
        // the same to it in value.
        args.add(static_cast<double>(it->second.x));
        args.add(static_cast<double>(it->second.y));
        args.add(static_cast<double>(it->second.z));
    }
    else
    {
        args.add(0L);
        args.add(0L);
        args.add(0L);
    }
    root->scriptprc("SetAttackPos", args);
}

// 0 until a script has called SetSelfId, and 0 again after the end of a run.
int ScriptTools::SelfRoleId()
{
    return g_selfRoleId;
}

script::Ret ScriptTools::Fun_FreeAllSnd(script::MemberArgs&)
{
    FreeAllSnd();
    return script::Ret::ok();
}

// General methods.

script::Ret ScriptTools::Fun_GetBorderSize(script::MemberArgs&)
{
    const HWND top = topLevelOf(gameWindowOf(*this));
    // Both rectangles start as zeros, so without a window the result is 0.
    RECT outer{}, client{};
    if (top)
    {
        GetWindowRect(top, &outer);
        GetClientRect(top, &client);
    }
    // Only differences are used, because the outer rectangle is in screen coordinates and the
    // client one starts at (0, 0). An outer size of 816 x 639 around a client area of 800 x 600
    // gives 16 and 39, returned as 160039.
    const long dw = (outer.right - outer.left) - (client.right - client.left);
    const long dh = (outer.bottom - outer.top) - (client.bottom - client.top);
    return script::Ret::integer(dw * 10000 + dh);
}

script::Ret ScriptTools::Fun_GetTaskBarLR(script::MemberArgs&)
{
    RECT area{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    // A script takes the pair apart by dividing by 10000 and taking the remainder: left 60 and
    // right 1920 become 601920. This works while right lies between 0 and 9999. The zeroed
    // rectangle gives 0 should the system call fail.
    return script::Ret::integer(static_cast<long>(area.left) * 10000 + area.right);
}

script::Ret ScriptTools::Fun_GetTaskBarTB(script::MemberArgs&)
{
    RECT area{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    // Packed like the left and right edges: top 0 and bottom 1040 give 1040, top 40 and bottom
    // 1080 give 401080.
    return script::Ret::integer(static_cast<long>(area.top) * 10000 + area.bottom);
}

script::Ret ScriptTools::Fun_GetScreen(script::MemberArgs&)
{
    std::string out;
    // The order of the list is the order of the text. The separator follows the last number too,
    // as in "1920 , 1080 , 1920 , 1017 , ", so a script that splits the text gets a blank piece at
    // the end.
    for (int index : {SM_CXSCREEN, SM_CYSCREEN, SM_CXFULLSCREEN, SM_CYFULLSCREEN})
        out += std::to_string(GetSystemMetrics(index)) + " , ";
    return script::Ret::text(out);
}

script::Ret ScriptTools::Fun_StrReplace(script::MemberArgs& a)
{
    // The argument is copied because ReplaceAll works in place on the string it is given.
    std::string text(a.text(0));
    ReplaceAll(text, std::string(a.text(1)), std::string(a.text(2)));
    return script::Ret::text(text);
}

script::Ret ScriptTools::Fun_FillParamStringSplitByStr(script::MemberArgs& a)
{
    // The arguments are views, which need not end in a zero byte, while TranslateLanguage takes C
    // strings; the copies supply the terminator and live until the call is over.
    const std::string text(a.text(0)), params(a.text(1)), separator(a.text(2));
    return script::Ret::text(
        CGameStatic::TranslateLanguage(text.c_str(), params.c_str(), separator.c_str(), getWindow()));
}

script::Ret ScriptTools::Fun_TestHanCode(script::MemberArgs& a)
{
    const std::string_view text = a.text(0);
    if (text.empty())
        return script::Ret::ok();
    // The cast to unsigned char keeps bytes from 0x80 up from turning negative. The bytes 0xB0 and
    // 0xA1 are traced as 0xb0, 0xa1 and 0xb0a1.
    const unsigned first = static_cast<unsigned char>(text[0]);
    // A text of one byte has no second one to read; 0 stands in for it.
    const unsigned second = text.size() > 1 ? static_cast<unsigned char>(text[1]) : 0;
    // The trace prints with %s and needs a terminated text, which the view does not promise.
    const std::string copy(text);
    ixprobe::getInstance()->trace("TestHanCode 0x%x 0x%x  xx 0x%x %s \n", first, second, first * 256 + second,
                                  copy.c_str());
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_GetPow(script::MemberArgs& a)
{
    // 2 to the power 10 gives 1024 and 2 to the power -1 gives 0. 2 to the power 40 is held at
    // 2147483647, and a root of a negative number, which is NaN, gives 0.
    return script::Ret::integer(truncatedInteger(std::pow(a.toDouble(0), a.toDouble(1))));
}

script::Ret ScriptTools::Fun_twoi_int64(script::MemberArgs& a)
{
    int64_t v = 0;
    // The row asks for no arguments, so that a wrong count gets a 64-bit 0 from here instead of
    // the error result.
    if (a.count() == 2)
    {
        // Taken as unsigned so that a negative low half does not spread its sign over the high
        // half: low -1 with high 0 gives 4294967295, not -1.
        const uint32_t low = static_cast<uint32_t>(a.toLong(0));
        const int64_t high = static_cast<int32_t>(a.toLong(1));
        // The shift is done on an unsigned value because the high half may be negative. Low 5 and
        // high 1 give 4294967301; low 0 and high -1 give -4294967296.
        v = static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
    }
    return script::Ret(script::CFUNRESULT(new script::Long64Object(v)));
}

script::Ret ScriptTools::Fun_GetExpSrc(script::MemberArgs& a)
{
    // Both numbers are cut to int before the division, and a whole that is zero or negative after
    // that gives the empty text.
    return script::Ret::text(
        ksc::FormatPercent(static_cast<int>(a.toLong(0)), static_cast<int>(a.toLong(1))));
}

script::Ret ScriptTools::Fun_GetPastOur(script::MemberArgs&)
{
    // GetPastOur also fills in a minute value, which is needed for the call but not passed to the
    // script.
    int minute = 0;
    return script::Ret::integer(Toolset::GetPastOur(minute));
}

script::Ret ScriptTools::Fun_RunScript(script::MemberArgs& a)
{
    // Without a screen there is nothing to run the text on; it is dropped and the script still
    // gets the ok result.
    if (Screen::screen)
        Toolset::RunGameScriptFun(Screen::screen, a.cstr(0));
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_SetClipBoardData(script::MemberArgs& a)
{
    StaticMethod::SetClipBoardData(a.cstr(0));
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_DomainNameToIP(script::MemberArgs& a)
{
    return script::Ret::text(ksc::DomainNameToIP(std::string(a.text(0))));
}

script::Ret ScriptTools::Fun_IsFileExist(script::MemberArgs& a)
{
    return script::Ret::integer(IsFileExist(a.cstr(0)));
}

script::Ret ScriptTools::Fun_IsUserSetConfig(script::MemberArgs&)
{
    const std::string path = std::string(File::GetLumoDllPath()) + "\\..\\config.ini";
    return script::Ret::integer(IsFileExist(path.c_str()));
}

script::Ret ScriptTools::Fun_GetChildNum(script::MemberArgs& a)
{
    // The depth of the search and the zero for a missing item come from GetItemActiveChildCount.
    return script::Ret::integer(GetItemActiveChildCount(a.cstr(0)));
}

script::Ret ScriptTools::Fun_GetUser(script::MemberArgs& a)
{
    return script::Ret::object(ScriptCommand::FindUserByID(static_cast<int>(a.toLong(0))));
}

script::Ret ScriptTools::Fun_GetDisBetweenUser(script::MemberArgs& a)
{
    const int first = static_cast<int>(a.toLong(0));
    return script::Ret::real(CGameStatic_3d::GetRoleDistance(first, static_cast<int>(a.toLong(1)), true));
}

script::Ret ScriptTools::Fun_SetInTrain(script::MemberArgs& a)
{
    // Kept in this object, unlike the player's role id, which the whole file shares.
    m_inTrain = static_cast<int>(a.toLong(0));
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_SetSelfId(script::MemberArgs& a)
{
    // From here on ScreenPosOfWorldPos keeps the hits of this role. Positions already stored for
    // an earlier id are not cleared.
    g_selfRoleId = static_cast<int>(a.toLong(0));
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_GetAimPos(script::MemberArgs& a)
{
    // The script's own result is just ok; the coordinates reach it through the SetAttackPos call
    // on the game UI root, so SetGameUI has to have been called before.
    SendAttackPosToGameUI(static_cast<int>(a.toLong(0)));
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_SetGameUI(script::MemberArgs& a)
{
    // The item registered here is the one on which SendAttackPosToGameUI calls SetAttackPos.
    CGameStatic_3d::SetGameUI(ksc::ItemArgument(a, 0));
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_CancelGameUI(script::MemberArgs&)
{
    CGameStatic_3d::SetGameUI(nullptr);
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_LockCursorPos(script::MemberArgs& a)
{
    // Stored before it is applied, because the check in OnUpdate works from the stored value. The
    // direct call makes the change at once where it can; if a held button or a window behind
    // others prevents the lock, OnUpdate starts it later.
    m_lockCursor = static_cast<int>(a.toLong(0));
    ClipCursorToWindow(m_lockCursor);
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_ScrollEnd(script::MemberArgs& a)
{
    Item* item = scrollItem(a);
    if (!item)
        return script::Ret::ok();
    // Typesetting can run script code, which could let go of the item. This reference keeps it
    // alive until the scroll below is done.
    script::VREFT<Item> keep(item);
    // The item's typesetting (its own member first, then a procedure of that
    // name) brings its document size up to date.
    item->fun("starttypeset", script::ARGS(static_cast<script::ScriptObject*>(item)));
    // Has to follow the typesetting: with the old document height the view would stop short of
    // newly added text, or go too far after text was removed.
    scrollToEnd(*item);
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_IsScrollEnd(script::MemberArgs& a)
{
    Item* item = scrollItem(a);
    if (!item)
        return script::Ret::integer(0);
    int viewX = 0, viewY = 0, docWidth = 0, docHeight = 0;
    item->getView(viewX, viewY);
    item->getDocumentSize(docWidth, docHeight);
    // Up to 3 pixels short still count as the end. For a document of 500 in an item of 200, a view
    // at -298 gives 202 <= 203 and so 1, while -296 gives 204 and so 0. A document shorter than
    // the item is at its end when the view is at 0.
    return script::Ret::integer(docHeight + viewY <= item->getHeight() + 3 ? 1 : 0);
}

script::Ret ScriptTools::Fun_GetScrollY(script::MemberArgs& a)
{
    Item* item = scrollItem(a);
    if (!item)
        return script::Ret::integer(0);
    // getScrollSize fills in both sizes; the width is needed only for the call.
    int width = 0, height = 0;
    item->getScrollSize(width, height);
    return script::Ret::integer(height);
}

script::Ret ScriptTools::Fun_Test(script::MemberArgs& a)
{
    Item* item = scrollItem(a);
    // Null when there is no item, when it has no parent and when the parent is of another class;
    // in each case the method does nothing and answers ok.
    WebFont* parent = item ? dynamic_cast<WebFont*>(item->getParent()) : nullptr;
    if (!parent)
        return script::Ret::ok();
    // The parent is laid out first because that can change the sizes from which scrollToEnd works
    // out the view.
    parent->__adjustPosAndSize(parent);
    scrollToEnd(*item);
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_SetLpkRead(script::MemberArgs& a)
{
    IniReader::SetLpkRead(static_cast<int>(a.toLong(0)));
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_SetSaveDB(script::MemberArgs&)
{
    // The row stays in the table so that a script's call is answered here with ok and does not go
    // on to Item's members.
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_SetJSFF(script::MemberArgs& a)
{
    const int x = static_cast<int>(a.toLong(0));
    const int y = static_cast<int>(a.toLong(1));
    // The upper bound is 2147483, the largest duration whose product with 1000 still fits an int
    // (2147483000). A negative duration becomes 0, and a longer one is cut to the bound instead of
    // overflowing.
    const long duration = std::clamp(a.toLong(2), 0L, long{std::numeric_limits<int>::max() / 1000});
    GetJoystickDevice()->SetForce(x, y, static_cast<int>(duration * 1000));
    return script::Ret::ok();
}
