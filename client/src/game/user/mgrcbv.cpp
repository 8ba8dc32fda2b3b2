// The collision volume manager (mgrcbv.h). The boxes of one load replace the
// previous ones only once the table is ready: a load that cannot start keeps
// what is there.
#include "mgrcbv.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "cbvhandles.h"
#include "gamestatic/gamestatic.h"
#include "iobjposemgr.h"
#include "ixprobe.h"
#include "lm3dskinmodel.h"
#include "physbody.h"
#include "qfxnativeobjects.h"
#include "sbox.h"
#include "sharedt.h"
#include "tbdata.h"
#include "window.h"

namespace
{
using script::idOf;
using script::MemberArgs;
using script::Ret;

// Ids worked out from the script method names, for Item::fun. The six from addCbv to SetCbvSize
// are called on the volume container, the four LimitObj ones on the camera manager.
constexpr int kAddCbv = idOf("addCbv");
constexpr int kSetCbvCoarse = idOf("SetCbvCoarse");
constexpr int kClearCbv = idOf("clearCbv");
constexpr int kGetCbvSize = idOf("GetCbvSize");
constexpr int kTranslateCbv = idOf("TranslateCbv");
constexpr int kSetCbvSize = idOf("SetCbvSize");
constexpr int kAddLimitObj = idOf("AddLimitObj");
constexpr int kUpdateLimitObj = idOf("UpdateLimitObj");
constexpr int kSwitchLimitObj = idOf("SwitchLimitObj");
constexpr int kRemoveLimitObj = idOf("RemoveLimitObj");

// Exactly `count` finite numbers, each followed by one separator (a space or
// a comma; runs of them are taken as one) or the end.
bool ReadNumbers(const char* text, float* out, int count)
{
    // A null text fails here, so callers can pass a column's text on without testing it.
    if (!text)
        return false;
    const char* p = text;
    int n = 0;
    while (true)
    {
        // Runs before each number and once more after the last, so leading and trailing separators
        // are accepted: " 1, 2 ,3 " still gives three numbers.
        while (*p == ' ' || *p == ',' || *p == '\t')
            ++p;
        if (!*p)
            break;
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        // end == p means that no number starts here. Testing n before the store refuses a surplus
        // number instead of writing past the caller's array.
        if (end == p || !std::isfinite(v) || n >= count)
            return false;
        // strtof stops at the first character it can't use, so "1.5x" would otherwise pass as 1.5.
        if (*end && *end != ' ' && *end != ',' && *end != '\t')
            return false;
        out[n++] = v;
        p = end;
    }
    // Too few numbers fail as well. By then out may be partly written, so its contents count only
    // when the answer is true.
    return n == count;
}

// Tells an omitted optional text from a malformed one. A comma is not blank here, so a matrix text
// of "," goes on to ReadNumbers and fails there.
bool Empty(const char* text)
{
    if (!text)
        return true;
    while (*text == ' ' || *text == '\t')
        ++text;
    return !*text;
}

// The integer answer of a container or camera call; false when the call was
// not handled, failed or answered nothing.
bool CallForInt(Item* on, int id, const script::ARGS& args, long* answer)
{
    if (!on)
        return false;
    // The three tests keep *answer untouched unless there is a real value, so a caller never takes
    // a leftover number for an id.
    script::CFUNRESULT r = on->fun(id, args, nullptr);
    if (!r.IsCall() || r.isError() || !r.hasValue())
        return false;
    if (answer)
        *answer = r.value()->to_long();
    return true;
}

void CallPlain(Item* on, int id, const script::ARGS& args)
{
    if (on)
        on->fun(id, args, nullptr);
}

script::ARGS Longs(std::initializer_list<long> values)
{
    script::ARGS a;
    for (long v : values)
        a.add(v);
    return a;
}
} // namespace

CMgrCbv::~CMgrCbv() = default;

void CMgrCbv::update()
{
    xprobescope scope(__FILE__, __LINE__, "CMgrCbv::update");
    Item::update();
}

bool CMgrCbv::OnDelete()
{
    // The raw interface pointer is cleared before the reference that keeps its item alive, so it
    // never outlives the body.
    m_pPhyBody = nullptr;
    m_phyBodyItem = VREF();
    ClearCamBv();
    return true;
}

