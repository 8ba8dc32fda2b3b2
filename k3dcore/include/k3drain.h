#pragma once
// Rain around the camera: a belt of single drops, each a textured upright
// quad at a random place in a disc, moved by the effect ("rainbelt.fx")
// from each drop's start time, life and speed and drawn as one indexed
// triangle list with the template quads in stream 0 and the per-drop
// records in stream 1; and k3d::_RainModel, the render-able around a belt
// with its editor properties and the drop count x + y·d + z·d².
//
// The processor only writes a drop again when it has expired. The device
// buffers follow the resource chain and are rebuilt from the arrays.
//
// Render thread only.
#include <cstdint>

#include "atlcomptr.h"
#include "k3ddevice.h"
#include "k3dautovar.h"
#include "k3dinterface.h"
#include "k3drenderable.h"
#include "k3dstl.h"
#include "k3dtexture.h"
#include "model/framemodel.h"

namespace k3d
{
class _Camera;

inline constexpr uint64_t IID_RainModel = qfxMakeId(0x9C404BB7, 0x474CD4B7);
inline constexpr uint64_t IID_RainCone = qfxMakeId(0x64A1A1DA, 0x489AAEED);

// A four-float automatic variable that an effect reads by its name.
struct K3DCORE_API _RainConeVar : public _ShaderAutoVar
{
    _RainConeVar(const char* name, const char* description, const D3DXVECTOR4& value)
        : _ShaderAutoVar(name, description), m_vValue(value)
    {
    }
    HRESULT Apply(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override;
    D3DXVECTOR4 m_vValue;
};

// A double cone mesh given by the owner, drawn with four scrolling texture
// layers of rain or snow around the camera; the camera's motion tilts it.
class K3DCORE_API _RainCone : public model::_FrameModel
{
public:
    _RainCone(_Device* device, VIUnknown* outer = nullptr);
    ~_RainCone() override;

    int QueryInterface(uint64_t iid, void** out) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    ENUM_VISUAL_TYPE PipeRender(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;
    ENUM_VISUAL_TYPE ImmediateRender(_Device* device, const K3Matrix4& world,
                                     _RenderArgument& argument) override;
    // The three variables pushed, the tilt updated and applied about the
    // cone's origin, the mesh drawn (software under flag 0x1000 or the
    // mesh's software option).
    int DrawSubset(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;

    const D3DXVECTOR4& get_DropSpeed() const { return m_pSpeed->m_vValue; }
    const D3DXVECTOR4& set_DropSpeed(const D3DXVECTOR4& v) { return m_pSpeed->m_vValue = v; }
    const D3DXVECTOR4& get_TextScale() const { return m_pScale->m_vValue; }
    const D3DXVECTOR4& set_TextScale(const D3DXVECTOR4& v) { return m_pScale->m_vValue = v; }
    K3Vector3 get_Wind() const
    {
        return K3Vector3(m_pWind->m_vValue.x, m_pWind->m_vValue.y, m_pWind->m_vValue.z);
    }
    // w stays 0.
    const K3Vector3& set_Wind(const K3Vector3& v)
    {
        m_pWind->m_vValue = D3DXVECTOR4(v.x, v.y, v.z, 0.0f);
        return v;
    }
    // The rotation of the present tilt: about the smoothed axis by the
    // smoothed angle times m_fSlope.
    K3Matrix4 TiltMatrix() const;

    // ---- members, in order ----
    float m_fSlope = 1.0f;
    REF<_RainConeVar> m_pSpeed;
    REF<_RainConeVar> m_pScale;
    REF<_RainConeVar> m_pWind;
    K3Vector3 m_vLastCamera{0, 0, 0};
    float m_fAngle = 0.0f;
    float m_fLastTime = 0.0f;
    K3Vector3 m_vAxis{1, 0, 0};

private:
    void UpdateTilt(_Device* device);
    _Device* m_pDevice;
};

class K3DCORE_API _RainBelt : public ResChain
{
public:
    // No belt holds more drops: counts from files and properties are
    // clamped to it.
    static constexpr uint32_t kMaxDrops = 65536;

    struct TemplateVertex
    {
        float x, y, z;
        D3DCOLOR colour;
        float u, v;
    };
    struct InstanceVertex
    {
        float x, y, z; // the drop's place in the disc
        float start, life, speed;
    };
    static_assert(sizeof(TemplateVertex) == 24 && sizeof(InstanceVertex) == 24);

    _RainBelt(_Device* device, VIUnknown* outer = nullptr);
    ~_RainBelt() override;

    // count drops (at most kMaxDrops) of the effect ("rainbelt.fx" for
    // null); the device buffers are dropped for the next restore. 1.
    int InitObjects(uint32_t count, const char* effect);
    // Restarts the expired drops; the instance buffer is written when one
    // was. 1.
    int FlushVertex(_Camera* camera);
    // Up to count drops; 1 when drawn or nothing to draw, 0 when the
    // buffers cannot be made.
    int Render(_Camera* camera, uint32_t count);

    int RestoreObjects() override;
    int InvalidateObjects() override { return DeleteObjects(); }
    int DeleteObjects() override;
    int FinalCleanup() override;

    uint32_t get_DropCount() const { return uint32_t(m_Instances.size() / 4); }
    bool HasBuffers() const { return m_pTemplateBuffer != nullptr; }

    // ---- members, in order ----
    REF<_Texture> m_pTexture;
    float m_fSpeed = -50.0f;
    float m_fLength = 1.0f;
    float m_fLife = 2.5f;
    float m_fHeight = 100.0f;
    float m_fRadius = 0.01f;
    K3Vector3 m_vWind{0.2f, 0.0f, 0.2f};
    float m_fRange = 50.0f;
    float m_fCurTime = 0.0f;
    ATL::CComPtr<IDirect3DVertexBuffer9> m_pTemplateBuffer;
    ATL::CComPtr<IDirect3DVertexBuffer9> m_pInstanceBuffer;
    ATL::CComPtr<IDirect3DIndexBuffer9> m_pIndexBuffer;
    ATL::CComPtr<IDirect3DVertexDeclaration9> m_pDecl;
    uint32_t m_dwShader = 0;
    stl::qfx_vector<TemplateVertex> m_Templates;
    stl::qfx_vector<InstanceVertex> m_Instances;
    qfx_singlebyte::XString TextureFile;

private:
    float Clock() const;
    void Place(InstanceVertex& drop) const;
    bool WriteInstances();
};

class K3DCORE_API _RainModel : public _MyRenderAble
{
public:
    _RainModel(_Device* device, VIUnknown* outer = nullptr);
    ~_RainModel() override;

    int QueryInterface(uint64_t iid, void** out) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    int RestoreObjects() override { return m_Belt.RestoreObjects(); }
    int FinalCleanup() override { return m_Belt.FinalCleanup(); }
    // Every drop, with the device's current camera.
    int DrawSubset(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;
    const K3RadiusBox3& get_BoundBox() const override { return K3RadiusBox3::FULLBOX; }
    XbcNode* get_ExtendData(unsigned) const override { return nullptr; }
    model::_Mesh* get_Mesh(unsigned) const override { return nullptr; }

    // x + y·d + z·d² truncated, clamped to 0 … kMaxDrops.
    uint32_t DropCount() const;
    // The belt built again with DropCount drops.
    void ReInit();
    const qfx_singlebyte::XString& set_TextureFile(const qfx_singlebyte::XString& name);

    // ---- members, in order ----
    _RainBelt m_Belt;
    uint32_t m_nDetail = 5;
    float m_fX = 5000.0f, m_fY = 1000.0f, m_fZ = 0.0f;
};
} // namespace k3d
