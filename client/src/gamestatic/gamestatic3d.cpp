// The scene and text statics: camera, characters' distances and names,
// texts of table rows, the award check, the loading-screen row and the
// plane geometry. The chat-bubble limiter is gamechatbubble.cpp, the task
// panel and achievement rows gametaskrows.cpp.
#include "gamestatic3d.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "d3dx9math.h"
#include "gamestatic.h"
#include "item.h"
#include "ixprobe.h"
#include "lm3dmovable.h"
#include "screen.h"
#include "interface/scriptcommand/scriptcommand.h"
#include "scrivoobject.h"
#include "system.h"
#include "tbdata.h"
#include "toolset.h"
#include "util/runtables.h"
#include "winmsgbox.h"

namespace
{
// Answers questions about the scene and the game's tables through static helpers. Distances go
// from a character id to its Item, then to the model whose position is measured. Name and text
// lookups open a row by key and pass a column through a translation, the start script's or
// CGameStatic's. Two counted references outlive a call, the game UI item and the LoadMap row; both
// are dropped at the run's end. EndLoadMap does not make the row, so it relies on an earlier
// StartLoadMap. GetScatterPos takes radians, RotateY and IsInRotatedRect degrees.
constexpr float kPi = 3.14159265358979323846f;

const char kUiDb[] = "GameUI.mdb";
const char kGameDb[] = "game.mdb";

// The game UI item the start script registered: a counted reference, never
// destroyed (its item must not be released after the script engine is
// gone), let go at the run's end so that the next run registers its own.
script::VREFT<Item>& gameUi()
{
    static auto& held = *new script::VREFT<Item>();
    return held;
}
// The bool is just a carrier: its initialiser registers the release during static initialisation.
// gameUi() builds its reference on first use, so the order of static initialisers does not matter.
[[maybe_unused]] const bool gameUiReleased = ksc::releaseAtRunEnd([] { gameUi() = nullptr; });

// The LoadMap row the loading screen watches for the whole run: a made row
// leaves the table with its last reference. Never destroyed (the database
// may be gone before static destructors run): let go at the run's end.
xref<CDBRowInterface>& loadMapRow()
{
    static auto& kept = *new xref<CDBRowInterface>();
    return kept;
}
[[maybe_unused]] const bool loadMapReleased = ksc::releaseAtRunEnd([] { loadMapRow() = nullptr; });

// A null to_string becomes an empty string, since building std::string from null is undefined.
// value() is used unchecked, so test hasValue() first, as translate does.
std::string textOf(const script::CFUNRESULT& r)
{
    const char* text = r.value()->to_string();
    return text ? std::string(text) : std::string();
}

// The start script's translation of a text key; false when it gave no value.
bool translate(const char* key, std::string& out)
{
    // out is written on success alone; on a false return the caller's string keeps what it held.
    if (!Screen::screen)
        return false;
    script::CFUNRESULT r = Screen::screen->scriptprc("TranslateLanguage", script::ARGS(key ? key : ""));
    if (!r.IsCall() || !r.hasValue())
        return false;
    out = textOf(r);
    return true;
}

// The model of a character's "bodyact" variable, or null.
LM3D_Movable* bodyActOf(Item* role)
{
    if (!role)
        return nullptr;
    script::VREF value = role->getVar("bodyact");
    if (!value)
        return nullptr;
    script::VREF inner = value->exuviate();
    // A variable holding something other than a model gives null. The result is a plain pointer
    // that adds no count of its own, so use it at once and don't store it.
    return inner ? dynamic_cast<LM3D_Movable*>(inner.get()) : nullptr;
}
} // namespace

D3DXMATRIX* CGameStatic_3d::getCameraTM(D3DXMATRIX* out, int)
{
    System::Print("CGameStatic_3d::getCameraTM no K3 ver. \n");
    if (out)
        D3DXMatrixIdentity(out);
    return out;
}

float CGameStatic_3d::GetCameraYaw(int flag)
{
    if (flag == 0)
        return 0.0f;
    D3DXMATRIX tm;
    getCameraTM(&tm, 0);
    D3DXMATRIX m;
    // A singular matrix has no inverse; the yaw is then 0.
    if (!D3DXMatrixInverse(&m, nullptr, &tm))
        return 0.0f;
    // The heading comes from the third row of the inverse. When its x and z are nearly zero, as in
    // a view straight up or down, they give no direction and the second row stands in. For the
    // identity, atan2(1, 0) is pi/2, which the next step turns into 0.
    float yaw = std::hypot(m._31, m._33) < 0.001f ? std::atan2(m._23, m._21) : std::atan2(m._33, m._31);
    yaw -= kPi / 2;
    // The angle now lies between -3pi/2 and pi/2, so one full turn is enough: -pi/2 becomes 3pi/2.
    if (yaw < 0)
        yaw += 2 * kPi;
    return yaw;
}