// The pose is checked before anything is assigned, so a failed call leaves the earlier bindings as
// they were. The body and the skinned model are optional: without them the call still succeeds.
bool CMgrCbv::Init(Item* container, const char* modelName, Item* poseItem)
{
    void* pose = nullptr;
    if (!poseItem || !poseItem->QueryInterface2(IID_IObjPoseMgr, &pose) || !pose)
        return false;
    m_pModelPose = static_cast<IObjPoseMgr*>(pose);
    m_poseItem = poseItem;
    m_pPhysCbv = container;
    m_pPhyBody = nullptr;
    m_phyBodyItem = VREF();
    Item* parent = getParent();
    // Without a body PlaceVolume and UpdateCamVolumes do nothing; boxes can still be loaded into
    // the container.
    if (Item* body = parent ? parent->find("PhyBody", 1) : nullptr)
    {
        void* phys = nullptr;
        if (body->QueryInterface2(IID_IPhysics4Game, &phys) && phys)
        {
            m_pPhyBody = static_cast<IPhysics4Game*>(phys);
            m_phyBodyItem = body;
        }
    }
    m_pSkinModel = nullptr;
    m_skinItem = VREF();
    if (parent && modelName && *modelName)
    {
        // An item of that name but of another class is not taken. BoneIndexOf then answers -1 for
        // every name, and the boxes load as fixed ones.
        if (auto* model = dynamic_cast<LM3D_SkinModel*>(parent->find(modelName, 3)))
        {
            m_pSkinModel = model;
            m_skinItem = model;
        }
    }
    return true;
}

bool CMgrCbv::SetBodyId(int argc, int32_t first, void* shareDt)
{
    if (argc >= 2)
    {
        m_ObjType = first;
        const int32_t key = first;
        TBDATA::CDBRow row(CGameStatic::kServerDb, "rolescp", 0, &key, 0);
        const char* db = row.IsReady() ? row.GetString(6) : nullptr;
        m_DbName = db ? db : "";
        m_DbNameHash = script::ScrivoObject::hascord(m_DbName.c_str(), int(m_DbName.size()));
        return true;
    }
    // Rows that are already loaded give the type and the database name without a query. This form
    // loads no boxes; that is left to later calls.
    auto* share = static_cast<ShareDt*>(shareDt);
    if (share && share->IsReady())
    {
        m_ObjType = share->rolescp.GetInt(5);
        // A null column becomes an empty name, which LoadVolumes refuses.
        const char* db = share->rolescp.GetString(6);
        m_DbName = db ? db : "";
        m_DbNameHash = script::ScrivoObject::hascord(m_DbName.c_str(), int(m_DbName.size()));
        return true;
    }
    const int32_t key = first;
    TBDATA::CDBRow row(CGameStatic::kServerDb, "rolescp", 0, &key, 0);
    if (!row.IsReady())
        return false;
    // This form leaves m_DbName alone and loads the boxes itself, so Init must have bound the
    // container first. The result of that load is not passed on: true only means that the role's
    // row was found.
    m_ObjType = row.GetInt(5);
    LoadVolumesByType(m_ObjType);
    return true;
}

bool CMgrCbv::ParseRow(const char* size, const char* bone, const char* matrix, D3DXVECTOR3& half, CbvRec& rec)
{
    float s[3];
    if (!ReadNumbers(size, s, 3))
        return false;
    // The table holds full sizes and the physics takes halves: "2 4 6" becomes (1, 2, 3).
    half = D3DXVECTOR3(s[0] * 0.5f, s[1] * 0.5f, s[2] * 0.5f);
    D3DXMATRIX m;
    // Without a matrix text the box stands unturned at the origin. Otherwise the sixteen numbers
    // go straight into the matrix, row by row from _11, so a text must list them in that order.
    if (Empty(matrix))
        D3DXMatrixIdentity(&m);
    else if (!ReadNumbers(matrix, &m._11, 16))
        return false;
    // Rows put the box's origin at its foot; the physics wants its centre.
    m._41 += m._21 * half.y;
    // The second row is where the matrix sends the box's own y axis, so half.y times that row
    // leads from foot to centre for a turned box too. With an identity matrix and half.y = 2, _42
    // goes from 0 to 2.
    m._42 += m._22 * half.y;
    m._43 += m._23 * half.y;
    rec.transform = m;
    // A bone that is named but not found also gives -1, so the row is kept as a fixed box rather
    // than skipped.
    rec.bone = Empty(bone) ? -1 : BoneIndexOf(bone);
    return true;
}

