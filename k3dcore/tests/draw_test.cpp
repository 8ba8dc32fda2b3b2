// The device's drawing interface on the recording null device: the frame
// bracket, the draw rule, bindings and transforms, and the effect state
// handler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "k3deffectstate.h"
#include "k3dsurface.h"
#include "k3dtest.h"

using k3dtest::BuiltDevice;

namespace
{
// A loop object that notes its calls into a shared log.
class NotingLoop : public k3d::LoopObject
{
public:
    // The log pointer is borrowed, not owned, so the vector has to outlive each object that writes
    // to it. The frame test declares its vector before the two references for that reason.
    NotingLoop(k3d::_Device* device, std::string name, std::vector<std::string>* log)
        : LoopObject(device), m_name(std::move(name)), m_log(log)
    {
    }
    int32_t BeginDraw() override
    {
        m_log->push_back(m_name + ":begin");
        return 0;
    }
    int32_t EndDraw() override
    {
        m_log->push_back(m_name + ":end");
        return 0;
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

// Reduces the log to the kinds of its calls, in order, so that a test can compare a whole sequence
// without spelling out the arguments.
std::vector<D3D9_NULL_CALL> Kinds(const std::vector<D3D9NullCall>& log)
{
    std::vector<D3D9_NULL_CALL> out;
    for (const D3D9NullCall& c : log)
        out.push_back(c.kind);
    return out;
}

// A counted object standing in for a texture in the slots.
class Counted : public k3d::ResInterface
{
public:
    // Reads the count without taking a reference, so looking at it does not change the number
    // under test.
    int Peek() { return m_nRefCount.load(); }
};

// Three vertices of three floats: 36 bytes in all with a stride of 12, which is the layout
// D3DFVF_XYZ describes. The stride passed to the draws below has to stay in step with it.
const float kTriangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
} // namespace

// The device is only constructed here, with no Direct3D device behind it, so each call has to
// return an error instead of reaching for one.
TEST(DeviceFrame, WithoutADeviceTheFrameCallsAnswerNoInterface)
{
    k3d::_Device device;
    EXPECT_EQ(device.BeginDraw(), E_NOINTERFACE);
    EXPECT_EQ(device.EndDraw(), E_NOINTERFACE);
    EXPECT_EQ(device.Clear(D3DCLEAR_TARGET, 0, 1.0f, 0), E_NOINTERFACE);
}

TEST(DeviceFrame, LoopObjectsRunNewestFirstAroundTheScene)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    std::vector<std::string> calls;
    REF<NotingLoop> first(new NotingLoop(&d.device(), "first", &calls));
    REF<NotingLoop> second(new NotingLoop(&d.device(), "second", &calls));
    d.device().AddLoopObject(first);
    d.device().AddLoopObject(second);
    // Both counters start away from zero; otherwise the checks after BeginDraw would pass even if
    // it did not reset them.
    d.device().m_dwPrimitives = 7;
    d.device().m_dwDrawCalls = 3;

    EXPECT_EQ(d.device().BeginDraw(), D3D_OK);
    EXPECT_EQ(calls, (std::vector<std::string>{"second:begin", "first:begin"}));
    EXPECT_EQ(d.device().m_dwPrimitives, 0u);
    EXPECT_EQ(d.device().m_dwDrawCalls, 0u);
    EXPECT_TRUE(D3D9NullInScene(d.d3d()));
    EXPECT_EQ(d.device().EndDraw(), D3D_OK);
    EXPECT_FALSE(D3D9NullInScene(d.d3d()));
    // The end calls run newest first as well. They do not unwind in the reverse of the begin
    // order, so a loop object cannot rely on being nested inside another.
    EXPECT_EQ(calls, (std::vector<std::string>{"second:begin", "first:begin", "second:end", "first:end"}));
    EXPECT_EQ(Kinds(d.log()), (std::vector<D3D9_NULL_CALL>{D3D9_CALL_BEGIN_SCENE, D3D9_CALL_END_SCENE}));
    // Both objects are taken off the device while the test still holds its references and the log
    // they write to still exists.
    d.device().DelLoopObject(first);
    d.device().DelLoopObject(second);
}

TEST(DeviceFrame, ClearMasksTheStencilOfADepthFormatWithoutOne)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const D3DFORMAT depth = d.device().GetOptions().m_d3dpp.AutoDepthStencilFormat;
    // The three flags are 1, 2 and 4, so all is 7. Without a stencil in the depth format the
    // expected value is 3: target and depth stay, only the stencil bit goes. Direct3D fails a
    // clear that asks for a stencil the buffer does not have.
    const DWORD all = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    ASSERT_EQ(d.device().Clear(all, 0xFF102030, 0.5f, 3), D3D_OK);
    ASSERT_EQ(d.log().size(), 1u);
    const D3D9NullCall& c = d.log()[0];
    EXPECT_EQ(c.kind, D3D9_CALL_CLEAR);
    // These are the formats treated as carrying stencil bits. The expectation follows the format
    // the device chose, so the flag check holds on either branch.
    const bool stencil = depth == D3DFMT_D24S8 || depth == D3DFMT_D24X4S4 || depth == D3DFMT_D15S1;
    EXPECT_EQ(c.flags, stencil ? all : (all & ~DWORD(D3DCLEAR_STENCIL))) << depth;
    EXPECT_EQ(c.colour, 0xFF102030u);
    EXPECT_EQ(c.z, 0.5f);
    // A format without stencil is what the device picks first when it can.
    EXPECT_EQ(depth, D3DFMT_D24X8);
}

