/*
 * Puts an animated skin model into the scene by joining a skin player, which holds skeleton,
 * skins, actions and bones, to an animation control, which supplies the play position. OnCreat
 * makes both and OnDelete drops them, so the members mostly test for null and fall back to a
 * neutral answer. The setters load files through the device's managers and pass the result to the
 * player. Each update copies the clock and the control's position into m_RenderArg, and drawing
 * and bone queries work from that time. The script table at the end exposes the same methods.
 */
#include "lm3dskinmodel.h"

#include <cmath>
#include <string>

#include "ixprobe.h"
#include "k3ddevice.h"
#include "k3dmaterial.h"
#include "k3dresmgr.h"
#include "lm3danictrl.h"
#include "lm3dconvert.h"
#include "lm3ddev.h"
#include "lm3dnames.h"
#include "lm3dscene.h"
#include "model/action.h"
#include "model/skeleton.h"
#include "model/skinmesh.h"
#include "model/skinmuster.h"
#include "qfxmemfile.h"
#include "qfxsavefile.h"
#include "scriptvalue.h"
#include "xbcfile.h"
#include "xevent.h"

using k3d::model::_SkinPlayer;

LM3D_SkinModel::LM3D_SkinModel()
{
    // Added to the flags already there and not assigned, so those set by the base class stay. They
    // go along with the bone queries and the drawing.
    m_RenderArg.Flags |= kSkinFlags;
}

LM3D_SkinModel::~LM3D_SkinModel()
{
    m_pPlayer = nullptr;
    m_pAniCtrl = nullptr;
}

// ---- skeleton, skins, actions ----

const char* LM3D_SkinModel::set_Skeleton(const char* file)
{
    // The box may read differently after this.
    LM3D_Movable::RaiseChangeGeneration();
    k3d::_Device* device = LM3D_Device::GetDevice();
    k3d::_MgrRAMObj* ram = device ? device->GetMgrRAMObj() : nullptr;
    // The name is returned whether or not anything was loaded, so the return value says nothing
    // about success.
    if (!m_pPlayer || !ram)
        return file;
    // A null name hands the player a null skeleton in place of the one it had.
    REF<k3d::model::_Skeleton> skeleton = file ? ram->LoadSkeleton(file) : REF<k3d::model::_Skeleton>();
    m_pPlayer->set_Skeleton(skeleton.get());
    return file;
}

unsigned LM3D_SkinModel::set_SkinCount(unsigned count)
{
    // The box may read differently after this.
    LM3D_Movable::RaiseChangeGeneration();
    if (!m_pPlayer)
        return 0;
    // A count above kMaxSkinSlots changes nothing, and the count still in force is returned.
    return count <= kMaxSkinSlots ? m_pPlayer->set_SkinCount(count) : m_pPlayer->get_SkinCount();
}

unsigned LM3D_SkinModel::get_SkinCount() const
{
    return m_pPlayer ? m_pPlayer->get_SkinCount() : 0;
}

const char* LM3D_SkinModel::set_Skin(unsigned slot, const char* file, bool flag)
{
    // The box may read differently after this.
    LM3D_Movable::RaiseChangeGeneration();
    k3d::_Device* device = LM3D_Device::GetDevice();
    k3d::_MgrVMObj* vm = device ? device->GetMgrVMObj() : nullptr;
    if (!m_pPlayer || !vm)
        return file;
    REF<k3d::model::_SkinMesh> mesh = file ? vm->LoadSkinMesh(file, flag, kSkinLoadFlags) : nullptr;
    m_pPlayer->set_Skin(slot, mesh.get());
    // A shader of -1 means the model has none of its own, and the skin's materials keep theirs. A
    // slot beyond the count has no materials to change.
    if (get_Shader() == -1 || slot >= m_pPlayer->get_SkinCount())
        return file;
    k3d::_RenderAble* r = GetRenderAble();
    // The skin just set brings its own materials, so the model's shader and technique are written
    // into each of them; otherwise a skin loaded after the shader was chosen would not use it.
    for (unsigned j = 0; r && j < r->get_MtlCount(slot); ++j)
        if (k3d::_MtlAtom* atom = r->get_Mtl(slot, j))
        {
            atom->m_uShader = m_RenderArg.Shader;
            atom->m_uTechnique = m_RenderArg.Technique;
        }
    return file;
}