// Looks the bone up and also enters it in m_Bones. Only bones entered there are refreshed by
// RefreshBones and found by PlaceVolume and UpdateCamVolumes.
int CMgrCbv::BoneIndexOf(const char* name)
{
    if (!m_pSkinModel || !name || !m_pSkinModel->get_SkinPlayer())
        return -1;
    const int index = m_pSkinModel->FindBoneByName(name);
    if (index < 0)
        return -1;
    // Boxes on the same bone share one entry. It starts as identity and stays so until the model
    // gives a matrix.
    if (m_Bones.find(index) == m_Bones.end())
    {
        BoneRec rec;
        rec.bone = index;
        D3DXMatrixIdentity(&rec.matrix);
        if (const K3Matrix4* rel = m_pSkinModel->get_CurBoneMatrixRel(index))
            rec.matrix = *rel;
        m_Bones.emplace(index, rec);
    }
    return index;
}

// The callers pass the column numbers because the layouts differ: a model database table starts at
// column 0, CollisionBv at column 2. Unusable rows are skipped without failing the load, so true
// can also mean that no box was made.
template <class Table>
bool CMgrCbv::LoadRows(Table& table, int nameCol, int flagCol, int sizeCol, int boneCol, int matCol)
{
    if (!table.IsReady())
        return false;
    Item* container = m_pPhysCbv.get();
    // The container's boxes and the records go together, since the records hold the ids of those
    // boxes.
    CallPlain(container, kClearCbv, script::ARGS());
    m_Volumes.clear();
    const int rows = table.GetRowCount();
    for (int i = 0; i < rows; ++i)
    {
        xref<TBDATA::CDBRow> row = table.GetRow(i);
        // A flag other than 0 takes the row out of use.
        if (!row || !row->IsReady() || row->GetInt(flagCol) != 0)
            continue;
        D3DXVECTOR3 half;
        CbvRec rec;
        if (!ParseRow(row->GetString(sizeCol), row->GetString(boneCol), row->GetString(matCol), half, rec))
            continue;
        const char* name = row->GetString(nameCol);
        const std::string volumeName = name ? name : "";
        // The handles point at this pass's locals and end with it, so the container has to be
        // called before the pass is over.
        qfx::NativeCallHandle transform(kCbvTransformHandleType, &rec.transform);
        qfx::NativeCallHandle extents(kCbvHalfExtentsHandleType, &half);
        // The coarse volume gets no record, so ScaleVolume, RemoveVolume and the bone updates
        // never reach it.
        if (volumeName == kCoarseName)
        {
            CallPlain(container, kSetCbvCoarse, Longs({long(transform.handle()), long(extents.handle())}));
            continue;
        }
        long physId = 0;
        // Later calls address a box by its id, so one without an id is not recorded.
        if (!CallForInt(container, kAddCbv, Longs({long(transform.handle()), long(extents.handle())}), &physId))
            continue;
        // Only the hash of the name is kept; ScaleVolume and RemoveVolume hash their argument the
        // same way to find the box.
        rec.nameId = script::ScrivoObject::hascord(volumeName.c_str(), int(volumeName.size()));
        rec.physId = int32_t(physId);
        m_Volumes.push_back(rec);
        // Has to follow push_back, because PlaceVolume returns while m_Volumes is empty. It puts a
        // box on its bone at once instead of at the next update.
        PlaceVolume(m_Volumes.back());
    }
    return true;
}

bool CMgrCbv::LoadVolumes(const char* table)
{
    // Needs the container from Init and a database name from SetBodyId.
    if (!m_pPhysCbv || m_DbName.empty() || !table || !*table)
        return false;
    TBDATA::CDBTable t(m_DbName.c_str(), table, true);
    return LoadRows(t, 0, 1, 2, 3, 4);
}

bool CMgrCbv::LoadVolumesByType(int32_t type)
{
    if (!m_pPhysCbv)
        return false;
    TBDATA::CDBTable t;
    const std::string sql = "SELECT * FROM CollisionBv WHERE Type=" + std::to_string(type);
    t.Select(CGameStatic::kClientDb, sql.c_str(), nullptr, true);
    return LoadRows(t, 2, 3, 4, 5, 6);
}

