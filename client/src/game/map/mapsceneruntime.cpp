// A map scene at run time: shown and hidden with its area, its physics and
// hit boxes switched with it, its navigation mesh searched, its users
// listed, loose objects placed with it; and its script members
// (mapscene.h).
#include <cstdio>

#include "charautopathinterface.h"
#include "cs_mapinterface.h"
#include "d3dx9math.h"
#include "game/map/mapdebugdraw.h"
#include "game/map/mapscene.h"
#include "inspectkit.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "lm3danictrl.h"
#include "lm3dconvert.h"
#include "lm3dfmodel.h"
#include "lm3dmovable.h"
#include "lm3dskinmodel.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "window.h"

namespace
{
using script::MemberArgs;
using script::Ret;

// The value of a script function of the item, when it answered one that
// is not the null object.
bool CallForLong(Item* item, const char* name, long& out)
{
    script::CFUNRESULT r = item->script_callfunc(script::CHashString::hascord(name), script::Argument(), nullptr);
    // All four checks must pass before the value is read, so a function that fails, returns
    // nothing or returns the null object leaves `out` as the caller set it.
    if (!r.IsCall() || r.isError() || !r.hasValue() || r.value()->valueKind() == script::ValueKind::Null)
        return false;
    out = r.value()->to_long();
    return true;
}

// Carries the wanted area and role type through the untyped data pointer of FindUsers to
// AreaUserFilter. GetUsers keeps it on its stack for the length of that call.
struct UserFilterContext
{
    int areaId;
    int roleType;
};

// A user passes when its script function GetAreaID answers with the wanted area and, for a role
// type other than 0, GetRoleType answers with that type. An item that does not answer is left out
// rather than counted as area 0.
bool AreaUserFilter(Item* item, void* data)
{
    const auto* context = static_cast<const UserFilterContext*>(data);
    long area = 0;
    if (!item || !CallForLong(item, "GetAreaID", area) || area != context->areaId)
        return false;
    // Role type 0 means everyone in the area, so GetRoleType is not even called and a user without
    // that function still passes.
    if (context->roleType == 0)
        return true;
    long roleType = 0;
    return CallForLong(item, "GetRoleType", roleType) && roleType == context->roleType;
}

// Tries the two model classes in turn, as each has its own get_AniCtrl. Another kind of item, or a
// null one, gives null, which StartAniCtrl takes as nothing to start.
LM3D_AniCtrl* AniCtrlOf(Item* item)
{
    if (auto* fmodel = dynamic_cast<LM3D_FModel*>(item))
        return fmodel->get_AniCtrl();
    if (auto* skin = dynamic_cast<LM3D_SkinModel*>(item))
        return skin->get_AniCtrl();
    return nullptr;
}

// Reads argument i as a vector by way of D3DVECTOR, the type the script conversion fills. `out` is
// written only on success; a missing argument or one that does not convert gives false.
bool VectorArg(const MemberArgs& a, int i, K3Vector3& out)
{
    VREF value = a.value(i);
    D3DVECTOR v{0, 0, 0};
    if (!value || !_FromScriptObject(value.get(), v))
        return false;
    out = K3Vector3(v.x, v.y, v.z);
    return true;
}

// Turns a handle number from a script into a pointer. The cast from the table's untyped pointer is
// unchecked, so `type` has to be the tag under which objects of type T are registered.
template <class T> T* Resolve(long handle, uint64_t type)
{
    return static_cast<T*>(qfx::NativeObjectTable::instance().find(handle, type));
}
} // namespace