int LM3D_SkinModel::get_HideSkin(unsigned slot) const
{
    const k3d::model::_SkinInst* inst = m_pPlayer ? m_pPlayer->get_SkinInst(slot) : nullptr;
    return inst ? inst->m_bHide : 0;
}

int LM3D_SkinModel::set_HideSkin(unsigned slot, int value)
{
    k3d::model::_SkinInst* inst = m_pPlayer ? m_pPlayer->get_SkinInst(slot) : nullptr;
    // A missing slot stores nothing and returns 0, the same answer as for a slot that was just
    // shown.
    if (!inst)
        return 0;
    inst->m_bHide = value;
    return value;
}

// The part number is ignored: the whole action goes to the player, whichever part the caller
// names.
const char* LM3D_SkinModel::set_ActPart(int, const char* file)
{
    // The box may read differently after this.
    LM3D_Movable::RaiseChangeGeneration();
    k3d::_Device* device = LM3D_Device::GetDevice();
    k3d::_MgrRAMObj* ram = device ? device->GetMgrRAMObj() : nullptr;
    if (!m_pPlayer || !m_pAniCtrl || !ram)
        return file;
    ixprobe* probe = ixprobe::getInstance();
    probe->beginSection(__FILE__, __LINE__, "set_ActPart LoadFile");
    REF<k3d::model::_ActionPart> action = file ? ram->LoadAction(file) : REF<k3d::model::_ActionPart>();
    probe->endSection(__FILE__, __LINE__, "LM3D_SkinModel::set_ActPart");
    const int duration = action ? static_cast<int>(action->get_KeyTime().Duration) : 0;
    // The control's length is at least 1, so its clip is never empty. An action of length 1500
    // gives the clip 0 to 1500; no action, or one of length 0, gives 0 to 1.
    const int d = duration > 0 ? duration : 1;
    m_pAniCtrl->set_OrigDuration(d);
    m_pAniCtrl->ClipI(0, d);
    probe->beginSection(__FILE__, __LINE__, "set_ActPart SetToEng");
    // The time is the one stored by the last update or UpdateNow, not a fresh reading of the
    // clock. A null action is passed on as well.
    m_pPlayer->SetPart(action.get(), m_RenderArg.Time);
    probe->endSection(__FILE__, __LINE__, "LM3D_SkinModel::set_ActPart");
    return file;
}

unsigned LM3D_SkinModel::get_ActCount() const
{
    return m_pPlayer ? m_pPlayer->get_ActCount() : 0;
}

int LM3D_SkinModel::get_ActDuration(unsigned index) const
{
    return m_pPlayer ? m_pPlayer->get_ActDuration(index) : 0;
}

float LM3D_SkinModel::get_ActProgress(int part) const
{
    return m_pPlayer ? m_pPlayer->getActProgress(part) : 0.0f;
}

bool LM3D_SkinModel::HasActPart(unsigned index) const
{
    return m_pPlayer && m_pPlayer->m_ActionSet.get_PartMatrix(index);
}

const K3Matrix4& LM3D_SkinModel::get_ActPartMatrix(unsigned index) const
{
    const K3Matrix4* m = m_pPlayer ? m_pPlayer->m_ActionSet.get_PartMatrix(index) : nullptr;
    // The identity also stands for a part that does not exist; ask HasActPart to tell the two
    // apart. Otherwise the reference points into the player, so copy the matrix before the player
    // or its parts change.
    return m ? *m : K3Matrix4::IDENTITY;
}