Item* CGameStatic_3d::GetGameUI()
{
    return gameUi().get();
}

void CGameStatic_3d::SetGameUI(Item* item)
{
    gameUi() = item;
}

float CGameStatic_3d::GetRoleDistance(int roleA, int roleB, bool full3d)
{
    // Equal ids answer 0 before a lookup, even for an id with no character.
    if (roleA == roleB)
        return 0.0f;
    LM3D_Movable* a = bodyActOf(ScriptCommand::FindUserByID(roleA));
    LM3D_Movable* b = a ? bodyActOf(ScriptCommand::FindUserByID(roleB)) : nullptr;
    // A missing model counts as very far, so a range check with a smaller limit fails.
    if (!a || !b)
        return 100000.0f;
    const D3DXVECTOR3 pa = a->get_Pos();
    const D3DXVECTOR3 pb = b->get_Pos();
    return GetPosDistance(&pa, &pb, full3d);
}

void CGameStatic_3d::GetNkNameFromRoleId(int roleId, std::string& out)
{
    // Cleared first, so a missing row or a failed translation leaves an empty name.
    out.clear();
    TBDATA::CDBRow svp(CGameStatic::kServerDb, "rolesvp", 0, &roleId, 0);
    if (!svp.IsValid())
    {
        System::Print("CGameStatic_3d::GetNkNameFromRoleId rolesvp中没有记录 %d\n", roleId);
        return;
    }
    const char* name = svp.GetString(3);
    TBDATA::CDBRow scp(CGameStatic::kServerDb, "rolescp", 0, &roleId, 0);
    if (!scp.IsValid())
    {
        System::Print("CGameStatic_3d::GetNkNameFromRoleId rolescp中没有记录 %d\n", roleId);
        return;
    }
    if (!name)
        return;
    // Up to 100 the column holds the name itself; above that it is a key for the start script.
    if (scp.GetInt(5) <= 100)
        out = name;
    else
        translate(name, out);
}

bool CGameStatic_3d::IsPositive(int value)
{
    return value > 0;
}

void CGameStatic_3d::GetStringAndIntFromMdb(const char* db, const char* table, int keyColumn, int key,
                                            int textColumn, const char* params, char separator,
                                            script::ScrivoObject* object, int intColumn, int& outInt,
                                            std::string& outText)
{
    // Both outputs get their defaults before the checks, so a null db or table returns "" and -1
    // without a box.
    outText.clear();
    outInt = -1;
    if (!db || !table)
        return;
    TBDATA::CDBRow row(db, table, keyColumn, &key, 0);
    if (!row.IsValid())
    {
        const std::string text = std::string("CGameStatic_3d::GetStringAndIntFromMdb 从") + "mdb " + db + " list " +
                                 table + " findindex " + std::to_string(keyColumn) + " id " +
                                 std::to_string(key) + "中找记录失败 ";
        MessageBoxA(nullptr, text.c_str(), "错误", MB_OK);
        return;
    }
    // A null text leaves outText empty but does not stop the number from being read.
    if (const char* text = row.GetString(textColumn))
        outText = CGameStatic::TranslateLanguage(text, params ? params : "", separator, object);
    outInt = row.GetInt(intColumn);
}

void CGameStatic_3d::GetStringFromMdb(std::string& out, const char* db, const char* table, int keyColumn, int key,
                                      int textColumn, const char* params, char separator,
                                      script::ScrivoObject* object)
{
    out.clear();
    int unused = -1;
    GetStringAndIntFromMdb(db, table, keyColumn, key, textColumn, params, separator, object, -1, unused, out);
}

int CGameStatic_3d::OpCheckAwardRes(const std::string& operation, std::string& message)
{
    // "task.12" splits into "task" and "12", and 12 becomes the Task key.
    Toolset::XString command, param;
    if (!Toolset::StrToComAndParam(operation.c_str(), command, param, '.'))
        return 0;
    if (std::string(static_cast<const char*>(command)) != "task")
        return 0;
    const int taskId = std::atoi(param);
    TBDATA::CDBRow task(kGameDb, "Task", 0, &taskId, 0);
    if (!task.IsValid())
        return 0;
    // Without a translation, message keeps the caller's text and -40009 is still returned: the
    // code, not the message, tells that the task was found.
    translate(task.GetString(3), message);
    return -40009;
}