// The script entry points. Each one checks its argument count, converts the arguments and hands on
// to the C++ method where there is one. The table is a function static, built on the first call
// and shared by every scene.
const script::MemberTable& MapScene::scriptMemberTable()
{
    using M = script::Members<MapScene>;
    static const script::MemberTable t = script::MemberTable::make<MapScene, Item>({
        M::method("FindPath",
                  [](MapScene& s, MemberArgs& a)
                  {
                      if (a.count() < 4)
                          return Ret::err();
                      // The third argument has to be present for the count but is not read. A
                      // handle of 0 is an ordinary "no path" answer of 0, while a non-zero number
                      // that does not resolve is an error.
                      const long start = a.toLong(0), end = a.toLong(1), list = a.toLong(3);
                      if (start == 0 || end == 0 || list == 0)
                          return Ret::integer(0);
                      auto* from = Resolve<K3Vector3>(start, mapscene::kPointHandleType);
                      auto* to = Resolve<K3Vector3>(end, mapscene::kPointHandleType);
                      auto* out = Resolve<mapscene::PointList>(list, mapscene::kPointListHandleType);
                      // A number that is no live handle of its kind is refused
                      // as a missing argument would be.
                      if (!from || !to || !out)
                          return Ret::err();
                      return Ret::integer(s.FindPath(*from, *to, nullptr, *out) ? 1 : 0);
                  })
            .doc("(start, end, float, list handles) the path on the mesh into the list; 1 when found"),
        M::method("SetSubPhy",
                  [](MapScene&, MemberArgs& a) { return a.count() < 1 ? Ret::err() : Ret::ok(); })
            .doc("(any) nothing"),
        M::method("StartAniCtrl",
                  [](MapScene& s, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const int loops = static_cast<int>(a.toLong(1));
                      Window* window = s.getWindow();
                      // The names are looked up in the whole window, not only below this scene.
                      // The first one not found ends the loop: for "a,b,c" with b absent, a is
                      // started and c is left alone, and the script still gets ok.
                      for (const std::string& name : SplitString(std::string(a.text(0)), ",", 0))
                      {
                          Item* item = window ? window->find(name.c_str(), 20) : nullptr;
                          if (!item)
                              break;
                          item->setVisible(true);
                          if (LM3D_AniCtrl* ctrl = AniCtrlOf(item))
                          {
                              // The loop count is set before Start so that the run begins with it.
                              ctrl->set_Loopes(loops);
                              ctrl->Start();
                          }
                      }
                      return Ret::ok();
                  })
            .doc("(names separated by ',', loops) shows the items and starts their animation"),
        M::method("LoadPhy",
                  [](MapScene& s, MemberArgs& a)
                  {
                      K3Vector3 origin(0, 0, 0);
                      if (a.count() < 2 || !VectorArg(a, 1, origin))
                          return Ret::err();
                      // The debug value is read only from a call with exactly three arguments; any
                      // other accepted count gives 0. The physics switch is passed as 0 from here.
                      const int debug = a.count() == 3 ? static_cast<int>(a.toLong(2)) : 0;
                      s.LoadPhy(a.cstr(0), origin, debug, 0);
                      return Ret::norun();
                  })
            .doc("(file, origin[, debug]) loads the scene physics file of the scene file"),
        M::method("SetAutoPath",
                  [](MapScene& s, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      script::ScriptObject* object = a.object(0);
                      VREF found = object ? object->QueryInterface("CharAutoPath") : VREF();
                      // The cast also covers a missing object or interface, since both leave
                      // `found` empty. On failure the method returns before either member is
                      // changed, so an earlier auto-walk item stays in use.
                      auto* face = dynamic_cast<CharAutoPathInterface*>(found.get());
                      if (!face)
                          return Ret::err();
                      // These two members change together: the raw pointer points into the object
                      // that the reference below keeps alive.
                      s.m_pAutoPath = face;
                      s.m_autoPathItem = found;
                      return Ret::norun();
                  })
            .doc("(item) the auto-walk item of the scene"),
        M::method("getAutoPath",
                  [](MapScene& s, MemberArgs&)
                  { return s.m_autoPathItem ? Ret(script::CFUNRESULT(s.m_autoPathItem)) : Ret::err(); })
            .doc("() the auto-walk item"),
        M::method("autoPath",
                  [](MapScene& s, MemberArgs& a)
                  {
                      // Seven arguments are needed, two points of three numbers and a name, and a
                      // navigation mesh with at least one triangle. The same message is printed
                      // for either lack.
                      if (a.count() <= 6 || s.m_navMesh.triangles.empty())
                      {
                          s.print("MapScene自动寻路参数");
                          return Ret::err();
                      }
                      if (!s.m_pAutoPath)
                          return Ret::err();
                      // Scripts give map coordinates while the mesh is in area coordinates, so the
                      // origin is taken off both points. With origin (100, 0, 200), map point
                      // (130, 5, 260) becomes (30, 5, 60).
                      const K3Vector3 from(float(a.toDouble(0)) - s.m_origin.x, float(a.toDouble(1)) - s.m_origin.y,
                                           float(a.toDouble(2)) - s.m_origin.z);
                      const K3Vector3 to(float(a.toDouble(3)) - s.m_origin.x, float(a.toDouble(4)) - s.m_origin.y,
                                         float(a.toDouble(5)) - s.m_origin.z);
                      return Ret::integer(s.m_pAutoPath->SetStartEnd(from, to, a.cstr(6)));
                  })
            .doc("(x1, y1, z1, x2, y2, z2, name) starts the auto-walk between two map points"),
        M::method("LoadLight",
                  [](MapScene& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                      {
                          s.print("MapScene读取灯光参数错误");
                          return Ret::err();
                      }
                      s.LoadLight(a.cstr(0));
                      return Ret::norun();
                  })
            .doc("(ini file) the scene light to the parent"),
        M::method("LoadSByXml",
                  [](MapScene& s, MemberArgs& a)
                  {
                      K3Vector3 origin(0, 0, 0);
                      if (a.count() < 2 || !VectorArg(a, 1, origin))
                          return Ret::err();
                      // The optional arguments fall back one by one. A call with only file and
                      // origin has debug and switch at 0 but still loads the physics file, since
                      // loadPhysics defaults to 1.
                      const int phyDebug = a.count() > 2 ? static_cast<int>(a.toLong(2)) : 0;
                      const int phySwitch = a.count() > 3 ? static_cast<int>(a.toLong(3)) : 0;
                      const int loadPhysics = a.count() > 4 ? static_cast<int>(a.toLong(4)) : 1;
                      s.loadXmlFile(a.cstr(0), origin, phyDebug, phySwitch, loadPhysics);
                      // norun tells the script nothing about the load: a file that did not parse
                      // ends here as well.
                      return Ret::norun();
                  })
            .doc("(file, origin[, phyDebug, phySwitch, loadPhysics]) loads a scene file"),
        M::method("GetOrigin",
                  [](MapScene& s, MemberArgs&)
                  {
                      D3DVECTOR v{s.m_origin.x, s.m_origin.y, s.m_origin.z};
                      return Ret(script::CFUNRESULT(_ToScriptObject(v)));
                  })
            .doc("() the scene's offset in the map"),
        M::method("GetUsers",
                  [](MapScene& s, MemberArgs& a)
                  { return Ret(s.GetUsers(a.count() > 0 ? static_cast<int>(a.toLong(0)) : 0)); })
            .doc("([role type]) the users standing in the scene's area"),
        M::method("GetPhyMgr",
                  [](MapScene& s, MemberArgs&)
                  { return s.m_pPhysics ? Ret::object(s.m_pPhysics.get()) : Ret::ok(); })
            .doc("() the scene physics item"),
    });
    return t;
}