const K3Matrix4& LM3D_SkinModel::set_ActPartMatrix(unsigned index, const K3Matrix4& matrix)
{
    // The box may read differently after this.
    LM3D_Movable::RaiseChangeGeneration();
    if (K3Matrix4* m = m_pPlayer ? m_pPlayer->m_ActionSet.get_PartMatrix(index) : nullptr)
        *m = matrix;
    return matrix;
}

float LM3D_SkinModel::get_BlendDuration() const
{
    return m_pPlayer ? static_cast<float>(m_pPlayer->get_BlendDuration()) : 0.0f;
}

float LM3D_SkinModel::set_BlendDuration(float value)
{
    if (!m_pPlayer)
        return value;
    // Below 1 the value is a fraction of action 0's length: 0.25 of a 2000 ms action gives 500 ms,
    // while 1 already means one millisecond. The caller gets back the value as passed, not the
    // milliseconds.
    const float ms = value < 1.0f ? static_cast<float>(m_pPlayer->get_ActDuration(0)) * value : value;
    // Negative and not-a-number values make no blend; past the player's
    // range the longest blend.
    unsigned blend = 0;
    // This is the largest float below 2 to the power of 32. Converting a float outside the
    // unsigned range is undefined in C++, so such values are caught before the cast. Not-a-number
    // fails both comparisons and leaves the blend at 0.
    if (ms >= 4294967040.0f)
        blend = 0xFFFFFFFFu;
    else if (ms > 0.0f)
        blend = static_cast<unsigned>(ms);
    m_pPlayer->set_BlendDuration(blend);
    return value;
}

// ---- bones ----

unsigned LM3D_SkinModel::get_BoneCount() const
{
    k3d::model::_Skeleton* s = m_pPlayer ? m_pPlayer->get_Skeleton() : nullptr;
    return s ? s->get_BoneCount() : 0;
}

int LM3D_SkinModel::FindBoneByName(const char* name) const
{
    k3d::model::_Skeleton* s = m_pPlayer ? m_pPlayer->get_Skeleton() : nullptr;
    if (!s || !name)
        return -1;
    return static_cast<int>(s->FindBoneByName(name));
}

const K3Matrix4* LM3D_SkinModel::get_BoneMatrix(int index)
{
    // Only -1 asks for the world matrix. Another negative index goes to the player as a very large
    // unsigned number.
    if (index == -1)
    {
        CheckMatrix();
        return &get_WorldMatrix();
    }
    if (!m_pPlayer)
        return nullptr;
    // Uses the time stored by the last update, so the pose can be older than the clock;
    // get_CurBoneMatrix refreshes the time first.
    return m_pPlayer->GetBoneMatrix(static_cast<unsigned>(index), m_RenderArg.Time, m_RenderArg.Flags);
}

const K3Matrix4* LM3D_SkinModel::get_BoneMatrix(const char* name)
{
    const int bone = FindBoneByName(name);
    // An unknown name must stop here: passed on as -1, it would bring back the world matrix as if
    // the bone had been found.
    if (bone < 0 || static_cast<unsigned>(bone) >= get_BoneCount())
        return nullptr;
    return get_BoneMatrix(bone);
}

const K3Matrix4* LM3D_SkinModel::get_BoneMatrix(int index, int64_t time)
{
    if (!m_pPlayer)
        return nullptr;
    // Pairs the requested animation time with the present clock in a tick of its own, leaving the
    // model's stored time alone. In this overload -1 has no special meaning and goes to the player
    // like any other index.
    const k3d::TimeTick tick{time, currentTimeMillis()};
    return m_pPlayer->GetBoneMatrix(static_cast<unsigned>(index), tick, m_RenderArg.Flags);
}

const K3Matrix4* LM3D_SkinModel::get_BoneMatrix(const char* name, int64_t time)
{
    const int bone = FindBoneByName(name);
    if (bone < 0 || static_cast<unsigned>(bone) >= get_BoneCount())
        return nullptr;
    return get_BoneMatrix(bone, time);
}