TEST(DeviceDraw, EachDrawCallAppliesTheBlocksInOrderAndCounts)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    const WORD indices[3] = {0, 1, 2};
    struct Case
    {
        const char* name;
        // The lambdas capture by reference, so dev and indices have to stay alive until the loop
        // below has run them.
        std::function<HRESULT()> draw;
        D3D9_NULL_CALL kind;
    };
    const Case cases[] = {
        {"DrawPrimitive", [&] { return dev.DrawPrimitive(D3DPT_TRIANGLELIST, 1, 0); }, D3D9_CALL_DRAW},
        {"DrawIndexedPrimitive", [&] { return dev.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 0, 3, 0); },
         D3D9_CALL_DRAW_INDEXED},
        {"DrawPrimitiveUP", [&] { return dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTriangle, 12); },
         D3D9_CALL_DRAW_UP},
        {"DrawIndexedPrimitiveUP",
         [&] { return dev.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 0, 3, kTriangle, 12, indices, D3DFMT_INDEX16); },
         D3D9_CALL_DRAW_INDEXED_UP},
    };
    // Vertex data for the drawing from buffers.
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // The buffers are made, filled and bound on the Direct3D device itself, past the wrapper, so
    // none of this setup goes through the state blocks under test.
    ASSERT_EQ(d.d3d()->CreateVertexBuffer(sizeof kTriangle, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(d.d3d()->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    memcpy(p, kTriangle, sizeof kTriangle);
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    memcpy(p, indices, sizeof indices);
    ib->Unlock();
    d.d3d()->SetFVF(D3DFVF_XYZ);
    d.d3d()->SetStreamSource(0, vb, 0, 12);
    d.d3d()->SetIndices(ib);
    ASSERT_EQ(dev.BeginDraw(), D3D_OK);
    // Counts the finished draws and also varies the queued values: the anisotropy runs 4, 5, 6, 7
    // over the four cases, so each pass queues a value different from the one before.
    DWORD drawn = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        d.ClearLog();
        // One state of each block, queued out of order.
        d.states().m_SampleState.Set(1, D3DSAMP_MAXANISOTROPY, 4 + drawn);
        d.states().m_TextStageState.Set(2, D3DTSS_TEXCOORDINDEX, 1 + drawn);
        dev.SetRenderState(D3DRS_FOGCOLOR, 0x100 + drawn);
        d.ClearLog(); // nothing reached Direct3D yet
        EXPECT_EQ(c.draw(), D3D_OK);
        std::vector<D3D9_NULL_CALL> kinds = Kinds(d.log());
        // Each block restores last draw's slots and sends the new one; the
        // draw comes last.
        ASSERT_FALSE(kinds.empty());
        // The draw has to be the last call in the log. It is then removed so that only the state
        // calls are left for the order check.
        EXPECT_EQ(kinds.back(), c.kind);
        kinds.pop_back();
        // Runs of the same kind are folded into one entry. A first draw may send one call per
        // block and a later one two, a restore and a new value; both fold to render state, texture
        // stage state, sampler state. That is the reverse of the order in which the test queued
        // them.
        std::vector<D3D9_NULL_CALL> order;
        for (D3D9_NULL_CALL k : kinds)
            if (order.empty() || order.back() != k)
                order.push_back(k);
        EXPECT_EQ(order, (std::vector<D3D9_NULL_CALL>{D3D9_CALL_SET_RENDERSTATE, D3D9_CALL_SET_TEXTURESTAGESTATE,
                                                      D3D9_CALL_SET_SAMPLERSTATE}));
        EXPECT_EQ(d.log().back().primitiveCount, 1u);
        EXPECT_FALSE(d.log().back().outsideScene);
        // Raised before the checks because the counters already include this draw. Each draw has
        // one primitive, so the primitive and draw call counts stay equal.
        ++drawn;
        EXPECT_EQ(dev.m_dwPrimitives, drawn);
        EXPECT_EQ(dev.m_dwDrawCalls, drawn);
    }
    dev.EndDraw();
    // The buffers are unbound before the test gives up its references, so the device is not left
    // with a stream or index buffer that has been released.
    d.d3d()->SetStreamSource(0, nullptr, 0, 0);
    d.d3d()->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST(DeviceDraw, AZeroPrimitiveDrawMakesNoCallAndDropsTheQueuedStates)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    dev.BeginDraw();
    // BeginDraw logs its scene call, which would spoil the check for an empty log below.
    d.ClearLog();
    dev.SetRenderState(D3DRS_FOGENABLE, 1);
    d.states().m_SampleState.Set(0, D3DSAMP_MAXANISOTROPY, 8);
    EXPECT_EQ(dev.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0), S_OK);
    EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, kTriangle, 12), S_OK);
    EXPECT_TRUE(d.log().empty());
    EXPECT_EQ(dev.m_dwPrimitives, 0u);
    EXPECT_EQ(dev.m_dwDrawCalls, 0u);
    // The dropped states do not come with the next draw.
    EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTriangle, 12), D3D_OK);
    // An entry reads R, the state number, an equals sign and the value; sampler entries put the
    // sampler number and a dot first. With FOGENABLE at 28 and MAXANISOTROPY at 10, the dropped
    // states would show up as R28=1 and S0.10=8. Other entries are allowed, so only these two are
    // ruled out.
    for (const std::string& s : d.TakeStates())
    {
        EXPECT_NE(s, "R" + std::to_string(D3DRS_FOGENABLE) + "=1");
        EXPECT_NE(s, "S0." + std::to_string(D3DSAMP_MAXANISOTROPY) + "=8");
    }
    dev.EndDraw();
}

