/*
 * Creates a footprint item for a reported step and lets that item fade itself out. The manager
 * must first be given an area, which fixes the class to create; without a class a step does
 * nothing. The item then compares its stored time with the clock on each update and lowers its own
 * alpha until it deletes itself.
 */
#include "game/map/footprint.h"

#include "d3dx9math.h"
#include "lm3dconvert.h"
#include "tbdata.h"

namespace
{
using script::MemberArgs;
using script::Ret;

constexpr char kClientDb[] = "k_g_clinet.mdb";
} // namespace

// ---- FootPrintBase ----

const script::MemberTable& FootPrintBase::scriptMemberTable()
{
    using M = script::Members<FootPrintBase>;
    static const script::MemberTable t = script::MemberTable::make<FootPrintBase, LM3D_FModel>({
        M::method("SetDisTime",
                  [](FootPrintBase& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      f.m_nDisappearTime = static_cast<uint32_t>(a.toLong(0));
                      // The render-able's own member of that name answers.
                      return Ret::norun();
                  })
            .doc("(time) the clock time after which the footprint fades; 0 never"),
    });
    return t;
}

FootPrintBase::FootPrintBase() = default;

FootPrintBase::~FootPrintBase() = default;

void FootPrintBase::OnCreated()
{
    LM3D_FModel::OnCreated();
    // Adds bits to the group type left by the base OnCreated, so the base call has to come first.
    set_GroupType(get_GroupType() | 0x42);
}

void FootPrintBase::OnUpdate(unsigned long tick)
{
    const uint32_t now = static_cast<uint32_t>(currentTimeMillis());
    if (m_nDisappearTime != 0 && m_nDisappearTime < now)
    {
        // This takes 16 from the top byte and leaves the colour bytes alone. From alpha 0xFF the
        // values run 0xEF, 0xDF and so on, and the fifteenth step gives 0x0F.
        const uint32_t color = get_CustomColor() - 0x10000000u;
        set_CustomColor(color);
        if ((color >> 24) == 0x0F)
        {
            del();
            return;
        }
    }
    LM3D_FModel::OnUpdate(tick);
}

// ---- FootPrintMgr ----

const script::MemberTable& FootPrintMgr::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<FootPrintMgr, Item>({});
    return t;
}

FootPrintMgr::FootPrintMgr() = default;

FootPrintMgr::~FootPrintMgr() = default;

int FootPrintMgr::QueryInterface2(uint64_t id, void** out)
{
    if (out && id == SceneInterface::kId)
    {
        *out = static_cast<SceneInterface*>(this);
        return 1;
    }
    if (out)
        *out = nullptr;
    return 0;
}

bool FootPrintMgr::OnDelete()
{
    m_footprints.clear();
    return Item::OnDelete();
}

void FootPrintMgr::SetAreaAutoId(int areaId)
{
    int32_t key = areaId;
    TBDATA::CDBRow row(kClientDb, "mapareadef", 3, &key, 0);
    if (!row.IsValid())
    {
        print("footprintMgr设置区域唯一ID错误");
        return;
    }
    // A missing row keeps the former class, whereas an empty column 7 clears it and stops new
    // footprints.
    const char* name = row.GetString(7);
    m_strClass = name ? name : "";
}

void FootPrintMgr::CreateFootPrint(const D3DXQUATERNION& rotation, D3DXMATRIX& foot, int, int)
{
    if (m_strClass.empty())
        return;
    Item* item = __NEW(__FILE__, __LINE__, m_strClass.c_str(), this, true);
    if (!item)
        return;
    D3DVECTOR offset{0, 0, 0};
    if (VREF var = item->getVar("offset"))
        _FromScriptObject(var.get(), offset);
    D3DXMATRIX r;
    D3DXMatrixRotationQuaternion(&r, &rotation);
    // The position is saved and zeroed first, since the multiplication would otherwise swing it
    // round the origin. The caller's matrix comes back without its translation.
    const D3DXVECTOR3 at(foot._41, foot._42, foot._43);
    foot._41 = foot._42 = foot._43 = 0;
    foot._44 = 1;
    K3Matrix4 f;
    D3DXMatrixMultiply(&f, &foot, &r);
    f._41 = at.x + offset.x;
    f._42 = at.y + offset.y;
    f._43 = at.z + offset.z;
    if (auto* movable = dynamic_cast<LM3D_Movable*>(item))
        movable->set_Matrix(f);
    m_footprints.emplace_back(item);
}
