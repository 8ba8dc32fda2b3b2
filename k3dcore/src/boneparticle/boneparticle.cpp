// The bone particle resource with its file form, the live effect, and their
// loaders in the RAM object manager's table.
//
// A file's root holds "BoneNum", "BoneRelationNum" and "RenderAbleNum" and
// the children "BoneInfo" (132-byte bone records), "BoneRelation" (8-byte
// parent/child records) and "RenderAbleInfo" (228-byte attachment records)
// whose data blocks carry the records.
#include <cstring>
#include <exception>

#include "k3dboneparticle.h"
#include "k3ddevice.h"
#include "k3dmodelkinds.h"
#include "k3dresmgr.h"
#include "model/modelio.h"
#include "qfxhelper.h"
#include "xbcfile.h"

namespace k3d
{
namespace
{
// Keeps a bone effect in two layers: a resource with the file records of bones, parent links and
// attachments, and a live effect that builds its own bones from them. SetRes loads the resource by
// name and creates the bones, RefurbishBone links parents that stood later in the file, and
// SetAnimation hands the bones their controllers. After that, update runs over the bones in list
// order. In edit mode the effect also turns added bones into records, and Save writes the form
// that RestoreResource reads.
constexpr uint32_t kBoneRecord = sizeof(BoneTempStruct);
constexpr uint32_t kRelationRecord = sizeof(BoneRelation);
// Three 64-byte name fields and nine floats make up the 228 bytes.
constexpr uint32_t kRenderAbleRecord = sizeof(RenderAbleRecord);

bool SameName(const char (&field)[kBoneNameField], const qfx_singlebyte::XString& name)
{
    return BoneNameFromField(field) == name;
}

// The n records of the named child's block, checked whole: null when the
// count is negative or the block holds fewer bytes.
bool ReadBlock(XbcNode* root, const char* count, const char* child, uint32_t record, uint64_t& n,
               std::vector<uint8_t>& out)
{
    int32_t v = 0;
    root->GetValueI(count, v);
    if (v < 0)
        return false;
    n = uint64_t(v);
    model::io::DataBlock block(root->GetNode(child));
    const uint64_t bytes = n * record;
    if (!block.Holds(bytes))
        return false;
    // The bytes are copied out because the block object ends with this call. Assigning replaces
    // the old content, so one vector can serve several blocks in turn.
    out.assign(block.Data(), block.Data() + bytes);
    return true;
}
} // namespace

// Cuts the text to 63 characters and fills the rest with zeros, so the field is terminated and
// equal names give equal bytes. Null gives an empty name.
void BoneNameToField(const char* text, char (&field)[kBoneNameField])
{
    std::memset(field, 0, kBoneNameField);
    if (!text)
        return;
    const size_t n = strnlen(text, kBoneNameField - 1);
    std::memcpy(field, text, n);
}

qfx_singlebyte::XString BoneNameFromField(const char (&field)[kBoneNameField])
{
    // A field read from a file may use all its bytes with no terminator, so the search stops at
    // the field's end.
    const size_t n = strnlen(field, kBoneNameField);
    return qfx_singlebyte::XString(field, int(n));
}

// ---- resource ----

BoneParticleRes::BoneParticleRes(_Device* device, bool edit, VIUnknown* outer)
    : SharedRes(device, outer), m_bEdit(edit)
{
}

BoneParticleRes::~BoneParticleRes()
{
    FinalCleanup();
}

int BoneParticleRes::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_BoneParticleRes)
        return AnswerSelf(out);
    return SharedRes::QueryInterface(iid, out);
}

int BoneParticleRes::FinalCleanup()
{
    // The manager may hold the last reference: the data goes first.
    m_Bones.clear();
    m_Relations.clear();
    m_RenderAbles.clear();
    m_pNode = nullptr;
    SharedRes::FinalCleanup();
    return 1;
}

// The first bone with an id or a name wins; a later one that shares either is dropped, and the
// result is still true. Passing the name through a string clears leftover bytes after its
// terminator.
bool BoneParticleRes::AddBoneInfo(const BoneTempStruct& bone)
{
    const qfx_singlebyte::XString name = BoneNameFromField(bone.Name);
    for (const BoneTempStruct& b : m_Bones)
        if (b.ID == bone.ID || SameName(b.Name, name))
            return true;
    BoneTempStruct stored;
    BoneNameToField(name, stored.Name);
    stored.ID = bone.ID;
    std::memcpy(stored.Mat, bone.Mat, sizeof stored.Mat);
    m_Bones.push_back(stored);
    return true;
}