TEST(DeviceBindings, GetTextureFindsTheSlotOfASamplerNumber)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_StateMachine& sm = *d.device().GetStateMachine();
    REF<Counted> pixel(new Counted), vertex(new Counted);
    sm.set_Texture(15, pixel);
    sm.set_VertexTexture(0, vertex);
    struct Case
    {
        DWORD sampler;
        HRESULT result;
        VIUnknown* found;
    };
    // Numbers 0 to 15 are pixel slots and 257 to 264 are the eight vertex slots, so 257 maps to
    // vertex slot 0 and 264 to slot 7. The cases sit on both sides of each limit. An empty slot is
    // a success with a null result, not an error.
    const Case cases[] = {
        {15, S_OK, pixel}, {257, S_OK, vertex}, {0, S_OK, nullptr},     {16, E_INVALIDARG, nullptr},
        {256, E_INVALIDARG, nullptr}, {264, S_OK, nullptr} /* the last vertex slot */, {265, E_INVALIDARG, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sampler);
        // Starts as a non-null marker that is not a real object, so an empty slot passes only if
        // GetTexture writes the null itself. After a failure the pointer is neither compared nor
        // released.
        VIUnknown* out = reinterpret_cast<VIUnknown*>(1);
        EXPECT_EQ(d.device().GetTexture(&out, c.sampler), c.result);
        if (c.result == S_OK)
        {
            EXPECT_EQ(out, c.found);
            // A texture that was found comes with a reference for the caller, which has to be
            // given back or the counts below would be off.
            if (out)
                out->Release();
        }
    }
    EXPECT_EQ(d.device().GetTexture(nullptr, 0), E_INVALIDARG);
    // The caller's reference is its own.
    VIUnknown* held = nullptr;
    d.device().GetTexture(&held, 15);
    // Two references stand without the caller, and GetTexture adds the third. Reaching exactly 3
    // also shows that the loop above gave back the one it took for sampler 15.
    EXPECT_EQ(pixel->Peek(), 3);
    held->Release();
    EXPECT_EQ(pixel->Peek(), 2);
}

