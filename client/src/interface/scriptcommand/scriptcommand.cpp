// The script command functions: key and shortcut names, breakable parts,
// command texts, characters by role id and world points on the screen.
#include "scriptcommand.h"

#include <set>
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamelib/keyinput/gameinput.h"
#include "gamelib/keyinput/shortcutkeymanager.h"
#include "gamestatic/gamestatic3d.h"
#include "k3ddevice.h"
#include "k3drenderview.h"
#include "k3dstate.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3dmovable.h"
#include "lm3drenderview.h"
#include "screen.h"
#include "tbdata.h"
#include "util/runtables.h"

namespace
{
// Read from the run's tables; never destroyed, emptied at the run's end.
std::vector<std::string>& g_keyNames = *new std::vector<std::string>();
std::set<int>& g_brokenParts = *new std::set<int>();
// The constant exists only so that its initialiser registers the reset. It stands after both
// caches because initialisation follows the order in the file, and the reset uses both.
[[maybe_unused]] const bool cachesReleased = ksc::releaseAtRunEnd(ScriptCommand::ResetCachesForTest);
} // namespace

namespace ScriptCommand
{
std::string GetKeyName(int key)
{
    if (key < 0 || key > 255)
        return std::string();
    // The size marks whether the names were read. It becomes 256 before the rows are opened, so
    // keys without a row stay empty and are not looked up again.
    if (g_keyNames.size() < 256)
    {
        g_keyNames.assign(256, std::string());
        TBDATA::CDBRow row;
        for (int i = 0; i < 256; ++i)
        {
            row.Open("GameUI.mdb", "KeyName", 0, &i, 0);
            if (!row.IsValid())
                continue;
            const char* name = row.GetString(1);
            if (name && *name)
                g_keyNames[i] = name;
        }
    }
    return g_keyNames[key];
}

std::string GetKeyCodeName(int code)
{
    if (code < 0)
        return std::string();
    std::string out;
    if (code >= 10000)
    {
        // The thousands digit chooses the modifier and the last three digits the key: 10065 is
        // "Alt+" with key 65, 11065 "Shift+" and 12065 "Ctrl+". 13065 has no prefix but still
        // names key 65.
        switch ((code / 1000) % 10)
        {
        case 0:
            out = "Alt+";
            break;
        case 1:
            out = "Shift+";
            break;
        case 2:
            out = "Ctrl+";
            break;
        default:
            break;
        }
    }
    const int key = code % 1000;
    // Key 256 passes this test but GetKeyName answers it with an empty text. From 257 to 999 only
    // the prefix, if there is one, is returned.
    if (key <= 256)
        out += GetKeyName(key);
    return out;
}

std::string GetShortcutKeyName(int id)
{
    GameInput* input = GameInput::s_GetInstance();
    ShortcutKeyManager* shortcuts = input ? input->shortcuts() : nullptr;
    // The -1 stands for a missing input or manager and becomes an empty text in GetKeyCodeName.
    return GetKeyCodeName(shortcuts ? shortcuts->GetKeyCode(id) : -1);
}

bool JudgeBroken(int id)
{
    // An empty set means the table has not been read yet; rows that are missing or invalid are
    // left out.
    if (g_brokenParts.empty())
    {
        xref<TBDATA::CDBTable> table(new TBDATA::CDBTable("game.mdb", "BrokenPartRId", true));
        const int count = table->GetRowCount();
        for (int i = 0; i < count; ++i)
        {
            xref<TBDATA::CDBRow> row = table->GetRow(i);
            if (row && row->IsValid())
                g_brokenParts.insert(row->GetInt(0));
        }
    }
    return g_brokenParts.count(id) != 0;
}

std::string GetCommandText(int id, int field, const char* params, char separator, script::ScrivoObject* item)
{
    std::string out;
    CGameStatic_3d::GetStringFromMdb(out, "game.mdb", "ScriptCommand", 0, id, field, params, separator, item);
    return out;
}

Item* FindUserByID(int roleId)
{
    // Each step may be null, and a missing display map or logic map gives null just like an
    // unknown role id.
    DisplayMap* display = DisplayMap::GetInstance();
    LogicMap* logic = display ? display->GetLogicMap() : nullptr;
    CS_MapInterface* map = logic;
    return map ? map->FindUserByID(roleId) : nullptr;
}

void GetUserScreenPos(int roleId, int, D3DXVECTOR3* out)
{
    Item* user = FindUserByID(roleId);
    if (!user || !out)
        return;
    // A missing "Action" child and one that is not an LM3D_Movable both end as null here, and out
    // stays untouched.
    LM3D_Movable* model = dynamic_cast<LM3D_Movable*>(user->find("Action", 0));
    if (!model)
        return;
    const K3Vector3 pos = model->get_Pos();
    *out = D3DXVECTOR3(pos.x, pos.y + 1.0f, pos.z);
    // out holds the world point up to this call, which replaces it in place. Without a camera the
    // result is (0, 0, 0), not the unchanged value.
    WorldToScreenPos(out);
}

void ResetCachesForTest()
{
    // Both caches take emptiness as "not read", so clearing them makes the next GetKeyName and
    // JudgeBroken read the tables again.
    g_keyNames.clear();
    g_brokenParts.clear();
}
} // namespace ScriptCommand

void WorldToScreenPos(D3DXVECTOR3* v)
{
    if (!v)
        return;
    DisplayMap* display = DisplayMap::GetInstance();
    LM3D_Camera* camera = display ? display->get_Camera() : nullptr;
    k3d::_Camera* eye = camera ? camera->get_Eye() : nullptr;
    // The caller's vector is overwritten even on failure, so a world position is not mistaken for
    // a screen position.
    if (!eye)
    {
        *v = D3DXVECTOR3(0, 0, 0);
        return;
    }
    WorldToScreenPos(v, *eye);
}

void WorldToScreenPos(D3DXVECTOR3* v, const k3d::_Camera& eye)
{
    if (!v)
        return;
    LM3D_Device* device3d = LM3D_Device::GetLM3DDevice();
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (!device3d || !device)
    {
        *v = D3DXVECTOR3(0, 0, 0);
        return;
    }
    // Projected through the display map's camera and the render view's
    // projection without making them the device's, so a draw in progress is
    // not disturbed.
    LM3D_RenderView* view = device3d->get_View();
    k3d::_RenderView* rv = view ? view->get_RenderView() : nullptr;
    // v is both input and output, so the world point is copied before Trans2Screen writes its
    // result to v.
    const D3DXVECTOR3 in = *v;
    const int inFront = device->Trans2Screen(v, in, eye, rv ? rv->get_EyeProject() : nullptr);
    // Only a point in front of the camera is converted by the screen object; otherwise v keeps
    // what Trans2Screen left in it.
    if (inFront && Screen::screen)
        Screen::screen->PtoLF(v->x, v->y);
}