bool CGameStatic_3d::StartLoadMap(int mapId, const char* mapName, int third)
{
    // The last argument 1 has the row made when key 0 has none; EndLoadMap passes 0 and fails
    // instead.
    const int key = 0;
    TBDATA::CDBRow row(kUiDb, "LoadMap", 0, &key, 1);
    if (!row.IsValid())
    {
        ixprobe::getInstance()->traceLevel(362, "CGameStatic_3d::StartLoadMap 让加载界面出来 错误[%d]\n", mapId);
        return false;
    }
    xref<CDBRowInterface>& kept = loadMapRow();
    // The local row ends at return, and a made row would go with it; the kept reference holds it
    // for the loading screen and EndLoadMap.
    if (kept.get() != row.GetRowInterface())
        kept = xref<CDBRowInterface>(row.GetRowInterface());
    row.SetInt(1, mapId);
    row.SetString(2, mapName ? mapName : "");
    row.SetInt(4, third);
    // The show flag follows the other columns, so the row is already filled when it turns true.
    row.SetBOOL(3, true);
    row.Update();
    ixprobe::getInstance()->traceLevel(361, "CGameStatic_3d::StartLoadMap 让加载界面出来 [%d][%s]\n", mapId,
                                       mapName ? mapName : "");
    return true;
}

bool CGameStatic_3d::EndLoadMap()
{
    const int key = 0;
    TBDATA::CDBRow row(kUiDb, "LoadMap", 0, &key, 0);
    if (!row.IsValid())
    {
        ixprobe::getInstance()->traceLevel(362, "CGameStatic_3d::StartLoadMap 关闭加载界面 错误\n");
        return false;
    }
    row.SetBOOL(3, false);
    row.Update();
    ixprobe::getInstance()->traceLevel(361, "CGameStatic_3d::StartLoadMap 关闭加载界面\n");
    return true;
}

D3DXVECTOR3* CGameStatic_3d::GetScatterPos(const D3DXVECTOR3* source, float angle, float distance, float range,
                                           D3DXVECTOR3* out)
{
    float dx = -std::sin(angle);
    float dz = -std::cos(angle);
    const float length = std::sqrt(dx * dx + dz * dz);
    if (length > 0)
    {
        dx /= length;
        dz /= length;
    }
    dx *= distance;
    dz *= distance;
    float ox = 0, oz = 0;
    // Works in thousandths: a range of 2 gives r = 2000 and offsets from 0 to 1.999. A range below
    // 0.001 truncates to 0, which must not reach the remainder as a divisor.
    const int r = static_cast<int>(range * 1000.0f);
    if (r != 0)
    {
        // The offsets' sign follows the range's, as C's remainder does.
        ox = static_cast<float>(std::rand() % r) / 1000.0f;
        oz = static_cast<float>(std::rand() % r) / 1000.0f;
    }
    *out = D3DXVECTOR3(source->x + dx + ox, source->y, source->z + dz + oz);
    return out;
}

D3DXVECTOR3* CGameStatic_3d::RotateY(D3DXVECTOR3* out, const D3DXVECTOR3* v, float angle)
{
    const float a = angle * kPi / 180.0f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    // Copied before out is written, because out and v may be the same vector, as in
    // IsInRotatedRect; otherwise z would use the new x. Turning (1, 0, 0) by 90 gives about (0, 0,
    // 1).
    const D3DXVECTOR3 in = *v;
    out->x = c * in.x - s * in.z;
    out->y = in.y;
    out->z = s * in.x + c * in.z;
    return out;
}

bool CGameStatic_3d::IsInRotatedRect(const D3DXVECTOR3* point, const D3DXVECTOR3* centre, int width, int depth,
                                     int angle)
{
    const float hw = static_cast<float>(width / 2);
    const float hd = static_cast<float>(depth / 2);
    // Rather than turning the rectangle, this turns the point's offset back by the angle and then
    // checks plain bounds; y takes no part. For 10 by 4 at 90 degrees, the offset (0, 0, 4)
    // becomes about (4, 0, 0), which is inside.
    D3DXVECTOR3 o(point->x - centre->x, point->y - centre->y, point->z - centre->z);
    if (angle != 0)
        RotateY(&o, &o, static_cast<float>(-angle));
    return -hw <= o.x && o.x <= hw && -hd <= o.z && o.z <= hd;
}
