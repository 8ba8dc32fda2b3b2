// The frame model and the plain frame model drawn by the script pass.
#include "lm3dfmodel.h"

#include <exception>

#include "k3ddevice.h"
#include "k3dresmgr.h"
#include "lm3ddev.h"
#include "model/track.h"
#include "model/tree.h"
#include "qfxmemfile.h"
#include "qfxsavefile.h"
#include "qfxxmlfile.h"
#include "xbcfile.h"
#include "xevent.h"

namespace
{
using k3d::model::_FrameMesh;
using k3d::model::_FrameModel;
using k3d::model::_TreeNode;

// The object's answer for the interface, counted; null when it has none.
template <class T> REF<T> Answer(VIUnknown* object, uint64_t iid)
{
    void* out = nullptr;
    if (!object || !object->QueryInterface(iid, &out) || !out)
        return REF<T>();
    return REF<T>(static_cast<T*>(out));
}

// The declaration the backup of a saved model carries.
bool XmlBackup(VMemFile& out)
{
    qfx_singlebyte::XmlParse doc;
    doc.header.m_name = "xml";
    doc.header.AddAttrib("version")->m_value = "1.0";
    doc.header.AddAttrib("encoding")->m_value = "GB2312";
    return out.Open(nullptr, 0) && doc.header.WriteHeader(out, 0) == 1;
}
} // namespace

LM3D_FModel::LM3D_FModel() = default;

LM3D_FModel::~LM3D_FModel()
{
    m_pModel = nullptr;
    m_pAniCtrl = nullptr;
}

void LM3D_FModel::OnAniLoopsEnd()
{
    scriptprc("OnAniLoopsEnd");
}

void LM3D_FModel::SetDuration(int duration)
{
    if (!m_pAniCtrl)
        return;
    m_pAniCtrl->set_OrigDuration(duration);
    m_pAniCtrl->ClipI(0, duration);
}

void LM3D_FModel::setModel(k3d::_RenderAble* model)
{
    // The box may read differently after this.
    LM3D_Movable::RaiseChangeGeneration();
    if (!model)
    {
        m_pModel = nullptr;
        SetDuration(1);
        return;
    }
    // Held before the old model goes: the new one may be reached only
    // through it.
    REF<_FrameModel> frame = Answer<_FrameModel>(model, k3d::model::IID_FrameModel);
    m_pModel = nullptr;
    if (!frame)
        return;
    m_pModel = model;
    SetDuration(model->get_ActDuration(0));
}

void LM3D_FModel::setModel(_FrameMesh* mesh)
{
    // The box may read differently after this.
    LM3D_Movable::RaiseChangeGeneration();
    if (!mesh)
    {
        setModel(static_cast<k3d::_RenderAble*>(nullptr));
        return;
    }
    // A model of this object's own takes the mesh; a tree is no such model
    // (its root may be the loader's cached one), so it gives way.
    _FrameModel* frame = get_FrameModel();
    if (!frame || Answer<_TreeNode>(frame, k3d::model::IID_TreeNode))
    {
        REF<_FrameModel> made = k3d::model::_HlpCreateFrameModel();
        if (!made)
            return;
        m_pModel = REF<k3d::_RenderAble>(made.Detach());
        frame = get_FrameModel();
    }
    frame->set_Model(mesh);
    SetDuration(frame->get_ActDuration(0));
}

_FrameModel* LM3D_FModel::get_FrameModel() const
{
    // The held model keeps the answer alive.
    return Answer<_FrameModel>(m_pModel.get(), k3d::model::IID_FrameModel).get();
}

void LM3D_FModel::setSrc(const char* path)
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    k3d::_MgrVMObj* models = device ? device->GetMgrVMObj() : nullptr;
    REF<k3d::_RenderAble> loaded;
    // The name as written: the manager lower-cases only its cache key, so
    // that of two files whose names differ in case the one named opens.
    if (models && path && *path)
        loaded = models->LoadModel(path, 0xCC0);
    setModel(loaded.get());
}

