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
#include "webfont.h"
#include "window.h"
#include "wininput.h"
#include "winscreen.h"
#include "winwindow.h"

namespace
{
// The player's own role id of the last SetSelfId.
int g_selfRoleId = 0;

// The screen positions of the player's hits by key, kept for GetAimPos.
struct ScreenPos
{
    float x = 0, y = 0, z = 0;
};
std::map<int, ScreenPos>& attackPosMap()
{
    static std::map<int, ScreenPos> positions;
    return positions;
}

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
    return M::method(name,
                     [](ScriptTools& t, script::MemberArgs& a) -> script::Ret
                     {
                         if (a.count() < Need)
                             return fewAnswer(Short);
                         return (t.*Fn)(a);
                     });
}

// The native window that holds the item (null without one).
HWND gameWindowOf(Item& item)
{
    Window* w = item.getWindow();
    return w ? w->getHWnd() : nullptr;
}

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
    int docWidth = 0, docHeight = 0;
    item.getDocumentSize(docWidth, docHeight);
    item._moveViewTo(0, item.getHeight() - docHeight);
}

// A double in the range of a script integer, truncated toward zero (NaN: 0).
long truncatedInteger(double v)
{
    if (std::isnan(v))
        return 0;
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
    if (whole <= 0)
        return {};
    const double r = static_cast<double>(part) / whole;
    const long whole100 = truncatedInteger(r * 100);
    const long decimals = truncatedInteger(r * 10000) % 100;
    std::string out = std::to_string(whole100) + ".";
    if (decimals >= 0 && decimals <= 9)
        out += "0";
    return out + std::to_string(decimals);
}

std::string DomainNameToIP(const std::string& address)
{
    const std::vector<std::string> parts = SplitString(address, ":", 0);
    if (parts.size() < 3 || parts[1].size() < 2)
        return {};
    const std::string ip = Window::DomainNameToIP(parts[1].substr(2).c_str());
    return parts[0] + "://" + ip + ":" + parts[2];
}
} // namespace ksc

