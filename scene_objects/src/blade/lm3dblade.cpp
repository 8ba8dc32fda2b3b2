// The blade object: its strip's life, loading and saving, the frame and
// drawing, its vertex sampler and its script members.
#include "lm3dblade.h"

#include <exception>
#include <string>

#include "d3dx9math.h"
#include "k3ddevice.h"
#include "k3deye.h"
#include "k3dresmgr.h"
#include "k3dshadermgr.h"
#include "k3dstate.h"
#include "lm3ddev.h"
#include "lm3dskinmodel.h"
#include "qfxfile.h"
#include "qfxhelper.h"
#include "scriptvalue.h"
#include "xbcfile.h"
#include "xevent.h"

namespace
{
// Used both after a failed load and after a trail has faded.
constexpr int kDeleteDelay = 50;
// Asks CalcVertex for positions alone, which is all that the three-float arrays in SampleP4 have
// room for.
constexpr unsigned long kPositions = 0x2;

REF<VRes2Memory> OpenResource(k3d::_Device* device, const char* name)
{
    // Each step may come back null, and a null name is refused too; the caller then gets an empty
    // reference and has to test it.
    k3d::_MgrRAMObj* ram = device ? device->GetMgrRAMObj() : nullptr;
    VResFactory* factory = ram ? ram->get_ResFactory() : nullptr;
    return REF<VRes2Memory>(factory && name ? factory->CreateRes(name, 1) : nullptr);
}

// The item's transparency percent as an alpha byte.
uint32_t AlphaByte(int percent)
{
    // 0 percent gives 255, 50 gives 127 and 100 gives 0. The percent has to lie from 0 to 100,
    // because the mask wraps anything else: 120 gives -51, which becomes 205.
    return uint32_t((100 - percent) * 255 / 100) & 0xFFu;
}
} // namespace

// ---- the vertex sampler ----

LM3D_BladeVertexSampler::LM3D_BladeVertexSampler(LM3D_RenderAble* model, const char16_t* name, unsigned part)
    : m_pModel(model), m_nPart(part)
{
    // An empty name is passed as null, which selects the first blade. Without a model or its
    // engine object the lookup is skipped and the members keep their initial values.
    if (k3d::_RenderAble* engine = model ? model->GetRenderAble() : nullptr)
        k3d::GetBladeInfoFromExtendData(engine, part, name && *name ? name : nullptr, m_strBladeName, m_nFirst,
                                        m_nSecond);
}

LM3D_BladeVertexSampler::~LM3D_BladeVertexSampler() = default;

int LM3D_BladeVertexSampler::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    // On success the caller gets a counted reference; for an unknown id the out pointer is set to
    // null, so no old value is left in it.
    if (iid == 0 || iid == k3d::IID_BladeStripSampler || iid == k3d::IID_PropertyEditAble || iid == IID)
    {
        AddRef();
        *out = this;
        return 1;
    }
    *out = nullptr;
    return 0;
}

ATL::CComPtr<IPropertyExtraction> LM3D_BladeVertexSampler::CreatePropertyExtraction()
{
    // There is nothing to extract, so callers get an empty pointer.
    return {};
}

// Both vectors are input and output. They seed the arrays given to CalcVertex and are overwritten
// with world positions, or stay as they were when the model or its engine object is gone.
void LM3D_BladeVertexSampler::SampleP4(K3Vector3& base, K3Vector3& tip)
{
    LM3D_RenderAble* model = m_pModel.get();
    k3d::_RenderAble* engine = model ? model->GetRenderAble() : nullptr;
    if (!engine)
        return;
    // The model's own render time and flags are used so that the sampled points match the pose the
    // model is drawn in.
    const k3d::_RenderArgument& arg = model->get_RenderArgument();
    float a[3] = {base.x, base.y, base.z};
    float b[3] = {tip.x, tip.y, tip.z};
    // The vertex range is given as first and one past it, so each call computes a single vertex.
    engine->CalcVertex(m_nPart, a, m_nFirst, m_nFirst + 1, kPositions, arg.Time, arg.Flags);
    engine->CalcVertex(m_nPart, b, m_nSecond, m_nSecond + 1, kPositions, arg.Time, arg.Flags);
    const K3Matrix4& world = model->get_WorldMatrix();
    D3DXVECTOR3 pa(a[0], a[1], a[2]), pb(b[0], b[1], b[2]);
    // Moves the points from the model's space into the world, so a sample keeps its place when the
    // model moves on afterwards.
    D3DXVec3TransformCoord(&pa, &pa, &world);
    D3DXVec3TransformCoord(&pb, &pb, &world);
    base = K3Vector3(pa.x, pa.y, pa.z);
    tip = K3Vector3(pb.x, pb.y, pb.z);
}

