/*
 * Paints its child items through an engine post-render effect, in two passes that carry the
 * numbers 0 and 1. The effect needs a device, so OnCreat, OnSize and paint each try to make it,
 * and whichever first finds a device succeeds in getting one. Depth blur numbers are stored in the
 * item and lent to the device only while the children paint. The screen factors go straight to the
 * scene's static functions, so every item of this kind shares them.
 */
#include "lm3dpostrender.h"

#include <strings.h>

#include <string>

#include "lm3ddev.h"
#include "lm3dscene.h"
#include "../3dscene/lm3dwrites.h"
#include "qfxtrace.h"
#include "scriptvalue.h"

namespace
{
// Asked anew on each use and not kept, because the device may not exist yet when an item is
// created.
k3d::_Device* Engine()
{
    return LM3D_Device::GetDevice();
}
} // namespace

LM3D_PostRenderEff::~LM3D_PostRenderEff()
{
    m_pEffect = nullptr;
}

int LM3D_PostRenderEff::MakeEffect()
{
    // An existing effect answers 1 at once, which lets paint call this on every frame.
    if (m_pEffect)
        return 1;
    k3d::_Device* device = Engine();
    if (!device)
        return 0;
    m_pEffect = k3d::_HlpCreatePostRenderEff(device);
    if (!m_pEffect)
        return 0;
    // The effect is created from the device's own present parameters, not from the item's size;
    // later sizes arrive through OnSize.
    const D3DPRESENT_PARAMETERS pp = device->GetOptions().m_d3dpp;
    return m_pEffect->Create(pp);
}

void LM3D_PostRenderEff::OnCreat()
{
    LM3D_Device::INITD3D(this);
    Item::OnCreat();
    // A missing device is not reported, since OnSize or paint can still make the effect later. The
    // trace is for a device that is there while MakeEffect fails.
    if (!m_pEffect && Engine() && !MakeEffect())
        _qfxLevelTraceA(10, "致命错误: LM3D_PostRenderEff::OnCreat m_PostREff->Create(pp) 失败\n");
}

bool LM3D_PostRenderEff::OnSize(int& width, int& height)
{
    // An effect made by this call is not resized in the same call. For an existing one only 0 by 0
    // is ignored; a size such as 0 by 600 still reaches Resize.
    if (!m_pEffect)
        MakeEffect();
    else if (!(width == 0 && height == 0))
        m_pEffect->Resize(width, height);
    return true;
}

void LM3D_PostRenderEff::paint(Graphics* g)
{
    MakeEffect();
    k3d::_Device* device = Engine();
    if (!device || !m_pEffect)
        return;
    // The device has one set of these numbers, so they are saved before the item's own go in. If
    // an effect is painted among another's children, the outer one gets its values back for the
    // rest of its pass. The order of this array must match the restore at the end.
    const float saved[5] = {device->m_fMaxBlur, device->m_fBlurNear, device->m_fBlurFar, device->m_fClearNear,
                            device->m_fClearFar};
    device->m_fMaxBlur = m_fMaxBlur;
    device->m_fBlurNear = m_fBlurNear;
    device->m_fBlurFar = m_fBlurFar;
    device->m_fClearNear = m_fClearNear;
    device->m_fClearFar = m_fClearFar;
    for (long pass = 0; pass < 2; ++pass)
    {
        VREF eye(new script::LongObject(pass));
        // Scripts see the pass number as the variable lreye, and shaders can read it from float
        // slot 0. Slot 0 is therefore overwritten on every paint and left at 1, so a value a
        // script puts there through SetTmpFloat does not last past the next paint.
        setVar("lreye", eye.get());
        device->set_TmpFloat(0, static_cast<float>(pass));
        m_pEffect->BeginDraw();
        paintChild(g);
        m_pEffect->EndDraw();
    }
    device->m_fMaxBlur = saved[0];
    device->m_fBlurNear = saved[1];
    device->m_fBlurFar = saved[2];
    device->m_fClearNear = saved[3];
    device->m_fClearFar = saved[4];
}

