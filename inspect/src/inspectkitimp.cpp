// The debug-drawing item and the process-wide service it stands for
// (inspectkitimp.h).
#include "inspectkitimp.h"

#include <algorithm>

#include "k3ddevice.h"
#include "k3dstate.h"
#include "visualroutelist.h"

namespace
{
// The registered service, null while there is none.
InspectKitImp* g_pRegistered = nullptr;

// The states the lines must not be drawn with, put back after the draw.
constexpr D3DRENDERSTATETYPE kSavedStates[] = {D3DRS_FOGENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_LIGHTING};
} // namespace

InspectKit* InspectKit::GetInstance()
{
    return g_pRegistered;
}

InspectKitImp* InspectKitImp::Registered()
{
    return g_pRegistered;
}

InspectKitImp::InspectKitImp() : m_strLineClass("LineModel") {}

InspectKitImp::~InspectKitImp()
{
    Unregister();
    DetachRouteLists();
}

// ---- the service ----

IVisualRouteList* InspectKitImp::CreateVisualRouteList()
{
    VisualRouteList* list = VisualRouteList::Create(this);
    if (!list)
        return nullptr;
    m_RouteLists.push_back(list);
    AddVisualObj(list);
    return list;
}

int InspectKitImp::DrawLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t argb)
{
    const LineVertex a{from.x, from.y, from.z, argb}, b{to.x, to.y, to.z, argb};
    const size_t at = static_cast<size_t>(m_nLineVertexCount);
    if (at + 1 < m_Vertices.size())
    {
        m_Vertices[at] = a;
        m_Vertices[at + 1] = b;
    }
    else
    {
        // The array holds pairs, so it is full here: it grows by the pair.
        m_Vertices.push_back(a);
        m_Vertices.push_back(b);
    }
    m_nLineVertexCount += 2;
    return m_nLineVertexCount;
}

void InspectKitImp::DrawBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max, uint32_t argb)
{
    const float dx = max.x - min.x, dy = max.y - min.y, dz = max.z - min.z;
    const D3DXVECTOR3 p0 = min;
    const D3DXVECTOR3 p1 = p0 + D3DXVECTOR3(dx, 0, 0);
    const D3DXVECTOR3 p2 = p1 + D3DXVECTOR3(0, 0, dz);
    const D3DXVECTOR3 p3 = p0 + D3DXVECTOR3(0, 0, dz);
    const D3DXVECTOR3 p4 = p0 + D3DXVECTOR3(0, dy, 0);
    const D3DXVECTOR3 p5 = p4 + D3DXVECTOR3(dx, 0, 0);
    const D3DXVECTOR3 p6 = p5 + D3DXVECTOR3(0, 0, dz);
    const D3DXVECTOR3 p7 = p4 + D3DXVECTOR3(0, 0, dz);
    // The bottom ring, the top ring, then the four uprights.
    const D3DXVECTOR3* const edges[12][2] = {
        {&p0, &p1}, {&p1, &p2}, {&p2, &p3}, {&p3, &p0}, {&p4, &p5}, {&p5, &p6},
        {&p6, &p7}, {&p7, &p4}, {&p0, &p4}, {&p1, &p5}, {&p2, &p6}, {&p3, &p7},
    };
    for (const auto& e : edges)
        DrawLine(*e[0], *e[1], argb);
}

void InspectKitImp::Clear()
{
    for (size_t i = static_cast<size_t>(std::max(m_nTextInUse, 0)); i < m_TextPool.size(); ++i)
        if (m_TextPool[i])
            m_TextPool[i]->setVisible(false);
    m_nTextInUse = 0;
    m_nLineVertexCount = 0;
}

void InspectKitImp::AddVisualObj(IVisualObj* obj)
{
    if (std::find(m_Visuals.begin(), m_Visuals.end(), obj) == m_Visuals.end())
        m_Visuals.push_back(obj);
}

void InspectKitImp::RemoveVisualObj(IVisualObj* obj)
{
    auto it = std::find(m_Visuals.begin(), m_Visuals.end(), obj);
    if (it == m_Visuals.end())
        return;
    *it = m_Visuals.back();
    m_Visuals.pop_back();
}

void InspectKitImp::ForgetRouteList(VisualRouteList* list)
{
    RemoveVisualObj(list);
    auto it = std::find(m_RouteLists.begin(), m_RouteLists.end(), list);
    if (it != m_RouteLists.end())
    {
        *it = m_RouteLists.back();
        m_RouteLists.pop_back();
    }
}

void InspectKitImp::set_Enabled(bool on)
{
    m_bEnabled = on;
    // A deleted item is drawn no more, so it never serves again.
    if (on && !m_bDeleted)
        g_pRegistered = this;
    else if (g_pRegistered == this)
        g_pRegistered = nullptr;
}

void InspectKitImp::Unregister()
{
    if (g_pRegistered == this)
        g_pRegistered = nullptr;
}

