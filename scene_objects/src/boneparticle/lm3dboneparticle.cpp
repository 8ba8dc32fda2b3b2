// The bone particle object, its bone link, the animation set and bone
// controller items, and their script members.
#include "lm3dboneparticle.h"

#include <cstring>
#include <string>

#include "k3ddevice.h"
#include "k3dresmgr.h"
#include "lm3ddev.h"
#include "lm3dstart.h"
#include "qfxfile.h"
#include "qfxhelper.h"
#include "scriptvalue.h"
#include "xbcfile.h"

namespace
{
using script::MemberArgs;
using script::Ret;

// The texts of the controller's alerts for too few arguments.
enum : int
{
    // These values are passed to GetStringRes as they are, so they have to match the numbering of
    // the string resources.
    kTextCreateAnimation = 1,
    kTextMove = 2,
    kTextRotation = 3,
    kTextScale = 4,
    kTextKey = 5,
};

// The item's millisecond clock cut to 32 bits. Only the difference between two readings is used,
// never the value itself.
int32_t Clock(Item& item)
{
    return static_cast<int32_t>(item.currentTimeMillis());
}

// Asks a script argument for the named class. When exuviate() gives an inner object, that one is
// asked instead of the wrapper. An argument that is no object gives an empty reference, which the
// callers' dynamic_cast turns into null.
VREF AskFor(MemberArgs& a, int i, const char* className)
{
    script::ScriptObject* o = a.object(i);
    if (!o)
        return VREF();
    VREF inner = o->exuviate();
    script::ScriptObject* target = inner ? inner.get() : o;
    return target->QueryInterface(qfx_singlebyte::XString(className));
}

// Reads arguments first to first + 2 without checking the count; callers compare it beforehand.
D3DXVECTOR3 Vec(MemberArgs& a, int first)
{
    return D3DXVECTOR3(float(a.toDouble(first)), float(a.toDouble(first + 1)), float(a.toDouble(first + 2)));
}

// Fills the matrix row by row from 16 arguments, so the position comes from first + 12 to first +
// 14. With first = 2 the last one read is argument 17, which is why "AddBone" asks for 18.
K3Matrix4 Mat(MemberArgs& a, int first)
{
    K3Matrix4 m;
    for (int i = 0; i < 16; ++i)
        (&m.m[0][0])[i] = float(a.toDouble(first + i));
    return m;
}

// The match is exact and case-sensitive, and null is refused. Kinds from scripts and from loaded
// files both pass this test before a child is made.
bool IsKind(const char* kind)
{
    return kind && (std::strcmp(kind, "particle") == 0 || std::strcmp(kind, "fmodel") == 0);
}

// The movable's "LinkParticleBone": the model has answered to
// "LM3D_BoneParticle".
LM3D_ModelLink* MakeParticleBoneLink(script::ScriptObject* model, const char* name, long index)
{
    auto* owner = dynamic_cast<LM3D_BoneParticle*>(model);
    if (!owner)
        return nullptr;
    // A name takes precedence; the index counts only when no name is given.
    return name ? new LM3D_ParticleLink_Bone(owner, name) : new LM3D_ParticleLink_Bone(owner, int(index));
}

// Exists for its initialiser, which runs at program start and hands the maker to the movable. The
// movable can thus create this link through a pointer, without knowing the bone particle's
// classes.
const bool g_bMakerSet = []
{
    LM3D_Movable::sm_pMakeParticleBoneLink = &MakeParticleBoneLink;
    return true;
}();
} // namespace

// ---- the bone particle ----

LM3D_BoneParticle::LM3D_BoneParticle() : m_nLastUpdate(Clock(*this)) {}

LM3D_BoneParticle::~LM3D_BoneParticle()
{
    // The render-ables go first, while the effect that their links look up bones in still exists.
    m_RenderAbles.clear();
    m_pEffect = nullptr;
}

void LM3D_BoneParticle::OnCreat()
{
    LM3D_Movable::OnCreat();
    // Without a device there is no effect, so the other members test m_pEffect before use. A
    // repeated call keeps the effect and its bones.
    if (!m_pEffect && LM3D_Device::GetDevice())
        m_pEffect = REF<k3d::BoneParticle>(new k3d::BoneParticle(LM3D_Device::GetDevice()));
}