// A negative child is refused. A second relation for the same child is stored, but
// FindParentBoneID answers with the first.
bool BoneParticleRes::AddBoneRelation(const BoneRelation& relation)
{
    if (relation.Child < 0)
        return false;
    m_Relations.push_back(relation);
    return true;
}

// -1 means no parent, whether no relation names the child or the relation itself holds -1.
int BoneParticleRes::FindParentBoneID(int child) const
{
    for (const BoneRelation& r : m_Relations)
        if (r.Child == child)
            return r.Parent;
    return -1;
}

bool BoneParticleRes::AddRenderAbleInfo(const RenderAbleInfo& info)
{
    m_RenderAbles.push_back(info);
    return true;
}

// The bones stay, unlike the relations and attachments. When the file is read again, AddBoneInfo
// drops the records whose bones are still here, while the other two lists would double if they
// weren't cleared.
bool BoneParticleRes::_CleanUp()
{
    m_Relations.clear();
    m_RenderAbles.clear();
    SetResSize(0);
    return true;
}

// An edit resource keeps its records, since they may exist nowhere else.
int BoneParticleRes::DeleteResource()
{
    if (!m_bEdit)
        _CleanUp();
    return 1;
}

int BoneParticleRes::InvalidateResource()
{
    return DeleteResource();
}

// The node is kept for a later restore. The clean-up sets the size to 0, without which
// RestoreResource would return at once.
int BoneParticleRes::Load(XbcNode* node)
{
    if (!node)
        return 0;
    m_pNode = node;
    _CleanUp();
    return RestoreObjects();
}

// Reads bones, then relations, then attachments, and stops at the first bad block. A bad bone
// block leaves the size at 0, so a later call reads again. A bad later block returns 0 but still
// sets the size: what was read stays, and the next call returns 1.
int BoneParticleRes::RestoreResource()
{
    if (GetResSize() != 0)
        return 1;
    if (!m_pNode)
        return 0;
    uint64_t size = 0;
    int result = 1;
    try
    {
        std::vector<uint8_t> bytes;
        uint64_t n = 0;
        if (!ReadBlock(m_pNode, "BoneNum", "BoneInfo", kBoneRecord, n, bytes))
            return 0;
        for (uint64_t i = 0; i < n; ++i)
        {
            BoneTempStruct b;
            std::memcpy(&b, bytes.data() + i * kBoneRecord, kBoneRecord);
            AddBoneInfo(b);
        }
        // Counts the records of the file, dropped duplicates included: 10 bones add 1320 bytes.
        size += n * kBoneRecord;

        if (!ReadBlock(m_pNode, "BoneRelationNum", "BoneRelation", kRelationRecord, n, bytes))
        {
            result = 0;
        }
        else
        {
            for (uint64_t i = 0; i < n; ++i)
            {
                BoneRelation r;
                std::memcpy(&r, bytes.data() + i * kRelationRecord, kRelationRecord);
                AddBoneRelation(r);
            }
            size += n * kRelationRecord;

            if (!ReadBlock(m_pNode, "RenderAbleNum", "RenderAbleInfo", kRenderAbleRecord, n, bytes))
            {
                result = 0;
            }
            else
            {
                for (uint64_t i = 0; i < n; ++i)
                {
                    RenderAbleRecord r;
                    std::memcpy(&r, bytes.data() + i * kRenderAbleRecord, kRenderAbleRecord);
                    RenderAbleInfo info;
                    info.File = BoneNameFromField(r.File);
                    info.Type = BoneNameFromField(r.Type);
                    info.BoneName = BoneNameFromField(r.BoneName);
                    info.Rotation = D3DXVECTOR3(r.Rotation[0], r.Rotation[1], r.Rotation[2]);
                    info.Scale = D3DXVECTOR3(r.Scale[0], r.Scale[1], r.Scale[2]);
                    info.Position = D3DXVECTOR3(r.Position[0], r.Position[1], r.Position[2]);
                    AddRenderAbleInfo(info);
                }
                size += n * kRenderAbleRecord;
            }
        }
    }
    catch (const std::exception&)
    {
        result = 0;
    }
    // A file of no records at all still counts as loaded.
    SetResSize(model::io::ResSize(size ? size : 1));
    return result;
}

