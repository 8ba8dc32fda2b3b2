#pragma once
// CMgrCbv ("MgrCbv"): a character's collision volumes and camera-limit
// boxes. The boxes come from table rows (CollisionBv and CamBv of
// k_g_clinet.mdb, or a table of the character's model database, PhysCbv by
// default); the physics volume container item creates them and answers their
// ids, and every update a box bound to a bone follows its bone through the
// body's IPhysics4Game. The camera boxes are handed to "MgrCamera" as one
// limit object that follows the body's world matrix.
//
// Box data crosses to the container and the camera manager as handles of
// the native-object table (cbvhandles.h), live only during the call. Rows are
// outside data: a size or matrix text without exactly its count of finite
// numbers skips the row. Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "item.h"
#include "itemclass.h"
#include "scrivomembers.h"

class IPhysics4Game;
class IObjPoseMgr;
class LM3D_SkinModel;

class CMgrCbv : public Item
{
    LUMO_SCRIPT_CLASS(CMgrCbv, "CMgrCbv", Item, Item)
    SCRIVO_MEMBER_TABLE(CMgrCbv, Item)

public:
    // The name of the body's coarse volume, which is not a box of its own.
    static constexpr const char* kCoarseName = "__CbvCoarse";
    static constexpr const char* kDefaultScaleName = "PHY_shenti";

    struct CbvRec
    {
        int32_t bone = -1; // -1: fixed to the body
        D3DXMATRIX transform;
        int32_t nameId = 0;
        int32_t physId = -1;
    };
    struct BoneRec
    {
        int32_t bone = -1;
        D3DXMATRIX matrix;
    };

    CMgrCbv() = default;
    ~CMgrCbv() override;

    void update() override;
    void OnCreated() override {}
    bool OnDelete() override;
    void OnUpdate(unsigned long updateCount) override;

    // init: false when the pose item has no model-pose interface.
    bool Init(Item* container, const char* modelName, Item* poseItem);
    // The size text (three numbers, full extents), the optional matrix text
    // (sixteen numbers): the half extents and the record, centred on the
    // box's middle; false for a malformed text.
    bool ParseRow(const char* size, const char* bone, const char* matrix, D3DXVECTOR3& half, CbvRec& rec);
    int BoneIndexOf(const char* name);
    bool LoadVolumes(const char* table);
    bool LoadVolumesByType(int32_t type);
    bool LoadCamVolumes(int32_t type);
    void PlaceVolume(const CbvRec& rec);
    void UpdateCamVolumes();
    void ScaleVolume(float x, float y, float z, const char* name);
    void RemoveVolume(const char* name);
    void SwitchState(bool on);
    void OnDead();
    void ClearCamBv();
    // SETBODYID's three forms (see the source).
    bool SetBodyId(int argc, int32_t first, void* shareDt);

    const std::vector<CbvRec>& Volumes() const { return m_Volumes; }
    const std::vector<CbvRec>& CamVolumes() const { return m_CamVolumes; }
    const std::map<int32_t, BoneRec>& Bones() const { return m_Bones; }
    int32_t ObjType() const { return m_ObjType; }
    const std::string& DbName() const { return m_DbName; }
    int32_t CamLimitId() const { return m_CamLimitId; }

private:
    // Fills the records of a table view's rows (columns given), replacing the
    // boxes; false when the view is not ready.
    template <class Table> bool LoadRows(Table& table, int nameCol, int flagCol, int sizeCol, int boneCol, int matCol);
    void RefreshBones();
    int32_t BodyRoleId();

    std::map<int32_t, BoneRec> m_Bones;
    std::vector<CbvRec> m_Volumes;
    IObjPoseMgr* m_pModelPose = nullptr;
    VREF m_poseItem;
    LM3D_SkinModel* m_pSkinModel = nullptr;
    VREF m_skinItem; // keeps m_pSkinModel alive
    script::VREFT<Item> m_pPhysCbv;
    IPhysics4Game* m_pPhyBody = nullptr;
    VREF m_phyBodyItem; // keeps m_pPhyBody's item alive
    std::string m_DbName;
    int32_t m_DbNameHash = 0;
    int32_t m_ObjType = 0;
    script::VREFT<Item> m_pCamMgr;
    int32_t m_CamLimitId = -1;
    std::vector<CbvRec> m_CamVolumes;
};