// Advances the bones by the time since the last call, then the attached objects. The constructor
// takes the first clock reading, so the first call measures from creation; readings of 1000 and
// 1016 give a step of 16 ms.
void LM3D_BoneParticle::update()
{
    const int32_t now = Clock(*this);
    m_nElapsed = now - m_nLastUpdate;
    m_nLastUpdate = now;
    const K3Matrix4& root = m_pLink ? m_pLink->GetMatrix() : K3Matrix4::IDENTITY;
    // The bones move before the children are updated, because a child's link reads its bone's
    // world matrix; the other order would leave children one update behind.
    if (m_pEffect)
        m_pEffect->update(m_nElapsed, root);
    // A copy: an update may place more render-ables.
    const std::vector<script::VREFT<LM3D_RenderAble>> placed = m_RenderAbles;
    for (const auto& r : placed)
        r->update();
}

// Draws just the attached objects; the bones themselves have no picture. The children's results
// are not passed on, the answer is 1 in every case.
int LM3D_BoneParticle::OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights)
{
    for (const auto& r : m_RenderAbles)
        r->OnRender(device, mask, clip, lights);
    return 1;
}

// The box stays empty whatever is attached, so it tells nothing about the extent of the children.
const K3RadiusBox3& LM3D_BoneParticle::get_BoundBox() const
{
    return K3RadiusBox3::EMPTYBOX;
}

// Common end of both AddRenderAble forms: the object enters the list that update() and OnRender()
// walk, and its link ties it to the bone. The object must not be null; both callers test that.
bool LM3D_BoneParticle::Place(LM3D_RenderAble* renderable, LM3D_ParticleLink_Bone* link)
{
    m_RenderAbles.emplace_back(renderable);
    renderable->set_Link(link);
    return true;
}

// The id is not checked here. The link looks it up at each use, so the bone may be added after the
// object.
bool LM3D_BoneParticle::AddRenderAble(LM3D_RenderAble* renderable, int boneId)
{
    if (!renderable)
        return false;
    return Place(renderable, new LM3D_ParticleLink_Bone(this, boneId));
}

// The bone has to exist already, because the link turns the name into an id while it is being
// built.
bool LM3D_BoneParticle::AddRenderAble(LM3D_RenderAble* renderable, const char* boneName)
{
    if (!renderable)
        return false;
    return Place(renderable, new LM3D_ParticleLink_Bone(this, boneName));
}

// Creates a render-able of the given kind, loads path + file into it, sets its local matrix and
// hangs it on the bone. Null when the kind yields no render-able. It does not record the child in
// the effect; AttachRenderAble does that.
LM3D_RenderAble* LM3D_BoneParticle::MakeChild(const char* kind, const char* file, const char* boneName,
                                              const D3DXVECTOR3& pos, const D3DXVECTOR3& rotation,
                                              const D3DXVECTOR3& scale)
{
    Item* made = __NEW(__FILE__, __LINE__, kind, this, true);
    auto* child = dynamic_cast<LM3D_RenderAble*>(made);
    if (!child)
        return nullptr;
    // The two texts are joined directly: "fx/" and "fire" give "fx/fire", while "fx" would give
    // "fxfire".
    const std::string path = std::string(static_cast<const char*>(m_strPath)) + (file ? file : "");
    child->setSrc(path.c_str());
    // The vector holds yaw, pitch and roll in x, y and z. The angles are set before the matrix is
    // read back, since scale and position are then written into that copy.
    child->set_YPR(K3Vector3(rotation.x, rotation.y, rotation.z));
    K3Matrix4 local = child->get_Matrix();
    local.SetScale(scale.x, scale.y, scale.z);
    // The position belongs in the fourth row, the same cells a bone's translation is read from.
    local.m[3][0] = pos.x;
    local.m[3][1] = pos.y;
    local.m[3][2] = pos.z;
    child->set_Matrix(local);
    child->InvalidateWorld();
    AddRenderAble(child, boneName);
    return child;
}

// Makes a child and records it in the effect so that Save can write it. An unknown kind is refused
// before anything is made or recorded; true says that the kind was accepted, not that the file
// loaded.
bool LM3D_BoneParticle::AttachRenderAble(const char* kind, const char* file, const char* boneName,
                                         const D3DXVECTOR3& pos, const D3DXVECTOR3& rotation, const D3DXVECTOR3& scale)
{
    if (!IsKind(kind))
        return false;
    MakeChild(kind, file, boneName, pos, rotation, scale);
    // The file is recorded without m_strPath, because setSrc puts the path in front again when the
    // saved file is loaded; a recorded "fx/fire" would become "fx/fx/fire". Mind the order of the
    // vectors: rotation, scale, position here, but position, rotation, scale in MakeChild.
    if (m_pEffect)
        m_pEffect->AddRenderAbleInfo(file ? file : "", kind, boneName ? boneName : "", rotation, scale, pos);
    return true;
}