float LM3D_PostRenderEff::get_ScrExp()
{
    // This and the five functions after it hold nothing in the item; they pass on whatever the
    // scene's functions answer.
    return LM3D_Scene::get_ScrExp();
}

float LM3D_PostRenderEff::set_ScrExp(float v)
{
    return LM3D_Scene::set_ScrExp(v);
}

float LM3D_PostRenderEff::get_ScrGray()
{
    return LM3D_Scene::get_ScrGray();
}

float LM3D_PostRenderEff::set_ScrGray(float v)
{
    return LM3D_Scene::set_ScrGray(v);
}

float LM3D_PostRenderEff::get_ScrNegative()
{
    return LM3D_Scene::get_ScrNegative();
}

float LM3D_PostRenderEff::set_ScrNegative(float v)
{
    return LM3D_Scene::set_ScrNegative(v);
}

namespace
{
using script::MemberArgs;
using script::Ret;

// Every method needs its arguments; one before the effect exists does
// nothing.
template <class F> Ret WithEffect(LM3D_PostRenderEff& p, MemberArgs& a, int needed, F call)
{
    // The count is checked before the effect, so too few arguments is an error either way. With
    // enough arguments the answer is ok even when no effect exists and the call was dropped.
    if (a.count() < needed)
        return Ret::err();
    if (k3d::PostRenderEff* e = p.get_Effect())
        call(*e);
    return Ret::ok();
}

bool SetTmp(MemberArgs& a, bool integer)
{
    const long index = a.toLong(0);
    k3d::_Device* d = Engine();
    // Slots run from 0 to 31, so 31 is accepted and 32 refused. The sign is tested while the index
    // is still a long, before the cast to unsigned. The script methods ignore the result, so a
    // refused index still answers ok.
    if (!d || index < 0 || index >= 32)
        return false;
    if (integer)
        d->set_TmpInt(static_cast<UINT>(index), static_cast<int>(a.toLong(1)));
    else
        d->set_TmpFloat(static_cast<UINT>(index), static_cast<float>(a.toDouble(1)));
    return true;
}

// The screen factor methods and writes: into the device, or on to the
// item without one.
template <float (*Set)(float)> Ret ScreenMethod(LM3D_PostRenderEff&, MemberArgs& a)
{
    // The device is tested before the arguments, so without one the call is passed on even if its
    // argument is missing.
    if (!Engine())
        return Ret::norun();
    if (a.count() < 1)
        return Ret::err();
    Set(static_cast<float>(a.toDouble(0)));
    return Ret::ok();
}

} // namespace