// ---- the blade ----

LM3D_Blade::LM3D_Blade()
{
    // The flags are set once; depth is filled in by OnRender, effect and technique by SetShader.
    m_RenderArg.Flags = kBladeFlags;
}

LM3D_Blade::~LM3D_Blade()
{
    m_pStrip = nullptr;
}

bool LM3D_Blade::EnsureStrip()
{
    // The box may read differently after this.
    LM3D_Movable::RaiseChangeGeneration();
    if (m_pStrip)
        return true;
    // Without a device no strip is made and the result is false. setSrc calls this again, so a
    // strip missed at creation can still be made later.
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (!device)
        return false;
    m_pStrip = REF<k3d::_BladeStrip>(new k3d::_BladeStrip(device));
    return true;
}

void LM3D_Blade::OnCreat()
{
    // The device has to be set up first, because EnsureStrip needs it to make the strip.
    LM3D_Device::INITD3D(this);
    EnsureStrip();
    LM3D_RenderAble::OnCreat();
}

void LM3D_Blade::update()
{
    // The strip advances before the base class updates.
    if (m_pStrip)
        m_pStrip->Update();
    LM3D_RenderAble::update();
}

void LM3D_Blade::setSrc(const char* file)
{
    if (!EnsureStrip())
        return;
    REF<VRes2Memory> res = OpenResource(LM3D_Device::GetDevice(), file);
    REF<XbcFile> doc(new XbcFile());
    bool loaded = false;
    try
    {
        // The order matters: a missing resource never reaches the parser, and the strip is loaded
        // only from a document that parsed. An exception on the way counts as a failed load.
        loaded = res && doc->Load(res.get()) && m_pStrip->Load(doc.get());
    }
    catch (const std::exception&)
    {
        loaded = false;
    }
    if (loaded)
    {
        m_bStopped = 0;
        // The strip's colour is copied into the item, because OnRender writes the item's colour
        // back into the strip before each draw and would otherwise replace the loaded one. The top
        // byte becomes a transparency percent: 255 gives 0, and 128 gives 100 - 50 = 50.
        const D3DCOLOR colour = m_pStrip->impl.color;
        setColor(int(colour & 0x00FFFFFFu));
        setAlpha(100 - int((colour >> 24) * 100 / 255));
        return;
    }
    // A failed load leaves no old trail behind and marks the blade as stopped.
    m_pStrip->impl.Reset();
    m_bStopped = 1;
    // Deletion is scheduled directly, since the check in OnRender is not reached while the blade
    // is hidden or inactive.
    if (m_bAutoDelete)
        delayDel(kDeleteDelay);
}

bool LM3D_Blade::Faded() const
{
    // The strip expires its pairs only while three vertices or more are
    // left to draw, so a last pair would stay for ever: the trail counts as
    // gone once every vertex left has had its time.
    const k3d::_BladeStripImpl& impl = m_pStrip->impl;
    // A stamp is the time at which a vertex expires; one equal to the present time already counts
    // as gone. An empty trail counts as faded. The strip must exist, which OnRender tests before
    // calling.
    const uint32_t now = impl.Now();
    for (const k3d::VVertex_PDT& v : impl.vertices)
        if (v.stamp > now)
            return false;
    return true;
}

void LM3D_Blade::ScheduleDeletion()
{
    // A pending deletion is not put off by the next render.
    if (getDelTime() <= 0)
        delayDel(kDeleteDelay);
}

// Returns 1 when the strip was handed on for drawing and 0 when it was skipped.
int LM3D_Blade::OnRender(k3d::_Device* device, unsigned long, int clip, k3d::_LightList&)
{
    k3d::_MovableObject* node = get_Node();
    if (!node || !isActive() || !isVisible() || !m_pStrip)
        return 0;
    // Comes before the culling test so that a stopped blade outside the view is still removed.
    if (m_bAutoDelete && m_bStopped && Faded())
    {
        m_pStrip->impl.vertices.clear();
        ScheduleDeletion();
        return 0;
    }
    // A clip value of 0 turns culling off.
    if (clip && !__TestCulling(m_pStrip->get_BoundBox(), device, clip))
        return 0;
    k3d::_StateMachine* states = device ? device->GetStateMachine() : nullptr;
    // Depth is the distance from the eye to the near side of the bounding sphere: a centre 10 away
    // with a radius of 3 gives 7, and an eye inside the sphere gives a negative depth. Without a
    // camera the previous depth stays.
    if (k3d::_Camera* eye = states ? states->get_Camera() : nullptr)
    {
        const K3RadiusBox3& box = node->worldBox;
        const D3DXVECTOR3 d(eye->m_vEye.x - box.center.x, eye->m_vEye.y - box.center.y,
                            eye->m_vEye.z - box.center.z);
        m_RenderArg.Depth = D3DXVec3Length(&d) - box.radius;
    }
    // Alpha goes into the top byte, and the item's colour is cut to its lower 24 bits so that it
    // cannot disturb the alpha.
    m_pStrip->impl.color = (AlphaByte(getAlpha()) << 24) | (uint32_t(getColor()) & 0x00FFFFFFu);
    // Called ahead of the draw, which reads the world matrix right after it.
    CheckMatrix();
    m_pStrip->PipeRender(device, get_WorldMatrix(), m_RenderArg);
    return 1;
}

