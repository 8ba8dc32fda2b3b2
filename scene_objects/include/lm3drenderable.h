#pragma once
// LM3D_RenderAble: the base of every drawable 3D script object. It keeps
// the per-draw argument record the engine draws a render-able with (flags,
// fade, shader and technique override, distance, the object's render
// callback), collects the lights that reach the object at each render, and
// sets shaders, techniques and textures on the materials of the engine
// render-able a subclass owns (GetRenderAble). While the engine draws, the
// callback puts the object's colour, lighting state and lights on the
// device. No script class of its own. Main thread only.
#include <cstdint>
#include <vector>

#include "k3drenderable.h"
#include "k3drenderarg.h"
#include "lm3dmovable.h"
#include "qfxstring.h"

namespace k3d
{
class _Texture;
}

class LUMO3D_API LM3D_RenderAble : public LM3D_Movable
{
    LM3D_SCRIPT_CLASS(LM3D_RenderAble, LM3D_Movable)

public:
    // The engine's callback of one render-able: forwards to its owner's
    // OnCall. Copies of the render argument share it; it keeps pointing at
    // the object that made it, which clears it on destruction.
    class LUMO3D_API _InnerRenderCallback : public AuxIUnknown<_InnerRenderCallback, k3d::_RenderCallback>
    {
    public:
        K3D_ENGINE_ALLOCATED
        explicit _InnerRenderCallback(LM3D_RenderAble* owner) : m_pOwner(owner) {}
        void OnCall(k3d::_Device* device, k3d::_RenderAble* renderable, const D3DXMATRIX& world,
                    k3d::_RenderArgument& argument, int before) override;
        LM3D_RenderAble* m_pOwner;
    };

    // One (shader, technique) pair per material, one list per part.
    using ShaderTable = std::vector<std::vector<std::pair<int, int>>>;

    static constexpr uint32_t kInitialFlags = 0x1A100000u;
    static constexpr uint32_t kFadeFlag = 0x01000000u;
    static constexpr uint32_t kClearedFlag = 0x20000000u;

    LM3D_RenderAble();
    LM3D_RenderAble(const LM3D_RenderAble&) = delete;
    LM3D_RenderAble& operator=(const LM3D_RenderAble&) = delete;
    ~LM3D_RenderAble() override;

    // ---- added virtual operations ----
    // Subclasses fade themselves; nothing here.
    virtual void _SetAlpha(float alpha);
    // The engine render-able the subclass owns; null here.
    virtual k3d::_RenderAble* GetRenderAble();
    virtual void OnCall(k3d::_Device* device, k3d::_RenderAble* renderable, const D3DXMATRIX& world,
                        k3d::_RenderArgument& argument, int before);

    // Distance, fade, lights and shadow range for this pass: 1, or 0 when
    // the item is inactive or hidden.
    int OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights) override;
    void OnCreated() override;
    bool OnEvent(uint32_t message, Event* e) override;

    // ---- flags ----
    static uint32_t __setflags__(int on, uint32_t& flags, uint32_t bits);
    bool get_NoCulling() const { return m_bNoCulling; }
    bool set_NoCulling(bool on) { return m_bNoCulling = on; }
    bool get_LodEnable() const { return m_bLodEnable; }
    bool set_LodEnable(bool on) { return m_bLodEnable = on; }
    uint32_t get_Flags(uint32_t bits) const { return m_RenderArg.Flags & bits; }
    int set_Flags(uint32_t bits, int on)
    {
        __setflags__(on, m_RenderArg.Flags, bits);
        return on;
    }
    uint32_t get_BoneQuality() const { return m_RenderArg.Flags & 3u; }
    uint32_t set_BoneQuality(uint32_t q)
    {
        m_RenderArg.Flags = (m_RenderArg.Flags & ~3u) | (q & 3u);
        return q;
    }

    // ---- colour ----
    uint32_t get_CustomColor() const;
    uint32_t set_CustomColor(uint32_t argb);
    const float* get_CustomColorValue() const { return m_fCustomColor; }
    void set_CustomColorValue(float r, float g, float b, float a);

    // ---- shaders ----
    void SetShader(const qfx_singlebyte::XString& file, int technique);
    void SetShader(int id, int technique);
    int get_Shader() const { return static_cast<int>(m_RenderArg.Shader); }
    int get_Technique() const { return static_cast<int>(m_RenderArg.Technique); }
    qfx_singlebyte::XString get_ShaderName() const;
    void SetMtlShader(unsigned part, unsigned material, int id, int technique);
    void SetMtlShader(unsigned part, unsigned material, const qfx_singlebyte::XString& file, int technique);
    int get_MtlShader(unsigned part, unsigned material);
    int get_MtlTechnique(unsigned part, unsigned material);
    qfx_singlebyte::XString get_MtlShaderName(unsigned part, unsigned material);
    // Applies nothing unless the table matches the render-able's parts and
    // materials exactly.
    void SetShader(const ShaderTable& table);
    void SaveShader(ShaderTable& table);

    // ---- textures (stages 0 to 7) ----
    k3d::_Texture* get_Texture(unsigned part, unsigned material, unsigned stage);
    k3d::_Texture* set_Texture(unsigned part, unsigned material, unsigned stage, k3d::_Texture* texture);

    bool ParentIsShow() const { return m_bParentShow; }
    void CheckParentShow();
    // 1 (visible) when culling is off or not asked for, else the device
    // eye frustum's verdict on the box under the world matrix.
    int __TestCulling(const K3RadiusBox3& box, k3d::_Device* device, int test);

    const k3d::_RenderArgument& get_RenderArgument() const { return m_RenderArg; }
    k3d::_RenderArgument& RenderArgument() { return m_RenderArg; }
    const std::vector<k3d::_MovableLighting*>& get_Lights() const { return m_Lights; }
    uint32_t get_LightMethod() const { return m_dwLightMethod; }
    const float* get_LightFactors() const { return m_fLightFactors; }

    // The player's own model and its attachments carry this mark, so that
    // the game can tell the player's character from the others.
    uint8_t get_IsPlayer() const { return m_bIsPlayer; }
    void set_IsPlayer(uint8_t on) { m_bIsPlayer = on ? 1 : 0; }

protected:
    std::vector<k3d::_MovableLighting*> m_Lights;
    float m_fCustomColor[4] = {1, 1, 1, 1};
    k3d::_RenderArgument m_RenderArg;
    uint32_t m_dwLightMethod = 0;
    float m_fLightFactors[4] = {1, 1, 1, 1};
    bool m_bNoCulling = false;
    bool m_bLodEnable = true;
    bool m_bParentShow = true;
    uint8_t m_bIsPlayer = 0;

private:
    void UpdateMtlShader(k3d::_RenderAble* renderable);
    k3d::_MtlAtom* Mtl(unsigned part, unsigned material);
};