TEST(DeviceBindings, TransformsLightsMaterialAndTargets)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    k3d::_StateMachine& sm = *dev.GetStateMachine();
    D3DXMATRIX move;
    // D3DX keeps the translation in the fourth row, so _41, _42 and _43 are 1, 2 and 3. The checks
    // below read a single element to recognise this matrix.
    D3DXMatrixTranslation(&move, 1, 2, 3);

    // World 0 is recorded and counted; world 1 only reaches Direct3D.
    const uint32_t world = sm.GetWorldCounter();
    EXPECT_EQ(dev.SetWorldTransform(move, 1), D3D_OK);
    EXPECT_EQ(sm.GetWorldCounter(), world);
    EXPECT_EQ(dev.SetWorldTransform(move, 0), D3D_OK);
    EXPECT_EQ(sm.GetWorldCounter(), world + 1);
    EXPECT_EQ(sm.m_World._41, 1.0f);
    D3DMATRIX back{};
    EXPECT_EQ(dev.GetWorldTransform(&back, 1), D3D_OK);
    EXPECT_EQ(back._43, 3.0f);
    // Only the two set calls are in the log, matrix 1 first and then matrix 0; reading the
    // transform back adds no entry.
    ASSERT_EQ(d.log().size(), 2u);
    EXPECT_EQ(d.log()[0].type, DWORD(D3DTS_WORLDMATRIX(1)));
    EXPECT_EQ(d.log()[1].type, DWORD(D3DTS_WORLD));

    // Texture transforms: 16 stages.
    d.ClearLog();
    // Stage 16 is one past the end. It is refused before anything reaches Direct3D, as the empty
    // log shows.
    EXPECT_EQ(dev.SetTextureTransform(move, 16), E_INVALIDARG);
    EXPECT_EQ(dev.GetTextureTransform(&back, 16), E_INVALIDARG);
    EXPECT_TRUE(d.log().empty());
    EXPECT_EQ(dev.SetTextureTransform(move, 2), D3D_OK);
    ASSERT_EQ(d.log().size(), 1u);
    EXPECT_EQ(d.log()[0].type, DWORD(D3DTS_TEXTURE0 + 2));
    // The buffer still holds the world matrix, whose _42 is also 2, so without this reset the
    // check below could pass on stale data.
    back = {};
    EXPECT_EQ(dev.GetTextureTransform(&back, 2), S_OK);
    EXPECT_EQ(back._42, 2.0f);

    // Lights: slots below 16, Direct3D for every index.
    d.ClearLog();
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = {0, -2, 0};
    EXPECT_EQ(dev.set_Light(3, light), D3D_OK);
    EXPECT_EQ(dev.GetLightMgr().m_Slots[3].light.Type, D3DLIGHT_DIRECTIONAL);
    // The type changes between the two calls so that light 20 and light 3 can be told apart when
    // they are read back.
    light.Type = D3DLIGHT_POINT;
    EXPECT_EQ(dev.set_Light(20, light), D3D_OK);
    EXPECT_EQ(dev.get_Light(20).Type, D3DLIGHT_POINT);
    EXPECT_EQ(dev.get_Light(3).Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(Kinds(d.log()), (std::vector<D3D9_NULL_CALL>{D3D9_CALL_SET_LIGHT, D3D9_CALL_SET_LIGHT}));
    EXPECT_EQ(d.log()[1].index, 20u);

    D3DMATERIAL9 material{};
    material.Power = 12.0f;
    dev.set_Material(material);
    EXPECT_EQ(sm.m_Material.Power, 12.0f);
    EXPECT_EQ(d.log().back().kind, D3D9_CALL_SET_MATERIAL);

    // Targets: eight slots; a null surface unbinds.
    d.ClearLog();
    k3d::_Surface* target = dev.GetRenderTarget(0);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(dev.GetRenderTarget(8), nullptr);
    // Slot 8 is one past the last and is refused without a call. The same surface is then accepted
    // in slot 1 while it is still bound to slot 0.
    EXPECT_EQ(dev.SetRenderTarget(target, 8), E_INVALIDARG);
    EXPECT_TRUE(d.log().empty());
    EXPECT_EQ(dev.SetRenderTarget(target, 1), D3D_OK);
    EXPECT_EQ(dev.GetRenderTarget(1), target);
    // The log holds the Direct3D surface, not the wrapper that was passed in, so the comparison
    // has to go through GetD3DSurface.
    EXPECT_EQ(d.log().back().object, target->GetD3DSurface());
    dev.SetRenderTarget(nullptr, 1);
    EXPECT_EQ(dev.GetRenderTarget(1), nullptr);
    EXPECT_EQ(d.log().back().object, nullptr);
    // Asserted non-null first, so that the null found after set_DSBuffer shows a real change.
    k3d::_Surface* depth = dev.GetStateMachine()->get_DepthStencil();
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(dev.set_DSBuffer(nullptr), nullptr);
    EXPECT_EQ(sm.get_DepthStencil(), nullptr);
    EXPECT_EQ(d.log().back().kind, D3D9_CALL_SET_DEPTHSTENCIL);
    EXPECT_EQ(d.log().back().object, nullptr);
}

