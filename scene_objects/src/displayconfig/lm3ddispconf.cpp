/*
 * Keeps a script's choice between depth blur and antialiasing and passes it on to the device and a
 * scene. The setters record the choice without changing device settings, and a positive
 * antialiasing level excludes blur. Apply then hands the choice to both the device and the scene,
 * while ApplyDBlur reaches the scene alone, so a script calls the setters first and one of these
 * afterwards. The scene is optional: without one, Apply still sets up the device.
 */
#include "lm3ddispconf.h"

#include <cstring>

#include "lm3ddev.h"
#include "lm3dscene.h"
#include "lm3dstart.h"
#include "scriptvalue.h"

namespace
{
// The first driver of the GeForce 7300 and 7500 that renders depth blur
// correctly: 6.14.11.7824.
constexpr uint32_t kDriverHigh = 0x0006000E;
// The upper 16 bits are 11 (0x000B), the lower 16 are 7824 (0x1E90).
constexpr uint32_t kDriverLow = 0x000B1E90;
constexpr int kOldDriverText = 12;
} // namespace

LM3D_DisplayConfig::~LM3D_DisplayConfig() = default;

bool LM3D_DisplayConfig::CheckDepthBlur()
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    // The upper 16 bits of the version word tag the shader type and would spoil the comparison.
    // Once masked, 3.0 reads 0x0300 and 2.0 reads 0x0200.
    return device && (device->GetCaps().PixelShaderVersion & 0xFFFF) >= 0x0300;
}

void LM3D_DisplayConfig::EnableDBlur(bool on)
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (!device)
        return;
    // Cleared before the checks, so that each refusal below leaves blur off. Without a device the
    // method has already returned and the earlier choice stands.
    m_bDepthBlur = 0;
    if (!on || !CheckDepthBlur())
        return;
    IDirect3D9* d3d = device->GetD3D();
    D3DADAPTER_IDENTIFIER9 id{};
    if (!d3d || FAILED(d3d->GetAdapterIdentifier(device->GetOptions().m_nAdapter, 0, &id)))
        return;
    id.Description[sizeof id.Description - 1] = 0;
    if (std::strstr(id.Description, "NVIDIA GeForce") &&
        (std::strstr(id.Description, "7500") || std::strstr(id.Description, "7300")))
    {
        // The version is compared half by half, the lower half only when the upper ones are equal.
        // Driver 6.14.11.7800 matches the upper half but has 0x000B1E78 below, less than
        // 0x000B1E90, so it is refused.
        const uint64_t version = static_cast<uint64_t>(id.DriverVersion);
        const uint32_t high = static_cast<uint32_t>(version >> 32);
        const uint32_t low = static_cast<uint32_t>(version);
        if (high < kDriverHigh || (high == kDriverHigh && low < kDriverLow))
        {
            const char* text = Lumo3DStrings().GetStringRes(kOldDriverText);
            alert("%s", text ? text : "");
            return;
        }
    }
    // A stored antialiasing level above 0 refuses blur without a message, so a script that wants
    // blur has to set level 0 before asking for it.
    if (m_nAntialiasingLv > 0)
        return;
    m_bDepthBlur = 1;
}

void LM3D_DisplayConfig::AntialiasingLv(int level)
{
    if (!LM3D_Device::GetLM3DDevice() || !LM3D_Device::GetDevice())
        return;
    m_nAntialiasingLv = level;
    // Going back to level 0 does not restore blur; EnableDBlur has to be called again.
    if (level > 0)
        m_bDepthBlur = 0;
}

LM3D_Scene* LM3D_DisplayConfig::get_Scene() const
{
    return dynamic_cast<LM3D_Scene*>(m_pScene.get());
}

void LM3D_DisplayConfig::set_Scene(LM3D_Scene* scene)
{
    m_pScene = scene;
}

void LM3D_DisplayConfig::TellScene()
{
    LM3D_Scene* scene = get_Scene();
    // Having no scene is a normal state here, and a scene already destroyed must not be called.
    if (!scene || scene->isDestroyed())
        return;
    script::ARGS args(static_cast<long>(m_bDepthBlur ? 1 : 0));
    scene->scriptprc("EnableDepthBlur", script::Argument(args));
}

void LM3D_DisplayConfig::Apply()
{
    LM3D_Device* owner = LM3D_Device::GetLM3DDevice();
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (!owner || !device)
        return;
    device->set_MRTFlag(m_bDepthBlur ? 3 : 1);
    TellScene();
    // With blur on, the device gets level 0 whatever level is stored. The flag and the level are
    // both set before ApplySet is called.
    owner->set_AntialiasingLevel(m_bDepthBlur ? 0 : static_cast<uint32_t>(m_nAntialiasingLv));
    owner->ApplySet();
}

void LM3D_DisplayConfig::ApplyDBlur()
{
    TellScene();
}

const script::MemberTable& LM3D_DisplayConfig::scriptMemberTable()
{
    using M = script::Members<LM3D_DisplayConfig>;
    using C = LM3D_DisplayConfig;
    using script::MemberArgs;
    using script::Ret;
    // Built once, on the first call, and reused by later ones.
    static const script::MemberTable t = script::MemberTable::make<LM3D_DisplayConfig, Item>({
        M::method("SetPostEffObj",
                  [](C& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      LM3D_Scene* scene = nullptr;
                      if (script::ScriptObject* o = a.object(0))
                      {
                          // The argument may wrap another object: the inner one is asked if there
                          // is one, otherwise the argument itself. An answer that is not an
                          // LM3D_Scene casts to null, which drops the scene set earlier.
                          VREF inner = o->exuviate();
                          script::ScriptObject* target = inner ? inner.get() : o;
                          VREF answer = target->QueryInterface(qfx_singlebyte::XString("LM3D_Scene"));
                          scene = dynamic_cast<LM3D_Scene*>(answer.get());
                      }
                      c.set_Scene(scene);
                      return Ret::ok();
                  }).doc("(scene) the scene told of the depth blur choice; anything else: none"),
        M::method("EnableDBlur",
                  [](C& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Zero and negative numbers both mean off.
                      c.EnableDBlur(a.toLong(0) > 0);
                      return Ret::ok();
                  }).doc("(on) asks for depth blur: granted on pixel shaders 3.0 without antialiasing, refused with a message on old GeForce 7300/7500 drivers"),
        M::method("AntialiasingLv",
                  [](C& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      c.AntialiasingLv(static_cast<int>(a.toLong(0)));
                      return Ret::ok();
                  }).doc("(level) the antialiasing level; above 0 turns depth blur off"),
        M::method("CheckDepthBlur", [](C&, MemberArgs&) { return Ret::integer(CheckDepthBlur() ? 1 : 0); }).doc("() 1 when the card can blur by depth"),
        M::method("Apply",
                  [](C& c, MemberArgs&)
                  {
                      c.Apply();
                      return Ret::ok();
                  }).doc("() gives the device the choice (its render targets and antialiasing) and tells the scene"),
        M::method("ApplyDBlur",
                  [](C& c, MemberArgs&)
                  {
                      c.ApplyDBlur();
                      return Ret::ok();
                  }).doc("() only tells the scene the choice"),
    });
    return t;
}