bool CMgrCbv::LoadCamVolumes(int32_t type)
{
    Window* window = getWindow();
    if (!window)
        return false;
    Item* camera = window->find("MgrCamera", 5);
    if (!camera)
        return false;
    m_pCamMgr = camera;
    TBDATA::CDBTable t;
    const std::string sql = "SELECT * FROM CamBv WHERE ObjType=" + std::to_string(type);
    t.Select(CGameStatic::kClientDb, sql.c_str(), nullptr, true);
    std::vector<SBox> boxes;
    const int rows = t.IsReady() ? t.GetRowCount() : 0;
    for (int i = 0; i < rows; ++i)
    {
        xref<TBDATA::CDBRow> row = t.GetRow(i);
        if (!row || !row->IsReady())
            continue;
        D3DXVECTOR3 half;
        CbvRec rec;
        if (!ParseRow(row->GetString(2), row->GetString(3), row->GetString(4), half, rec))
            continue;
        // The box goes over with its size and an identity transform. Its real transform stays in
        // rec and reaches the camera through UpdateCamVolumes.
        SBox box;
        D3DXMatrixIdentity(&box.transform);
        box.halfSize = half;
        // Both lists grow together, so the matrices sent later follow the order in which the boxes
        // were handed over.
        boxes.push_back(box);
        m_CamVolumes.push_back(rec);
    }
    // With no usable row the camera is not asked for a limit object. loadBv then answers ERR even
    // if the physics boxes loaded.
    if (boxes.empty())
        return false;
    // The camera gets the address of the first box and the count, so the vector must not change
    // until the call is over.
    qfx::NativeCallHandle first(kCbvBoxArrayHandleType, boxes.data());
    long limitId = 0;
    if (!CallForInt(camera, kAddLimitObj, Longs({long(first.handle()), long(boxes.size())}), &limitId))
        return false;
    m_CamLimitId = int32_t(limitId);
    // Replaces the identity transforms right away, if there is a body to follow.
    UpdateCamVolumes();
    return true;
}

void CMgrCbv::PlaceVolume(const CbvRec& rec)
{
    if (m_Volumes.empty() || !m_pPhyBody)
        return;
    auto bone = m_Bones.find(rec.bone);
    // A fixed box keeps the transform it was created with.
    if (rec.bone < 0 || bone == m_Bones.end())
        return;
    D3DXMATRIX placed;
    // D3DX works with row vectors, so the left matrix applies first: the box's place on the bone,
    // then the bone's place on the body. A centre at y = 2 on a bone moved up by 10 ends at y =
    // 12. The body's own matrix is not included here.
    D3DXMatrixMultiply(&placed, &rec.transform, &bone->second.matrix);
    m_pPhyBody->IPhy_UpdateCbvPose(uint32_t(rec.physId), &placed);
}

void CMgrCbv::RefreshBones()
{
    if (!m_pSkinModel)
        return;
    // A bone for which the model has no matrix now keeps its last one.
    for (auto& [index, rec] : m_Bones)
        if (const K3Matrix4* rel = m_pSkinModel->get_CurBoneMatrixRel(index))
            rec.matrix = *rel;
}

void CMgrCbv::OnUpdate(unsigned long)
{
    // The bones come first; otherwise the boxes would be placed with the previous update's
    // matrices.
    RefreshBones();
    for (const CbvRec& rec : m_Volumes)
        PlaceVolume(rec);
    UpdateCamVolumes();
}

void CMgrCbv::UpdateCamVolumes()
{
    if (!m_pCamMgr || !m_pPhyBody || m_CamLimitId < 0 || m_CamVolumes.empty())
        return;
    const D3DXMATRIX* bodyPose = m_pPhyBody->IPhy_GetCtrPose();
    D3DXMATRIX body;
    // Without a body pose the boxes are placed as if the body stood at the origin.
    if (bodyPose)
        body = *bodyPose;
    else
        D3DXMatrixIdentity(&body);
    std::vector<D3DXMATRIX> world(m_CamVolumes.size());
    for (size_t i = 0; i < m_CamVolumes.size(); ++i)
    {
        const CbvRec& rec = m_CamVolumes[i];
        D3DXMATRIX local = rec.transform;
        auto bone = m_Bones.find(rec.bone);
        // Unlike in PlaceVolume, a box without a bone is not left out: it has to follow the body,
        // so its own transform is used as it is.
        if (rec.bone >= 0 && bone != m_Bones.end())
            D3DXMatrixMultiply(&local, &rec.transform, &bone->second.matrix);
        // The body's matrix comes last and takes the box from body space to world space.
        D3DXMatrixMultiply(&world[i], &local, &body);
    }
    qfx::NativeCallHandle first(kCbvMatrixArrayHandleType, world.data());
    // One call carries the matrices of the whole limit object; world and its handle must live
    // until it returns.
    CallPlain(m_pCamMgr.get(), kUpdateLimitObj, Longs({long(m_CamLimitId), long(first.handle()), long(world.size())}));
}

