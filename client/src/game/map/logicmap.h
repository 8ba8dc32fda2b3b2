#pragma once
// LogicMap ("LogicMap", named "KsLogicMap" by its page): the game-world model
// of the map the client shows. It knows the map and area ids, every
// registered character by role id, the current area's NPCs, the server's
// trigger check points and a few per-map services (click-to-walk, a
// distance event, team readiness, the area-change nodes of a multi-area
// walk). It draws nothing. Other components reach it through
// CS_MapInterface and the physics' IPhysNotifyContact; every row it reads
// is opened by key on the fly, nothing is cached across calls.
//
// The user map keeps a counted reference to each item so that the
// destroyed test never reads freed memory; an entry whose item was
// destroyed is dropped when it is looked up. Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cs_mapinterface.h"
#include "game/map/checkm.h"
#include "item.h"
#include "k3vector.h"
#include "physbody.h"
#include "scrivomembers.h"
#include "viewrig.h"

class LogicMap : public Item, public CS_MapInterface, public IPhysNotifyContact
{
    LUMO_SCRIPT_CLASS(LogicMap, "LogicMap", Item, Item)
    SCRIVO_MEMBER_TABLE(LogicMap, Item)

public:
    // The distance event: radius not above 0 means not armed. Mode 1 fires
    // once the player is farther than the radius, 0 once within it.
    struct DisEvent
    {
        K3Vector3 position{0, 0, 0};
        float radius = -1;
        int32_t argument = 0;
        std::string function;
        uint8_t mode = 1;
    };
    // One pending area change of a multi-area auto-walk.
    struct APChgNode
    {
        int32_t npcRoleId = 0;
        int32_t areaId = 0;
        K3Vector3 position{0, 0, 0}; // relative to its area
        std::string script;
    };
    // The type under which "GetNextAPNode" hands out the node list
    // (std::vector<APChgNode>) in the process's native-object table.
    static constexpr uint64_t kAPNodeListType = 0x4C4D61704150436Eull; // "LMapAPCn"

    LogicMap();
    ~LogicMap() override;

    // CS_MapInterface for 0x12C054F4/0x90AAD2BD, IPhysNotifyContact for
    // 0x54E44FF6/0xB8E3E2D1; nothing else.
    int QueryInterface2(uint64_t id, void** out) override;
    void update() override;
    void OnCreated() override {}
    void OnUpdate(unsigned long tick) override;
    bool OnDelete() override;

    // Users.
    void AddUser(int roleId, Item* item);
    bool DelUser(int roleId);
    Item* FindUserByID(int roleId) override;
    Item* FindUserByDefID(int defId);
    int FindUsers(UserFilter filter, void* data, std::vector<Item*>& out, bool firstOnly) override;
    int GetAllUsers(std::vector<std::pair<int, Item*>>& out);
    // Changes whenever a user is added or dropped, so that a caller may keep
    // a copy of the user list until it does.
    uint64_t UserVersion() const { return m_nUserVersion; }

    // Map type and ids.
    bool IsMapType(int type) override { return type == m_nMapType; }
    int GetMapType() override { return m_nMapType; }
    void SetMapType(int type) { m_nMapType = type; }
    void SetMapId(int mapId) { m_mapIds[0] = mapId; }
    void SetTypeParam(int value) { m_nTypeParam = value; }
    int GetTypeParam() const { return m_nTypeParam; }
    void SetSelfRole(int key, int roleId)
    {
        m_nSelfKey = key;
        m_nSelfRoleId = roleId;
    }
    int GetSelfRoleId() const { return m_nSelfRoleId; }
    // Map id, configured area id, current area id; the game map writes them.
    int32_t* GetMapIds() { return m_mapIds; }
    int32_t GetCurArea() const { return m_mapIds[2]; }
    void SetShownAreaId(int areaId) { m_nShownAreaId = areaId; }

    void AreaEvent(int roleId, int flag) override;