// Loads the description into the effect and makes a child for each render-able record of a known
// kind; other kinds are skipped. The path has to be set before this call, as the children's files
// are joined with it here. Children already attached stay in the list.
void LM3D_BoneParticle::setSrc(const char* file)
{
    if (!m_pEffect || !file)
        return;
    m_pEffect->SetRes(file);
    k3d::BoneParticleRes* res = m_pEffect->GetRes();
    // No description means nothing to attach; the effect itself remains usable.
    if (!res)
        return;
    // A copy: the records may grow while children are made.
    const std::vector<k3d::RenderAbleInfo> records = res->GetRenderAbles();
    // MakeChild is called directly instead of AttachRenderAble, which would record again what the
    // description already lists.
    for (const k3d::RenderAbleInfo& r : records)
        if (IsKind(r.Type))
            MakeChild(r.Type, r.File, r.BoneName, r.Position, r.Rotation, r.Scale);
}

// False only when there is no effect; the set is handed on as it is, null included.
bool LM3D_BoneParticle::SetAnimation(k3d::PSBoneAnimationManager* set)
{
    if (!m_pEffect)
        return false;
    m_pEffect->SetAnimation(set);
    return true;
}

bool LM3D_BoneParticle::SetAnimationSrc(const char* file)
{
    if (!m_pEffect || !file || !LM3D_Device::GetDevice())
        return false;
    return m_pEffect->SetAnimationFromFileName(file);
}

// The effect fills the writer and the writer then puts its content into the file. Without an
// effect the file is still written, with nothing from this object in it.
bool LM3D_BoneParticle::Save(const char* file)
{
    VFile out;
    if (!file || !out.Open(file, 0x1001))
        return false;
    REF<XbcFileWrite> writer(new XbcFileWrite());
    if (m_pEffect)
        m_pEffect->Save(writer.get());
    writer->Save(out);
    out.Close();
    return true;
}

void LM3D_BoneParticle::SetEditMode(bool on)
{
    if (m_pEffect)
        m_pEffect->SetIsEditMode(on);
}