// The factors apply to the box's present size, not to the loaded one, so calls add up: x = 2 given
// twice makes the box four times as wide. Only the first box with the name is changed, and an
// unknown name does nothing.
void CMgrCbv::ScaleVolume(float x, float y, float z, const char* name)
{
    const std::string n = name ? name : "";
    const int id = script::ScrivoObject::hascord(n.c_str(), int(n.size()));
    Item* container = m_pPhysCbv.get();
    for (const CbvRec& rec : m_Volumes)
    {
        if (rec.nameId != id)
            continue;
        D3DXVECTOR3 half(0, 0, 0);
        {
            // The container writes the present half extents into half through this handle; the
            // inner block ends the handle before half is used.
            qfx::NativeCallHandle out(kCbvHalfExtentsHandleType, &half);
            script::CFUNRESULT r = container ? container->fun(kGetCbvSize, Longs({long(rec.physId), long(out.handle())}))
                                             : script::CFUN_NORUN;
            // Without the current size a new one would be made from zero.
            if (!r.IsCall() || r.isError())
                return;
        }
        // The growth of the half height, which is also how far the centre must rise. With half.y =
        // 2 and y = 1.5, dy is 1: a centre at 2 moves to 3, the half height becomes 3, and the
        // bottom stays at 0.
        const float dy = (y - 1.0f) * half.y;
        if (std::fabs(y - 1.0f) > 0.00001f)
        {
            // Keeps the box's bottom where it was.
            D3DXVECTOR3 offset(0, dy, 0);
            qfx::NativeCallHandle by(kCbvVectorHandleType, &offset);
            CallPlain(container, kTranslateCbv, Longs({long(rec.physId), long(by.handle())}));
        }
        // half.y + dy equals y * half.y. The x and z sides grow evenly about the centre, so they
        // need no shift.
        D3DXVECTOR3 size(x * half.x, half.y + dy, z * half.z);
        qfx::NativeCallHandle extents(kCbvHalfExtentsHandleType, &size);
        CallPlain(container, kSetCbvSize, Longs({long(rec.physId), long(extents.handle())}));
        return;
    }
}

// The box is taken out through the body, not through the container. Without a body only the record
// goes.
void CMgrCbv::RemoveVolume(const char* name)
{
    const std::string n = name ? name : "";
    const int id = script::ScrivoObject::hascord(n.c_str(), int(n.size()));
    for (auto it = m_Volumes.begin(); it != m_Volumes.end(); ++it)
    {
        if (it->nameId != id)
            continue;
        if (m_pPhyBody)
            m_pPhyBody->IPhy_RemoveCbv(uint32_t(it->physId));
        m_Volumes.erase(it);
        // erase has made the iterator invalid, so the loop must end here.
        return;
    }
}

// Asks the body afresh on each call and answers 0 when there is no body or it has no data. Only
// the trace in SwitchState uses it.
int32_t CMgrCbv::BodyRoleId()
{
    Item* parent = getParent();
    Item* body = parent ? parent->find("PhyBody", 1) : nullptr;
    void* data = nullptr;
    if (body && body->QueryInterface2(IID_BodyData, &data) && data)
        return static_cast<BodyData*>(data)->bodyId;
    return 0;
}

// The records and the limit id are kept, so switching back on needs no new load. The camera is
// told only once LoadCamVolumes has found it.
void CMgrCbv::SwitchState(bool on)
{
    enableUpdate(on ? 1 : 0);
    if (m_pCamMgr)
        CallPlain(m_pCamMgr.get(), kSwitchLimitObj, Longs({long(m_CamLimitId), on ? 1L : 0L}));
    ixprobe::getInstance()->trace("【MgrCbv】开关：RID=%i，状态=%s\n", BodyRoleId(), on ? "启用" : "禁用");
}

void CMgrCbv::OnDead()
{
    if (m_pCamMgr)
        CallPlain(m_pCamMgr.get(), kRemoveLimitObj, script::ARGS(long(m_CamLimitId)));
}

// The limit is removed while its id is still known, and only then is the id reset. Clearing
// m_pCamMgr makes a second call do nothing, as when a script clears the boxes before OnDelete
// does.
void CMgrCbv::ClearCamBv()
{
    if (!m_pCamMgr)
        return;
    CallPlain(m_pCamMgr.get(), kRemoveLimitObj, script::ARGS(long(m_CamLimitId)));
    m_CamLimitId = -1;
    m_CamVolumes.clear();
    m_pCamMgr = nullptr;
}

