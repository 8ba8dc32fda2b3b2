// The scene's script members.
#include <strings.h>

#include <string>

#include "k3dshadermgr.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3dlight.h"
#include "lm3dscene.h"
#include "lm3dwrites.h"
#include "qfxhelper.h"
#include "qfxtrace.h"
#include "scriptvalue.h"

namespace
{
using script::MemberArgs;
using script::Ret;

// The argument's value behind any variable, asked for the class.
VREF AskFor(MemberArgs& a, int i, const char* className)
{
    script::ScriptObject* o = a.object(i);
    // An argument that is no object gives an empty reference, which the callers' dynamic_cast then
    // turns into null.
    if (!o)
        return VREF();
    // exuviate gives the value a variable holds. When it gives nothing, the argument itself is
    // asked. inner must stay in scope because target may point into it.
    VREF inner = o->exuviate();
    script::ScriptObject* target = inner ? inner.get() : o;
    return target->QueryInterface(qfx_singlebyte::XString(className));
}

// Lets the screen getters use one conditional expression: both of its branches, this and
// Ret::norun(), must have the type Ret.
Ret Real(double v)
{
    return Ret::real(v);
}

using lm3dwrites::FirstText;

// Looks at the type the value has, not at whether it could be converted, so the text "12" does not
// count as a number. fdepth relies on this to tell a number from a file name.
bool IsLong(MemberArgs& a, int i)
{
    VREF v = a.value(i);
    return v && dynamic_cast<script::LongObject*>(v.get()) != nullptr;
}

// The clear colour of a post effect from a colour text: "no" (any case)
// keeps it. The runtime's colour is 0x00BBGGRR and goes in unchanged, as
// pages were tuned by what it showed.
void ClearColour(Item& item, k3d::PostRenderEff* effect, const char* text)
{
    // Without a post effect the colour is dropped, not remembered, so a page has to enable the
    // effect before it sets the colour.
    if (!effect || strcasecmp(text, "no") == 0)
        return;
    // The item parses the text. Red arrives as 0x000000FF, and no bytes are swapped on the way to
    // the effect.
    effect->set_ClearColor(static_cast<DWORD>(item.toRgb(text)));
}
} // namespace

// Makes the helper above reachable from outside this file, since the anonymous namespace hides it.
void LM3D_SceneClearColour(Item& item, k3d::PostRenderEff* effect, const char* text)
{
    ClearColour(item, effect, text);
}

