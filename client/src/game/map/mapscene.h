#pragma once
// MapScene ("MapScene"): the scenery of one map area. It reads a scene file
// (XML; every child of the root is one entry: "model", "smodel", "fog",
// "AlphaModel", "particle", "sound", "randeff", "subeff", "scrfmodel") into
// child items of the 3D script layer, loads the scene physics file and the
// light settings that go with it, and builds the area's navigation mesh
// from the file's ground model. Everything in the file is in area
// coordinates; `origin` places the area in the map.
//
// The display map makes one per area and shows, hides, switches and clears
// it as its area becomes current (mapsceneruntime.cpp); other parts use it
// as the area's geometry service (paths, area-relative points, the users in
// the area, loose objects placed with the scene).
//
// Items the loader makes are children of the scene and go with it; the
// scene forgets its physics and sub-physics items without deleting them.
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "item.h"
#include "lm3dfog.h"
#include "k3matrix.h"
#include "k3vector.h"
#include "mapscenehandles.h"
#include "model/pathmesh.h"
#include "scrivomembers.h"

class CharAutoPathInterface;
class LM3D_Movable;

namespace k3d
{
class _RenderAble;
}

namespace qfx
{
template <class T> class XmlNodeT;
}

class MapScene : public Item
{
    LUMO_SCRIPT_CLASS(MapScene, "MapScene", Item, Item)
    SCRIVO_MEMBER_TABLE(MapScene, Item)

public:
    MapScene();
    ~MapScene() override;

    void update() override;
    void OnCreated() override {}
    bool OnDelete() override;
    // The debug drawing of the last path found.
    void OnUpdate(unsigned long tick) override;

    // ---- the scene file (mapscene.cpp) ----
    // Loads the scene file placed at origin: the previous models and
    // particles go, the physics file is loaded (loadPhysics != 0), then the
    // entries and the light file. A file that does not parse leaves the
    // physics loaded and no models.
    void loadXmlFile(const char* path, const K3Vector3& origin, int phyDebug, int phySwitch, int loadPhysics);
    // The scene physics item "SPhysics" from the scene path's ".phy" file.
    void LoadPhy(const char* path, const K3Vector3& origin, int phyDebug, int phySwitch);
    // Section "CONFIG" of the INI file to the parent's "SetMLight" and
    // "SetOther", as texts.
    void LoadLight(const char* iniPath);
    // Texture search path 0 := sceneDir + "\texture".
    void SetTexturePath();

    // The bits of a "GroupType" text: a byte search of the GBK text.
    static uint32_t GroupTypeBits(const char* text);
    // "model_" + the base name of the file (after the last '\', up to its
    // first '.').
    static std::string ModelItemName(const std::string& file);
    // Sixteen floats, row after row; false (m untouched) when fewer are
    // given.
    static bool ReadMatrix(const char* text, K3Matrix4& m);

    // ---- the runtime (mapsceneruntime.cpp) ----
    void ShowScene(bool show);
    int EnableSceneUpdate(bool enable);
    void CreateHitWorld();
    void SwitchCD(int on);
    void SetPhyState(int state);
    void ClearScene();
    // Start and end in map coordinates; the third value is not used. out is
    // replaced by the path (plus origin) only when one of two points or more
    // was found.
    bool FindPath(const K3Vector3& start, const K3Vector3& end, float* unused, mapscene::PointList& out);
    bool AutoPathToMapPos(const K3Vector2& pos);
    script::CFUNRESULT GetUsers(int roleType);
    void PlaceObject(LM3D_Movable* obj, const K3Vector3& pos, float yaw);
    void RemovePlacedObject(Item* obj);
    const K3Vector3& GetOrigin() const { return m_origin; }
    Item* GetPhyMgr() const { return m_pPhysics.get(); }
    bool IsHiddenModel(Item* item) const;

    // ---- for readers of the scene ----
    int GetAreaId() const { return m_nAreaId; }
    void SetAreaId(int areaId) { m_nAreaId = areaId; }
    Item* GetHitWorld() const { return m_pHitWorld.get(); }
    Item* GetCurrentModel() const { return m_pCurrentModel.get(); }
    std::vector<Item*> GetModels() const { return Live(m_models); }
    std::vector<Item*> GetParticles() const { return Live(m_particles); }
    std::vector<Item*> GetSubPhysics() const { return Live(m_subPhysics); }
    std::vector<Item*> GetHiddenModels() const { return Live(m_hiddenModels); }
    LM3D_Fog* GetFog() const { return m_pFog.get(); }
    k3d::_RenderAble* GetGroundModel() const { return m_pGroundModel.get(); }
    PathEngine::_Mesh& GetNavMesh() { return m_navMesh; }
    CharAutoPathInterface* GetAutoPath() const { return m_pAutoPath; }
    const std::string& GetSceneDir() const { return m_strSceneDir; }

private:
    void LoadEntry(const qfx::XmlNodeT<char>& node, const std::string& base, const std::string& scenePath,
                   int phyDebug);
    void LoadModelEntry(const qfx::XmlNodeT<char>& node, bool skinned, const std::string& base,
                        const std::string& scenePath, const K3Matrix4& m, bool haveMatrix, const K3Matrix4& w,
                        const K3Matrix4& t, int phyDebug);
    void LoadFog(const qfx::XmlNodeT<char>& node);
    Item* NewChild(const char* className);
    // The window variable as a number, 0 when absent.
    long WindowNumber(const char* name);
    using Items = std::vector<script::VREFT<Item>>;
    static void DeleteItems(Items& items);

    static std::vector<Item*> Live(const Items& items);

    script::VREFT<Item> m_pHitWorld;
    int32_t m_nAreaId = 0;
    script::VREFT<Item> m_pCurrentModel;
    Items m_models;
    Items m_particles;
    script::VREFT<Item> m_pPhysics;
    Items m_subPhysics;
    REF<k3d::_RenderAble> m_pGroundModel;
    PathEngine::_Mesh m_navMesh;
    CharAutoPathInterface* m_pAutoPath = nullptr;
    // Keeps the auto-walk item alive while `m_pAutoPath` points into it.
    VREF m_autoPathItem;
    K3Vector3 m_origin{0, 0, 0};
    std::string m_strSceneDir;
    script::VREFT<Item> m_pHitSys;
    script::VREFT<LM3D_Fog> m_pFog;
    Items m_hiddenModels;
};
