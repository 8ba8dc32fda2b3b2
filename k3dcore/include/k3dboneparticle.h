#pragma once
// Bone particles: a small hierarchy of named bones that the effect editor
// builds and saves, and that plays back with particle systems and frame
// models hung on its bones.
//
// PSBone is one bone (local and world matrix, parent, optional controller).
// PSBoneController animates one bone, either by rules (back-and-forth
// movement and scaling between limits, constant rotation) or by keyed
// matrices interpolated and looped. PSBoneAnimationManager is an animation
// set, one controller per bone id; BoneParticleRes the shared description
// read from a bone particle file (bone records, parent relations, the
// objects to attach); both are device resources cached by the RAM object
// manager. BoneParticle is one live effect over a resource and a set.
//
// Times are milliseconds, speeds per second. Matrices are row-vector
// products (A * B applies A first), row 4 the translation.
//
// No locks: everything here is used from the thread that drives the device
// and the scene.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "d3dx9math.h"
#include "k3dinterface.h"
#include "k3matrix.h"
#include "qfxstring.h"
#include "vobject.h"
#include "vref.h"

class XbcNode;
class XbcNodeWriter;

namespace k3d
{
class _Device;

inline constexpr uint64_t IID_BoneParticleRes = qfxMakeId(0x3B1C7E20, 0x47A1D5C1);
inline constexpr uint64_t IID_PSBoneAnimationManager = qfxMakeId(0x3B1C7E21, 0x47A1D5C2);

// Names are stored in 64-byte fields: at most 63 bytes of text.
inline constexpr size_t kBoneNameField = 64;

// The rule block of a rule controller, stored byte for byte (96 bytes). The
// flags travel with their rule; the update does not read them.
struct PSBoneRule
{
    D3DXVECTOR3 MoveSpeed;
    D3DXVECTOR3 MoveMax;
    D3DXVECTOR3 MoveMin;
    uint8_t MoveFlag;
    uint8_t Pad0[3];
    D3DXVECTOR3 RotationSpeed; // x pitch, y yaw, z roll
    uint8_t RotationFlag;
    uint8_t Pad1[3];
    D3DXVECTOR3 ScaleSpeed;
    D3DXVECTOR3 ScaleMax;
    D3DXVECTOR3 ScaleMin;
    uint8_t ScaleFlag;
    uint8_t Pad2[3];
};
static_assert(sizeof(PSBoneRule) == 96 && offsetof(PSBoneRule, MoveFlag) == 36 &&
              offsetof(PSBoneRule, RotationSpeed) == 40 && offsetof(PSBoneRule, RotationFlag) == 52 &&
              offsetof(PSBoneRule, ScaleSpeed) == 56 && offsetof(PSBoneRule, ScaleFlag) == 92);

class PSBoneController;

// Where the last key lookup of a bone stopped. A cursor taken from another
// controller, or from a controller whose keys were removed since, counts as
// never set.
struct PSBoneKeyCursor
{
    const PSBoneController* owner = nullptr;
    uint32_t generation = 0;
    std::map<int32_t, K3Matrix4>::const_iterator at;
};

class K3DCORE_API PSBoneController : public AuxIUnknown<PSBoneController, VIUnknown>
{
public:
    K3D_ENGINE_ALLOCATED
    using KeyMap = std::map<int32_t, K3Matrix4>;

    enum Type
    {
        kUnread = -1,
        kRule = 0,
        kKey = 1,
    };

    // Type 0 gets a zeroed rule block.
    PSBoneController(int boneId, int type);
    ~PSBoneController() override;

    // False without a rule block (a key controller).
    bool SetRuleContrlloerMove(const D3DXVECTOR3& speed, const D3DXVECTOR3& max, const D3DXVECTOR3& min, bool flag);
    bool SetRuleContrlloerRotation(float x, float y, float z, bool flag);
    bool SetRuleContrlloerScale(const D3DXVECTOR3& speed, const D3DXVECTOR3& max, const D3DXVECTOR3& min, bool flag);

