// The throw preview (trackaim.h).
#include "trackaim.h"

#include "emitter.h"
#include "k3ddevice.h"
#include "k3dstate.h"
#include "lm3ddev.h"
#include "mscommon.h"
#include "mstables.h"

namespace VMissile
{
// Each part is replaced only by a non-zero id. A type without a row keeps the previous speed and
// gravity; if none was ever set, the speed is still -1 and build refuses.
void CTrackAim::setParamEmit(int32_t poseId, int32_t propsType)
{
    if (poseId != 0)
        m_launchPoses = launchPosesOf(poseId);
    if (propsType != 0)
    {
        MsPropsRow row;
        if (readMsDefProps(propsType, row))
        {
            m_speed = row.speed;
            m_gravity = row.gravity;
        }
    }
}

bool CTrackAim::build(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float speedScale)
{
    // Cleared before the checks, so a failed build also removes the previous preview.
    m_strips.clear();
    if (m_speed < 0.0f || m_launchPoses.empty())
        return false;
    const D3DXMATRIX f = frameFromDirection(direction, position);
    m_strips.resize(m_launchPoses.size());
    for (size_t i = 0; i < m_launchPoses.size(); ++i)
    {
        D3DXMATRIX m;
        // With row vectors the launch pose applies first and the aiming frame second. Row 0 of the
        // product is the launch direction: speed 10 with a scale of 1.5 gives a start velocity 15
        // long.
        D3DXMatrixMultiply(&m, &m_launchPoses[i], &f);
        const D3DXVECTOR3 u = D3DXVECTOR3(m._11, m._12, m._13) * (m_speed * speedScale);
        buildArcStrip(m, u, m_gravity, m_halfWidth, m_strips[i]);
    }
    return true;
}

void CTrackAim::draw()
{
    if (m_strips.empty())
        return;
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (!device || !device->GetStateMgr())
        return;
    k3d::_StateMgr::RenderState& rs = device->GetStateMgr()->m_RenderState;
    k3d::_StateMgr::TextStageState& ts = device->GetStateMgr()->m_TextStageState;

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The strips are already in world coordinates, because build put the position into each launch
    // frame.
    device->SetWorldTransform(identity);

    // Read before the first Set below, since these are the values written back at the end.
    const DWORD fog = rs.GetRecord(D3DRS_FOGENABLE).value;
    const DWORD blend = rs.GetRecord(D3DRS_ALPHABLENDENABLE).value;
    const DWORD lighting = rs.GetRecord(D3DRS_LIGHTING).value;
    const DWORD cull = rs.GetRecord(D3DRS_CULLMODE).value;
    rs.Set(D3DRS_FOGENABLE, FALSE);
    rs.Set(D3DRS_ALPHABLENDENABLE, FALSE);
    rs.Set(D3DRS_LIGHTING, FALSE);
    // The ribbon is flat and has to show from both sides.
    rs.Set(D3DRS_CULLMODE, D3DCULL_NONE);

    device->set_FVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ts.Set(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    ts.Set(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->set_VertexShader(nullptr);
    device->set_PixelShader(nullptr);
    device->set_Texture(0, nullptr);

    // The engine's states last for one draw unless a restore hold is taken:
    // every strip is drawn with the ribbon's states, not only the first.
    k3d::_AutoRestoreScope hold = k3d::_Device::BeginAutoRestore(device);
    // A strip of n vertices makes n - 2 triangles, so 64 vertices give 62. The size check also
    // skips empty strips, where the unsigned subtraction would wrap.
    for (const std::vector<ArcVertex>& strip : m_strips)
        if (strip.size() >= 3)
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, UINT(strip.size() - 2), strip.data(),
                                    sizeof(ArcVertex));
    k3d::_Device::EndAutoRestore(hold);

    rs.Set(D3DRS_CULLMODE, cull);
    rs.Set(D3DRS_FOGENABLE, fog);
    rs.Set(D3DRS_ALPHABLENDENABLE, blend);
    rs.Set(D3DRS_LIGHTING, lighting);
}
} // namespace VMissile