// The records go out in the order they are held, which becomes the order in which SetRes creates
// the bones after a reload.
int BoneParticleRes::Save(XbcNodeWriter* node) const
{
    if (!node)
        return 0;
    node->SetValueI("BoneNum", int32_t(m_Bones.size()));
    XbcNodeWriter* bones = node->GetNodeForce("BoneInfo");
    for (const BoneTempStruct& b : m_Bones)
    {
        BoneTempStruct out;
        BoneNameToField(BoneNameFromField(b.Name), out.Name);
        out.ID = b.ID;
        std::memcpy(out.Mat, b.Mat, sizeof out.Mat);
        // A missing child node is a failure only if there is a record to write into it.
        if (!bones || !model::io::WriteAll(bones->m_data, &out, kBoneRecord))
            return 0;
    }
    node->SetValueI("BoneRelationNum", int32_t(m_Relations.size()));
    XbcNodeWriter* relations = node->GetNodeForce("BoneRelation");
    for (const BoneRelation& r : m_Relations)
        if (!relations || !model::io::WriteAll(relations->m_data, &r, kRelationRecord))
            return 0;
    node->SetValueI("RenderAbleNum", int32_t(m_RenderAbles.size()));
    XbcNodeWriter* renderables = node->GetNodeForce("RenderAbleInfo");
    for (const RenderAbleInfo& info : m_RenderAbles)
    {
        RenderAbleRecord r;
        BoneNameToField(info.File, r.File);
        BoneNameToField(info.Type, r.Type);
        BoneNameToField(info.BoneName, r.BoneName);
        const float values[9] = {info.Rotation.x, info.Rotation.y, info.Rotation.z, info.Scale.x,   info.Scale.y,
                                 info.Scale.z,    info.Position.x, info.Position.y, info.Position.z};
        // One copy of 36 bytes fills Rotation, Scale and Position, so these must stay next to each
        // other and in this order in RenderAbleRecord.
        std::memcpy(r.Rotation, values, sizeof values);
        if (!renderables || !model::io::WriteAll(renderables->m_data, &r, kRenderAbleRecord))
            return 0;
    }
    return 1;
}

// ---- effect ----

BoneParticle::BoneParticle(_Device* device, VIUnknown*) : AuxIUnknown(nullptr)
{
    m_pDevice = device;
}

// The bones go first, through _CleanUp, because their parent links have to be cut before they can
// be freed.
BoneParticle::~BoneParticle()
{
    _CleanUp();
    m_pAnimation = nullptr;
    m_pDevice = nullptr;
    m_pRes = nullptr;
}

// The old resource is let go before the new one is loaded, so after a failure the effect has none.
// Bones already in the effect stay, and records that share an id or name with them add nothing.
bool BoneParticle::SetRes(const qfx_singlebyte::XString& file)
{
    if (!m_pDevice || !m_pDevice->GetMgrRAMObj())
        return false;
    m_pRes = nullptr;
    const qfx_singlebyte::XString name = _qfxFileFixupPathKeepCase(file);
    m_pRes = m_pDevice->GetMgrRAMObj()->LoadBoneParticle(name);
    if (!m_pRes)
        return false;
    // The records are copied first: adding bones in edit mode adds records.
    const std::vector<BoneTempStruct> records = m_pRes->GetBones();
    for (const BoneTempStruct& r : records)
    {
        const int parentId = m_pRes->FindParentBoneID(r.ID);
        // Only bones made so far can be found. A parent that stands later in the file gives null
        // here and is linked by RefurbishBone.
        PSBone* parent = parentId == -1 ? nullptr : FindBone(parentId);
        auto* bone = new PSBone(r.ID, BoneNameFromField(r.Name), parent);
        K3Matrix4 m;
        std::memcpy(&m.m[0][0], r.Mat, sizeof r.Mat);
        bone->SetLocalMat(m);
        // AddBone returns true for a duplicate too, so the list's size tells whether it took the
        // bone. If it didn't, the reference from new is still held here and must be released.
        const size_t before = m_Bones.size();
        AddBone(bone);
        if (m_Bones.size() == before)
            bone->Release();
    }
    return true;
}