// Rows in the order the methods were always compared (the effect composition
// methods take their places when they are built); an id that matches none
// goes on to Item's members.
const script::MemberTable& ScriptTools::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<ScriptTools, Item>({
        row<&ScriptTools::Fun_GetDesignationId, 2>("GetDesignationId"),
        row<&ScriptTools::Fun_GetDesignation, 2>("GetDesignation"),
        row<&ScriptTools::Fun_GetAllDesignation, 2>("GetAllDesignation"),
        row<&ScriptTools::Fun_GetUser, 1>("GetUser"),
        row<&ScriptTools::Fun_GetChildNum, 1>("GetChildNum"),
        row<&ScriptTools::Fun_MakeDesignation, 3, Few::Zero>("MakeDesignation"),
        row<&ScriptTools::Fun_SetClipBoardData, 1>("SetClipBoardData"),
        row<&ScriptTools::Fun_RunScript, 1>("RunScript"),
        row<&ScriptTools::Fun_LockCursorPos, 1>("LockCursorPos"),
        row<&ScriptTools::Fun_Chat_FightInfo_test, 0>("Chat_FightInfo_test"),
        row<&ScriptTools::Fun_AccountNextSk, 2>("AccountNextSk"),
        row<&ScriptTools::Fun_GetCamValue, 1>("GetCamValue"),
        row<&ScriptTools::Fun_SaveCamValue, 4>("SaveCamValue"),
        row<&ScriptTools::Fun_SetLpkRead, 1>("SetLpkRead"),
        row<&ScriptTools::Fun_IsScrollEnd, 1, Few::Zero>("IsScrollEnd"),
        row<&ScriptTools::Fun_ScrollEnd, 1>("ScrollEnd"),
        row<&ScriptTools::Fun_GetScrollY, 1, Few::Zero>("GetScrollY"),
        row<&ScriptTools::Fun_GetWarteamLv, 1, Few::One>("GetWarteamLv"),
        row<&ScriptTools::Fun_GetWarteamType, 1, Few::Empty>("GetWarteamType"),
        row<&ScriptTools::Fun_ResetConfig, 1>("ResetConfig"),
        row<&ScriptTools::Fun_IsConfigFileExist, 0>("IsConfigFileExist"),
        row<&ScriptTools::Fun_FillParamStringSplitByStr, 3>("FillParamStringSplitByStr"),
        row<&ScriptTools::Fun_Test, 1>("Test"),
        row<&ScriptTools::Fun_GetResolution, 0>("GetResolution"),
        row<&ScriptTools::Fun_SaveResolution, 1>("SaveResolution"),
        row<&ScriptTools::Fun_GetShadow, 0>("GetShadow"),
        row<&ScriptTools::Fun_SaveShadow, 1>("SaveShadow"),
        row<&ScriptTools::Fun_GetAntialiasingLevel, 0>("GetAntialiasingLevel"),
        row<&ScriptTools::Fun_SaveAntialiasingLevel, 1>("SaveAntialiasingLevel"),
        row<&ScriptTools::Fun_GetAnisotropicLevel, 0>("GetAnisotropicLevel"),
        row<&ScriptTools::Fun_SaveAnisotropicLevel, 1>("SaveAnisotropicLevel"),
        row<&ScriptTools::Fun_GetAllAnisotropicLevel, 0>("GetAllAnisotropicLevel"),
        row<&ScriptTools::Fun_GetAllResolution, 0>("GetAllResolution"),
        row<&ScriptTools::Fun_GetMusicOn, 0>("GetMusicOn"),
        row<&ScriptTools::Fun_SaveMusicOn, 1>("SaveMusicOn"),
        row<&ScriptTools::Fun_GetMusicNum, 0>("GetMusicNum"),
        row<&ScriptTools::Fun_SaveMusicNum, 1>("SaveMusicNum"),
        row<&ScriptTools::Fun_GetSndOn, 0>("GetSndOn"),
        row<&ScriptTools::Fun_SaveSndOn, 1>("SaveSndOn"),
        row<&ScriptTools::Fun_GetSndNum, 0>("GetSndNum"),
        row<&ScriptTools::Fun_SaveSndNum, 1>("SaveSndNum"),
        row<&ScriptTools::Fun_SetMusicVol, 1>("SetMusicVol"),
        row<&ScriptTools::Fun_SetSndVol, 1>("SetSndVol"),
        row<&ScriptTools::Fun_SaveEnvironSndOn, 1>("SaveEnvironSndOn"),
        row<&ScriptTools::Fun_GetEnvironSndOn, 0>("GetEnvironSndOn"),
        row<&ScriptTools::Fun_GetViewMaxNum, 0>("GetViewMaxNum"),
        row<&ScriptTools::Fun_SaveViewMaxNum, 1>("SaveViewMaxNum"),
        row<&ScriptTools::Fun_SetViewMaxNum, 1>("SetViewMaxNum"),
        row<&ScriptTools::Fun_GetViewDistance, 0>("GetViewDistance"),
        row<&ScriptTools::Fun_SaveViewDistance, 1>("SaveViewDistance"),
        row<&ScriptTools::Fun_GetSimpleSet, 0>("GetSimpleSet"),
        row<&ScriptTools::Fun_SaveSimpleSet, 1>("SaveSimpleSet"),
        row<&ScriptTools::Fun_GetPKOpen, 0>("GetPKOpen"),
        row<&ScriptTools::Fun_SavePKOpen, 1>("SavePKOpen"),
        row<&ScriptTools::Fun_GetFullScreen, 0>("GetFullScreen"),
        row<&ScriptTools::Fun_SaveFullScreen, 1>("SaveFullScreen"),
        row<&ScriptTools::Fun_GetDepthBlur, 0>("GetDepthBlur"),
        row<&ScriptTools::Fun_SaveDepthBlur, 1>("SaveDepthBlur"),
        row<&ScriptTools::Fun_GetEffect, 0>("GetEffect"),
        row<&ScriptTools::Fun_SaveEffect, 1>("SaveEffect"),
        row<&ScriptTools::Fun_GetCurResolution, 0>("GetCurResolution"),
        row<&ScriptTools::Fun_GetJoySimMSpeed, 0>("GetJoySimMSpeed"),
        row<&ScriptTools::Fun_SaveJoySimMSpeed, 1>("SaveJoySimMSpeed"),
        row<&ScriptTools::Fun_SetJoySimMSpeedToGameInput, 1>("SetJoySimMSpeedToGameInput"),
        row<&ScriptTools::Fun_GetTestValue, 0>("GetTestValue"),
        row<&ScriptTools::Fun_SaveTestValue, 1>("SaveTestValue"),
        row<&ScriptTools::Fun_GetShowHelp, 0>("GetShowHelp"),
        row<&ScriptTools::Fun_SaveShowHelp, 1>("SaveShowHelp"),
        row<&ScriptTools::Fun_GetShowSelfName, 0>("GetShowSelfName"),
        row<&ScriptTools::Fun_SaveShowSelfName, 1>("SaveShowSelfName"),
        row<&ScriptTools::Fun_GetShowMonsterName, 0>("GetShowMonsterName"),
        row<&ScriptTools::Fun_SaveShowMonsterName, 1>("SaveShowMonsterName"),
        row<&ScriptTools::Fun_GetShowOtherPlayer, 0>("GetShowOtherPlayer"),
        row<&ScriptTools::Fun_SaveShowOtherPlayer, 1>("SaveShowOtherPlayer"),
        row<&ScriptTools::Fun_GetSceneEffect, 0>("GetSceneEffect"),
        row<&ScriptTools::Fun_SaveSceneEffect, 1>("SaveSceneEffect"),
        row<&ScriptTools::Fun_GetFightNumShow, 0>("GetFightNumShow"),
        row<&ScriptTools::Fun_SaveFightNumShow, 1>("SaveFightNumShow"),
        row<&ScriptTools::Fun_GetAutoPick, 0>("GetAutoPick"),
        row<&ScriptTools::Fun_SaveAutoPick, 1>("SaveAutoPick"),
        row<&ScriptTools::Fun_Get3DType, 0>("Get3DType"),
        row<&ScriptTools::Fun_Save3DType, 1>("Save3DType"),
        row<&ScriptTools::Fun_GetPz_EyeDistance, 0>("GetPz_EyeDistance"),
        row<&ScriptTools::Fun_SavePz_EyeDistance, 1>("SavePz_EyeDistance"),
        row<&ScriptTools::Fun_GetPz_FocusDistance, 0>("GetPz_FocusDistance"),
        row<&ScriptTools::Fun_SavePz_FocusDistance, 1>("SavePz_FocusDistance"),
        row<&ScriptTools::Fun_GetPz_UiEyeDistance, 0>("GetPz_UiEyeDistance"),
        row<&ScriptTools::Fun_SavePz_UiEyeDistance, 1>("SavePz_UiEyeDistance"),
        row<&ScriptTools::Fun_GetColor_EyeDistance, 0>("GetColor_EyeDistance"),
        row<&ScriptTools::Fun_SaveColor_EyeDistance, 1>("SaveColor_EyeDistance"),
        row<&ScriptTools::Fun_GetColor_FocusDistance, 0>("GetColor_FocusDistance"),
        row<&ScriptTools::Fun_SaveColor_FocusDistance, 1>("SaveColor_FocusDistance"),
        row<&ScriptTools::Fun_GetColor_UiEyeDistance, 0>("GetColor_UiEyeDistance"),
        row<&ScriptTools::Fun_SaveColor_UiEyeDistance, 1>("SaveColor_UiEyeDistance"),
        row<&ScriptTools::Fun_GetColor_LeftEyeColor, 0>("GetColor_LeftEyeColor"),
        row<&ScriptTools::Fun_SaveColor_LeftEyeColor, 1>("SaveColor_LeftEyeColor"),
        row<&ScriptTools::Fun_TestPlayLoopsSnd, 1>("TestPlayLoopsSnd"),
        row<&ScriptTools::Fun_TestHanCode, 2>("TestHanCode"),
        row<&ScriptTools::Fun_GetScreen, 0>("GetScreen"),
        row<&ScriptTools::Fun_GetKeyNameByShortcutIndex, 1>("GetKeyNameByShortcutIndex"),
        row<&ScriptTools::Fun_WriteHintMdb, 2>("WriteHintMdb"),
        row<&ScriptTools::Fun_GetPvpPing, 1>("GetPvpPing"),
        row<&ScriptTools::Fun_GetPvpSinglePing, 1, Few::MinusOne>("GetPvpSinglePing"),
        row<&ScriptTools::Fun_AddGmMsg, 2>("AddGmMsg"),
        row<&ScriptTools::Fun_GetGmMsg, 1>("GetGmMsg"),
        row<&ScriptTools::Fun_IsWenJuanExist, 1, Few::Zero>("IsWenJuanExist"),
        row<&ScriptTools::Fun_CreateWenJuanFile, 1>("CreateWenJuanFile"),
        row<&ScriptTools::Fun_SetSaveDB, 1>("SetSaveDB"),
        row<&ScriptTools::Fun_GetPastOur, 0>("GetPastOur"),
        row<&ScriptTools::Fun_TransChatCommand, 1, Few::Empty>("TransChatCommand"),
        row<&ScriptTools::Fun_GetExpSrc, 2>("GetExpSrc"),
        row<&ScriptTools::Fun_GetAreaAvailable, 3, Few::Zero>("GetAreaAvailable"),
        row<&ScriptTools::Fun_GetAreaNew, 2, Few::Zero>("GetAreaNew"),
        row<&ScriptTools::Fun_SetGameUI, 1>("SetGameUI"),
        row<&ScriptTools::Fun_CancelGameUI, 0>("CancelGameUI"),
        row<&ScriptTools::Fun_DomainNameToIP, 1>("DomainNameToIP"),
        row<&ScriptTools::Fun_SetInTrain, 1>("SetInTrain"),
        row<&ScriptTools::Fun_IsFileExist, 1>("IsFileExist"),
        row<&ScriptTools::Fun_FreeAllSnd, 0>("FreeAllSnd"),
        row<&ScriptTools::Fun_IsUserSetConfig, 0>("IsUserSetConfig"),
        row<&ScriptTools::Fun_SetJSFF, 3>("SetJSFF"),
        row<&ScriptTools::Fun_GetDisBetweenUser, 2>("GetDisBetweenUser"),
        row<&ScriptTools::Fun_StrReplace, 3>("StrReplace"),
        row<&ScriptTools::Fun_GetTaskBarLR, 0>("GetTaskBarLR"),
        row<&ScriptTools::Fun_GetTaskBarTB, 0>("GetTaskBarTB"),
        row<&ScriptTools::Fun_GetBorderSize, 0>("GetBorderSize"),
        row<&ScriptTools::Fun_SetSelfId, 1>("SetSelfId"),
        row<&ScriptTools::Fun_GetAimPos, 1>("GetAimPos"),
        row<&ScriptTools::Fun_SetNormalTaskLv, 0>("SetNormalTaskLv"),
        row<&ScriptTools::Fun_GetPow, 2>("GetPow"),
        row<&ScriptTools::Fun_twoi_int64, 0>("twoi_int64"),
    });
    return t;
}