// Needs both the control and the player, which the two callers test beforehand. The order matters:
// UpdateBone uses the time and the world matrix that the lines before it prepare. Unlike update,
// this does not run the control's AniLoop.
void LM3D_SkinModel::UpdateNow()
{
    m_RenderArg.Time.m_CurTime = currentTimeMillis();
    m_RenderArg.Time.m_AniTime = static_cast<int64_t>(m_pAniCtrl->get_RenderPosition());
    CheckMatrix();
    m_pPlayer->UpdateBone(m_RenderArg.Time, get_WorldMatrix());
}

const K3Matrix4* LM3D_SkinModel::get_CurBoneMatrix(int index)
{
    // Without a control the answer is null even for a negative index, which otherwise gives the
    // world matrix.
    if (!m_pAniCtrl)
        return nullptr;
    if (index < 0)
    {
        CheckMatrix();
        return &get_WorldMatrix();
    }
    if (!m_pPlayer)
        return nullptr;
    UpdateNow();
    // The bones were just updated with the world matrix, so the result includes the model's place
    // in the scene; get_CurBoneMatrixRel takes that out again.
    return m_pPlayer->GetCurBoneMatrix(static_cast<unsigned>(index));
}

const K3Matrix4* LM3D_SkinModel::get_CurBoneMatrixRel(int index)
{
    // A negative index means the model itself, and relative to itself that is the identity.
    if (index < 0)
        return &K3Matrix4::IDENTITY;
    if (!m_pAniCtrl || !m_pPlayer)
        return nullptr;
    UpdateNow();
    const K3Matrix4* bone = m_pPlayer->GetCurBoneMatrix(static_cast<unsigned>(index));
    const k3d::_MovableObject* node = get_Node();
    // D3DX applies the left matrix first, so the bone's transform is followed by the inverse of
    // the model's world matrix, leaving the bone relative to the model. Without a node the matrix
    // is left as it is.
    D3DXMatrixMultiply(&m_RelBoneMatrix, bone, node ? &node->invWorldMatrix : &K3Matrix4::IDENTITY);
    // One buffer serves all bones: the next call overwrites it, so copy the matrix to compare two
    // bones.
    return &m_RelBoneMatrix;
}

int LM3D_SkinModel::set_BoneCtrl(int bone, int mode, unsigned value)
{
    return m_pPlayer ? m_pPlayer->IB_SetBoneCtrl(static_cast<unsigned>(bone), mode, value) : 0;
}

int LM3D_SkinModel::get_BoneCtrl(int bone)
{
    return m_pPlayer ? m_pPlayer->IB_GetBoneCtrl(static_cast<unsigned>(bone)) : 0;
}

void LM3D_SkinModel::SetBoneRot(int bone, float x, float y, float z)
{
    // Before OnCreat and after OnDelete there is no player, and the call is dropped silently;
    // nothing is saved up for a later player.
    if (m_pPlayer)
        m_pPlayer->IB_SetBoneRot(static_cast<unsigned>(bone), x, y, z);
}

void LM3D_SkinModel::SetBonePos(int bone, float x, float y, float z)
{
    if (m_pPlayer)
        m_pPlayer->IB_SetBonePos(static_cast<unsigned>(bone), x, y, z);
}

void LM3D_SkinModel::SetBoneMatrix(int bone, const K3Matrix4& matrix)
{
    if (m_pPlayer)
        m_pPlayer->IB_SetBoneMatrix(static_cast<unsigned>(bone), matrix);
}

// ---- item and render-able behaviour ----

void LM3D_SkinModel::OnCreat()
{
    auto* control = new LM3D_AniCtrl();
    // Our own reference is taken before the control is hung into the item tree as a child of this
    // model.
    m_pAniCtrl = control;
    control->setParent(this, nullptr);
    m_pPlayer = k3d::model::_HlpCreateSkinPlayer();
    // The base runs last, so whatever it calls already finds the control and the player.
    LM3D_Movable::OnCreat();
}