int BoneParticle::Save(XbcNodeWriter* node)
{
    if (m_pRes)
        m_pRes->Save(node);
    return 1;
}

void BoneParticle::update(long elapsed, const K3Matrix4& world)
{
    // A set whose data was dropped has size 0. Restoring it makes new controllers while the bones
    // still hold the emptied ones, so the set has to be attached again.
    if (m_pAnimation && m_pAnimation->GetResSize() <= 0)
    {
        m_pAnimation->RestoreObjects();
        SetAnimation(m_pAnimation);
    }
    // The list isn't sorted by parent: a child that stands before its parent uses the parent's
    // matrix of the previous update.
    for (const REF<PSBone>& bone : m_Bones)
        bone->Upate(elapsed, world);
}

// A bone that shares an id or a name with one in the list isn't added. An added bone's reference
// passes to the list; otherwise it stays with the caller, as SetRes shows.
bool BoneParticle::AddBone(PSBone* bone)
{
    if (!bone)
        return false;
    bool present = false;
    for (const REF<PSBone>& b : m_Bones)
        if (b->GetBoneID() == bone->GetBoneID() || b->BoneName() == bone->BoneName())
        {
            present = true;
            break;
        }
    if (!present)
        m_Bones.emplace_back(bone);
    // The record is offered even if the bone was present, as the resource does its own check for
    // duplicates. It holds the local matrix as it is now; later changes to the bone don't reach
    // it.
    if (m_bEditMode && m_pRes)
    {
        BoneTempStruct record;
        BoneNameToField(bone->BoneName(), record.Name);
        record.ID = bone->GetBoneID();
        std::memcpy(record.Mat, &bone->GetLocalMat().m[0][0], sizeof record.Mat);
        m_pRes->AddBoneInfo(record);
    }
    return true;
}

// Takes the bone out of the list only. Its record stays in the resource, and children still linked
// to it go on using its last world matrix, which is no longer updated.
bool BoneParticle::RemoveBone(int id)
{
    for (auto it = m_Bones.begin(); it != m_Bones.end(); ++it)
        if ((*it)->GetBoneID() == id)
        {
            m_Bones.erase(it);
            return true;
        }
    return false;
}

bool BoneParticle::RemoveBone(const qfx_singlebyte::XString& name)
{
    for (auto it = m_Bones.begin(); it != m_Bones.end(); ++it)
        if ((*it)->BoneName() == name)
        {
            m_Bones.erase(it);
            return true;
        }
    return false;
}

// Returns null when no bone has the id. The pointer is borrowed from the list, so it is good only
// while something holds the bone.
PSBone* BoneParticle::FindBone(int id) const
{
    for (const REF<PSBone>& b : m_Bones)
        if (b->GetBoneID() == id)
            return b.get();
    return nullptr;
}

PSBone* BoneParticle::FindBone(const qfx_singlebyte::XString& name) const
{
    for (const REF<PSBone>& b : m_Bones)
        if (b->BoneName() == name)
            return b.get();
    return nullptr;
}

// Sets the parents again from the relations, whatever the order of the list. With no relations it
// returns false and leaves the present links alone.
bool BoneParticle::RefurbishBone()
{
    if (!m_pRes || m_pRes->GetRelations().empty())
        return false;
    // All links are cut before new ones are made, so no bone keeps a parent from an older set of
    // relations during the second pass.
    for (const REF<PSBone>& b : m_Bones)
        b->SetParent(nullptr);
    for (const REF<PSBone>& b : m_Bones)
    {
        const int parentId = m_pRes->FindParentBoneID(b->GetBoneID());
        PSBone* parent = parentId == -1 ? nullptr : FindBone(parentId);
        // A bone is never its own parent: that would be a cycle of one.
        b->SetParent(parent == b.get() ? nullptr : parent);
        // A starting value only: the parent's part comes in with the next update.
        b->SetWorldMat(b->GetLocalMat());
    }
    return true;
}

// Only the record is stored; the live bones change parent at the next RefurbishBone. With no
// resource or a negative child nothing is stored, yet the result is true.
bool BoneParticle::AddBoneRelation(const BoneRelation& relation)
{
    if (m_pRes && relation.Child >= 0)
        m_pRes->AddBoneRelation(relation);
    return true;
}