void ScriptTools::OnUpdate(unsigned long updateCount)
{
    UpdateDelayedUserSounds();
    if (updateCount % 30 == 0)
        ClipCursorToWindow(m_lockCursor);
    Item::OnUpdate(updateCount);
}

void ScriptTools::ClipCursorToWindow(int requested)
{
    const HWND game = gameWindowOf(*this);
    const HWND top = topLevelOf(game);
    m_gameWindowInFront = top && top == GetForegroundWindow() ? 1 : 0;
    const int wanted = m_gameWindowInFront ? requested : 0;
    const bool changed = m_cursorLockApplied != wanted;
    const bool buttonDown =
        (GetAsyncKeyState(VK_LBUTTON) & 0x8000) || (GetAsyncKeyState(VK_RBUTTON) & 0x8000);
    // A lock never starts while a button is held (a drag would be cut);
    // a release always goes through.
    if ((buttonDown && wanted) || !changed)
        return;
    m_cursorLockApplied = wanted;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    ksc::ScriptToolsData& data = ksc::scriptToolsData();
    if (!wanted)
    {
        data.screenClip = RECT{0, 0, screenWidth, screenHeight};
        ClipCursor(&data.screenClip);
        POINT p{};
        GetCursorPos(&p);
        SetCursorPos(p.x + 1, p.y + 1);
        return;
    }
    RECT r{};
    GetWindowRect(game, &r);
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, screenWidth);
    r.bottom = std::min<LONG>(r.bottom, screenHeight);
    const LONG cx = (r.left + r.right) / 2;
    const LONG cy = (r.top + r.bottom) / 2;
    const LONG width = std::min<LONG>(std::labs(r.right - r.left), 10);
    const LONG height = std::min<LONG>(std::labs(r.bottom - r.top), 10);
    data.centreClip = RECT{cx, cy, cx + width, cy + height};
    ClipCursor(&data.centreClip);
}