const script::MemberTable& LM3D_PostRenderEff::scriptMemberTable()
{
    using M = script::Members<LM3D_PostRenderEff>;
    using P = LM3D_PostRenderEff;
    static const script::MemberTable t = script::MemberTable::make<LM3D_PostRenderEff, Item>({
        M::method("UsePosRT",
                  [](P& p, MemberArgs& a)
                  {
                      return WithEffect(p, a, 1,
                                        [&](k3d::PostRenderEff& e)
                                        {
                                            // Only a number above zero switches the target on; a
                                            // negative one switches it off.
                                            if (!e.UsePosRT(a.toLong(0) > 0))
                                                _qfxLevelTraceA(10, "UsePosRT 失败 ,可能是显卡不支持PosRT的格式\n");
                                        });
                  }).doc("(on) the effect's position target (traced when the card cannot make it)"),
        M::method("UseNormRT",
                  [](P& p, MemberArgs& a)
                  { return WithEffect(p, a, 1, [&](k3d::PostRenderEff& e) { e.UseNormRT(a.toLong(0) > 0); }); }).doc("(on) the effect's normal target"),
        M::method("SetTmpRTNum",
                  [](P& p, MemberArgs& a) {
                      return WithEffect(p, a, 1,
                                        [&](k3d::PostRenderEff& e) { e.SetTmpRTNum(static_cast<int>(a.toLong(0))); });
                  }).doc("(count) the effect's temporary targets"),
        M::method("AddFx",
                  [](P& p, MemberArgs& a)
                  { return WithEffect(p, a, 1, [&](k3d::PostRenderEff& e) { e.AddFx(a.cstr(0)); }); }).doc("(effect file) appends an effect to the chain"),
        M::method("ClearFx",
                  [](P& p, MemberArgs& a) { return WithEffect(p, a, 0, [](k3d::PostRenderEff& e) { e.ClearFx(); }); }).doc("() empties the chain"),
        M::method("SetTmpFloat",
                  [](P& p, MemberArgs& a)
                  { return WithEffect(p, a, 2, [&](k3d::PostRenderEff&) { SetTmp(a, false); }); }).doc("(index 0-31, value) a temporary shader float"),
        M::method("SetTmpInt",
                  [](P& p, MemberArgs& a)
                  { return WithEffect(p, a, 2, [&](k3d::PostRenderEff&) { SetTmp(a, true); }); }).doc("(index 0-31, value) a temporary shader integer"),
        M::method("bgcolor",
                  [](P& p, MemberArgs& a)
                  {
                      return WithEffect(p, a, 1, [&](k3d::PostRenderEff& e)
                                        { LM3D_SceneClearColour(p, &e, a.cstr(0)); });
                  }).doc("(colour text) the clear colour, the runtime's colour as it is; \"no\" keeps it"),
        M::method("ScrExp", &ScreenMethod<&LM3D_Scene::set_ScrExp>).doc("(number) the device's screen exposure factor"),
        M::method("ScrGray", &ScreenMethod<&LM3D_Scene::set_ScrGray>).doc("(number) the device's screen grey factor"),
        M::method("ScrNegative", &ScreenMethod<&LM3D_Scene::set_ScrNegative>).doc("(number) the device's screen negative factor"),

        M::setter("EnableDepthBlur",
                  [](P& p, MemberArgs& a)
                  {
                      // Any positive number is stored as 1, so 0.5 gives 1 while 0 and -2 give 0.
                      p.m_bEnableDepthBlur = a.toDouble(0) > 0 ? 1 : 0;
                      return true;
                  }).doc("(0 or 1) stored"),
        M::setter("MaxBlur",
                  [](P& p, MemberArgs& a)
                  {
                      // Kept in the item only; like the other blur distances it reaches the device
                      // at the next paint.
                      p.m_fMaxBlur = static_cast<float>(a.toLong(0));
                      return true;
                  }).doc("(number) the depth blur's strength while the children paint (whole numbers only)"),
        M::setter("BlurNear", &lm3dwrites::RealWrite<P, &P::m_fBlurNear>).doc("(distance) where the depth blur begins while the children paint"),
        M::setter("BlurFar", &lm3dwrites::RealWrite<P, &P::m_fBlurFar>).doc("(distance) where the depth blur is strongest while the children paint"),
        M::setter("ClearNear", &lm3dwrites::RealWrite<P, &P::m_fClearNear>).doc("(distance) the near end of the sharp range while the children paint"),
        M::setter("ClearFar", &lm3dwrites::RealWrite<P, &P::m_fClearFar>).doc("(distance) the far end of the sharp range while the children paint"),
        M::setter("ScrExp", &lm3dwrites::ScreenWrite<P, &LM3D_Scene::set_ScrExp>).doc("(number) the device's screen exposure factor"),
        M::setter("ScrGray", &lm3dwrites::ScreenWrite<P, &LM3D_Scene::set_ScrGray>).doc("(number) the device's screen grey factor"),
        M::setter("ScrNegative", &lm3dwrites::ScreenWrite<P, &LM3D_Scene::set_ScrNegative>).doc("(number) the device's screen negative factor"),
        M::setter("bgcolor",
                  [](P& p, MemberArgs& a)
                  {
                      // The string is held in a local so that the pointer passed below stays valid
                      // for the whole call.
                      const std::string text = lm3dwrites::FirstText(a);
                      if (p.get_Effect())
                          LM3D_SceneClearColour(p, p.get_Effect(), text.c_str());
                      // The write counts as handled even without an effect, when the colour is
                      // dropped.
                      return true;
                  }).doc("(colour text) as the method bgcolor"),
    });
    return t;
}