// Built once, at the first call, and shared by all bone particles. A setter ignores a call without
// arguments and answers true. The methods answer -1 when arguments or something they need are
// missing, else 1; that 1 does not report whether a file was loaded or an object attached.
const script::MemberTable& LM3D_BoneParticle::scriptMemberTable()
{
    using M = script::Members<LM3D_BoneParticle>;
    using B = LM3D_BoneParticle;
    static const script::MemberTable t = script::MemberTable::make<LM3D_BoneParticle, LM3D_RenderAble>({
        M::setter("path",
                  [](B& b, MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          b.set_Path(a.cstr(0));
                      return true;
                  })
            .doc("(text) put in front of the file of every attached render-able, as it is (no separator)"),
        M::setter("SetEditMode",
                  [](B& b, MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          b.SetEditMode(a.toLong(0) > 0);
                      return true;
                  })
            .doc("(number) above 0: edit mode, a new empty description that bones, relations and render-ables "
                 "fill; else edit mode off"),
        M::setter("src",
                  [](B& b, MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          b.setSrc(a.cstr(0));
                      return true;
                  })
            .doc("(file) loads the bone particle file and attaches its particles and frame models to their bones"),
        M::setter("AnimationSrc",
                  [](B& b, MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          b.SetAnimationSrc(a.cstr(0));
                      return true;
                  })
            .doc("(file) the animation set that moves the bones"),
        M::method("AddBone",
                  [](B& b, MemberArgs& a)
                  {
                      k3d::BoneParticle* effect = b.get_Effect();
                      // Eleven is id, name and three vectors of three numbers.
                      if (!effect || a.count() < 11)
                          return Ret::integer(-1);
                      auto* bone = new k3d::PSBone(int(a.toLong(0)), a.cstr(1), nullptr);
                      // Eighteen is id, name and 16 matrix numbers. With 12 to 17 arguments the
                      // vector form is used and those after the eleventh are ignored.
                      if (a.count() >= 18)
                      {
                          bone->SetLocalMat(Mat(a, 2));
                      }
                      else
                      {
                          // The order is rotation, scale, position, unlike "AttachRenderAble",
                          // which takes the position first.
                          bone->SetRotation(Vec(a, 2));
                          bone->SetScale(Vec(a, 5));
                          bone->SetPos(Vec(a, 8));
                      }
                      // AddBone gives no result, so the size of the bone list tells whether the
                      // bone was taken. A refused duplicate is released here, as nobody else holds
                      // it; an accepted one must not be, since its reference now belongs to the
                      // effect.
                      const size_t before = effect->GetBones().size();
                      effect->AddBone(bone);
                      if (effect->GetBones().size() == before)
                          bone->Release();
                      return Ret::integer(1);
                  })
            .doc("(id, name, rotation x y z, scale x y z, position x y z) or (id, name, 16 numbers of the matrix "
                 "row by row) adds a bone without a parent; an id or name already present is not added"),
        M::method("AddBoneRelation",
                  [](B& b, MemberArgs& a)
                  {
                      if (!b.get_Effect() || a.count() < 2)
                          return Ret::integer(-1);
                      k3d::BoneRelation r;
                      // Neither id is compared with the existing bones here, and no parent changes
                      // until "RefurbishBone" is called.
                      r.Parent = int32_t(a.toLong(0));
                      r.Child = int32_t(a.toLong(1));
                      b.get_Effect()->AddBoneRelation(r);
                      return Ret::integer(1);
                  })
            .doc("(parent id, child id) records the relation; \"RefurbishBone\" links the bones by it"),
        M::method("RefurbishBone",
                  [](B& b, MemberArgs&)
                  {
                      if (!b.get_Effect())
                          return Ret::integer(-1);
                      b.get_Effect()->RefurbishBone();
                      return Ret::integer(1);
                  })
            .doc("() every bone's parent again from the recorded relations"),
        M::method("AddRenderAble",
                  [](B& b, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::integer(-1);
                      VREF r = AskFor(a, 0, "LM3D_RenderAble");
                      // An argument that is no render-able leaves the list as it was; the script
                      // still gets 1.
                      if (auto* renderable = dynamic_cast<LM3D_RenderAble*>(r.get()))
                      {
                          // The type of the argument chooses the form: text is taken as a bone
                          // name, anything else as an id.
                          if (LM3D_Movable::IsTextArg(a, 1))
                              b.AddRenderAble(renderable, a.cstr(1));
                          else
                              b.AddRenderAble(renderable, int(a.toLong(1)));
                      }
                      return Ret::integer(1);
                  })
            .doc("(render-able, bone name or id) the object follows the bone and is updated and drawn by this "
                 "one; a name is looked up now, an id every frame"),
        M::method("SetAnimation",
                  [](B& b, MemberArgs& a)
                  {
                      if (!b.get_Effect() || a.count() < 1)
                          return Ret::integer(-1);
                      VREF v = AskFor(a, 0, "LM3D_BoneAnimationScript");
                      auto* anim = dynamic_cast<LM3D_BoneAnimationScript*>(v.get());
                      if (!anim)
                          return Ret::integer(-1);
                      // The effect gets the set the item holds at this moment. If the item later
                      // loads another file or starts a new set, this has to be called again.
                      b.SetAnimation(anim->get_Set());
                      return Ret::integer(1);
                  })
            .doc("(BoneAnimation) its animation set moves the bones"),
        M::method("SetPath",
                  [](B& b, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::integer(-1);
                      b.set_Path(a.cstr(0));
                      return Ret::integer(1);
                  })
            .doc("(text) as the property \"path\""),
        M::method("AttachRenderAble",
                  [](B& b, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::integer(-1);
                      // Each group of three counts only when complete. With 8 arguments the
                      // position is read from 3 to 5, while 6 and 7 are ignored and the rotation
                      // stays zero; a missing scale means 1 on each axis.
                      D3DXVECTOR3 pos(0, 0, 0), rotation(0, 0, 0), scale(1, 1, 1);
                      if (a.count() >= 6)
                          pos = Vec(a, 3);
                      if (a.count() >= 9)
                          rotation = Vec(a, 6);
                      if (a.count() >= 12)
                          scale = Vec(a, 9);
                      // Own copies keep the three texts valid until the child is made and
                      // recorded.
                      const std::string kind(a.text(0)), file(a.text(1)), bone(a.text(2));
                      b.AttachRenderAble(kind.c_str(), file.c_str(), bone.c_str(), pos, rotation, scale);
                      return Ret::integer(1);
                  })
            .doc("(\"particle\" or \"fmodel\", file, bone name[, position x y z[, yaw pitch roll[, scale x y z]]]) "
                 "a new child of path + file on the bone, recorded for \"SaveBoneParticle\""),
        M::method("SaveBoneParticle",
                  [](B& b, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::integer(-1);
                      b.Save(a.cstr(0));
                      return Ret::integer(1);
                  })
            .doc("(file) writes the edited bones, relations and render-ables as a bone particle file"),
        M::method("src",
                  [](B& b, MemberArgs& a)
                  {
                      // Unlike the property, which passes over a missing effect silently, this
                      // form tells the script with -1.
                      if (a.count() < 1 || !b.get_Effect())
                          return Ret::integer(-1);
                      b.setSrc(a.cstr(0));
                      return Ret::integer(1);
                  })
            .doc("(file) as the property \"src\""),
        M::method("AnimationSrc",
                  [](B& b, MemberArgs& a)
                  {
                      // The conditions of SetAnimationSrc are tested beforehand so that the script
                      // gets -1 for a missing effect or device. A file that fails to load still
                      // gives 1.
                      if (a.count() < 1 || !b.get_Effect() || !LM3D_Device::GetDevice())
                          return Ret::integer(-1);
                      b.SetAnimationSrc(a.cstr(0));
                      return Ret::integer(1);
                  })
            .doc("(file) as the property \"AnimationSrc\""),
        M::method("SetEditMode",
                  [](B& b, MemberArgs& a)
                  {
                      if (a.count() < 1 || !b.get_Effect())
                          return Ret::integer(-1);
                      b.SetEditMode(a.toLong(0) > 0);
                      return Ret::integer(1);
                  })
            .doc("(number) as the property \"SetEditMode\""),
    });
    return t;
}