void ScriptTools::ScreenPosOfWorldPos(int roleId, const D3DXVECTOR3* worldPos, int key)
{
    if (!worldPos || roleId != g_selfRoleId)
        return;
    D3DXVECTOR3 p = *worldPos;
    WorldToScreenPos(&p);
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
    return p.substr(0, p.size() - 1);
}
} // namespace

int ScriptTools::DeleteFolderTree(const char* pattern)
{
    if (!pattern)
        return 0;
    // Only "folder/*" names a tree: any other pattern, or the root, deletes
    // nothing.
    const std::string folder = folderOfPattern(pattern);
    std::vector<qfx::disk::DirEntry> entries;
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
    qfx::disk::RemoveDir(folder.c_str());
    return 1;
}

void ScriptTools::FreeAllSnd()
{
    if (g_SoundMgr)
        g_SoundMgr->ReleaseFreeSnd();
}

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
    Item* root = CGameStatic_3d::GetGameUI();
    if (!root)
        return;
    script::ARGS args;
    const auto& positions = attackPosMap();
    const auto it = positions.find(key);
    if (it != positions.end())
    {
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
    RECT outer{}, client{};
    if (top)
    {
        GetWindowRect(top, &outer);
        GetClientRect(top, &client);
    }
    const long dw = (outer.right - outer.left) - (client.right - client.left);
    const long dh = (outer.bottom - outer.top) - (client.bottom - client.top);
    return script::Ret::integer(dw * 10000 + dh);
}