    // The key of yaw r.y, pitch r.x, roll r.z; rows 1-3 scaled by the
    // components of s that are above 0; row 4 = p. Replaces a key of that
    // time; true.
    bool AddKeyValues(int time, const D3DXVECTOR3& r, const D3DXVECTOR3& s, const D3DXVECTOR3& p);
    bool AddKeyValues(int time, const K3Matrix4& m);
    // The key of exactly that time.
    bool FindKeyValues(int time, K3Matrix4& out) const;
    // The keys around time: lower a, upper b and the factor t from a to b.
    // Times past the last key wrap modulo the last key's time, and the
    // wrapped time is stored back. The cursor makes the next lookup start
    // where this one stopped. False without keys (outputs untouched).
    bool FindKeyValues(long& time, K3Matrix4& a, K3Matrix4& b, float& t, PSBoneKeyCursor& cursor) const;
    bool RemoveKeyValues(int time);
    // The time of the last key; 0 without keys.
    int GetMaxKey() const;
    const KeyMap& GetKeys() const { return m_Keys; }

    int GetAnimationType() const { return m_nType; }
    // A change to type 0 without a rule block creates a zeroed one.
    void SetAnimationType(int type);
    int GetBoneID() const { return m_nBoneID; }
    void SetBoneID(int id) { m_nBoneID = id; }
    const PSBoneRule* GetRule() const { return m_pRule; }
    uint32_t GetLoadedSize() const { return m_dwLoadedSize; }

    int Save(XbcNodeWriter* node) const;
    int Load(XbcNode* node);
    // Frees the rule block and the keys; the type stays.
    bool _CleanUp();

    // The interpolation of two key matrices: scale and translation linear,
    // rotation by spherical interpolation of the normalised quaternions.
    static void Interpolate(const K3Matrix4& a, const K3Matrix4& b, float t, K3Matrix4& out);

private:
    friend class PSBone;
    // The cursor moved to a key (its lower key) of this controller.
    void Point(PSBoneKeyCursor& cursor, KeyMap::const_iterator at) const;
    bool Valid(const PSBoneKeyCursor& cursor) const { return cursor.owner == this && cursor.generation == m_nGeneration; }

    KeyMap m_Keys;
    int32_t m_nType;
    PSBoneRule* m_pRule = nullptr;
    int32_t m_nBoneID;
    uint32_t m_dwLoadedSize = 0;
    // Counts removals of keys: cursors of an older generation are stale.
    uint32_t m_nGeneration = 0;
};

class K3DCORE_API PSBone : public AuxIUnknown<PSBone, VIUnknown>
{
public:
    K3D_ENGINE_ALLOCATED

    PSBone(int id, const qfx_singlebyte::XString& name, PSBone* parent);
    ~PSBone() override;

    void SetLocalMat(const K3Matrix4& m) { m_matLocal = m; }
    const K3Matrix4& GetLocalMat() const { return m_matLocal; }
    void SetWorldMat(const K3Matrix4& m) { m_matWorld = m; }
    const K3Matrix4& GetWorldMat() const { return m_matWorld; }
    // Local = the rotation of yaw v.y, pitch v.x, roll v.z (translation
    // included).
    void SetRotation(const D3DXVECTOR3& v);
    // Rows 1, 2, 3 of the local matrix times v.x, v.y, v.z.
    void SetScale(const D3DXVECTOR3& v);
    void SetPos(const D3DXVECTOR3& v);

    void SetBoneName(const qfx_singlebyte::XString& name) { m_strName = name; }
    qfx_singlebyte::XString GetBoneName() const { return m_strName; }
    const qfx_singlebyte::XString& BoneName() const { return m_strName; }
    void SetBoneID(int id) { m_nID = id; }
    int GetBoneID() const { return m_nID; }
    void SetParent(PSBone* parent) { m_pParent = parent; }
    PSBone* GetParent() const { return m_pParent.get(); }
    // Holds the controller; one with keys moves the key cursor to its first
    // key. The animation time stays.
    void SetController(PSBoneController* controller);
    PSBoneController* GetController() const { return m_pController.get(); }

    // World = the animated local matrix times the parent's world matrix
    // (the effect's world for a root). Allocates nothing; true.
    bool Upate(long elapsed, const K3Matrix4& effectWorld);

    // The rule and key state, for the editor and the tests.
    long GetAnimationTime() const { return m_nAnimTime; }
    const D3DXVECTOR3& GetRuleAngles() const { return m_vRuleAngles; }
    const D3DXVECTOR3& GetRuleScale() const { return m_vRuleScale; }
    const D3DXVECTOR3& GetRuleOffset() const { return m_vRuleOffset; }

private:
    void RuleStep(const PSBoneRule& rule, long elapsed, K3Matrix4& out);