// The table is built on the first call and shared by all scenes, so its functions capture nothing
// and receive the scene as an argument. A name may occur once per kind: fdepth is both a getter
// and a setter, bgcolor both a setter and a method.
const script::MemberTable& LM3D_Scene::scriptMemberTable()
{
    using M = script::Members<LM3D_Scene>;
    static const script::MemberTable t = script::MemberTable::make<LM3D_Scene, Item>({
        // ---- reads ----
        M::getter("fdepth", [](LM3D_Scene& s) -> long { return static_cast<long>(s.m_dwDepthFx); }).doc("the depth effect's number"),
        M::getter("FogEnable", [](LM3D_Scene& s) -> long { return s.get_Octree().fogEnable; }).doc("1 while the octree eases the fog toward the fog volume around the camera"),
        M::getter("DebugRender", [](LM3D_Scene& s) -> long { return s.m_nDebugRender; }).doc("the debug drawing switch as stored"),
        M::getter("ShadowHeight", [](LM3D_Scene& s) -> double { return s.get_ShadowHeight(); }).doc("the height of the shadow band (0 before InitShadow)"),
        M::getter("ShadowCenter", [](LM3D_Scene& s) -> double { return s.get_ShadowCenter(); }).doc("the height the shadow band is centred on (0 before InitShadow)"),
        M::getter("ShadowSmooth", [](LM3D_Scene& s) -> long { return s.get_ShadowSmooth(); }).doc("the shadow smoothing value given to InitShadow or set"),
        M::getter("ShadowColor", [](LM3D_Scene& s) -> long { return static_cast<long>(s.get_ShadowColor()); }).doc("the shadow colour as 0xAARRGGBB (0x00CCCCCC at first; 0 before InitShadow)"),
        M::getter("ShadowLight", [](LM3D_Scene& s) { return Ret::object(s.get_ShadowLight()); }).doc("the light the shadows are cast from; none: the first light near the casters"),
        M::getter("FixAtiBug", [](LM3D_Scene& s) -> long { return s.get_FixAtiBug(); }).doc("1 when the adapter was taken for an ATI or Radeon card at creation"),
        M::getter("ScrExp", [](LM3D_Scene&) { return LM3D_Device::GetDevice() ? Real(get_ScrExp()) : Ret::norun(); }).doc("the device's screen exposure factor"),
        M::getter("ScrGray", [](LM3D_Scene&) { return LM3D_Device::GetDevice() ? Real(get_ScrGray()) : Ret::norun(); }).doc("the device's screen grey factor"),
        M::getter("ScrNegative",
                  [](LM3D_Scene&) { return LM3D_Device::GetDevice() ? Real(get_ScrNegative()) : Ret::norun(); }).doc("the device's screen negative factor"),
        M::getter("EnablePostRenderEff", [](LM3D_Scene& s) -> long { return s.m_bPostREff; }).doc("1 while the scene draws through a post effect"),

        // ---- writes ----
        M::setter("SetCamera",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      // The reference is held in a local so that the camera stays alive until
                      // set_Camera has stored it.
                      VREF camera = AskFor(a, 0, "LM3D_Camera");
                      // A failed cast leaves the current camera in place, unlike ShadowLight,
                      // where it clears the light. A successful one also resets the eye's position
                      // and direction, as set_Camera does.
                      if (auto* c = dynamic_cast<LM3D_Camera*>(camera.get()))
                          s.set_Camera(c);
                      // The setters in this table return true even when the value was ignored, so
                      // a page is not stopped by an unsuitable value.
                      return true;
                  }).doc("(camera) draws with that camera; a value that is no camera is ignored"),
        M::setter("fdepth",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      // A number is stored directly as the effect's number; anything else is read
                      // as a file path and registered. Without a device or shader manager the text
                      // branch does nothing and the earlier effect stays.
                      if (IsLong(a, 0))
                          s.m_dwDepthFx = static_cast<uint32_t>(a.toLong(0));
                      else if (k3d::_Device* d = LM3D_Device::GetDevice(); d && d->GetShaderMgr())
                          s.m_dwDepthFx = d->GetShaderMgr()->RegisterFX(_qfxFileFixupPathKeepCase(a.cstr(0)));
                      return true;
                  }).doc("(number or effect file) the depth effect, a file registered with the device"),
        M::setter("FogEnable",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      // Stored as given, without being reduced to 0 or 1, so the getter reads back
                      // the same number.
                      s.get_Octree().fogEnable = static_cast<int>(a.toLong(0));
                      return true;
                  }).doc("(0 or 1) the octree's fog easing"),
        M::setter("DebugRender",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      s.m_nDebugRender = static_cast<int32_t>(a.toLong(0));
                      return true;
                  }).doc("(number) stored for debug drawing"),
        M::setter("ShadowHeight",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      // The value lives in the shadow projector, so a write before InitShadow is
                      // lost. The band grows or shrinks around its centre, which stays where it
                      // was.
                      s.set_ShadowHeight(static_cast<float>(a.toDouble(0)));
                      return true;
                  }).doc("(height) the shadow band's height around its centre; 0 or less is refused"),
        M::setter("ShadowCenter",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      // Moves the band without changing its height; like the height, it has no
                      // effect before InitShadow.
                      s.set_ShadowCenter(static_cast<float>(a.toDouble(0)));
                      return true;
                  }).doc("(height) where the shadow band is centred"),
        M::setter("ShadowSmooth",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      // Kept only once a projector exists. A later InitShadow replaces it with its
                      // own second argument, or with 0 when that is left out.
                      s.set_ShadowSmooth(static_cast<int>(a.toLong(0)));
                      return true;
                  }).doc("(number) the shadow smoothing value"),
        M::setter("ShadowColor",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      // The cast keeps the bit pattern, so a colour with a high alpha that reaches
                      // here as a negative number still works: -1 becomes 0xFFFFFFFF.
                      s.set_ShadowColor(static_cast<uint32_t>(a.toLong(0)));
                      return true;
                  }).doc("(0xAARRGGBB) the colour shadows multiply the ground by"),
        M::setter("ShadowLight",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      VREF light = AskFor(a, 0, "LM3D_Lighting");
                      // The cast gives null for a value that is no light, and null is passed on
                      // deliberately: it returns the scene to searching for a light near the
                      // casters.
                      s.set_ShadowLight(dynamic_cast<LM3D_Lighting*>(light.get()));
                      return true;
                  }).doc("(light) the light shadows fall from; anything else: the first light near the casters"),
        M::setter("FixAtiBug",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      // Replaces the guess made from the adapter's name and reaches an existing
                      // projector at once. Creation with a device sets the value anew, so an
                      // earlier write does not last.
                      s.set_FixAtiBug(static_cast<int>(a.toLong(0)));
                      return true;
                  }).doc("(0 or 1) the ATI depth technique for the shadow samples"),
        // Only stored: the display configuration calls the procedure of
        // this name, which a page may define.
        M::setter("EnableDepthBlur",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      // Reduced to a switch: 5 is stored as 1, and -1 as 0.
                      s.m_bEnableDepthBlur = a.toLong(0) > 0 ? 1 : 0;
                      return true;
                  }).doc("(0 or 1) stored; pages answer the display configuration with a procedure of this name"),
        M::setter("MaxBlur",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      // Read as a whole number, unlike the four distances below. The scene only
                      // holds it; paint lends it to the device and then puts the device's own
                      // value back.
                      s.m_fMaxBlur = static_cast<float>(a.toLong(0));
                      return true;
                  }).doc("(number) the depth blur's strength while the scene paints (whole numbers only)"),
        M::setter("BlurNear", &lm3dwrites::RealWrite<LM3D_Scene, &LM3D_Scene::m_fBlurNear>).doc("(distance) where the depth blur begins while the scene paints"),
        M::setter("BlurFar", &lm3dwrites::RealWrite<LM3D_Scene, &LM3D_Scene::m_fBlurFar>).doc("(distance) where the depth blur is strongest while the scene paints"),
        M::setter("ClearNear", &lm3dwrites::RealWrite<LM3D_Scene, &LM3D_Scene::m_fClearNear>).doc("(distance) the near end of the sharp range while the scene paints"),
        M::setter("ClearFar", &lm3dwrites::RealWrite<LM3D_Scene, &LM3D_Scene::m_fClearFar>).doc("(distance) the far end of the sharp range while the scene paints"),
        M::setter("ScrExp", &lm3dwrites::ScreenWrite<LM3D_Scene, &LM3D_Scene::set_ScrExp>).doc("(number) the device's screen exposure factor"),
        M::setter("ScrGray", &lm3dwrites::ScreenWrite<LM3D_Scene, &LM3D_Scene::set_ScrGray>).doc("(number) the device's screen grey factor"),
        M::setter("ScrNegative", &lm3dwrites::ScreenWrite<LM3D_Scene, &LM3D_Scene::set_ScrNegative>).doc("(number) the device's screen negative factor"),
        M::setter("bgcolor",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      // The copy owns the text, so the pointer from c_str stays valid for the
                      // whole call.
                      const std::string text = FirstText(a);
                      ClearColour(s, s.get_PostEffect(), text.c_str());
                      return true;
                  }).doc("(colour text) as the method bgcolor"),
        M::setter("EnablePostRenderEff",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      // Must be switched on before the target, effect chain, temporary value and
                      // colour members have anything to act on. Switching off discards the effect
                      // together with its settings; zero and negative numbers both switch off.
                      s.EnablePosrREffect(a.toLong(0) > 0);
                      return true;
                  }).doc("(0 or 1) draws the scene through a post effect, made or dropped"),

        // ---- methods ----
        M::method("InitShadow",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      // The size has no default, so a call without it is an error.
                      if (a.count() < 1)
                          return Ret::err();
                      // Smoothing is optional and falls back to 0, not to the value set earlier.
                      const int smooth = a.count() > 1 ? static_cast<int>(a.toLong(1)) : 0;
                      // Calling again reuses the projector and initialises it with the new size.
                      return Ret::integer(s.InitShadow(static_cast<unsigned>(a.toLong(0)), smooth));
                  }).doc("(size [, smooth]) makes the shadow projector with targets of size x size: 1 when made"),
        M::method("UsePosRT",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      // A missing argument is an error, but a missing post effect is not: the call
                      // then does nothing and returns ok, so a page can run the same script with
                      // or without one. The methods below follow the same rule.
                      if (a.count() < 1)
                          return Ret::err();
                      // The target is switched inside the condition, so the null test has to come
                      // first. A refusal is only traced; the script still gets ok.
                      if (k3d::PostRenderEff* e = s.get_PostEffect(); e && !e->UsePosRT(a.toLong(0) > 0))
                          _qfxLevelTraceA(10, "UsePosRT 失败 ,可能是显卡不支持PosRT的格式\n");
                      return Ret::ok();
                  }).doc("(on) the post effect's position target (traced when the card cannot make it)"),
        M::method("UseNormRT",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (k3d::PostRenderEff* e = s.get_PostEffect())
                          e->UseNormRT(a.toLong(0) > 0);
                      // Returned whether or not there was an effect to switch.
                      return Ret::ok();
                  }).doc("(on) the post effect's normal target"),
        M::method("SetTmpRTNum",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The effect is looked up on each call, since EnablePostRenderEff may have
                      // dropped or replaced it since the last one.
                      if (k3d::PostRenderEff* e = s.get_PostEffect())
                          e->SetTmpRTNum(static_cast<int>(a.toLong(0)));
                      return Ret::ok();
                  }).doc("(count) the post effect's temporary targets"),
        M::method("AddFx",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The file text goes to the effect as written, without the path fixing that
                      // fdepth applies. Calls build the chain in order, so the order in the script
                      // matters.
                      if (k3d::PostRenderEff* e = s.get_PostEffect())
                          e->AddFx(a.cstr(0));
                      return Ret::ok();
                  }).doc("(effect file) appends an effect to the post effect's chain"),
        M::method("ClearFx",
                  [](LM3D_Scene& s, MemberArgs&)
                  {
                      // Only the chain is emptied. The effect object stays, so AddFx can follow at
                      // once.
                      if (k3d::PostRenderEff* e = s.get_PostEffect())
                          e->ClearFx();
                      return Ret::ok();
                  }).doc("() empties the post effect's chain"),
        M::method("SetTmpFloat",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // Kept signed until the range is checked; cast first, -1 would turn into a
                      // huge unsigned index.
                      const long index = a.toLong(0);
                      k3d::_Device* d = LM3D_Device::GetDevice();
                      // Indexes 0 to 31 are accepted; 32 is ignored and still returns ok. The
                      // slots belong to the device, and paint writes some itself: slot 0 in the
                      // plain mode, slots 0 to 2 in the colour mask mode. A script value there is
                      // overwritten at the next paint.
                      if (s.get_PostEffect() && d && index >= 0 && index < 32)
                          d->set_TmpFloat(static_cast<UINT>(index), static_cast<float>(a.toDouble(1)));
                      return Ret::ok();
                  }).doc("(index 0-31, value) a temporary shader float, with a post effect"),
        M::method("SetTmpInt",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const long index = a.toLong(0);
                      k3d::_Device* d = LM3D_Device::GetDevice();
                      // The integers have the same index range as the floats but their own setter,
                      // and paint does not write them.
                      if (s.get_PostEffect() && d && index >= 0 && index < 32)
                          d->set_TmpInt(static_cast<UINT>(index), static_cast<int>(a.toLong(1)));
                      return Ret::ok();
                  }).doc("(index 0-31, value) a temporary shader integer, with a post effect"),
        M::method("bgcolor",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      // Unlike the other methods that take an argument, a call without one is not
                      // an error; the colour just stays as it is.
                      if (a.count() >= 1)
                          ClearColour(s, s.get_PostEffect(), a.cstr(0));
                      return Ret::ok();
                  }).doc("(colour text) the post effect's clear colour, the runtime's colour as it is; \"no\" keeps it"),
    });
    // The static table outlives every caller, so returning a reference is fine.
    return t;
}