const K3RadiusBox3& LM3D_Blade::get_BoundBox() const
{
    // Without a strip the shared empty box is returned, so callers always get a valid reference.
    return m_pStrip ? m_pStrip->get_BoundBox() : K3RadiusBox3::EMPTYBOX;
}

bool LM3D_Blade::OnEvent(uint32_t message, Event* e)
{
    if (message == Event::EVENT_SAVE_FILE && e)
    {
        // For the save event, the source field carries a pointer to the path text. A missing
        // strip, a missing path or a file that does not open gives false, and the base class is
        // not asked.
        const char* path = reinterpret_cast<const char*>(e->source);
        if (!m_pStrip || !path)
            return false;
        VFile file;
        if (!file.Open(path, 0x1001))
            return false;
        REF<XbcFileWrite> writer(new XbcFileWrite());
        // The strip writes itself into the document writer first; only then does the writer put
        // the result into the file.
        m_pStrip->Save(writer.get());
        writer->Save(file);
        file.Close();
        return true;
    }
    // The property-edit event hands the strip to the editor.
    return LM3D_RenderAble::OnEvent(message, e);
}

bool LM3D_Blade::OnDelete()
{
    // The strip is dropped before the base class cleans up. Methods that test for it, such as
    // get_Life, then return 0 or do nothing.
    m_pStrip = nullptr;
    return LM3D_RenderAble::OnDelete();
}

void LM3D_Blade::SetVertexSampler(LM3D_RenderAble* model, const char16_t* name, unsigned part)
{
    // UseSampler does not test for the strip itself, so the test has to be made here.
    if (!m_pStrip)
        return;
    // The local reference keeps the new sampler alive while it is handed over.
    REF<LM3D_BladeVertexSampler> sampler(new LM3D_BladeVertexSampler(model, name, part));
    UseSampler(sampler.get());
}

void LM3D_Blade::UseSampler(k3d::_BladeStripSampler* sampler)
{
    // Exchanged in place: the trail is not reset.
    m_pStrip->sampler = sampler;
    // A blade that was stopped runs again, which also keeps OnRender from deleting it as faded.
    m_bStopped = 0;
}

void LM3D_Blade::StopSampler(int immediately)
{
    // Set even when the sampler stays. With automatic deletion on, the blade is removed only once
    // its remaining vertices have expired.
    m_bStopped = 1;
    if (immediately && m_pStrip)
        m_pStrip->sampler = nullptr;
}

void LM3D_Blade::SetShader(const qfx_singlebyte::XString& path, unsigned technique)
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    k3d::_ShaderMgr* shaders = device ? device->GetShaderMgr() : nullptr;
    if (!shaders)
        return;
    // The path is registered with the shader manager, and the index it returns goes to the
    // overload below. Without a device the current effect stays.
    SetShader(shaders->RegisterFX(path), technique);
}

void LM3D_Blade::SetShader(unsigned effectIndex, unsigned technique)
{
    // Only stored here; the next OnRender passes both to the strip.
    m_RenderArg.Shader = effectIndex;
    m_RenderArg.Technique = technique;
}

unsigned LM3D_Blade::get_StripCount() const
{
    return m_pStrip ? unsigned(m_pStrip->impl.vertices.size()) : 0;
}

unsigned LM3D_Blade::get_Life() const
{
    return m_pStrip ? m_pStrip->impl.timeOut : 0;
}

unsigned LM3D_Blade::set_Life(unsigned ms)
{
    if (m_pStrip)
        m_pStrip->impl.timeOut = ms;
    // Returns the argument even when there is no strip to store it in, while get_Life returns 0 in
    // that case.
    return ms;
}

// ---- script members ----

namespace
{
using script::MemberArgs;
using script::Ret;

// The argument's value behind any variable asked for the class name.
VREF AskFor(MemberArgs& a, int i, const char* className)
{
    script::ScriptObject* o = a.object(i);
    if (!o)
        return VREF();
    // The object may be a variable that wraps another one; the wrapped object is asked if there is
    // one, otherwise the object itself. The local reference holds it until the query is done.
    VREF inner = o->exuviate();
    script::ScriptObject* target = inner ? inner.get() : o;
    return target->QueryInterface(qfx_singlebyte::XString(className));
}
} // namespace