    K3Matrix4 m_matLocal;
    K3Matrix4 m_matWorld;
    D3DXVECTOR3 m_vRuleAngles{0, 0, 0};
    D3DXVECTOR3 m_vRuleScale{1, 1, 1};
    D3DXVECTOR3 m_vRuleOffset{0, 0, 0};
    REF<PSBone> m_pParent;
    qfx_singlebyte::XString m_strName;
    int32_t m_nID;
    REF<PSBoneController> m_pController;
    bool m_bScaleGrowing = false;
    bool m_bMovingUp[3] = {false, false, false};
    long m_nAnimTime = 0;
    PSBoneKeyCursor m_Cursor;
};

// An animation set: one controller per bone id.
class K3DCORE_API PSBoneAnimationManager : public SharedRes
{
public:
    using ControllerMap = std::map<int32_t, REF<PSBoneController>>;

    PSBoneAnimationManager(_Device* device, bool edit, VIUnknown* outer = nullptr);
    ~PSBoneAnimationManager() override;

    int QueryInterface(uint64_t iid, void** out) override;
    int FinalCleanup() override;
    const char* GetName() override { return m_strName; }
    int RestoreResource() override;
    // Without the edit flag the controllers are emptied (they stay in the
    // map); an edit set keeps everything.
    int DeleteResource() override;
    int InvalidateResource() override;

    // Stored under its bone id, replacing another stored there; false for
    // null.
    bool AddController(PSBoneController* controller);
    PSBoneController* FindController(int boneId) const;
    const ControllerMap& GetControllers() const { return m_Controllers; }
    void SetEditMode(bool edit) { m_bEdit = edit; }
    bool GetEditMode() const { return m_bEdit; }
    void SetName(const char* name) { m_strName = name ? name : ""; }

    int Save(XbcNodeWriter* root) const;
    int Load(XbcNode* root);
    bool _CleanUp();

private:
    ControllerMap m_Controllers;
    bool m_bEdit;
    REF<XbcNode> m_pNode;
    qfx_singlebyte::XString m_strName;
};

// One bone of a bone particle file (132 bytes, also its file record).
struct BoneTempStruct
{
    char Name[kBoneNameField];
    int32_t ID;
    float Mat[16];
};
static_assert(sizeof(BoneTempStruct) == 132 && offsetof(BoneTempStruct, ID) == 64);

// Parent and child id (8 bytes, also the file record); -1 for none.
struct BoneRelation
{
    int32_t Parent = -1;
    int32_t Child = -1;
};
static_assert(sizeof(BoneRelation) == 8);

// An object attached to a bone.
struct RenderAbleInfo
{
    qfx_singlebyte::XString File;
    // "particle" or "fmodel"; the script side skips other kinds.
    qfx_singlebyte::XString Type;
    qfx_singlebyte::XString BoneName;
    D3DXVECTOR3 Rotation{0, 0, 0};
    D3DXVECTOR3 Scale{1, 1, 1};
    D3DXVECTOR3 Position{0, 0, 0};
};

// The file record of a RenderAbleInfo (228 bytes).
struct RenderAbleRecord
{
    char File[kBoneNameField];
    char Type[kBoneNameField];
    char BoneName[kBoneNameField];
    float Rotation[3];
    float Scale[3];
    float Position[3];
};
static_assert(sizeof(RenderAbleRecord) == 228 && offsetof(RenderAbleRecord, Rotation) == 192 &&
              offsetof(RenderAbleRecord, Position) == 216);

// Copies at most 63 bytes of text into a 64-byte field and fills the rest
// with zeros; the text of a field stops at its first zero (or its end).
K3DCORE_API void BoneNameToField(const char* text, char (&field)[kBoneNameField]);
K3DCORE_API qfx_singlebyte::XString BoneNameFromField(const char (&field)[kBoneNameField]);

// The shared description of a bone particle file.
class K3DCORE_API BoneParticleRes : public SharedRes
{
public:
    BoneParticleRes(_Device* device, bool edit, VIUnknown* outer = nullptr);
    ~BoneParticleRes() override;

    int QueryInterface(uint64_t iid, void** out) override;
    int FinalCleanup() override;
    const char* GetName() override { return m_strName; }
    int RestoreResource() override;
    // Without the edit flag the relations and attachments go (the node
    // stays, so a restore reads them again); an edit resource keeps all.
    int DeleteResource() override;
    int InvalidateResource() override;