// Marks the nodes of the path kept in the mesh, which is the one from the last search, with short
// red strokes. Without a debug drawing service only the base update runs.
void MapScene::OnUpdate(unsigned long tick)
{
    if (InspectKit* draw = mapscene::DebugDrawService())
    {
        const auto& path = m_navMesh.path;
        const D3DXVECTOR3 step(0.1f, 0, 0.1f);
        // Written as i + 2 < size because size() is unsigned: size() - 2 would wrap to a huge
        // number for a path of no or one node.
        for (size_t i = 0; i + 2 < path.size(); ++i)
        {
            const D3DXVECTOR3 a = path[i].pos, b = path[i + 1].pos;
            draw->DrawLine(a, a + step, 0xFFFF0000);
            draw->DrawLine(b, b + step, 0xFFFF0000);
        }
    }
    Item::OnUpdate(tick);
}

// Shows or hides the scene, its fog and its models together. While the window variable
// _isShowAllScene is not 0 the call does nothing at all, so a request to hide is ignored too.
void MapScene::ShowScene(bool show)
{
    if (WindowNumber("_isShowAllScene") != 0)
        return;
    setVisible(show);
    if (m_pFog && !m_pFog->isDestroyed())
        m_pFog->setVisible(show);
    // Tells the items below the scene to check their parent's visibility, which is why the scene's
    // own flag is set before this call.
    funtoallsub("CheckParentShow", script::Argument(), nullptr, 10000);
    // Models on the hidden list are skipped both ways, so showing the area again does not bring
    // them into view.
    for (Item* model : Live(m_models))
        if (!IsHiddenModel(model))
            model->setVisible(show);
}

