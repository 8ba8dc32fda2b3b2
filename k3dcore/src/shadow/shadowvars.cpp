// The automatic variables the shadow passes publish through the device:
// the three light matrices and the shadow map's size. They are not system
// variables: the first shadow object registers them, before any effect
// that reads them is analysed.
#include <mutex>

#include "k3ddevice.h"
#include "k3dshadow.h"
#include "shadowvars.h"

namespace k3d
{
namespace
{
template <K3Matrix4 _Device::*Member> struct LightMatrixVar final : public _ShaderAutoVar
{
    LightMatrixVar(const char* name, const char* description) : _ShaderAutoVar(name, description) {}
    HRESULT Apply(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override
    {
        if (!device || !effect)
            return E_INVALIDARG;
        const D3DXMATRIX m = device->*Member;
        return effect->SetMatrix(parameter, &m);
    }
};

template <K3Matrix4 _Device::*Member> void Push(const char* name, const char* description)
{
    if (g_MgrEffectAutoVar.FindAutoData(name))
        return;
    if (_ShaderAutoVar* var = K3_NEW LightMatrixVar<Member>(name, description))
    {
        g_MgrEffectAutoVar.PushAutoData(var);
        var->Release();
    }
}
} // namespace

void _RegisterShadowVars()
{
    Push<&_Device::m_matLight>("LightMatrix", "灯光矩阵");
    Push<&_Device::m_matLightProj>("LightProjMatrix", "灯光投射矩阵");
    Push<&_Device::m_matLightViewProj>("LightViewProjMatrix", "灯光视投射矩阵");
}

int _ForwardToTargets(std::initializer_list<_RenderTexture*> targets, int (_RenderTexture::*call)())
{
    for (_RenderTexture* target : targets)
        if (target)
            (target->*call)();
    return 1;
}

_ShadowMapSizeVar::_ShadowMapSizeVar() : _ShaderAutoVar("ShadowMapSize", "ShadowMapping的纹理尺寸") {}

HRESULT _ShadowMapSizeVar::Apply(_Device*, ID3DXEffect* effect, D3DXHANDLE parameter)
{
    return effect ? effect->SetVector(parameter, &m_vSize) : E_INVALIDARG;
}
} // namespace k3d
