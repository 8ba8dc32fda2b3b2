// Effects created from memory on the null device: errors as a text buffer,
// the pass cycle in the device's log, and the render states a pass sets being
// put back at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "d3d9layer.h"
#include "d3dx9effect.h"
#include "nulldevice_fixture.h"

namespace
{
// Both passes set CullMode, but only the first sets AlphaBlendEnable. That asymmetry lets the
// tests tell a state put back from before Begin from one left over by an earlier pass. The
// strings' line breaks are part of the effect text.
const char kEffect[] =
    "technique {\n"
    "  pass { AlphaBlendEnable = TRUE; CullMode = None;\n PixelShader <<<\nvoid main() {}\n>>>\n }\n"
    "  pass { CullMode = CW;\n PixelShader <<<\nvoid main() {}\n>>>\n }\n"
    "}\n";

class Effects : public NullDeviceTest
{
protected:
    // The text goes over with an explicit length, and both out pointers are passed through
    // unchanged, so a test may give null for errors or preload either one with a junk value.
    HRESULT Create(const std::string& text, ID3DXEffect** effect, ID3DXBuffer** errors)
    {
        return D3DXCreateEffect(m_device, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr,
                                effect, errors);
    }

    // Drops the arguments of each logged call and keeps its kind, so a whole sequence can be
    // compared in order with one EXPECT_EQ.
    std::vector<D3D9_NULL_CALL> Kinds()
    {
        std::vector<D3D9_NULL_CALL> kinds;
        for (const D3D9NullCall& c : *D3D9NullLog(m_device))
            kinds.push_back(c.kind);
        return kinds;
    }
};

TEST_F(Effects, PassesRunInOrderAndTheirStatesArePutBack)
{
    ID3DXEffect* effect = nullptr;
    // A non-null start value proves that a successful create writes null here instead of leaving
    // the pointer alone.
    ID3DXBuffer* errors = reinterpret_cast<ID3DXBuffer*>(1);
    ASSERT_EQ(Create(kEffect, &effect, &errors), D3D_OK);
    EXPECT_EQ(errors, nullptr);

    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(passes, 2u);
    EXPECT_EQ(effect->Begin(&passes, 0), D3DERR_INVALIDCALL) << "begun twice";
    // Pass indices run from 0 to passes - 1, so 2 is the first one out of range.
    EXPECT_EQ(effect->BeginPass(2), D3DERR_INVALIDCALL);
    for (UINT p = 0; p < passes; ++p)
    {
        ASSERT_EQ(effect->BeginPass(p), D3D_OK);
        EXPECT_EQ(effect->End(), D3DERR_INVALIDCALL) << "a pass is open";
        ASSERT_EQ(effect->EndPass(), D3D_OK);
    }
    // Read between the last EndPass and End: closing a pass leaves its states set, and only End
    // puts them back.
    DWORD cull = 0;
    m_device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, DWORD(D3DCULL_CW));
    ASSERT_EQ(effect->End(), D3D_OK);
    EXPECT_EQ(effect->EndPass(), D3DERR_INVALIDCALL);

    DWORD blend = 1;
    m_device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    m_device->GetRenderState(D3DRS_CULLMODE, &cull);
    // Only pass 0 touched blending, so FALSE here shows that End also restores states set before
    // the last pass. Cull went CCW, NONE, CW and returns to CCW, the value before Begin, not pass
    // 0's NONE.
    EXPECT_EQ(blend, DWORD(FALSE));
    EXPECT_EQ(cull, DWORD(D3DCULL_CCW));

    // Pass 0 sets two states, pass 1 one, and End puts two back, one per distinct state. States
    // are set before their BEGIN_PASS entry and restored before EFFECT_END. The rejected calls
    // above add no entries.
    const std::vector<D3D9_NULL_CALL> expected = {
        D3D9_CALL_EFFECT_CREATE,   D3D9_CALL_EFFECT_BEGIN,      D3D9_CALL_SET_RENDERSTATE,
        D3D9_CALL_SET_RENDERSTATE, D3D9_CALL_EFFECT_BEGIN_PASS, D3D9_CALL_EFFECT_END_PASS,
        D3D9_CALL_SET_RENDERSTATE, D3D9_CALL_EFFECT_BEGIN_PASS, D3D9_CALL_EFFECT_END_PASS,
        D3D9_CALL_SET_RENDERSTATE, D3D9_CALL_SET_RENDERSTATE,   D3D9_CALL_EFFECT_END};
    EXPECT_EQ(Kinds(), expected);
    effect->Release();
}

TEST_F(Effects, WithoutSavingTheStatesStay)
{
    ID3DXEffect* effect = nullptr;
    ASSERT_EQ(Create(kEffect, &effect, nullptr), D3D_OK);
    UINT passes = 0;
    effect->Begin(&passes, D3DXFX_DONOTSAVESTATE);
    effect->BeginPass(0);
    effect->EndPass();
    effect->End();
    DWORD cull = 0;
    m_device->GetRenderState(D3DRS_CULLMODE, &cull);
    // NONE is pass 0's value; with saving on, End would have brought back CCW.
    EXPECT_EQ(cull, DWORD(D3DCULL_NONE));
    effect->Release();
}

TEST_F(Effects, ACompileErrorComesBackAsTextAndNoEffect)
{
    ID3DXEffect* effect = reinterpret_cast<ID3DXEffect*>(1);
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(Create("technique {\n pass {\n }\n}\n", &effect, &errors), E_FAIL);
    EXPECT_EQ(effect, nullptr);
    ASSERT_NE(errors, nullptr);
    const char* text = static_cast<const char*>(errors->GetBufferPointer());
    // The position is line and column, both counted from 1: "pass" sits on the second line after
    // one space, hence (2,2).
    EXPECT_STREQ(text, "effect(2,2): error: pass (unnamed) has no pixel stage\n");
    // The buffer size counts the terminating zero.
    EXPECT_EQ(errors->GetBufferSize(), std::strlen(text) + 1);
    errors->Release();
}

TEST_F(Effects, AFailureWithNothingToSayGivesNoText)
{
    // The source compiles in the other tests, so the failure comes from the injected fault and
    // there is no compiler message to return.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_EFFECT, 1);
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = reinterpret_cast<ID3DXBuffer*>(1);
    EXPECT_TRUE(FAILED(Create(kEffect, &effect, &errors)));
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(errors, nullptr);
    EXPECT_EQ(D3DXCreateEffect(nullptr, kEffect, sizeof kEffect - 1, nullptr, nullptr, 0, nullptr, &effect,
                               nullptr),
              D3DERR_INVALIDCALL);
}

TEST_F(Effects, TheEffectKeepsItsDeviceAlive)
{
    ID3DXEffect* effect = nullptr;
    ASSERT_EQ(Create(kEffect, &effect, nullptr), D3D_OK);
    // Gives up the fixture's reference, leaving the effect's own to keep the device alive until
    // GetDevice hands out a new one.
    m_device->Release();
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(effect->GetDevice(&device), D3D_OK);
    EXPECT_NE(D3D9NullLog(device), nullptr);
    m_device = device; // released by TearDown after the effect
    effect->Release();
}
} // namespace