    // Keeps the node, empties the resource and restores it from the node.
    int Load(XbcNode* node);
    // 1, or 0 for a null writer or a short block.
    int Save(XbcNodeWriter* node) const;
    // Appended unless a record of the same id or name is present; true.
    bool AddBoneInfo(const BoneTempStruct& bone);
    // False for a negative child id.
    bool AddBoneRelation(const BoneRelation& relation);
    // The parent of the first relation of that child, or -1.
    int FindParentBoneID(int child) const;
    bool AddRenderAbleInfo(const RenderAbleInfo& info);
    // The relations and attachments go, the loaded size becomes 0; the bone
    // records stay.
    bool _CleanUp();

    const std::vector<BoneTempStruct>& GetBones() const { return m_Bones; }
    const std::vector<BoneRelation>& GetRelations() const { return m_Relations; }
    const std::vector<RenderAbleInfo>& GetRenderAbles() const { return m_RenderAbles; }
    bool GetEditMode() const { return m_bEdit; }
    void SetName(const char* name) { m_strName = name ? name : ""; }

private:
    std::vector<BoneTempStruct> m_Bones;
    std::vector<BoneRelation> m_Relations;
    std::vector<RenderAbleInfo> m_RenderAbles;
    REF<XbcNode> m_pNode;
    bool m_bEdit;
    qfx_singlebyte::XString m_strName;
};

// One live bone particle effect.
class K3DCORE_API BoneParticle : public AuxIUnknown<BoneParticle, VIUnknown>
{
public:
    K3D_ENGINE_ALLOCATED

    // The outer object is not kept.
    explicit BoneParticle(_Device* device, VIUnknown* outer = nullptr);
    ~BoneParticle() override;

    // Loads the resource through the device's RAM object cache and adds a
    // bone for every record (a parent must come before its children to be
    // linked here). False without a device or when the file does not load.
    bool SetRes(const qfx_singlebyte::XString& file);
    BoneParticleRes* GetRes() const { return m_pRes.get(); }
    // Writes the resource into the node; 1, also without a resource.
    int Save(XbcNodeWriter* node);
    void update(long elapsed, const K3Matrix4& world);

    // Not added when a bone of its id or name is present (it stays the
    // caller's); added bones take over the caller's reference. In edit mode
    // the bone also goes into the resource. True unless null.
    bool AddBone(PSBone* bone);
    bool RemoveBone(int id);
    bool RemoveBone(const qfx_singlebyte::XString& name);
    PSBone* FindBone(int id) const;
    PSBone* FindBone(const qfx_singlebyte::XString& name) const;
    // Every bone's parent again from the resource's relations; false (and
    // nothing changed) without a resource or relations.
    bool RefurbishBone();
    bool AddBoneRelation(const BoneRelation& relation);
    bool AddRenderAbleInfo(const qfx_singlebyte::XString& file, const qfx_singlebyte::XString& type,
                           const qfx_singlebyte::XString& boneName, const D3DXVECTOR3& rotation,
                           const D3DXVECTOR3& scale, const D3DXVECTOR3& position);
    // Binds the set's controllers to the bones of their ids; false for null.
    bool SetAnimation(PSBoneAnimationManager* set);
    bool SetAnimationFromFileName(const qfx_singlebyte::XString& file);
    PSBoneAnimationManager* GetAnimation() const { return m_pAnimation.get(); }
    // On (from off, with a device): a new, empty edit resource replaces the
    // present one. Off only clears the flag.
    void SetIsEditMode(bool edit);
    bool GetIsEditMode() const { return m_bEditMode; }
    bool _CleanUp();

    const std::vector<REF<PSBone>>& GetBones() const { return m_Bones; }
    _Device* GetDevice() const { return m_pDevice.get(); }

private:
    REF<BoneParticleRes> m_pRes;
    std::vector<REF<PSBone>> m_Bones;
    REF<_Device> m_pDevice;
    bool m_bEditMode = false;
    REF<PSBoneAnimationManager> m_pAnimation;
};

// The bone particles' identity matrix, built by the library's start-up.
K3DCORE_API const K3Matrix4& BoneParticleIdentity();
void* _BoneParticleIdentityBuild();
} // namespace k3d