const script::MemberTable& LM3D_Blade::scriptMemberTable()
{
    using M = script::Members<LM3D_Blade>;
    static const script::MemberTable t = script::MemberTable::make<LM3D_Blade, LM3D_RenderAble>({
        M::method("SetVertexSampler",
                  [](LM3D_Blade& b, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // This reference must stay in scope while the raw pointer taken from it is
                      // used. A failed query gives null, and the cast passes that on, so one test
                      // covers both failures.
                      VREF model = AskFor(a, 0, "LM3D_RenderAble");
                      auto* renderable = dynamic_cast<LM3D_RenderAble*>(model.get());
                      if (!renderable)
                          return Ret::err();
                      const qfx_unicode::XString name(a.cstr(1));
                      // Without a third argument, part 0 is used.
                      const unsigned part = a.count() > 2 ? static_cast<unsigned>(a.toLong(2)) : 0;
                      b.SetVertexSampler(renderable, name, part);
                      return Ret::ok();
                  })
            .doc("(model, blade name, [part]) the trail follows the model's blade (empty name: the first)"),
        M::method("SetSkeletonSampler",
                  [](LM3D_Blade& b, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      VREF model = AskFor(a, 0, "LM3D_SkinModel");
                      auto* skin = dynamic_cast<LM3D_SkinModel*>(model.get());
                      if (!skin)
                          return Ret::err();
                      // The first bone's argument decides for both: if it is text, the second is
                      // read as text too.
                      if (LM3D_Movable::IsTextArg(a, 1))
                      {
                          const std::string first(a.text(1)), second(a.text(2));
                          b.SetSkeletonSampler(skin, first.c_str(), second.c_str());
                      }
                      else
                      {
                          b.SetSkeletonSampler(skin, static_cast<int>(a.toLong(1)), static_cast<int>(a.toLong(2)));
                      }
                      return Ret::ok();
                  })
            .doc("(skin model, first bone, second bone) the trail follows two bones, by name or index"),
        M::method("SetShader",
                  [](LM3D_Blade& b, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const unsigned technique = a.count() > 1 ? static_cast<unsigned>(a.toLong(1)) : 0;
                      // Text is treated as a file path and adjusted with its letter case kept;
                      // anything else is taken as the index of an effect already registered.
                      if (LM3D_Movable::IsTextArg(a, 0))
                          b.SetShader(_qfxFileFixupPathKeepCase(a.cstr(0)), technique);
                      else
                          b.SetShader(static_cast<unsigned>(a.toLong(0)), technique);
                      return Ret::ok();
                  })
            .doc("(effect file or index, [technique]) the effect the trail is drawn with"),
        M::method("StopSampler",
                  [](LM3D_Blade& b, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      b.StopSampler(static_cast<int>(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(immediately) stops the trail; 1 also lets go of the sampler at once, 0 keeps feeding it"),
        M::method("AutoDelete",
                  [](LM3D_Blade& b, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Answers with the integer 1 whatever the flag was, not with the old or new
                      // setting.
                      b.set_AutoDelete(static_cast<int>(a.toLong(0)));
                      return Ret::integer(1);
                  })
            .doc("(flag) 0 keeps a stopped, faded blade; 1"),
        M::method("Life",
                  [](LM3D_Blade& b, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      b.set_Life(static_cast<unsigned>(a.toLong(0)));
                      return Ret::integer(1);
                  })
            .doc("(milliseconds) how long each part of the trail lasts; 1"),
        M::getter("AutoDelete", [](LM3D_Blade& b) -> long { return b.get_AutoDelete(); })
            .doc("1: the blade deletes itself once stopped and faded"),
        M::setter("AutoDelete",
                  [](LM3D_Blade& b, MemberArgs& a)
                  {
                      b.set_AutoDelete(static_cast<int>(a.toLong(0)));
                      return true;
                  })
            .doc("(flag) 0 keeps a stopped, faded blade"),
        M::getter("StripCount", [](LM3D_Blade& b) -> long { return b.get_StripCount(); })
            .doc("the trail's vertex count"),
        M::getter("Life", [](LM3D_Blade& b) -> long { return b.get_Life(); })
            .doc("how long each part of the trail lasts, in milliseconds"),
        M::setter("Life",
                  [](LM3D_Blade& b, MemberArgs& a)
                  {
                      b.set_Life(static_cast<unsigned>(a.toLong(0)));
                      return true;
                  })
            .doc("(milliseconds) how long each part of the trail lasts"),
    });
    return t;
}