// Switches updating for the scene and its models. The result is the length of the stored list, not
// of the Live() selection that was switched.
int MapScene::EnableSceneUpdate(bool enable)
{
    enableUpdate(enable ? 1 : 0);
    const std::vector<Item*> models = Live(m_models);
    for (Item* model : models)
        model->enableUpdate(enable ? 1 : 0);
    return int(m_models.size());
}

// Makes the scene's hit box manager on the first call and reuses it later. The name, the debug
// setting and the switch are applied again on every call that has a manager.
void MapScene::CreateHitWorld()
{
    if (!m_pHitWorld)
    {
        // The hit system is looked up once and remembered. If the window or the item is not there
        // yet, nothing is made and a later call tries again.
        if (!m_pHitSys)
            if (Window* window = getWindow())
                m_pHitSys = window->find("KsHitSys", 10);
        if (m_pHitSys)
            m_pHitWorld = m_pHitSys->__NEW(__FILE__, __LINE__, "HitBoxMgr", m_pHitSys.get(), true);
    }
    if (!m_pHitWorld)
        return;
    // The name is built from the scene's, so a scene named "Area3" gets "HitArea3"; without a name
    // it is plain "Hit".
    m_pHitWorld->setName((std::string("Hit") + (getName() ? getName() : "")).c_str());
    Item* group = getGroup();
    VREF debug = group ? group->getVar("_hitWorldDebug") : VREF();
    m_pHitWorld->script_callfunc(script::CHashString::hascord("debug"), script::ARGS(debug ? debug->to_long() : 0L),
                                 nullptr);
    // Collision starts switched to 0, also when an existing manager is set up again. A caller that
    // wants it on must call SwitchCD after this method, not before.
    SwitchCD(0);
}

void MapScene::SwitchCD(int on)
{
    if (m_pHitWorld && !m_pHitWorld->isDestroyed())
        m_pHitWorld->script_callfunc(script::CHashString::hascord("SwitchCD"), script::ARGS(on), nullptr);
}

// Passes the state to the physics item's "switchstate". The first trace is written before the
// checks and the other two after them, so a log with only the first shows a request that was
// turned away.
void MapScene::SetPhyState(int state)
{
    ixprobe* probe = ixprobe::getInstance();
    probe->traceLevel(447, "设置场景物理, 场景编号: [%d]  开关状态:[%d]\n", m_nAreaId, state);
    // With the window variable _phyFlag at 1 the physics state is left as it is, whatever the
    // caller asks for.
    if (WindowNumber("_phyFlag") == 1 || !m_pPhysics || m_pPhysics->isDestroyed())
        return;
    probe->trace("MapScene::SetPhyState 设置场景物理状态:id:[%d] 状态:[%d]\n", m_nAreaId, state);
    probe->traceLevel(70000, "【ksChat】MapScene::SetPhyState 设置场景物理状态:id:[%d] 状态:[%d]\n", m_nAreaId, state);
    m_pPhysics->script_callfunc(script::CHashString::hascord("switchstate"), script::ARGS(state), nullptr);
}

void MapScene::ClearScene()
{
    if (m_pPhysics && !m_pPhysics->isDestroyed())
        m_pPhysics->del();
    // Dropping the reference makes SetPhyState a no-op and GetPhyMgr empty until physics is loaded
    // again.
    m_pPhysics = nullptr;
    // Only items that are still alive: a script may have deleted some.
    auto clear = [](Items& items)
    {
        for (auto& item : items)
            if (item && !item->isDestroyed())
                item->del();
        items.clear();
    };
    clear(m_models);
    clear(m_hiddenModels);
    clear(m_particles);
}