// ---- the bone link ----

LM3D_ParticleLink_Bone::LM3D_ParticleLink_Bone(LM3D_BoneParticle* owner, int boneId)
    : m_pOwner(owner), m_nBoneID(boneId)
{
}

// The name is resolved once, against the effect's present bones, and only the id is kept. If
// owner, effect or bone is missing, the id keeps its initial value. A bone that gets this name
// later is not picked up.
LM3D_ParticleLink_Bone::LM3D_ParticleLink_Bone(LM3D_BoneParticle* owner, const char* boneName) : m_pOwner(owner)
{
    k3d::BoneParticle* effect = owner ? owner->get_Effect() : nullptr;
    if (effect && boneName)
        if (k3d::PSBone* bone = effect->FindBone(qfx_singlebyte::XString(boneName)))
            m_nBoneID = bone->GetBoneID();
}

LM3D_ParticleLink_Bone::LM3D_ParticleLink_Bone(const LM3D_ParticleLink_Bone& other)
    : LM3D_ModelLink(other), m_pOwner(other.m_pOwner), m_nBoneID(other.m_nBoneID)
{
}

// The base part has to be assigned explicitly; otherwise the link would keep its former base state
// beside the new owner and bone.
LM3D_ParticleLink_Bone& LM3D_ParticleLink_Bone::operator=(const LM3D_ParticleLink_Bone& other)
{
    LM3D_ModelLink::operator=(other);
    m_pOwner = other.m_pOwner;
    m_nBoneID = other.m_nBoneID;
    return *this;
}

LM3D_ParticleLink_Bone::~LM3D_ParticleLink_Bone() = default;

// Finds the bone by id at each call, so bones that are added or replaced later take effect without
// a new link. A missing owner, effect or bone gives the identity, which leaves the child at its
// own local matrix. The result refers to the bone's own matrix and must not be kept beyond the
// bone's life.
const K3Matrix4& LM3D_ParticleLink_Bone::GetMatrix()
{
    k3d::BoneParticle* effect = m_pOwner ? m_pOwner->get_Effect() : nullptr;
    k3d::PSBone* bone = effect ? effect->FindBone(m_nBoneID) : nullptr;
    return bone ? bone->GetWorldMat() : K3Matrix4::IDENTITY;
}

// ---- the animation set item ----

LM3D_BoneAnimationScript::~LM3D_BoneAnimationScript() = default;