TEST(EffectStateHandler, EachOperationReachesTheBlocksOrDirect3D)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    k3d::_EffectStateMgr* h = dev.GetEffectStateMgr();
    ASSERT_NE(h, nullptr);
    const float f4[4] = {1, 2, 3, 4};
    const int i4[4] = {1, 2, 3, 4};
    const BOOL b1[1] = {TRUE};
    D3DMATERIAL9 material{};
    material.Power = 5.0f;
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);

    // Operations that go to Direct3D at once, each with its call.
    struct Direct
    {
        const char* name;
        std::function<HRESULT()> op;
        D3D9_NULL_CALL kind;
    };
    // SetFVF on the handler answers with the FVF code itself instead of a status, so its lambda
    // turns a matching answer into S_OK to fit the common check. Null textures and shaders are
    // passed on purpose: unbinding has to reach Direct3D too.
    const Direct direct[] = {
        {"SetTransform", [&] { return h->SetTransform(D3DTS_VIEW, &identity); }, D3D9_CALL_SET_TRANSFORM},
        {"SetMaterial", [&] { return h->SetMaterial(&material); }, D3D9_CALL_SET_MATERIAL},
        {"SetLight", [&] { return h->SetLight(2, &light); }, D3D9_CALL_SET_LIGHT},
        {"LightEnable", [&] { return h->LightEnable(2, TRUE); }, D3D9_CALL_LIGHT_ENABLE},
        {"SetTexture", [&] { return h->SetTexture(0, nullptr); }, D3D9_CALL_SET_TEXTURE},
        {"SetNPatchMode", [&] { return h->SetNPatchMode(2.0f); }, D3D9_CALL_SET_NPATCHMODE},
        {"SetFVF", [&] { return h->SetFVF(D3DFVF_XYZ) == HRESULT(D3DFVF_XYZ) ? S_OK : E_FAIL; }, D3D9_CALL_SET_FVF},
        {"SetVertexShader", [&] { return h->SetVertexShader(nullptr); }, D3D9_CALL_SET_VERTEXSHADER},
        {"SetVertexShaderConstantF", [&] { return h->SetVertexShaderConstantF(0, f4, 1); }, D3D9_CALL_SET_VS_CONSTANT_F},
        {"SetVertexShaderConstantI", [&] { return h->SetVertexShaderConstantI(0, i4, 1); }, D3D9_CALL_SET_VS_CONSTANT_I},
        {"SetVertexShaderConstantB", [&] { return h->SetVertexShaderConstantB(0, b1, 1); }, D3D9_CALL_SET_VS_CONSTANT_B},
        {"SetPixelShader", [&] { return h->SetPixelShader(nullptr); }, D3D9_CALL_SET_PIXELSHADER},
        {"SetPixelShaderConstantF", [&] { return h->SetPixelShaderConstantF(0, f4, 1); }, D3D9_CALL_SET_PS_CONSTANT_F},
        {"SetPixelShaderConstantI", [&] { return h->SetPixelShaderConstantI(0, i4, 1); }, D3D9_CALL_SET_PS_CONSTANT_I},
        {"SetPixelShaderConstantB", [&] { return h->SetPixelShaderConstantB(0, b1, 1); }, D3D9_CALL_SET_PS_CONSTANT_B},
    };
    for (const Direct& c : direct)
    {
        SCOPED_TRACE(c.name);
        d.ClearLog();
        EXPECT_EQ(c.op(), S_OK);
        // Compares the whole log, so a second or stray call fails the case as much as a missing
        // one.
        EXPECT_EQ(Kinds(d.log()), std::vector<D3D9_NULL_CALL>{c.kind});
    }
    // What the device records on the way.
    EXPECT_EQ(dev.GetStateMachine()->m_Material.Power, 5.0f);
    // These checks read what the loop above left behind: light 2 was set and enabled there, so
    // they depend on those cases having run.
    EXPECT_EQ(dev.GetLightMgr().m_Slots[2].light.Type, D3DLIGHT_POINT);
    EXPECT_EQ(dev.GetLightMgr().m_Slots[2].enabled, DWORD(TRUE));
    EXPECT_EQ(dev.GetStateMachine()->m_dwFVF, DWORD(D3DFVF_XYZ));

    // Lights beyond the slots reach Direct3D and leave the slots.
    std::vector<k3d::_LightMgr::Slot> before(std::begin(dev.GetLightMgr().m_Slots),
                                             std::end(dev.GetLightMgr().m_Slots));
    d.ClearLog();
    EXPECT_EQ(h->LightEnable(20, TRUE), D3D_OK);
    EXPECT_EQ(h->SetLight(20, &light), D3D_OK);
    EXPECT_EQ(Kinds(d.log()), (std::vector<D3D9_NULL_CALL>{D3D9_CALL_LIGHT_ENABLE, D3D9_CALL_SET_LIGHT}));
    EXPECT_EQ(d.log()[0].index, 20u);
    // Slots are compared byte for byte against the copy taken beforehand, so a write to the light
    // or to the enabled flag in any slot would show.
    for (UINT i = 0; i < k3d::_LightMgr::kSlots; ++i)
        EXPECT_EQ(memcmp(&before[i], &dev.GetLightMgr().m_Slots[i], sizeof before[i]), 0) << i;

    // The three kinds of state are queued, reach Direct3D with the next
    // draw and are restored by the one after.
    d.ClearLog();
    EXPECT_EQ(h->SetRenderState(D3DRS_FOGENABLE, 1), S_OK);
    EXPECT_EQ(h->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 3), S_OK);
    EXPECT_EQ(h->SetSamplerState(2, D3DSAMP_MAXANISOTROPY, 4), S_OK);
    EXPECT_TRUE(d.log().empty());
    // The states were queued before the frame began and have to survive BeginDraw. Its own calls
    // are cleared from the log so that only the draw's are examined.
    dev.BeginDraw();
    d.ClearLog();
    dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTriangle, 12);
    const std::string fog = "R" + std::to_string(D3DRS_FOGENABLE) + "=";
    const std::string coord = "T1." + std::to_string(D3DTSS_TEXCOORDINDEX) + "=";
    const std::string aniso = "S2." + std::to_string(D3DSAMP_MAXANISOTROPY) + "=";
    EXPECT_EQ(d.TakeStates(), (std::vector<std::string>{fog + "1", coord + "3", aniso + "4"}));
    // Nothing new is queued for this draw, so the three entries it sends are purely the restores
    // of the previous draw's values.
    dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTriangle, 12);
    const std::vector<std::string> restored = d.TakeStates();
    ASSERT_EQ(restored.size(), 3u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The restored value is whatever stood before, so the test asks only that it is no
    // longer 1.
    EXPECT_EQ(restored[0].rfind(fog, 0), 0u);
    EXPECT_NE(restored[0], fog + "1");
    dev.EndDraw();
}