const script::MemberTable& CMgrCbv::scriptMemberTable()
{
    using M = script::Members<CMgrCbv>;
    // Built once, on the first call, and shared by all objects of the class.
    static const script::MemberTable t = script::MemberTable::make<CMgrCbv, Item>({
        M::method("init",
                  [](CMgrCbv& c, MemberArgs& a)
                  {
                      // An object that is not an Item becomes null. A null pose makes Init fail; a
                      // null container is accepted, but the box loads then refuse.
                      auto* container = dynamic_cast<Item*>(a.object(0));
                      auto* pose = dynamic_cast<Item*>(a.object(2));
                      const std::string model(a.text(1));
                      return c.Init(container, model.c_str(), pose) ? Ret::ok() : Ret::err();
                  })
            .doc("(volume container, skinned model name, model-pose item) binds the container, the body and the "
                 "model; ERR when the third item has no model pose"),
        M::method("SETBODYID",
                  [](CMgrCbv& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      script::CLALLFUNEXDATA* extra = a.extra();
                      // The shared rows come with the call's extra data, not as an argument;
                      // without them SetBodyId reads the table itself.
                      return c.SetBodyId(a.count(), int32_t(a.toLong(0)), extra ? extra->data : nullptr) ? Ret::ok()
                                                                                                      : Ret::err();
                  })
            .doc("(role id, or object type and model database key) the object type and model database; a role "
                 "id without shared rows loads the type's CollisionBv boxes; ERR without the rolescp row"),
        M::method("loadCbv",
                  [](CMgrCbv& c, MemberArgs& a)
                  {
                      const std::string table(a.text(0));
                      return c.LoadVolumes(table.c_str()) ? Ret::ok() : Ret::err();
                  })
            .doc("(table) the boxes of that table of the model database"),
        M::method("loadCbvEx",
                  [](CMgrCbv& c, MemberArgs& a)
                  { return c.LoadVolumesByType(int32_t(a.toLong(0))) ? Ret::ok() : Ret::err(); })
            .doc("(object type) the CollisionBv boxes of the type"),
        M::method("loadBv",
                  [](CMgrCbv& c, MemberArgs&)
                  {
                      // Both values come from SetBodyId, so SETBODYID has to run before this.
                      if (c.m_DbName.empty() || !c.m_ObjType)
                          return Ret::err();
                      // Both loads run before their results are joined, so a failed camera load
                      // does not keep the physics boxes from loading.
                      const bool cam = c.LoadCamVolumes(c.m_ObjType);
                      const bool boxes = c.LoadVolumes("PhysCbv");
                      return cam && boxes ? Ret::ok() : Ret::err();
                  })
            .doc("() the camera boxes of the object type and the PhysCbv boxes of the model database"),
        M::method("scaleCbv",
                  [](CMgrCbv& c, MemberArgs& a)
                  {
                      const std::string name = a.count() > 3 ? std::string(a.text(3)) : kDefaultScaleName;
                      c.ScaleVolume(float(a.toDouble(0)), float(a.toDouble(1)), float(a.toDouble(2)), name.c_str());
                      return Ret::ok();
                  })
            .doc("(x, y, z[, volume name]) scales a box, its bottom kept in place (default PHY_shenti)"),
        M::method("removeCbv",
                  [](CMgrCbv& c, MemberArgs& a)
                  {
                      const std::string name(a.text(0));
                      c.RemoveVolume(name.c_str());
                      return Ret::ok();
                  })
            .doc("(volume name) removes the first box of that name"),
        M::method("SwitchState",
                  [](CMgrCbv& c, MemberArgs& a)
                  {
                      c.SwitchState(a.toLong(0) != 0);
                      return Ret::ok();
                  })
            .doc("(on) the updates and the camera limit on or off"),
        M::method("onDead",
                  [](CMgrCbv& c, MemberArgs&)
                  {
                      c.OnDead();
                      return Ret::ok();
                  })
            .doc("() takes the camera limit away"),
        M::method("ClearCamBv",
                  [](CMgrCbv& c, MemberArgs&)
                  {
                      c.ClearCamBv();
                      return Ret::ok();
                  })
            .doc("() removes the camera boxes"),
    });
    return t;
}
