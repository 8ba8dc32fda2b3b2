// ScriptTools: the effect composition methods. Effect pages and a few HUD
// scripts place composed effects directly, with no skill or hit behind
// them, and move, show, hide and delete them by a handle. The handle is an
// entry of the process's native-object table, never an address: a zero,
// made-up or deleted handle finds nothing and the call does nothing.
#include <string>

#include "d3dx9math.h"
#include "effect/composeeff.h"
#include "effect/effectgroup.h"
#include "effect/efftools.h"
#include "effect/particlelocctrl.h"
#include "interface/itemarg.h"
#include "ixprobe.h"
#include "lm3dparticle.h"
#include "qfxnativeobjects.h"
#include "scripttools/scripttools.h"
#include "vobject.h"

namespace
{
// The table type of a composed effect a script placed.
constexpr uint64_t kScriptComposeEffType = qfxMakeId(0x53434d50, 0x45464631);

// A composed effect owned by a script: its handle goes with it, so the
// table never keeps an entry for a freed effect.
class ScriptComposeEff : public ComposeEff
{
public:
    ScriptComposeEff(EffUserMgr* owner, Item* groupItem)
        : ComposeEff(owner, groupItem),
          m_handle(qfx::NativeObjectTable::instance().add(kScriptComposeEffType, this))
    {
        // The script's item is not the effect's owner: it may go first.
        HoldGroupItem();
    }
    ~ScriptComposeEff() override { qfx::NativeObjectTable::instance().remove(m_handle); }
    int64_t handle() const { return m_handle; }

private:
    int64_t m_handle;
};

ScriptComposeEff* composeOf(script::MemberArgs& a)
{
    const int64_t handle = a.toLong(0);
    if (!handle)
        return nullptr;
    return static_cast<ScriptComposeEff*>(
        qfx::NativeObjectTable::instance().find(handle, kScriptComposeEffType));
}

// Scale 1, then the rotation of the pitch (about x), yaw (about y) and roll
// (about z) read from argument first on (0 when absent), then the
// translation.
K3Matrix4 placement(script::MemberArgs& a, float x, float y, float z, int first)
{
    auto angle = [&](int i) { return a.count() > i ? float(a.toDouble(i)) : 0.0f; };
    const float pitch = angle(first), yaw = angle(first + 1), roll = angle(first + 2);
    D3DXQUATERNION rotation;
    D3DXQuaternionRotationYawPitchRoll(&rotation, yaw, pitch, roll);
    const D3DXVECTOR3 scale(1, 1, 1), at(x, y, z);
    K3Matrix4 out;
    D3DXMatrixTransformation(&out, nullptr, nullptr, &scale, nullptr, &rotation, &at);
    return out;
}
} // namespace

script::Ret ScriptTools::Fun_InitCompose(script::MemberArgs& a)
{
    // An empty folder names none (not the working folder).
    const std::string folder(a.text(0));
    if (!folder.empty())
        EffTools::LoadComposeEffDir(folder.c_str());
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_NewComposeEff(script::MemberArgs& a)
{
    const K3Matrix4 matrix =
        placement(a, float(a.toDouble(2)), float(a.toDouble(3)), float(a.toDouble(4)), 6);
    Item* item = ksc::ItemArgument(a, 5);
    if (!item)
        return script::Ret::integer(0);
    EffectGroup* group = EffectGroup::FindForItem(item);
    if (!group)
        return script::Ret::integer(0);
    // The group updates it every frame; only DelComposeEff deletes it.
    auto* composed = new ScriptComposeEff(group, item);
    const std::string file(a.text(0)), folder(a.text(1));
    // An unknown definition leaves the effect empty, still the script's.
    composed->Init(file.c_str(), folder.c_str(), nullptr, nullptr, nullptr, &matrix, 0);
    return script::Ret::integer(long(composed->handle()));
}

script::Ret ScriptTools::Fun_DelComposeEff(script::MemberArgs& a)
{
    delete composeOf(a);
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_ComposeEffShow(script::MemberArgs& a)
{
    if (ScriptComposeEff* composed = composeOf(a))
        composed->SetVisible(a.toLong(1) != 0);
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_SetComposeEffPos(script::MemberArgs& a)
{
    if (ScriptComposeEff* composed = composeOf(a))
        composed->SetParentMatrix(
            placement(a, float(a.toDouble(1)), float(a.toDouble(2)), float(a.toDouble(3)), 4));
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_SetEffTools_Edit(script::MemberArgs& a)
{
    EffTools::m_iEdit = int(a.toLong(0));
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_GetEffPreLoadId(script::MemberArgs& a)
{
    return script::Ret::integer(EffTools::GetEffFileId(int(a.toLong(0))));
}

script::Ret ScriptTools::Fun_BindParticleTest(script::MemberArgs& a)
{
    script::ScriptObject* o = a.object(0);
    if (!o)
        return script::Ret::err();
    VREF asParticle = o->QueryInterface("LM3D_Particle");
    auto* particle = dynamic_cast<LM3D_Particle*>(asParticle.get());
    if (!particle)
        return script::Ret::err();
    auto* ctrl = new Pos_ParticleLocationCtrl(
        K3Vector3(float(a.toDouble(1)), float(a.toDouble(2)), float(a.toDouble(3))));
    const K3Matrix4& world = particle->get_WorldMatrix();
    ixprobe::getInstance()->trace("xxxx %f , %f , %f \n", double(world._41), double(world._42),
                                  double(world._43));
    particle->set_Location(ctrl);
    ctrl->Release();
    return script::Ret::ok();
}