// Records the attachment for saving and creates no object. Without a resource the data is dropped.
bool BoneParticle::AddRenderAbleInfo(const qfx_singlebyte::XString& file, const qfx_singlebyte::XString& type,
                                     const qfx_singlebyte::XString& boneName, const D3DXVECTOR3& rotation,
                                     const D3DXVECTOR3& scale, const D3DXVECTOR3& position)
{
    if (m_pRes)
    {
        RenderAbleInfo info;
        info.File = file;
        info.Type = type;
        info.BoneName = boneName;
        info.Rotation = rotation;
        info.Scale = scale;
        info.Position = position;
        m_pRes->AddRenderAbleInfo(info);
    }
    return true;
}

bool BoneParticle::SetAnimation(PSBoneAnimationManager* set)
{
    if (!set)
        return false;
    if (set != m_pAnimation.get())
        m_pAnimation = set;
    // All bones are detached first, so that a bone the new set doesn't name falls back to its
    // local matrix and doesn't go on with the old controller.
    for (const REF<PSBone>& b : m_Bones)
        b->SetController(nullptr);
    // Controllers for ids this effect has no bone for are passed over, so a set may cover more
    // bones than the effect has.
    for (const auto& [id, controller] : set->GetControllers())
        if (PSBone* bone = FindBone(id))
            bone->SetController(controller);
    return true;
}

// The present animation is replaced only after the new set has loaded, so a failed load leaves it
// running.
bool BoneParticle::SetAnimationFromFileName(const qfx_singlebyte::XString& file)
{
    if (!m_pDevice || !m_pDevice->GetMgrRAMObj())
        return false;
    const qfx_singlebyte::XString name = _qfxFileFixupPathKeepCase(file);
    REF<PSBoneAnimationManager> set = m_pDevice->GetMgrRAMObj()->LoadBoneParticleAnimation(name);
    if (!set)
        return false;
    m_pAnimation = set;
    return SetAnimation(set);
}

// Entering edit mode swaps in a new, empty resource, so a loaded one isn't edited. The bones in
// the effect stay but have no records there until added again. Leaving keeps the edit resource;
// entering once more replaces it.
void BoneParticle::SetIsEditMode(bool edit)
{
    if (edit && !m_bEditMode && m_pDevice)
        m_pRes = REF<BoneParticleRes>(new BoneParticleRes(m_pDevice, true));
    m_bEditMode = edit;
}

bool BoneParticle::_CleanUp()
{
    // Relations in a circle make bones hold each other: let go first.
    for (const REF<PSBone>& b : m_Bones)
        b->SetParent(nullptr);
    m_Bones.clear();
    return true;
}

// ---- the RAM object manager's loaders ----

namespace
{
// Returns the resource even if reading it failed; the outcome is in loaded, for the caller to
// judge. Detach passes the one reference on without releasing it.
template <class T> REF<SharedRes> LoadKind(_Device* device, XbcNode* root, const char* name, int& loaded)
{
    REF<T> res(new T(device, false));
    res->SetName(name);
    loaded = res->Load(root);
    return REF<SharedRes>(res.Detach());
}

// The second function tells whether a cached resource is of this kind, so that one of another type
// isn't handed out as a bone particle.
const RamKindRegistration g_boneParticleKind(
    RamObjKind::BoneParticle,
    {LoadKind<BoneParticleRes>, [](SharedRes* cached) { return dynamic_cast<BoneParticleRes*>(cached) != nullptr; }});
const RamKindRegistration g_boneAnimationKind(
    RamObjKind::BoneParticleAnimation,
    {LoadKind<PSBoneAnimationManager>,
     [](SharedRes* cached) { return dynamic_cast<PSBoneAnimationManager*>(cached) != nullptr; }});

K3Matrix4 g_identity;
} // namespace

// Must run before the matrix from BoneParticleIdentity is used, as only this call fills it.
void* _BoneParticleIdentityBuild()
{
    g_identity = K3Matrix4::IDENTITY;
    return &g_identity;
}

const K3Matrix4& BoneParticleIdentity()
{
    return g_identity;
}
} // namespace k3d