// Only a control that is still this model's child is removed and marked released. One that has
// another parent by now just loses our reference.
bool LM3D_SkinModel::OnDelete()
{
    // The control holds its parent: out of the child list it goes with our
    // reference, and the model is not kept alive by its own child.
    if (LM3D_AniCtrl* control = m_pAniCtrl.get();
        control && control->getParent() == this && this->remove(control))
        control->_setRelaseType(ItemActive::ITEMRELEASE_RELEASED);
    m_pAniCtrl = nullptr;
    m_pPlayer = nullptr;
    return LM3D_Movable::OnDelete();
}

void LM3D_SkinModel::update()
{
    if (m_pAniCtrl)
    {
        // Runs before the position is read, so that the time stored below belongs to this step.
        // Without a control the stored time stays as it was.
        m_pAniCtrl->AniLoop();
        m_RenderArg.Time.m_CurTime = currentTimeMillis();
        m_RenderArg.Time.m_AniTime = static_cast<int64_t>(m_pAniCtrl->get_RenderPosition());
    }
    LM3D_Movable::update();
}

// Returns 1 only when the model was passed to the player for drawing. A model that is hidden,
// culled or left out of the shadow pass returns before AfterRender, so its OnAniLoopsEnd waits
// until it is drawn again.
int LM3D_SkinModel::OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights)
{
    // Translucent models cast no shadow.
    if ((get_CustomColor() >> 24) < kShadowAlpha && LM3D_Scene::g_bRenderShadow)
        return 0;
    if (!isActive() || !isVisible() || !m_pPlayer)
        return 0;
    if (!__TestCulling(m_pPlayer->get_BoundBox(), device, clip))
        return 0;
    LM3D_RenderAble::OnRender(device, mask, clip, lights);
    // Draws with the time that update stored; the clock is not read again here, so repeated passes
    // between two updates show the same pose.
    m_pPlayer->PipeRender(device, get_WorldMatrix(), m_RenderArg);
    if (m_pAniCtrl && m_pAniCtrl->AfterRender())
        OnAniLoopsEnd();
    return 1;
}

const K3RadiusBox3& LM3D_SkinModel::get_BoundBox() const
{
    return m_pPlayer ? m_pPlayer->get_BoundBox() : K3RadiusBox3::EMPTYBOX;
}

// Works from the alpha of the mesh's own material, not from the current one, so repeated calls do
// not add up: a source alpha of 200 gives 100 at 0.5, again 100 at a second 0.5, and 200 at 1. A
// material with no counterpart in the mesh is its own source, and there the factor applies to its
// present alpha.
void LM3D_SkinModel::_SetAlpha(float alpha)
{
    if (!m_pPlayer)
        return;
    for (unsigned slot = 0; slot < m_pPlayer->get_SkinCount(); ++slot)
    {
        k3d::model::_SkinInst* inst = m_pPlayer->get_SkinInst(slot);
        k3d::model::_SkinMesh* mesh = inst ? inst->get_Skin() : nullptr;
        if (!mesh)
            continue;
        const auto& sources = mesh->m_Mesh.Materials;
        for (size_t j = 0; j < inst->m_MtlSet.GetCount(); ++j)
        {
            k3d::_MtlAtom& atom = inst->m_MtlSet[j];
            const k3d::_MtlAtom& source = j < sources.size() ? static_cast<const k3d::_MtlAtom&>(sources[j]) : atom;
            // Both values are copied out before atom is changed, because source may refer to atom
            // itself.
            const DWORD sourceAlpha = source.m_dwRefColor >> 24;
            const DWORD sourceOrder = source.Mtl.dwOrder;
            atom.Mtl.dwSwitch |= k3d::MtlDesc::kAlphaTestBit;
            DWORD a = sourceAlpha;
            if (alpha < 1.0f)
            {
                // Below 1 the bit is cleared whatever the mesh says. From 1 upwards it is taken
                // back from the source, and the other order bits stay untouched in both cases.
                atom.Mtl.dwOrder &= ~k3d::MtlDesc::kAlphaOffBit;
                // Negative factors count as 0, so the product stays between 0 and the source
                // alpha.
                a = static_cast<DWORD>(static_cast<float>(sourceAlpha) * (alpha > 0.0f ? alpha : 0.0f)) & 0xFFu;
            }
            else
            {
                atom.Mtl.dwOrder =
                    (atom.Mtl.dwOrder & ~k3d::MtlDesc::kAlphaOffBit) | (sourceOrder & k3d::MtlDesc::kAlphaOffBit);
            }
            // Only the top byte is replaced. With an alpha of 100, 0xC8FF8040 becomes 0x64FF8040
            // and the colour stays.
            atom.m_dwRefColor = (atom.m_dwRefColor & 0x00FFFFFFu) | (a << 24);
        }
    }
}