void LM3D_FModel::CopyModelFrom(LM3D_FModel* other)
{
    if (!other || other == this || !other->m_pModel)
        return;
    if (Answer<_FrameModel>(other->m_pModel.get(), k3d::model::IID_TreeFrameNode))
    {
        REF<_TreeNode> tree = Answer<_TreeNode>(other->m_pModel.get(), k3d::model::IID_TreeNode);
        REF<_TreeNode> copy(tree ? tree->Duplicate() : nullptr);
        REF<k3d::_RenderAble> instance = Answer<k3d::_RenderAble>(copy.get(), k3d::model::IID_TreeFrameNode);
        if (instance)
            setModel(instance.get());
        return;
    }
    if (_FrameModel* frame = other->get_FrameModel(); frame && frame->get_Model())
        setModel(frame->get_Model());
}

void LM3D_FModel::OnCreat()
{
    if (!m_pAniCtrl)
    {
        m_pAniCtrl = new LM3D_AniCtrl();
        m_pAniCtrl->setParent(this, nullptr);
        // A model given before the creation step plays its whole length.
        if (m_pModel)
            SetDuration(m_pModel->get_ActDuration(0));
    }
    LM3D_RenderAble::OnCreat();
}

bool LM3D_FModel::OnDelete()
{
    // The control holds its parent: out of the child list it goes with our
    // reference, and the model is not kept alive by its own child.
    if (LM3D_AniCtrl* control = m_pAniCtrl.get();
        control && control->getParent() == this && this->remove(control))
        control->_setRelaseType(ItemActive::ITEMRELEASE_RELEASED);
    m_pAniCtrl = nullptr;
    m_pModel = nullptr;
    return LM3D_RenderAble::OnDelete();
}

void LM3D_FModel::update()
{
    if (m_pAniCtrl)
    {
        m_pAniCtrl->AniLoop();
        m_RenderArg.Time.m_AniTime = m_pAniCtrl->get_RenderPosition();
        m_RenderArg.Time.m_CurTime = currentTimeMillis();
    }
    LM3D_RenderAble::update();
}

int LM3D_FModel::OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights)
{
    k3d::_MovableObject* node = get_Node();
    if (!node || !isActive() || !ParentIsShow() || !isVisible() || !m_pModel || !device)
        return 0;
    if (!__TestCulling(m_pModel->get_BoundBox(), device, clip))
        return 0;
    LM3D_RenderAble::OnRender(device, mask, clip, lights);
    // Held across the draw: a script run by the loop's end may drop it.
    REF<k3d::_RenderAble> model = m_pModel;
    model->PipeRender(device, node->worldMatrix, m_RenderArg);
    if (m_pAniCtrl && m_pAniCtrl->AfterRender())
        OnAniLoopsEnd();
    return 1;
}

int LM3D_FModel::GetTrackMatrix(D3DXMATRIX& out)
{
    if (!m_pModel)
        return 0;
    k3d::model::TrackNode track;
    const int answer = m_pModel->GetTrackMatrix(track, m_RenderArg.Time);
    if (answer)
        out = track.Matrix;
    return answer;
}

const K3RadiusBox3& LM3D_FModel::get_BoundBox() const
{
    return m_pModel ? m_pModel->get_BoundBox() : K3RadiusBox3::EMPTYBOX;
}

