#pragma once
// DisplayMap ("DisplayMap"): the world page's one 3D scene. Every
// character, body and model of the world lives under it and finds the
// world's logic map and game map through it (GetItemLogicMap,
// GetModelGameMap). The page creates the logic map and the game map beside
// it as the variables "_LogicMap" and "_GameMap"; OnCreated links them.
//
// Script calls it does not answer itself go to the logic map's methods,
// then to the game map's, then to the 3D scene's. The last display map
// created is the current one. Main thread only.
#include "item.h"
#include "lm3dscene.h"
#include "scrivomembers.h"

class LogicMap;
class LM3D_SkinModel;

namespace displaymap_detail
{
// The fall-through of calls the display map's own table does not answer.
class Route : public LM3D_Scene
{
public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override;

protected:
    script::VREFT<LogicMap> m_pLogicMap;
    script::VREFT<Item> m_pGameMap;
};
} // namespace displaymap_detail

class DisplayMap : public displaymap_detail::Route
{
    LUMO_SCRIPT_CLASS(DisplayMap, "DisplayMap", LM3D_Scene, LM3D_Scene)
    SCRIVO_MEMBER_TABLE(DisplayMap, displaymap_detail::Route)

public:
    DisplayMap();
    ~DisplayMap() override;

    void update() override;
    void OnCreated() override;
    bool OnDelete() override;
    void OnUpdate(unsigned long frame) override;

    static DisplayMap* GetInstance() { return s_instance; }
    // Null (with an alert) when the page gave none.
    LogicMap* GetLogicMap();
    Item* GetGameMap();

    // Loads the texture through the texture cache and draws it once on a
    // one-pixel triangle, so that it is in video memory before it is needed:
    // only ".tga" files whose "ui" (if any) starts the name.
    void PreDrawTex(const char* file);
    // The device's texture and model caches drop what nothing holds.
    static void EvictResources();

private:
    static void SetInstance(DisplayMap* map);
    static DisplayMap* s_instance;
    // x, y, z, rhw, u, v of the pre-draw triangle.
    float m_preDrawTri[3][6] = {{0, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 1, 0}, {0, 1, 0, 1, 0, 1}};
};

// The logic map of the display map an item lives in (its group); null
// outside one and for null.
LogicMap* GetItemLogicMap(Item* item);
// The game map of the display map a model lives in; null without one.
Item* GetModelGameMap(LM3D_SkinModel* model);