k3d::_RenderAble* LM3D_SkinModel::GetRenderAble()
{
    return m_pPlayer.get();
}

bool LM3D_SkinModel::BuildSave(uint32_t slot, XbcFileWrite& writer)
{
    if (!m_pPlayer)
        return false;
    // All bits set asks for the whole model; any other value saves the skin mesh of that one slot
    // and fails when the slot has none.
    if (slot != 0xFFFFFFFFu)
    {
        k3d::model::_SkinMesh* mesh = m_pPlayer->get_Skin(slot);
        return mesh && mesh->Save(&writer) == 1;
    }
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (!device)
        return false;
    // The whole model is saved through a temporary muster, whose own player is assigned the
    // contents of this one. It needs a device, which saving a single skin does not.
    REF<k3d::model::_SkinMuster> muster(new k3d::model::_SkinMuster(device));
    *muster->get_Player() = *m_pPlayer;
    return muster->Save(&writer) == 1;
}

bool LM3D_SkinModel::OnEvent(uint32_t message, Event* e)
{
    if (message != Event::EVENT_SAVE_FILE || !e)
        return LM3D_RenderAble::OnEvent(message, e);
    // The event carries the file name as a pointer in source and the slot in wParam. A wParam of
    // -1 becomes 0xFFFFFFFF in the cast below and so saves the whole model.
    const char* file = reinterpret_cast<const char*>(e->source);
    if (!file || !*file)
        return false;
    // The whole document is made first and replaces the file only once it
    // is complete: a refused save leaves the old file as it was.
    XbcFileWrite writer;
    if (!BuildSave(static_cast<uint32_t>(e->wParam), writer))
        return false;
    VMemFile memory;
    memory.Open(nullptr, 0);
    // Written to memory first, so a failure here returns before the file on disk is touched.
    if (writer.Save(memory) != 1)
        return false;
    return qfx::SaveFileReplacing(file, memory.GetMemory(), memory.GetLength());
}

void LM3D_SkinModel::OnAniLoopsEnd()
{
    // Called from OnRender, so the script's handler runs in the middle of drawing a frame.
    scriptprc("OnAniLoopsEnd", script::ARGS(0L));
}

// ---- script members ----

namespace
{
using R = LM3D_SkinModel;

// The file name as the script wrote it: the managers lower-case only their
// cache keys, so that of two files whose names differ in case the one named
// opens.
std::string FixedPath(script::MemberArgs& a, int i)
{
    // The copy lives until the end of the calling statement, which keeps c_str valid for the
    // setter it is passed to. Since c_str is never null, scripts do not reach the setters'
    // null-file case.
    return std::string(a.text(i));
}

script::Ret MatrixValue(const K3Matrix4& m)
{
    return script::Ret(script::CFUNRESULT(_ToScriptObject(static_cast<const D3DMATRIX&>(m))));
}

bool ReadMatrix(script::MemberArgs& a, int i, K3Matrix4& out)
{
    VREF v = a.value(i);
    // Conversion works on a local copy and out is written only on success, so after a failed read
    // the caller still has its starting matrix.
    D3DMATRIX d = out;
    if (!v || !_FromScriptObject(v.get(), d))
        return false;
    out = K3Matrix4(d);
    return true;
}
} // namespace

