// DisplayMap: linking the page's logic map and game map, the fall-through
// of script calls to them, the texture pre-draw and the cache eviction.
#include "game/map/displaymap.h"

#include <cstring>

#include "game/map/gamemap.h"
#include "game/map/logicmap.h"
#include "gamestatic/gamestatic3d.h"
#include "ixprobe.h"
#include "k3ddevice.h"
#include "k3dresmgr.h"
#include "k3dtexturemgr.h"
#include "lm3ddev.h"
#include "lm3dskinmodel.h"

namespace
{
// The game map's own methods: those it answers through the display map.
bool gameMapAnswers(Item* gameMap, int id)
{
    // Asking the table first lets Route go on to the scene's methods when the game map lacks the
    // id, instead of making a call that fails. A null game map answers nothing.
    const script::MemberTable* table = gameMap ? gameMap->script_memberTable() : nullptr;
    return table && table->find(id, script::MemberKind::Method);
}

// While a display map is current, the logic map looks for "MgrPicking"
// under it (without one, under its own parent).
Item* currentDisplay()
{
    // The logic map is given this function, not a pointer, so each use reads the instance that is
    // current at that moment. It also turns the DisplayMap into the Item the hook answers.
    return DisplayMap::GetInstance();
}
} // namespace

DisplayMap* DisplayMap::s_instance = nullptr;

script::CFUNRESULT displaymap_detail::Route::script_callfunc(int id, const script::Argument& args,
                                                              script::CLALLFUNEXDATA* extra)
{
    // The first table with the id wins, so a method that both maps have goes to the logic map.
    if (m_pLogicMap && LogicMap::scriptMemberTable().find(id, script::MemberKind::Method))
    {
        // The local reference keeps the map alive during the call: the script it runs may delete
        // the display map, and OnDelete empties m_pLogicMap. The game map's call below is guarded
        // in the same way.
        script::VREFT<LogicMap> keep(m_pLogicMap);
        return keep->Logic_Script(id, args, extra);
    }
    if (gameMapAnswers(m_pGameMap.get(), id))
    {
        script::VREFT<Item> keep(m_pGameMap);
        return keep->script_callfunc(id, args, extra);
    }
    return LM3D_Scene::script_callfunc(id, args, extra);
}

DisplayMap::DisplayMap() = default;

DisplayMap::~DisplayMap()
{
    // Only the current map clears the instance; an older one that was replaced must not unhook its
    // successor.
    if (s_instance == this)
        SetInstance(nullptr);
}

// The instance and the logic map's hook are changed together, so the hook is set exactly while
// there is a current map.
void DisplayMap::SetInstance(DisplayMap* map)
{
    s_instance = map;
    LogicMap::s_displayMap = map ? &currentDisplay : nullptr;
}

void DisplayMap::update()
{
    ixprobe* probe = ixprobe::getInstance();
    probe->trace("DisplayMap::update enter\n");
    LM3D_Scene::update();
    probe->trace("DisplayMap::update leave\n");
}

void DisplayMap::OnCreated()
{
    // A second map raises the alert but still takes over as the current one.
    if (s_instance)
        alert("地图对象又产生了一份!");
    SetInstance(this);
    VREF logic = getVar("_LogicMap");
    // The cast gives null both for a missing variable and for one of another class, so the alert
    // below covers either case.
    m_pLogicMap = script::VREFT<LogicMap>(dynamic_cast<LogicMap*>(logic.get()));
    if (!m_pLogicMap)
        alert("OnCreated 没有找到 LogicMap");
    VREF game = getVar("_GameMap");
    m_pGameMap = script::VREFT<Item>(dynamic_cast<Item*>(game.get()));
    // Any Item serves as the game map for script calls, but only a real GameMap is given the logic
    // map, and that pointer is null when the lookup above failed.
    if (!m_pGameMap)
        alert("OnCreated 没有找到 GameMap");
    else if (auto* gameMap = dynamic_cast<GameMap*>(m_pGameMap.get()))
        gameMap->SetLogicMap(m_pLogicMap.get());
}

bool DisplayMap::OnDelete()
{
    if (LM3D_Device::GetDevice())
        EvictResources();
    if (s_instance == this)
        SetInstance(nullptr);
    // The two are children, deleted by now: holding them would keep the
    // whole tree alive.
    m_pLogicMap = script::VREFT<LogicMap>();
    m_pGameMap = script::VREFT<Item>();
    return LM3D_Scene::OnDelete();
}