    // The current area's NPCs.
    void chgArea(int nextAreaId);
    void GetNpcId(std::vector<int>& out);
    void getScopeObj(std::vector<Item*>& out, float radius, const K3Vector3& centre);
    void GetCurAreaNPC(std::vector<int>& out, bool fromDatabase);
    Item* GetNearNPC(float& distance, float maximum);
    int getTeammate(int roleId, std::vector<int>& ids, std::vector<Item*>& items);
    int GetBosses(std::vector<std::pair<int, Item*>>& out);
    int getBossArea(std::vector<int>& out);

    // The scene of an area: the item of that name, else the item the area's
    // "mapareadef" row names (under the window, ten levels), when it answers
    // QueryInterface("MapScene"); null otherwise.
    Item* GetMapScene(int areaId, const char* name = nullptr);

    // Check points.
    void CheckPUpdate();
    void AddCheckPoint(int areaId, int roleId, const K3Vector3& centre, int type, int checkId, float radius,
                       int lifetime, int key);
    void RemoveCheckPoints(int key) { m_checkM.RemoveById(key); }
    const CheckM& CheckPoints() const { return m_checkM; }

    // Placement of NPCs on the ground, out of the area's other bodies.
    void PlaceNpcOnGround(int areaId, K3Vector3& position, float facing, IPhysics4Game* body);
    bool PushApart(int areaId, float radius, D3DXVECTOR2& p);

    void RetryPick();
    // The current display map, where "MgrPicking" is looked for; the display
    // map installs its getter. Without one the map's own parent is used.
    using DisplayMapFn = Item* (*)();
    static DisplayMapFn s_displayMap;
    // The game camera's update callback (moved flag) that "InitCam" hands to
    // "MgrCamera"; the camera support installs it. Without one the camera's
    // reports reach nothing.
    using CameraUpdateFn = void (*)(uint8_t moved);
    static CameraUpdateFn s_cameraUpdate;
    void onContactObjAndObj(Item* a, Item* b) override;

    // Runs a script method of this map's table (the display map forwards
    // the ids it does not handle itself here).
    script::CFUNRESULT Logic_Script(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra);

    const DisEvent& GetDisEvent() const { return m_disEvent; }
    const std::vector<APChgNode>& GetAPChgNodes() const { return m_vecAPChgNode; }
    const std::vector<int>& AreaNpcs() const { return m_vecAreaNpc; }

private:
    friend struct LogicMapMembers;
    void CheckDisEvent();
    void DropHandles();
    script::Ret MouseEnterMap(script::MemberArgs& a);
    script::Ret MapAutoPath(script::MemberArgs& a);
    script::Ret ChgAreaScript(long exitId);
    script::Ret PVPTeamReady();
    bool ArmDisEvent(script::MemberArgs& a);
    // The item found live under the window (depth 10) or the group (depth 5).
    Item* FindInWindow(const char* name);
    Item* FindInGroup(const char* name);

    int32_t m_mapIds[3] = {-1, -1, -1};
    std::map<int, script::VREFT<Item>> m_mapUser;
    uint64_t m_nUserVersion = 0;
    int32_t m_nMapType = 0;
    int32_t m_nSelfKey = 0;
    int32_t m_nSelfRoleId = 0;
    std::vector<int> m_vecAreaNpc;
    CheckM m_checkM;
    int64_t m_nLastEnterTime = 0;
    uint8_t m_bDragState = 0;
    DisEvent m_disEvent;
    int32_t m_nTypeParam = 0;
    int32_t m_nShownAreaId = 0;
    script::VREFT<Item> m_pCamera;
    script::VREFT<Item> m_pPicking;
    std::vector<APChgNode> m_vecAPChgNode;
    // The node list's and the camera callback's handles, registered while
    // the map lives.
    int64_t m_nAPNodeHandle = 0;
    int64_t m_nCameraCbHandle = 0;
    VViewRig::CamUpdateCb m_cameraCb;
};
