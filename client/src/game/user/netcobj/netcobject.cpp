// CNetCObject: "cinit" and the model it places (netcobject.h).
#include "game/user/netcobj/netcobject.h"

#include <optional>
#include <string>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/user/netreader.h"
#include "iomsg.h"
#include "lm3dmovable.h"
#include "tbdata.h"
#include "window.h"

namespace
{
using script::MemberArgs;
using script::Ret;

constexpr char kGameDb[] = "game.mdb";
constexpr char kModelFolder[] = "CommonModel/";
constexpr int kInit = script::idOf("cinit");
constexpr int kIds[] = {kInit};

// One text of "cinit": a 32-bit length, then that many bytes; none when the
// length is negative or runs past the payload.
std::optional<std::string> lengthText(ksc::NetReader& in)
{
    const auto length = in.read<int32_t>();
    // The sign is tested before the cast, which would turn -1 into a huge size. A length of 0 is
    // valid and gives an empty text.
    if (!length || *length < 0 || size_t(*length) > in.left())
        return std::nullopt;
    // The bytes are copied before skip moves the reader past them.
    std::string text(in.here(), size_t(*length));
    in.skip(size_t(*length));
    return text;
}
} // namespace

const script::MemberTable& CNetCObject::scriptMemberTable()
{
    using M = script::Members<CNetCObject>;
    static const script::MemberTable t = script::MemberTable::make<CNetCObject, Item>({
        M::method("CreateModFromDB", [](CNetCObject&, MemberArgs&) { return Ret::ok(); })
            .doc("does nothing: models come from the server's \"cinit\""),
        M::method("KsMapDel",
                  [](CNetCObject& o, MemberArgs&)
                  {
                      o.del();
                      return Ret::ok();
                  })
            .doc("deletes the object, and with it the last model it placed"),
    });
    return t;
}

CNetCObject::CNetCObject() = default;

CNetCObject::~CNetCObject() = default;

// The ids this class handles itself; an id added here also needs its branch in netFun, which
// passes others to ItemIo.
std::span<const int> CNetCObject::netFunIds()
{
    return kIds;
}

long CNetCObject::netFun(int id, const char* data, IOMSG* msg)
{
    if (id != kInit)
        return ItemIo::netFun(id, data, msg);
    // Without data, a message or a positive length the reader is empty, so the first lengthText
    // fails and nothing is created.
    ksc::NetReader in(data, msg && data && msg->length > 0 ? size_t(msg->length) : 0);
    const std::optional<std::string> command = lengthText(in);
    // The argument follows the command in the payload, so it can be read only once the command has
    // been.
    const std::optional<std::string> argument = command ? lengthText(in) : std::nullopt;
    if (!argument)
        return 1;
    // Other commands are ignored and still answer 1. The result replaces m_pModel even when it is
    // null, so a failed creation leaves no model to remove later.
    if (*command == "CModFromDB")
        m_pModel = CreateModFromDB(ksc::decimalOf(argument->data(), argument->size()));
    return 1;
}

// Turns one SvModelParam row into an item in the scene of the row's area. A missing row, class
// name, model file, map or scene ends it with null before any item is made.
Item* CNetCObject::CreateModFromDB(int32_t modelId)
{
    std::string folder;
    if (Window* window = getWindow())
        if (VREF path = window->getVar("_mappath"))
            folder = static_cast<const char*>(path->to_string());
    if (folder.size() < 3)
        alert("没有在window下面定义 _mappath 变量。");
    TBDATA::CDBRow row(kGameDb, "SvModelParam", 0, &modelId, 0);
    if (!row.IsValid())
        return nullptr;
    const int area = row.GetInt(kArea);
    const char* className = row.GetString(kClass);
    const char* modelFile = row.GetString(kModelFile);
    if (!className || !*className || !modelFile || !*modelFile)
        return nullptr;
    const std::string modelPath = folder + kModelFolder + modelFile;
    LogicMap* logic = GetItemLogicMap(this);
    if (!logic)
        return nullptr;
    Item* sceneItem = logic->GetMapScene(area);
    // The cast also covers a null sceneItem, so a missing area and an item of another kind both
    // end in the alert.
    auto* scene = dynamic_cast<MapScene*>(sceneItem);
    if (!scene)
    {
        alert("服务器种静态模型错误，得不到区域：id=%d, area=%d", modelId, area);
        return nullptr;
    }
    // Kept for OnDelete, which takes the model out of the scene it was placed in.
    m_pScene = scene;
    const K3Vector3 pos(row.GetFloat(kPosX), row.GetFloat(kPosY), row.GetFloat(kPosZ));
    const float yaw = row.GetFloat(kYaw);
    const float scale = row.GetFloat(kScale);
    // The script may reopen rows: keep it before the row goes on.
    const char* script = row.GetString(kScript);
    const std::string text = script ? script : "";
    script::VREFT<Item> made = scene->__NEW(__FILE__, __LINE__, className, scene, true);
    if (!made)
        return nullptr;
    made->setSrc(modelPath.c_str());
    // PlaceObject lists only what it can move; an item of another kind
    // stays an unplaced child of the scene.
    auto* movable = dynamic_cast<LM3D_Movable*>(made.get());
    if (movable)
    {
        // The scale is set before PlaceObject, so the scene receives the object at its final size.
        movable->set_Scale(K3Vector3(scale, scale, scale));
        scene->PlaceObject(movable, pos, yaw);
    }
    // Runs last, so the row's script meets an item that already has its source and, if movable,
    // its place.
    if (!text.empty())
        made->lml(text.c_str());
    return made.get();
}

bool CNetCObject::OnDelete()
{
    // The scene must let go of the model while both references are still held; they are dropped
    // next, and the base class finishes the deletion. Either one is null if no model was made.
    if (m_pScene && m_pModel)
        m_pScene->RemovePlacedObject(m_pModel.get());
    m_pModel = nullptr;
    m_pScene = nullptr;
    return ItemActive::OnDelete();
}
