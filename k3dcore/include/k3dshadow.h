#pragma once
// Shadows: the projected shadows scenes draw in three cascades
// (k3d::_ShadowProject), and the older shadow maps and depth blur the
// engine offers to applications (_ShadowMapping, _ShadowMapping3,
// _ShadowMappingD3D, _DepthBlur).
//
// Each class hands its caller an effect index and a technique; the caller
// submits its render pipe with them between the Begin and End calls. The
// classes publish what the effects read through the device: the light
// matrices (automatic variables "LightMatrix", "LightProjMatrix" and
// "LightViewProjMatrix"), the two shadow parameter vectors ("ShadowParam0"
// and "ShadowParam1") and the shadow texture (sampler 15 for projected
// shadows, stage 1 for shadow maps). The shipped effect files say how they
// read them.
//
// Projected shadows, per frame and cascade: UpdatePointLight or
// UpdateDirectLight (the casters' box in world space) -> BeginSample ->
// casters with "techBlack" -> EndSample -> BeginShadow -> receivers with
// the technique it answers -> EndShadow. The light camera is shared by the
// cascades, so a cascade's update, sample and shadow follow one another.
//
// Render thread only.
#include "k3dautovar.h"
#include "k3deye.h"
#include "k3dinterface.h"
#include "k3drenderview.h"
#include "k3box.h"

namespace k3d
{
class K3DCORE_API _ShadowProject : public ResChain
{
public:
    static constexpr int kCascades = 3;

    // Joins the device's chain with three unsized targets.
    explicit _ShadowProject(_Device* device, VIUnknown* outer = nullptr);
    ~_ShadowProject() override;

    // The target format a scene shadows with, the best the device's
    // adapter renders into as a texture: R32F (with its effect
    // "shadowprojectmapping.fx"), else A8, else A8R8G8B8 (both with the
    // default effect, effect set to null).
    static D3DFORMAT ChooseFormat(_Device* device, const char** effect);
    // The effect (null: "shadowproject.fx") registered, a new light camera,
    // each target size x size in the format with a depth buffer of the
    // device's depth format: 1, or 0 at the first target that cannot be
    // made (the later ones stay unsized).
    int Init(unsigned size, D3DFORMAT format, const char* effect);
    // Places the light camera behind the box as seen from the light and
    // fits the cascade's projection around it: 1, or 0 (camera and
    // projection unchanged) for a box of radius below 0.0001, a light at
    // the box's centre or a direction shorter than 0.0001, a cascade above
    // 2 or no light camera yet.
    int UpdatePointLight(const K3RadiusBox3& box, const K3Matrix4& world, const K3Vector3& lightPosition,
                         int cascade);
    int UpdateDirectLight(const K3RadiusBox3& box, const K3Matrix4& world, const K3Vector3& lightDirection,
                          int cascade);
    // The cascade's eye projection and pipe current and the light camera,
    // without binding its target: 1, or 0.
    int TestSample(_Device* device, int cascade);
    int EndTest(_Device* device, int cascade);
    // The cascade's target bound and cleared (0x00FFFFFF, z 1, stencil 0)
    // and the light camera current; the effect and "techBlack", and with
    // depthTechnique "techDepth" or "techDepth_ATI": 1, or 0 when the
    // target cannot be bound.
    int BeginSample(_Device* device, uint32_t& effectIndex, const char*& technique,
                    const char** depthTechnique, int cascade);
    int EndSample(_Device* device, int cascade);
    // The light matrix view x projection x clip-to-texture, the shadow
    // parameters and the cascade's texture on sampler 15 published to the
    // device; the effect and "techShadow_High" (the device's shadow
    // smoothing on) or "techShadow_Low": 1.
    int BeginShadow(uint32_t& effectIndex, const char*& technique, int cascade);
    // The device's default texture on sampler 15.
    void EndShadow();

    // Forwarded to the three targets: 1.
    int RestoreObjects() override;
    int InvalidateObjects() override;
    int DeleteObjects() override;
    int FinalCleanup() override;

    _RenderTexture* get_Target(int cascade) const
    {
        return cascade >= 0 && cascade < kCascades ? m_pTargets[cascade].get() : nullptr;
    }
    _Camera* get_LightCamera() const { return m_pLightCamera.get(); }
    uint32_t get_EffectIndex() const { return m_dwEffectIndex; }

    // ---- members, in order ----
    REF<_RenderTexture> m_pTargets[kCascades];
    qfx_singlebyte::XString m_strEffect;
    uint32_t m_dwEffectIndex = 0;
    REF<_Camera> m_pSavedCamera;
    REF<_Camera> m_pLightCamera;
    D3DXVECTOR4 m_vShadowParamA{-100.0f, 0.005f, 200.0f, 0.0f};
    D3DXVECTOR4 m_vShadowParamB{0.8f, 0.8f, 0.8f, 0.0f};
    int m_bAtiDepth = 0;

private:
    // Light camera at centre - back x r x d looking along d; the up vector
    // from the axis the direction leans on least.
    bool PlaceLight(const K3RadiusBox3& box, const K3Matrix4& world, const K3Vector3& direction, float back,
                    K3Vector3& centre);
    // The frustum of world x view x projection holds the whole box.
    bool Holds(const K3RadiusBox3& box, const K3Matrix4& world, const _EyeProjInfo& projection) const;
    void SaveCamera(_Device* device);
    void RestoreCamera(_Device* device);
};

// The "ShadowMapSize" variable of a shadow map: its depth target's width
// and height.
struct K3DCORE_API _ShadowMapSizeVar : public _ShaderAutoVar
{
    _ShadowMapSizeVar();
    HRESULT Apply(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override;
    D3DXVECTOR4 m_vSize{0, 0, 0, 0};
};

class K3DCORE_API _ShadowMapping : public ResChain
{
public:
    explicit _ShadowMapping(_Device* device, VIUnknown* outer = nullptr);
    ~_ShadowMapping() override;