const script::MemberTable& LM3D_SkinModel::scriptMemberTable()
{
    using M = script::Members<LM3D_SkinModel>;
    using script::MemberArgs;
    using script::Ret;
    // Built on the first call and shared by all models afterwards; the lambdas therefore get the
    // model as an argument and keep no state.
    static const script::MemberTable t = script::MemberTable::make<LM3D_SkinModel, LM3D_RenderAble>({
        M::event("OnAniLoopsEnd", "(0) the animation control's last loop has ended (sent once, while drawn)"),
        M::getter("SkinCount", [](R& r) -> long { return static_cast<long>(r.get_SkinCount()); })
            .doc("the number of skin slots"),
        M::getter("BlendDuration", [](R& r) { return Ret::real(r.get_BlendDuration()); })
            .doc("the cross-fade between actions, in milliseconds"),
        M::getter("ActCount", [](R& r) { return Ret::real(static_cast<double>(r.get_ActCount())); })
            .doc("the number of action parts (the skeleton's parts)"),
        M::getter("BoneCount", [](R& r) { return Ret::real(static_cast<double>(r.get_BoneCount())); })
            .doc("the skeleton's bones, 0 without a skeleton"),
        M::getter("AniCtrl",
                  [](R& r)
                  {
                      LM3D_AniCtrl* c = r.get_AniCtrl();
                      // A model without a control gives an empty result and not an error.
                      return c ? Ret::object(c) : Ret::ok();
                  })
            .doc("the animation control (Start, Pause, Loopes, Scale, ClipF ...)"),
        M::setter("Action",
                  [](R& r, MemberArgs& a)
                  {
                      r.set_ActPart(0, FixedPath(a, 0).c_str());
                      return true;
                  })
            .doc("(file) plays the action file on the parts it names; the control's clip becomes its length"),
        M::setter("Skeleton",
                  [](R& r, MemberArgs& a)
                  {
                      r.set_Skeleton(FixedPath(a, 0).c_str());
                      return true;
                  })
            .doc("(file) the skeleton file"),
        M::setter("setSkin",
                  [](R& r, MemberArgs& a)
                  {
                      // Assigning to setSkin always means slot 0; the method of the same name
                      // further down takes the slot as its first argument.
                      r.set_Skin(0, FixedPath(a, 0).c_str(), true);
                      return true;
                  })
            .doc("(file) the skin of slot 0"),
        M::setter("SkinCount",
                  [](R& r, MemberArgs& a)
                  {
                      const long n = a.toLong(0);
                      // Tested while still signed, because -1 cast to unsigned would read as
                      // 4294967295. A refused count is still reported as handled, so the script
                      // sees no error.
                      if (n >= 0 && n <= static_cast<long>(kMaxSkinSlots))
                          r.set_SkinCount(static_cast<unsigned>(n));
                      return true;
                  })
            .doc("(count) the number of skin slots, 0 to 256 (other counts change nothing)"),
        M::setter("BlendDuration",
                  [](R& r, MemberArgs& a)
                  {
                      r.set_BlendDuration(static_cast<float>(a.toDouble(0)));
                      return true;
                  })
            .doc("(value) below 1 a fraction of action 0's length, else milliseconds"),
        M::method("setSkin",
                  [](R& r, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      r.set_Skin(static_cast<unsigned>(a.toLong(0)), FixedPath(a, 1).c_str(), true);
                      return Ret::ok();
                  })
            .doc("(slot, file) the skin of the slot (below SkinCount)"),
        M::method("setAction",
                  [](R& r, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // The part number is passed along but has no effect, as set_ActPart ignores
                      // it.
                      r.set_ActPart(static_cast<int>(a.toLong(0)), FixedPath(a, 1).c_str());
                      return Ret::ok();
                  })
            .doc("(part, file) plays the action file; the file names the parts it moves"),
        M::method("getActDuration",
                  [](R& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return Ret::integer(r.get_ActDuration(static_cast<unsigned>(a.toLong(0))));
                  })
            .doc("(part) the length of the action playing on the part, in milliseconds"),
        M::method("getActPartMatrix",
                  [](R& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const long index = a.toLong(0);
                      // The negative test comes before the cast, and HasActPart is needed because
                      // the getter would answer a missing part with the identity, which a script
                      // could not tell from a real matrix.
                      if (index < 0 || !r.HasActPart(static_cast<unsigned>(index)))
                          return Ret::err();
                      return MatrixValue(r.get_ActPartMatrix(static_cast<unsigned>(index)));
                  })
            .doc("(part) the part's matrix; an error for a part the skeleton does not have"),
        M::method("getBoneMatrix",
                  [](R& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Picks the overload without a time, so the pose is that of the last update.
                      const K3Matrix4* m = r.get_BoneMatrix(static_cast<int>(a.toLong(0)));
                      return m ? MatrixValue(*m) : Ret::err();
                  })
            .doc("(bone) the bone's matrix at the model's time (-1 the world matrix); an error for a missing bone"),
        M::method("setActPartMatrix",
                  [](R& r, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const long index = a.toLong(0);
                      if (index < 0 || !r.HasActPart(static_cast<unsigned>(index)))
                          return Ret::err();
                      // Starts from the part's present matrix; a second argument that cannot be
                      // read is an error and leaves the part unchanged.
                      K3Matrix4 m = r.get_ActPartMatrix(static_cast<unsigned>(index));
                      if (!ReadMatrix(a, 1, m))
                          return Ret::err();
                      r.set_ActPartMatrix(static_cast<unsigned>(index), m);
                      return Ret::ok();
                  })
            .doc("(part, matrix) sets the part's matrix; an error for a part the skeleton does not have"),
        M::method("SetBoneMatrix",
                  [](R& r, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      K3Matrix4 m = K3Matrix4::IDENTITY;
                      // The result is not checked, in contrast to setActPartMatrix: when the
                      // argument cannot be read as a matrix, the bone is given the identity.
                      ReadMatrix(a, 1, m);
                      r.SetBoneMatrix(static_cast<int>(a.toLong(0)), m);
                      return Ret::ok();
                  })
            .doc("(bone, matrix) the matrix a controlled bone takes"),
        M::method("CheckActBlend", [](R&, MemberArgs&) { return Ret::ok(); }).doc("() does nothing"),
        M::method("ControlBone",
                  [](R& r, MemberArgs& a)
                  {
                      // All three arguments are required for each mode, even though the blend time
                      // is described only for mode 0.
                      if (a.count() < 3)
                          return Ret::err();
                      r.set_BoneCtrl(static_cast<int>(a.toLong(0)), static_cast<int>(a.toLong(1)),
                                     static_cast<unsigned>(a.toLong(2)));
                      return Ret::ok();
                  })
            .doc("(bone, mode, ms) 1 takes the bone over, 2 adds an offset to its animation, 0 lets it go back "
                 "over ms"),
        M::method("SetBoneRot",
                  [](R& r, MemberArgs& a)
                  {
                      if (a.count() < 4)
                          return Ret::err();
                      // Scripts pass doubles and the player takes floats, so each angle is
                      // narrowed here.
                      r.SetBoneRot(static_cast<int>(a.toLong(0)), static_cast<float>(a.toDouble(1)),
                                   static_cast<float>(a.toDouble(2)), static_cast<float>(a.toDouble(3)));
                      return Ret::ok();
                  })
            .doc("(bone, x, y, z) the controlled bone's turn in radians (pitch, yaw, roll)"),
        M::method("SetBonePos",
                  [](R& r, MemberArgs& a)
                  {
                      if (a.count() < 4)
                          return Ret::err();
                      r.SetBonePos(static_cast<int>(a.toLong(0)), static_cast<float>(a.toDouble(1)),
                                   static_cast<float>(a.toDouble(2)), static_cast<float>(a.toDouble(3)));
                      return Ret::ok();
                  })
            .doc("(bone, x, y, z) the controlled bone's position"),
    });
    return t;
}