// Searches in area coordinates and gives the path back in map coordinates. Each false return comes
// before out.clear(), so the caller's list survives a failed search.
bool MapScene::FindPath(const K3Vector3& start, const K3Vector3& end, float*, mapscene::PointList& out)
{
    // The given heights are ignored: each point is found by a ray going straight down from y 500
    // in area coordinates. With origin (100, 0, 200), start (130, 7, 260) gives a ray from (30,
    // 500, 60).
    const K3Line3 down0{K3Vector3(start.x - m_origin.x, 500, start.z - m_origin.z), K3Vector3(0, -1000, 0)};
    const K3Line3 down1{K3Vector3(end.x - m_origin.x, 500, end.z - m_origin.z), K3Vector3(0, -1000, 0)};
    PathEngine::LocationInfo from{}, to{};
    if (!m_navMesh.Pick(down0, from) || !m_navMesh.Pick(down1, to))
        return false;
    // Start and end in one triangle make no walk: the caller's list stays
    // as it was.
    if (from.tri == to.tri)
        return false;
    if (!m_navMesh.FindPath(from, to))
        return false;
    m_navMesh.FixPath(2);
    // Counted after FixPath, so it is the final path that needs two nodes.
    if (m_navMesh.path.size() < 2)
        return false;
    out.clear();
    for (const PathEngine::NodeInfo& node : m_navMesh.path)
        out.push_back(K3Vector3(node.pos.x + m_origin.x, node.pos.y + m_origin.y, node.pos.z + m_origin.z));
    return true;
}

// Looks up the group's "autoPath" item afresh on each call and stores the result, replacing what
// SetAutoPath had set. When none is found both members become empty and the answer is false.
bool MapScene::AutoPathToMapPos(const K3Vector2& pos)
{
    Item* group = getGroup();
    Item* item = group ? group->find("autoPath", 10) : nullptr;
    VREF found = item ? item->QueryInterface("CharAutoPath") : VREF();
    auto* face = dynamic_cast<CharAutoPathInterface*>(found.get());
    m_pAutoPath = face;
    m_autoPathItem = face ? found : VREF();
    if (!face)
        return false;
    // The second value of a map position is its z, hence m_origin.z. With origin (100, 0, 200),
    // position (130, 260) becomes (30, 60).
    return face->CanAutoPathTo(&m_navMesh, K3Vector2(pos.x - m_origin.x, pos.y - m_origin.z));
}

// Returns the users as a script array numbered from 0. Without a map interface or a match the
// array is empty, so scripts need no null check.
script::CFUNRESULT MapScene::GetUsers(int roleType)
{
    script::VREFT<script::ArrayObject> array(new script::ArrayObject());
    CS_MapInterface* map = nullptr;
    // The parent is asked before the group, and the first that answers with a map interface is
    // used.
    for (Item* holder : {getParent(), getGroup()})
    {
        void* part = nullptr;
        if (holder && holder->QueryInterface2(CS_MapInterface::kId, &part) > 0 && part)
        {
            map = static_cast<CS_MapInterface*>(part);
            break;
        }
    }
    if (!map)
        return script::CFUNRESULT(VREF(array.get()));
    UserFilterContext context{m_nAreaId, roleType};
    std::vector<Item*> users;
    if (map->FindUsers(&AreaUserFilter, &context, users, false) > 0)
        for (size_t i = 0; i < users.size(); ++i)
            array->set(int(i), users[i]);
    return script::CFUNRESULT(VREF(array.get()));
}

// Takes a position relative to the area and sets it in map coordinates. The object joins m_models,
// so from then on ShowScene, EnableSceneUpdate and ClearScene treat it like a loaded model. Null
// is ignored.
void MapScene::PlaceObject(LM3D_Movable* obj, const K3Vector3& pos, float yaw)
{
    if (!obj)
        return;
    obj->set_Pos(K3Vector3(pos.x + m_origin.x, pos.y + m_origin.y, pos.z + m_origin.z));
    obj->set_YPR(K3Vector3(yaw, 0, 0));
    m_models.emplace_back(obj);
}

// Deletes the object only if it is in m_models; an unknown one is left untouched.
void MapScene::RemovePlacedObject(Item* obj)
{
    for (auto it = m_models.begin(); it != m_models.end(); ++it)
        if (it->get() == obj)
        {
            if (!obj->isDestroyed())
                obj->del();
            m_models.erase(it);
            // Returning at once matters, because erase has made the iterator invalid.
            return;
        }
}
