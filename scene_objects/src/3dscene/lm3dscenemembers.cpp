// The scene's script members.
#include <strings.h>

#include <string>

#include "k3dshadermgr.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3dlight.h"
#include "lm3dscene.h"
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
    if (!o)
        return VREF();
    VREF inner = o->exuviate();
    script::ScriptObject* target = inner ? inner.get() : o;
    return target->QueryInterface(qfx_singlebyte::XString(className));
}

Ret Real(double v)
{
    return Ret::real(v);
}

// The first of up to four texts the value splits into (a colour text).
std::string FirstText(MemberArgs& a)
{
    VREF value = a.value(0);
    script::ARGS* args = LmlScript::GetArgument("ssss", value.get());
    std::string text;
    if (args && args->size() > 0 && (*args)[0])
        text = (*args)[0]->to_string().str();
    LmlScript::DelArgs(args);
    return text;
}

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
    if (!effect || strcasecmp(text, "no") == 0)
        return;
    effect->set_ClearColor(static_cast<DWORD>(item.toRgb(text)));
}
} // namespace

void LM3D_SceneClearColour(Item& item, k3d::PostRenderEff* effect, const char* text)
{
    ClearColour(item, effect, text);
}

const script::MemberTable& LM3D_Scene::scriptMemberTable()
{
    using M = script::Members<LM3D_Scene>;
    static const script::MemberTable t = script::MemberTable::make<LM3D_Scene, Item>({
        // ---- reads ----
        M::getter("fdepth", [](LM3D_Scene& s) -> long { return static_cast<long>(s.m_dwDepthFx); }),
        M::getter("FogEnable", [](LM3D_Scene& s) -> long { return s.get_Octree().fogEnable; }),
        M::getter("DebugRender", [](LM3D_Scene& s) -> long { return s.m_nDebugRender; }),
        M::getter("ShadowHeight", [](LM3D_Scene& s) -> double { return s.get_ShadowHeight(); }),
        M::getter("ShadowCenter", [](LM3D_Scene& s) -> double { return s.get_ShadowCenter(); }),
        M::getter("ShadowSmooth", [](LM3D_Scene& s) -> long { return s.get_ShadowSmooth(); }),
        M::getter("ShadowColor", [](LM3D_Scene& s) -> long { return static_cast<long>(s.get_ShadowColor()); }),
        M::getter("ShadowLight", [](LM3D_Scene& s) { return Ret::object(s.get_ShadowLight()); }),
        M::getter("FixAtiBug", [](LM3D_Scene& s) -> long { return s.get_FixAtiBug(); }),
        M::getter("ScrExp", [](LM3D_Scene&) { return LM3D_Device::GetDevice() ? Real(get_ScrExp()) : Ret::norun(); }),
        M::getter("ScrGray", [](LM3D_Scene&) { return LM3D_Device::GetDevice() ? Real(get_ScrGray()) : Ret::norun(); }),
        M::getter("ScrNegative",
                  [](LM3D_Scene&) { return LM3D_Device::GetDevice() ? Real(get_ScrNegative()) : Ret::norun(); }),
        M::getter("EnablePostRenderEff", [](LM3D_Scene& s) -> long { return s.m_bPostREff; }),

        // ---- writes ----
        M::setter("SetCamera",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      VREF camera = AskFor(a, 0, "LM3D_Camera");
                      if (auto* c = dynamic_cast<LM3D_Camera*>(camera.get()))
                          s.set_Camera(c);
                      return true;
                  }),
        M::setter("fdepth",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      if (IsLong(a, 0))
                          s.m_dwDepthFx = static_cast<uint32_t>(a.toLong(0));
                      else if (k3d::_Device* d = LM3D_Device::GetDevice(); d && d->GetShaderMgr())
                          s.m_dwDepthFx = d->GetShaderMgr()->RegisterFX(_qfxFileFixupPath(a.cstr(0)));
                      return true;
                  }),
        M::setter("FogEnable",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      s.get_Octree().fogEnable = static_cast<int>(a.toLong(0));
                      return true;
                  }),
        M::setter("DebugRender",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      s.m_nDebugRender = static_cast<int32_t>(a.toLong(0));
                      return true;
                  }),
        M::setter("ShadowHeight",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      s.set_ShadowHeight(static_cast<float>(a.toDouble(0)));
                      return true;
                  }),
        M::setter("ShadowCenter",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      s.set_ShadowCenter(static_cast<float>(a.toDouble(0)));
                      return true;
                  }),
        M::setter("ShadowSmooth",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      s.set_ShadowSmooth(static_cast<int>(a.toLong(0)));
                      return true;
                  }),
        M::setter("ShadowColor",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      s.set_ShadowColor(static_cast<uint32_t>(a.toLong(0)));
                      return true;
                  }),
        M::setter("ShadowLight",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      VREF light = AskFor(a, 0, "LM3D_Lighting");
                      s.set_ShadowLight(dynamic_cast<LM3D_Lighting*>(light.get()));
                      return true;
                  }),
        M::setter("FixAtiBug",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      s.set_FixAtiBug(static_cast<int>(a.toLong(0)));
                      return true;
                  }),
        // Only stored: the display configuration calls the procedure of
        // this name, which a page may define.
        M::setter("EnableDepthBlur",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      s.m_bEnableDepthBlur = a.toLong(0) > 0 ? 1 : 0;
                      return true;
                  }),
        M::setter("MaxBlur",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      s.m_fMaxBlur = static_cast<float>(a.toLong(0));
                      return true;
                  }),
        M::setter("BlurNear",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      s.m_fBlurNear = static_cast<float>(a.toDouble(0));
                      return true;
                  }),
        M::setter("BlurFar",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      s.m_fBlurFar = static_cast<float>(a.toDouble(0));
                      return true;
                  }),
        M::setter("ClearNear",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      s.m_fClearNear = static_cast<float>(a.toDouble(0));
                      return true;
                  }),
        M::setter("ClearFar",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      s.m_fClearFar = static_cast<float>(a.toDouble(0));
                      return true;
                  }),
        M::setter("ScrExp",
                  [](LM3D_Scene&, MemberArgs& a)
                  {
                      if (!LM3D_Device::GetDevice())
                          return false;
                      set_ScrExp(static_cast<float>(a.toDouble(0)));
                      return true;
                  }),
        M::setter("ScrGray",
                  [](LM3D_Scene&, MemberArgs& a)
                  {
                      if (!LM3D_Device::GetDevice())
                          return false;
                      set_ScrGray(static_cast<float>(a.toDouble(0)));
                      return true;
                  }),
        M::setter("ScrNegative",
                  [](LM3D_Scene&, MemberArgs& a)
                  {
                      if (!LM3D_Device::GetDevice())
                          return false;
                      set_ScrNegative(static_cast<float>(a.toDouble(0)));
                      return true;
                  }),
        M::setter("bgcolor",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      const std::string text = FirstText(a);
                      ClearColour(s, s.get_PostEffect(), text.c_str());
                      return true;
                  }),
        M::setter("EnablePostRenderEff",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      s.EnablePosrREffect(a.toLong(0) > 0);
                      return true;
                  }),

        // ---- methods ----
        M::method("InitShadow",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const int smooth = a.count() > 1 ? static_cast<int>(a.toLong(1)) : 0;
                      return Ret::integer(s.InitShadow(static_cast<unsigned>(a.toLong(0)), smooth));
                  }),
        M::method("UsePosRT",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (k3d::PostRenderEff* e = s.get_PostEffect(); e && !e->UsePosRT(a.toLong(0) > 0))
                          _qfxLevelTraceA(10, "UsePosRT 失败 ,可能是显卡不支持PosRT的格式\n");
                      return Ret::ok();
                  }),
        M::method("UseNormRT",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (k3d::PostRenderEff* e = s.get_PostEffect())
                          e->UseNormRT(a.toLong(0) > 0);
                      return Ret::ok();
                  }),
        M::method("SetTmpRTNum",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (k3d::PostRenderEff* e = s.get_PostEffect())
                          e->SetTmpRTNum(static_cast<int>(a.toLong(0)));
                      return Ret::ok();
                  }),
        M::method("AddFx",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (k3d::PostRenderEff* e = s.get_PostEffect())
                          e->AddFx(a.cstr(0));
                      return Ret::ok();
                  }),
        M::method("ClearFx",
                  [](LM3D_Scene& s, MemberArgs&)
                  {
                      if (k3d::PostRenderEff* e = s.get_PostEffect())
                          e->ClearFx();
                      return Ret::ok();
                  }),
        M::method("SetTmpFloat",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const long index = a.toLong(0);
                      k3d::_Device* d = LM3D_Device::GetDevice();
                      if (s.get_PostEffect() && d && index >= 0 && index < 32)
                          d->set_TmpFloat(static_cast<UINT>(index), static_cast<float>(a.toDouble(1)));
                      return Ret::ok();
                  }),
        M::method("SetTmpInt",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const long index = a.toLong(0);
                      k3d::_Device* d = LM3D_Device::GetDevice();
                      if (s.get_PostEffect() && d && index >= 0 && index < 32)
                          d->set_TmpInt(static_cast<UINT>(index), static_cast<int>(a.toLong(1)));
                      return Ret::ok();
                  }),
        M::method("bgcolor",
                  [](LM3D_Scene& s, MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          ClearColour(s, s.get_PostEffect(), a.cstr(0));
                      return Ret::ok();
                  }),
    });
    return t;
}