void LM3D_FModel::_SetAlpha(float alpha)
{
    k3d::_RenderAble* model = m_pModel.get();
    if (!model)
        return;
    constexpr DWORD kAlphaOff = k3d::MtlDesc::kAlphaOffBit;
    constexpr DWORD kAlphaTest = k3d::MtlDesc::kAlphaTestBit;
    for (unsigned part = 0; part < model->get_PartCount(); ++part)
        for (unsigned i = 0; i < model->get_MtlCount(part); ++i)
        {
            k3d::_MtlAtom* atom = model->get_Mtl(part, i);
            if (!atom)
                continue;
            // The file's material, when the model keeps it; else the
            // material as it stands.
            const k3d::_MtlAtom* file = model->get_SharedMtl(part, i);
            const k3d::_MtlAtom& from = file ? *file : *atom;
            const DWORD fileAlpha = from.m_dwRefColor >> 24;
            const DWORD fileOpaque = from.Mtl.dwOrder & kAlphaOff;
            DWORD newAlpha = fileAlpha;
            if (alpha < 1.0f)
            {
                atom->Mtl.dwOrder &= ~kAlphaOff;
                newAlpha = static_cast<DWORD>(static_cast<int>(static_cast<float>(fileAlpha) * alpha)) & 0xFF;
            }
            else
            {
                atom->Mtl.dwOrder = (atom->Mtl.dwOrder & ~kAlphaOff) | fileOpaque;
            }
            atom->Mtl.dwSwitch |= kAlphaTest;
            atom->m_dwRefColor = (atom->m_dwRefColor & 0x00FFFFFFu) | (newAlpha << 24);
        }
}

bool LM3D_FModel::SaveModel(const char* path)
{
    if (!path || !*path || !m_pModel)
        return false;
    // The whole file is made in memory first: a model that cannot be
    // written leaves the file on disk as it was.
    try
    {
        XbcFileWrite writer;
        int wrote = 0;
        if (REF<_TreeNode> tree = Answer<_TreeNode>(m_pModel.get(), k3d::model::IID_TreeNode))
            wrote = tree->Save(&writer);
        else if (_FrameModel* frame = get_FrameModel(); frame && frame->get_Model())
            wrote = frame->get_Model()->Save(&writer);
        if (wrote != 1)
            return false;
        VMemFile xml;
        if (!XmlBackup(xml))
            return false;
        writer.AddNode("XmlBackup")->m_data.Write(xml.GetMemory(), xml.GetLength());
        VMemFile bytes;
        if (!bytes.Open(nullptr, 0) || writer.Save(bytes) != 1)
            return false;
        qfx::VSaveFile save;
        return save.Begin(path) && save.Write(bytes.GetMemory(), bytes.GetLength()) && save.Commit();
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool LM3D_FModel::OnEvent(uint32_t message, Event* e)
{
    if (message == Event::EVENT_SAVE_FILE && e)
        return SaveModel(reinterpret_cast<const char*>(e->source));
    return LM3D_RenderAble::OnEvent(message, e);
}

const script::MemberTable& LM3D_FModel::scriptMemberTable()
{
    using M = script::Members<LM3D_FModel>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<LM3D_FModel, LM3D_RenderAble>({
        M::getter("AniCtrl",
                  [](LM3D_FModel& m)
                  {
                      LM3D_AniCtrl* c = m.get_AniCtrl();
                      return c ? Ret::object(c) : Ret::ok();
                  })
            .doc("the animation controller: Start, Pause, Resume, Reset, AppointI, AppointF, RandomI, "
                 "RandomF, "
                 "ClipI, ClipF; Loopes, Position, Scale, Duration, ClipStart, ClipDuration, OrigDuration"),
        M::setter("Src",
                  [](LM3D_FModel& m, MemberArgs& a)
                  {
                      if (script::ScriptObject* o = a.object(0))
                      {
                          VREF inner = o->exuviate();
                          script::ScriptObject* v = inner ? inner.get() : o;
                          VREF other = v->QueryInterface(qfx_singlebyte::XString("LM3D_FModel"));
                          m.CopyModelFrom(dynamic_cast<LM3D_FModel*>(other.get()));
                          return true;
                      }
                      m.setSrc(a.cstr(0));
                      return true;
                  })
            .doc("a model file, or another frame model whose model this one shares (a tree is instanced) and "
                 "animates on its own"),
        M::event("OnAniLoopsEnd",
                 "() the controller's last loop has ended; told once, when the model is next "
                 "drawn"),
    });
    return t;
}

// ---- the frame model of the script pass ----

LM3D_ScrFModel::LM3D_ScrFModel()
{
    m_bScrObj = true;
}

LM3D_ScrFModel::~LM3D_ScrFModel() = default;

const script::MemberTable& LM3D_ScrFModel::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<LM3D_ScrFModel, LM3D_FModel>({});
    return t;
}