script::Ret ScriptTools::Fun_GetTaskBarLR(script::MemberArgs&)
{
    RECT area{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    return script::Ret::integer(static_cast<long>(area.left) * 10000 + area.right);
}

script::Ret ScriptTools::Fun_GetTaskBarTB(script::MemberArgs&)
{
    RECT area{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    return script::Ret::integer(static_cast<long>(area.top) * 10000 + area.bottom);
}

script::Ret ScriptTools::Fun_GetScreen(script::MemberArgs&)
{
    std::string out;
    for (int index : {SM_CXSCREEN, SM_CYSCREEN, SM_CXFULLSCREEN, SM_CYFULLSCREEN})
        out += std::to_string(GetSystemMetrics(index)) + " , ";
    return script::Ret::text(out);
}

script::Ret ScriptTools::Fun_StrReplace(script::MemberArgs& a)
{
    std::string text(a.text(0));
    ReplaceAll(text, std::string(a.text(1)), std::string(a.text(2)));
    return script::Ret::text(text);
}

script::Ret ScriptTools::Fun_FillParamStringSplitByStr(script::MemberArgs& a)
{
    const std::string text(a.text(0)), params(a.text(1)), separator(a.text(2));
    return script::Ret::text(
        CGameStatic::TranslateLanguage(text.c_str(), params.c_str(), separator.c_str(), getWindow()));
}

script::Ret ScriptTools::Fun_TestHanCode(script::MemberArgs& a)
{
    const std::string_view text = a.text(0);
    if (text.empty())
        return script::Ret::ok();
    const unsigned first = static_cast<unsigned char>(text[0]);
    const unsigned second = text.size() > 1 ? static_cast<unsigned char>(text[1]) : 0;
    const std::string copy(text);
    ixprobe::getInstance()->trace("TestHanCode 0x%x 0x%x  xx 0x%x %s \n", first, second, first * 256 + second,
                                  copy.c_str());
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_GetPow(script::MemberArgs& a)
{
    return script::Ret::integer(truncatedInteger(std::pow(a.toDouble(0), a.toDouble(1))));
}

script::Ret ScriptTools::Fun_twoi_int64(script::MemberArgs& a)
{
    int64_t v = 0;
    if (a.count() == 2)
    {
        const uint32_t low = static_cast<uint32_t>(a.toLong(0));
        const int64_t high = static_cast<int32_t>(a.toLong(1));
        v = static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
    }
    return script::Ret(script::CFUNRESULT(new script::Long64Object(v)));
}

script::Ret ScriptTools::Fun_GetExpSrc(script::MemberArgs& a)
{
    return script::Ret::text(
        ksc::FormatPercent(static_cast<int>(a.toLong(0)), static_cast<int>(a.toLong(1))));
}

script::Ret ScriptTools::Fun_GetPastOur(script::MemberArgs&)
{
    int minute = 0;
    return script::Ret::integer(Toolset::GetPastOur(minute));
}

script::Ret ScriptTools::Fun_RunScript(script::MemberArgs& a)
{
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
    m_inTrain = static_cast<int>(a.toLong(0));
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_SetSelfId(script::MemberArgs& a)
{
    g_selfRoleId = static_cast<int>(a.toLong(0));
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_GetAimPos(script::MemberArgs& a)
{
    SendAttackPosToGameUI(static_cast<int>(a.toLong(0)));
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_SetGameUI(script::MemberArgs& a)
{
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
    m_lockCursor = static_cast<int>(a.toLong(0));
    ClipCursorToWindow(m_lockCursor);
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_ScrollEnd(script::MemberArgs& a)
{
    Item* item = scrollItem(a);
    if (!item)
        return script::Ret::ok();
    script::VREFT<Item> keep(item);
    item->scriptprc("starttypeset", script::ARGS(static_cast<script::ScriptObject*>(item)));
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
    return script::Ret::integer(docHeight + viewY <= item->getHeight() + 3 ? 1 : 0);
}

script::Ret ScriptTools::Fun_GetScrollY(script::MemberArgs& a)
{
    Item* item = scrollItem(a);
    if (!item)
        return script::Ret::integer(0);
    int width = 0, height = 0;
    item->getScrollSize(width, height);
    return script::Ret::integer(height);
}

script::Ret ScriptTools::Fun_Test(script::MemberArgs& a)
{
    Item* item = scrollItem(a);
    WebFont* parent = item ? dynamic_cast<WebFont*>(item->getParent()) : nullptr;
    if (!parent)
        return script::Ret::ok();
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
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_SetJSFF(script::MemberArgs& a)
{
    const int x = static_cast<int>(a.toLong(0));
    const int y = static_cast<int>(a.toLong(1));
    const long duration = std::clamp(a.toLong(2), 0L, long{std::numeric_limits<int>::max() / 1000});
    GetJoystickDevice()->SetForce(x, y, static_cast<int>(duration * 1000));
    return script::Ret::ok();
}
