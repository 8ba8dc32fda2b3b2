// The server's static models. Messages are outside input: the readers in
// mapscriptrecords.cpp keep only what lies within the payload.
#include "game/map/mapscript.h"

#include <string>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "iomsg.h"
#include "ixprobe.h"
#include "lm3dmovable.h"
#include "scriptvalue.h"
#include "tbdata.h"
#include "window.h"

namespace
{
using script::MemberArgs;
using script::Ret;

constexpr char kGameDb[] = "game.mdb";
constexpr int kInit = script::idOf("MSInit");
constexpr int kInit2 = script::idOf("MSInit2");
constexpr int kCmd = script::idOf("CMD");
// The array has static storage, so the span that netFunIds returns stays valid after the call.
constexpr int kIds[] = {kInit, kInit2, kCmd};
} // namespace

const script::MemberTable& CMapScript::scriptMemberTable()
{
    using M = script::Members<CMapScript>;
    static const script::MemberTable t = script::MemberTable::make<CMapScript, Item>({
        M::method("KsMapDel",
                  [](CMapScript& m, MemberArgs&)
                  {
                      m.del();
                      return Ret::ok();
                  })
            .doc("deletes the runner (the world is cleared)"),
    });
    return t;
}

CMapScript::CMapScript() = default;

CMapScript::~CMapScript() = default;

void CMapScript::OnCreat()
{
    Item::OnCreat();
}

void CMapScript::OnCreated()
{
    Item::OnCreated();
}

// Does nothing each tick, and does not pass the tick on to the base class.
void CMapScript::OnUpdate(unsigned long) {}

std::span<const int> CMapScript::netFunIds()
{
    return kIds;
}

// Handles the three message ids listed in kIds and leaves others to the base class. MSInit2 has
// its own reader; MSInit and CMD share one, told apart by its last argument.
long CMapScript::netFun(int id, const char* data, IOMSG* msg)
{
    if (id != kInit && id != kInit2 && id != kCmd)
        return ItemIo::netFun(id, data, msg);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    // Without a message or data the length is 0, so the readers get no payload to look at.
    const int length = msg && data ? msg->length : 0;
    mapscript::Commands commands = id == kInit2 ? mapscript::ReadInit2(bytes, length)
                                                : mapscript::ReadRecords(bytes, length, id == kCmd);
    for (const mapscript::CommandRecord& r : commands.records)
    {
        // Checked before each record, since running one can execute script text that deletes this
        // item.
        if (isDestroyed())
            break;
        RunRecord(r);
    }
    // A message without a flag leaves the earlier scene flag and the window variable as they were.
    if (commands.flag)
    {
        m_nSceneFlag = *commands.flag;
        if (Window* window = getWindow())
            window->setVar("NSPeCf_HTiotsMe", VREF(new script::LongObject(long(m_nSceneFlag))).get());
    }
    return 1;
}

// Makes one static model from the table row that the record names and places it in its area's
// scene. Only records of kind 0 are handled.
void CMapScript::RunRecord(const mapscript::CommandRecord& record)
{
    if (record.kind != 0)
        return;
    std::string folder;
    if (Window* window = getWindow())
        if (VREF path = window->getVar("_mappath"))
            folder = static_cast<const char*>(path->to_string());
    // The alert does not stop the record.
    if (folder.size() < 3)
        alert("没有在window下面定义 _mappath 变量。");
    int32_t key = record.paramId;
    TBDATA::CDBRow row(kGameDb, "SvModelParam", 0, &key, 0);
    if (!row.IsReady())
        return;
    const int area = row.GetInt(2);
    const char* className = row.GetString(3);
    const char* modelFile = row.GetString(4);
    if (!className || !modelFile)
        return;
    // The folder must bring its own trailing separator: "map/" and "a.x" give
    // "map/CommonModel/a.x".
    const std::string modelPath = folder + "CommonModel/" + modelFile;
    LogicMap* logic = GetItemLogicMap(this);
    if (!logic)
        return;
    Item* sceneItem = logic->GetMapScene(area);
    if (!sceneItem)
    {
        alert("服务器种静态模型错误，得不到区域：id=%d, area=%d", record.paramId, area);
        return;
    }
    Item* made = sceneItem->__NEW(__FILE__, __LINE__, className, sceneItem, true);
    if (!made)
        return;
    made->setSrc(modelPath.c_str());
    // Created hidden. Once PlaceObject has listed it, ShowScene(true) shows it with the rest of
    // the area.
    made->setVisible(false);
    const float scale = row.GetFloat(9);
    auto* movable = dynamic_cast<LM3D_Movable*>(made);
    if (movable)
        movable->set_Scale(K3Vector3(scale, scale, scale));
    VREF asScene = sceneItem->QueryInterface("MapScene");
    // The position is relative to the area; PlaceObject adds the origin. An item that is not
    // movable arrives as null and is not listed.
    if (auto* scene = dynamic_cast<MapScene*>(asScene.get()))
        scene->PlaceObject(movable, K3Vector3(row.GetFloat(6), row.GetFloat(7), row.GetFloat(8)), row.GetFloat(5));
    if (const char* text = row.GetString(10))
    {
        // Holds a reference while the row's text runs on the item.
        script::VREFT<Item> hold = made;
        made->lml(text);
    }
}