TEST(EffectStateHandler, AnswersItsInterfacesAndCountsItsReferences)
{
    k3d::_Device device;
    device.Initialize();
    k3d::_EffectStateMgr* h = device.GetEffectStateMgr();
    ASSERT_NE(h, nullptr);
    void* out = nullptr;
    EXPECT_EQ(h->QueryInterface(k3d::IID_EffectStateManager, &out), S_OK);
    EXPECT_EQ(out, h);
    EXPECT_EQ(h->QueryInterface(IID_IUnknown, &out), S_OK);
    // The device holds one reference and the two successful queries add one each, making 3, so the
    // releases answer 2 and 1. GetEffectStateMgr adds none, and its caller must not release the
    // pointer without an AddRef.
    EXPECT_EQ(h->Release(), 2u);
    EXPECT_EQ(h->Release(), 1u);
    const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // A refused interface also has to clear the output, which still holds the handler's address
    // from the query before.
    EXPECT_EQ(h->QueryInterface(other, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // The effect that holds it keeps it past the device's clean-up.
    h->AddRef();
    // The extra reference brings the count to 2 and the clean-up drops the device's own. The last
    // Release therefore answers 0, and h must not be used after it.
    device.FinalCleanup();
    EXPECT_EQ(device.GetEffectStateMgr(), nullptr);
    EXPECT_EQ(h->Release(), 0u);
}