// The set comes from the device's resource manager and may be in use elsewhere too.
void LM3D_BoneAnimationScript::Load(const char* file)
{
    // The old set is dropped before anything can fail, so after a failed load the item has no set
    // rather than a stale one.
    m_pSet = nullptr;
    k3d::_Device* device = LM3D_Device::GetDevice();
    k3d::_MgrRAMObj* ram = device ? device->GetMgrRAMObj() : nullptr;
    if (!ram || !file)
        return;
    m_pSet = ram->LoadBoneParticleAnimation(_qfxFileFixupPathKeepCase(file));
}

bool LM3D_BoneAnimationScript::SaveAnimation(const char* file)
{
    VFile out;
    // The set and the name are tested before Open, so a call with nothing to save does not touch
    // an existing file.
    if (!m_pSet || !file || !out.Open(file, 0x1001))
        return false;
    REF<XbcFileWrite> writer(new XbcFileWrite());
    m_pSet->Save(writer.get());
    writer->Save(out);
    out.Close();
    return true;
}

// Switching on starts a new, empty set rather than opening the current one for editing, since a
// loaded set is shared and its other users would see the changes. Switching off keeps the set and
// its controllers.
void LM3D_BoneAnimationScript::SetEditMode(bool on)
{
    if (on)
    {
        // Cleared before the device is asked for: without a device the item ends up with no set,
        // and "AddBoneController" then answers -1.
        m_pSet = nullptr;
        if (k3d::_Device* device = LM3D_Device::GetDevice())
        {
            m_pSet = REF<k3d::PSBoneAnimationManager>(new k3d::PSBoneAnimationManager(device, false));
            m_pSet->SetEditMode(true);
        }
    }
    else if (m_pSet)
    {
        m_pSet->SetEditMode(false);
    }
}

// To build a set, a script calls "SetEditMode" with a number above 0, then "AddBoneController" for
// each bone, then "SaveAnimation". Loading by "src" replaces whatever was built.
const script::MemberTable& LM3D_BoneAnimationScript::scriptMemberTable()
{
    using M = script::Members<LM3D_BoneAnimationScript>;
    using A = LM3D_BoneAnimationScript;
    static const script::MemberTable t = script::MemberTable::make<LM3D_BoneAnimationScript, Item>({
        M::setter("src",
                  [](A& s, MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          s.Load(a.cstr(0));
                      return true;
                  })
            .doc("(file) the animation set of the file, shared with its other users; none when it does not load"),
        M::method("src",
                  [](A& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::integer(-1);
                      s.Load(a.cstr(0));
                      return Ret::integer(1);
                  })
            .doc("(file) as the property"),
        M::method("AddBoneController",
                  [](A& s, MemberArgs& a)
                  {
                      if (!s.get_Set() || a.count() < 1)
                          return Ret::integer(-1);
                      VREF v = AskFor(a, 0, "LM3D_BoneControllerScript");
                      auto* c = dynamic_cast<LM3D_BoneControllerScript*>(v.get());
                      // The controller item is empty until its "CreateAnimation" has run; such an
                      // item is refused.
                      if (!c || !c->get_Controller())
                          return Ret::integer(-1);
                      s.get_Set()->AddController(c->get_Controller());
                      return Ret::integer(1);
                  })
            .doc("(BoneController) its controller animates its bone; one of the same bone id is replaced"),
        M::method("SaveAnimation",
                  [](A& s, MemberArgs& a)
                  {
                      // Tested here as well as in SaveAnimation, because the result of that call
                      // is not passed to the script.
                      if (!s.get_Set() || a.count() < 1)
                          return Ret::integer(-1);
                      s.SaveAnimation(a.cstr(0));
                      return Ret::integer(1);
                  })
            .doc("(file) writes the set as an animation file (created or emptied)"),
        M::method("SetEditMode",
                  [](A& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::integer(-1);
                      s.SetEditMode(a.toLong(0) > 0);
                      return Ret::integer(1);
                  })
            .doc("(number) above 0: a new empty set that \"AddBoneController\" fills; else edit mode off"),
    });
    return t;
}

// ---- the bone controller item ----

LM3D_BoneControllerScript::~LM3D_BoneControllerScript() = default;

namespace
{
// Too few arguments: the alert of the text, and an error.
bool Short(LM3D_BoneControllerScript& c, MemberArgs& a, int needed, int text)
{
    // True tells the caller to stop and return an error. More arguments than needed are accepted.
    if (a.count() >= needed)
        return false;
    const char* s = Lumo3DStrings().GetStringRes(text);
    // The text goes through "%s" so that a percent sign in it is not read as a format; a missing
    // text shows an empty alert.
    c.alert("%s", s ? s : "");
    return true;
}
} // namespace