void InspectKitImp::DetachRouteLists()
{
    // The clients keep their lists: they stop drawing and Release frees them.
    for (VisualRouteList* list : m_RouteLists)
    {
        list->LoseOwner();
        RemoveVisualObj(list);
    }
    m_RouteLists.clear();
}

// ---- the item ----

void InspectKitImp::OnCreated()
{
    LM3D_RenderAble::OnCreated();
    if (g_pRegistered && g_pRegistered != this)
    {
        // One service at a time: the first stays.
        del();
        return;
    }
    set_Enabled(m_bEnabled);
}

bool InspectKitImp::OnDelete()
{
    // A deleted item is no longer drawn: it must not take lines any more.
    m_bDeleted = true;
    Unregister();
    DetachRouteLists();
    return LM3D_RenderAble::OnDelete();
}

void InspectKitImp::OnUpdate(unsigned long tick)
{
    LM3D_RenderAble::OnUpdate(tick);
    if (m_bUpdatePending)
        Clear();
    m_bUpdatePending = true;
}

void InspectKitImp::paint(Graphics* g)
{
    Item2D::paint(g);
    Clear();
}

const K3RadiusBox3& InspectKitImp::get_BoundBox() const
{
    return K3RadiusBox3::FULLBOX;
}

int InspectKitImp::OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights)
{
    LM3D_RenderAble::OnRender(device, mask, clip, lights);
    if (m_bEnabled && device)
    {
        // Route lists add their lines to this frame's buffer. By index: a
        // list's drawing only appends lines, but the list may not move.
        for (size_t i = 0; i < m_Visuals.size(); ++i)
            m_Visuals[i]->Draw();
        DrawLines(device);
    }
    m_bUpdatePending = false;
    Clear();
    return 1;
}

void InspectKitImp::DrawLines(k3d::_Device* device)
{
    device->set_WorldMatrix(K3Matrix4::IDENTITY);
    k3d::_StateMgr* states = device->GetStateMgr();
    DWORD saved[std::size(kSavedStates)] = {};
    for (size_t i = 0; i < std::size(kSavedStates); ++i)
    {
        saved[i] = states->m_RenderState.GetRecord(kSavedStates[i]).value;
        states->m_RenderState.Set(kSavedStates[i], FALSE);
    }
    device->set_FVF(kFVF);
    states->m_TextStageState.Set(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->m_TextStageState.Set(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->set_VertexShader(nullptr);
    device->set_PixelShader(nullptr);
    device->set_Texture(0, nullptr);

    if (m_nLineVertexCount > 0)
    {
        const UINT lines = static_cast<UINT>(m_nLineVertexCount / 2);
        // A draw of more primitives than the device takes would be refused
        // whole.
        const UINT limit =
            device->GetCaps().MaxPrimitiveCount > 0 ? device->GetCaps().MaxPrimitiveCount : lines;
        k3d::_AutoRestoreScope hold;
        if (lines > limit)
            // The states above stay in force for every call, not just the
            // first.
            hold = k3d::_Device::BeginAutoRestore(device);
        for (UINT first = 0; first < lines;)
        {
            const UINT n = std::min(limit, lines - first);
            device->DrawPrimitiveUP(D3DPT_LINELIST, n, &m_Vertices[static_cast<size_t>(first) * 2],
                                    sizeof(LineVertex));
            first += n;
        }
        k3d::_Device::EndAutoRestore(hold);
    }

    for (size_t i = 0; i < std::size(kSavedStates); ++i)
        states->m_RenderState.Set(kSavedStates[i], saved[i]);
}

// ---- members ----

const script::MemberTable& InspectKitImp::scriptMemberTable()
{
    using M = script::Members<InspectKitImp>;
    static const script::MemberTable t = script::MemberTable::make<InspectKitImp, LM3D_RenderAble>({
        M::method("lineclass",
                  [](InspectKitImp& k, script::MemberArgs& a) -> script::Ret
                  {
                      k.m_strLineClass = qfx_singlebyte::XString(a.cstr(0));
                      return script::Ret::ok();
                  })
            .doc("(name) the line class name, kept (\"LineModel\" at first); nothing reads it"),
        M::method("enable",
                  [](InspectKitImp& k, script::MemberArgs& a) -> script::Ret
                  {
                      k.set_Enabled(a.toLong(0) > 0);
                      return script::Ret::ok();
                  })
            .doc("(on) above 0 the item draws and is the debug-drawing service other libraries draw "
                 "through; else it draws nothing and there is no service"),
        M::method("initlinenum",
                  [](InspectKitImp& k, script::MemberArgs& a) -> script::Ret
                  {
                      k.m_nInitLineNum = static_cast<int>(a.toLong(0));
                      return script::Ret::ok();
                  })
            .doc("(count) kept (100 at first); the line buffer grows as it needs"),
        M::method("inittextnum",
                  [](InspectKitImp& k, script::MemberArgs& a) -> script::Ret
                  {
                      k.m_nInitTextNum = static_cast<int>(a.toLong(0));
                      return script::Ret::ok();
                  })
            .doc("(count) kept (100 at first); nothing reads it"),
    });
    return t;
}
