#pragma once
// LM3D_PostRenderEff ("PostRenderEff"): an item that draws its children
// through the engine's post-render effect: into the effect's off-screen
// targets, then through its chain of full-screen effect files. Every frame
// draws the children twice, the pass number in the script variable "lreye"
// and in the device's temporary float 0; meanwhile the device's depth-blur
// values are this object's. The effect is made on the first of creation,
// a size change or a paint. Main thread only.
#include <cstdint>

#include "item.h"
#include "k3dpostrender.h"
#include "lm3dclass.h"
#include "lumo3d_api.h"

class LUMO3D_API LM3D_PostRenderEff : public Item
{
    LM3D_SCRIPT_CLASS(LM3D_PostRenderEff, Item)

public:
    LM3D_PostRenderEff() = default;
    LM3D_PostRenderEff(const LM3D_PostRenderEff&) = delete;
    LM3D_PostRenderEff& operator=(const LM3D_PostRenderEff&) = delete;
    ~LM3D_PostRenderEff() override;

    void OnCreat() override;
    // Makes the effect when missing, else resizes it unless 0 x 0.
    bool OnSize(int& width, int& height) override;
    // The two passes of the children inside the effect's bracket.
    void paint(Graphics* g) override;

    k3d::PostRenderEff* get_Effect() const { return m_pEffect.get(); }
    // The effect made on the device when missing; the result of its Create
    // (1 when it existed already, 0 without a device).
    int MakeEffect();

    static float get_ScrExp();
    static float set_ScrExp(float v);
    static float get_ScrGray();
    static float set_ScrGray(float v);
    static float get_ScrNegative();
    static float set_ScrNegative(float v);

    float m_fMaxBlur = 1.0f;
    float m_fBlurNear = 1.0f;
    float m_fBlurFar = 1000.0f;
    float m_fClearNear = 1.0f;
    float m_fClearFar = 1000.0f;
    uint8_t m_bEnableDepthBlur = 0;

private:
    REF<k3d::PostRenderEff> m_pEffect;
};