// "CreateAnimation" has to come first, as the other methods work on the controller it makes.
// Without one the three rule methods answer norun and "AddBoneAnimationKey" answers err. Too few
// arguments show an alert and give err in all five.
const script::MemberTable& LM3D_BoneControllerScript::scriptMemberTable()
{
    using M = script::Members<LM3D_BoneControllerScript>;
    using C = LM3D_BoneControllerScript;
    static const script::MemberTable t = script::MemberTable::make<LM3D_BoneControllerScript, Item>({
        M::method("CreateAnimation",
                  [](C& c, MemberArgs& a)
                  {
                      if (Short(c, a, 2, kTextCreateAnimation))
                          return Ret::err();
                      // Each call puts a new controller in place of the old one; rules or keys set
                      // before are not carried over. The temporary reference holds the controller
                      // until the item has taken it.
                      c.set_Controller(REF<k3d::PSBoneController>(
                                           new k3d::PSBoneController(int(a.toLong(0)), int(a.toLong(1))))
                                           .get());
                      return Ret::ok();
                  })
            .doc("(bone id, kind) a new controller of the bone: kind 0 by rules, 1 by keys"),
        M::method("SetBoneAnimationMove",
                  [](C& c, MemberArgs& a)
                  {
                      // Ten is three vectors and the flag: speed from 0 to 2, maximum from 3 to 5,
                      // minimum from 6 to 8, flag at 9. The maximum comes before the minimum.
                      if (Short(c, a, 10, kTextMove))
                          return Ret::err();
                      if (!c.get_Controller())
                          return Ret::norun();
                      c.get_Controller()->SetRuleContrlloerMove(Vec(a, 0), Vec(a, 3), Vec(a, 6), a.toLong(9) > 0);
                      return Ret::ok();
                  })
            .doc("(speed x y z, maximum x y z, minimum x y z, flag) back-and-forth movement between the limits"),
        M::method("SetBoneAnimationRotation",
                  [](C& c, MemberArgs& a)
                  {
                      if (Short(c, a, 4, kTextRotation))
                          return Ret::err();
                      if (!c.get_Controller())
                          return Ret::norun();
                      // The order here is pitch, yaw, roll, whereas the bone particle's
                      // "AttachRenderAble" takes yaw first.
                      c.get_Controller()->SetRuleContrlloerRotation(float(a.toDouble(0)), float(a.toDouble(1)),
                                                                    float(a.toDouble(2)), a.toLong(3) > 0);
                      return Ret::ok();
                  })
            .doc("(pitch, yaw, roll speed, flag) constant rotation, radians per second"),
        M::method("SetBoneAnimationScale",
                  [](C& c, MemberArgs& a)
                  {
                      if (Short(c, a, 10, kTextScale))
                          return Ret::err();
                      if (!c.get_Controller())
                          return Ret::norun();
                      // The arguments lie as in "SetBoneAnimationMove", the maximum before the
                      // minimum.
                      c.get_Controller()->SetRuleContrlloerScale(Vec(a, 0), Vec(a, 3), Vec(a, 6), a.toLong(9) > 0);
                      return Ret::ok();
                  })
            .doc("(speed x y z, maximum x y z, minimum x y z, flag) scaling back and forth between the limits"),
        M::method("AddBoneAnimationKey",
                  [](C& c, MemberArgs& a)
                  {
                      if (Short(c, a, 10, kTextKey))
                          return Ret::err();
                      if (!c.get_Controller())
                          return Ret::err();
                      // Seventeen is the time and 16 matrix numbers, ten is the time and three
                      // vectors. With 11 to 16 arguments the vector form is used and those after
                      // the tenth are ignored.
                      if (a.count() >= 17)
                          c.get_Controller()->AddKeyValues(int(a.toLong(0)), Mat(a, 1));
                      else
                          c.get_Controller()->AddKeyValues(int(a.toLong(0)), Vec(a, 1), Vec(a, 4), Vec(a, 7));
                      return Ret::ok();
                  })
            .doc("(time, rotation x y z, scale x y z, position x y z) or (time, 16 numbers of the matrix row by "
                 "row) the key at that time in milliseconds"),
    });
    return t;
}