void DisplayMap::OnUpdate(unsigned long frame)
{
    // The chat bubbles shown are counted per ten frames.
    if (frame % 10 == 0)
        CGameStatic_3d::ClearDENum();
    LM3D_Scene::OnUpdate(frame);
}

// The answer is null before OnCreated and after OnDelete as well, with an alert at each such call,
// so callers have to test it. The pointer is borrowed; the reference stays with the display map.
LogicMap* DisplayMap::GetLogicMap()
{
    if (!m_pLogicMap)
        alert("GetLogicMap 没有找到 m_pLogicMap");
    return m_pLogicMap.get();
}

Item* DisplayMap::GetGameMap()
{
    if (!m_pGameMap)
        alert("GetGameMap 没有找到 m_pGameMap");
    return m_pGameMap.get();
}

// Needs no display map, only the device; without one, or without one of its caches, that part is
// skipped.
void DisplayMap::EvictResources()
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (!device)
        return;
    if (k3d::_MgrTexture* textures = device->GetMgrTexture())
        textures->EvictResources();
    if (k3d::_MgrVMObj* models = device->GetMgrVMObj())
        models->EvictResources();
}

void DisplayMap::PreDrawTex(const char* file)
{
    // The test for ".tga" is case sensitive and accepts it anywhere in the name. The next one
    // looks at the first "ui" only: "ui/bag.tga" passes, "map/ui/bag.tga" doesn't, and a name with
    // no "ui" passes.
    if (!file || !std::strstr(file, ".tga"))
        return;
    const char* ui = std::strstr(file, "ui");
    if (ui && ui != file)
        return;
    k3d::_Device* device = LM3D_Device::GetDevice();
    k3d::_MgrTexture* textures = device ? device->GetMgrTexture() : nullptr;
    if (!textures)
        return;
    // The local reference holds the texture until the draw call has been issued.
    REF<k3d::_Texture> texture =
        textures->LoadTexture(file, 0, 0, 0, 0, D3DFMT_UNKNOWN, static_cast<D3DPOOL>(0));
    device->set_Texture(0, texture.get());
    // XYZRHW vertices are already in screen coordinates, so no matrices are needed. The format
    // must match m_preDrawTri: four position floats and two texture coordinates, a stride of 24
    // bytes.
    device->set_FVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, m_preDrawTri, 6 * sizeof(float));
}

LogicMap* GetItemLogicMap(Item* item)
{
    if (!item)
        return nullptr;
    Item* group = item->getGroup();
    // The class id is looked up on the first call and kept. The static_cast further down is valid
    // only because ISTHISCLASS has accepted the group.
    static const int displayId = script::ScrivoObject::hascord("DisplayMap", -1);
    if (!group || !group->ISTHISCLASS(displayId))
        return nullptr;
    return static_cast<DisplayMap*>(group)->GetLogicMap();
}

Item* GetModelGameMap(LM3D_SkinModel* model)
{
    if (!model)
        return nullptr;
    Item* group = model->getGroup();
    if (!group)
        return nullptr;
    // The group is asked for its DisplayMap side and the answer is checked by a dynamic_cast, so a
    // group that is something else gives null. The reference in "as" lasts until the game map has
    // been read.
    VREF as = group->QueryInterface("DisplayMap");
    auto* display = dynamic_cast<DisplayMap*>(as.get());
    return display ? display->GetGameMap() : nullptr;
}

const script::MemberTable& DisplayMap::scriptMemberTable()
{
    using M = script::Members<DisplayMap>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<DisplayMap, displaymap_detail::Route>({
        M::method("EvictResources",
                  [](DisplayMap&, MemberArgs&)
                  {
                      DisplayMap::EvictResources();
                      return Ret::ok();
                  })
            .doc("the device's texture and model caches drop what nothing holds"),
        M::method("PreDrawTex",
                  [](DisplayMap& d, MemberArgs& a)
                  {
                      // A call without a file name is accepted and draws nothing.
                      if (a.count() >= 1)
                          d.PreDrawTex(a.cstr(0));
                      return Ret::ok();
                  })
            .doc("(file) draws a \".tga\" texture once so that it is in video memory before it is needed"),
    });
    return t;
}