    // An R32F depth target of the size with its own depth buffer, the
    // effect (null: the class's default) registered: 1, or 0 when the
    // target cannot be made.
    virtual int Init(unsigned width, unsigned height, const char* effect);
    // The depth pass from the device's first light: its camera at the
    // light looking along it, a square perspective of twice its theta from
    // 20 to its range; the target bound and cleared (its colour only with
    // clearTarget); the effect and technique 0: 1. 0 without a target, for
    // a light whose theta is 0 or whose range is not beyond 20, or when the
    // target cannot be bound.
    virtual int BeginDepth(_Device* device, uint32_t& effectIndex, uint32_t& technique, int clearTarget);
    virtual void EndDepth(_Device* device);
    // The depth texture on stage 1 and the light matrices published;
    // technique 1: 1.
    virtual int BeginShadow(uint32_t& effectIndex, uint32_t& technique);
    virtual void EndShadow();
    // Nothing to lay over the screen: 0, and EndApplyShadow does nothing.
    virtual int BeginApplyShadow();
    virtual void EndApplyShadow();

    int RestoreObjects() override;
    int InvalidateObjects() override;
    int DeleteObjects() override;
    int FinalCleanup() override;

    _RenderTexture* get_DepthTarget() const { return m_pDepthTarget.get(); }
    _RenderTexture* get_ColourTarget() const { return m_pColourTarget.get(); }
    _Camera* get_LightCamera() const { return m_pLightCamera.get(); }
    uint32_t get_EffectIndex() const { return m_dwEffectIndex; }
    _ShadowMapSizeVar* get_SizeVar() const { return m_pSizeVar.get(); }

    // ---- members, in order ----
    REF<_RenderTexture> m_pDepthTarget;
    REF<_RenderTexture> m_pColourTarget;
    REF<_ShadowMapSizeVar> m_pSizeVar;
    qfx_singlebyte::XString m_strEffect;
    uint32_t m_dwEffectIndex = 0;
    REF<_Camera> m_pSavedCamera;
    REF<_Camera> m_pLightCamera;

protected:
    // Init with the class's default effect file.
    int InitWith(unsigned width, unsigned height, const char* effect, const char* defaultEffect);
    // The depth texture on stage 1, the light's view and projection.
    void PublishLight(_Device* device);
};

class K3DCORE_API _ShadowMapping3 : public _ShadowMapping
{
public:
    explicit _ShadowMapping3(_Device* device);
    // Also an R5G6B5 colour target of the size: 1 only when that is made.
    int Init(unsigned width, unsigned height, const char* effect) override;
    // The shadow pass drawn into the colour target, cleared to 0xFF000000:
    // 0 without it or when it cannot be bound.
    int BeginShadow(uint32_t& effectIndex, uint32_t& technique) override;
    void EndShadow() override;
    int BeginApplyShadow() override { return 1; }
    // The colour target over the viewport with technique 2.
    void EndApplyShadow() override;
};

class K3DCORE_API _ShadowMappingD3D : public _ShadowMapping
{
public:
    explicit _ShadowMappingD3D(_Device* device);
    int Init(unsigned width, unsigned height, const char* effect) override;
    // As the base, but the light matrix starts from camera space: the
    // inverse view x light view x light projection.
    int BeginShadow(uint32_t& effectIndex, uint32_t& technique) override;
};

class K3DCORE_API _DepthBlur : public ResChain
{
public:
    explicit _DepthBlur(_Device* device);
    ~_DepthBlur() override;

    // An R32F depth target with its own depth buffer and a scene target of
    // the format sharing that depth buffer and the depth target's eye
    // projection; the effect (null: "DepthBlur.fx") registered: 1, or 0
    // when a target cannot be made.
    int Init(unsigned width, unsigned height, D3DFORMAT sceneFormat, const char* effect);
    // The depth pass with the device's current eye projection at the
    // target's size: 1 and technique 0; 0 without a target, without a
    // current projection or when the target cannot be bound.
    int BeginDepth(uint32_t& effectIndex, uint32_t& technique, int clearTarget);
    void EndDepth();
    // The scene target bound and cleared: the clear's result, 0 when it
    // cannot be bound.
    int BeginScene(D3DCOLOR clearColour, int clearTarget);
    void EndScene();
    // The scene (stage 0) and the depth (stage 1) combined over the
    // viewport with technique 1: 1, or 0 when the effect or its technique
    // is missing.
    int ApplyBlur();

    int RestoreObjects() override;
    int InvalidateObjects() override;
    int DeleteObjects() override;
    int FinalCleanup() override;

    _RenderTexture* get_DepthTarget() const { return m_pDepthTarget.get(); }
    _RenderTexture* get_SceneTarget() const { return m_pSceneTarget.get(); }
    uint32_t get_EffectIndex() const { return m_dwEffectIndex; }

    // ---- members, in order ----
    REF<_RenderTexture> m_pDepthTarget;
    REF<_RenderTexture> m_pSceneTarget;
    qfx_singlebyte::XString m_strEffect;
    uint32_t m_dwEffectIndex = 0;
};

// Draws a full-viewport quad (transformed vertices at the half-pixel
// offsets) with the technique of the effect, the textures on stages 0 and
// 1 (null: left alone) and unbound after: 1, or 0 when the effect is not
// loaded or lacks the technique.
K3DCORE_API int _DrawViewportQuad(_Device* device, uint32_t effectIndex, uint32_t technique, _Texture* stage0,
                                  _Texture* stage1);
} // namespace k3d
