// The colour-id picking surface on the null Direct3D device: the surface's
// parameters, the clear, and what Push sends per subset (the record's id
// as texture factor, the flat fixed-function states, the two streams and
// the subset's index range).
#include <gtest/gtest.h>

#include <map>

#include "d3d9layer.h"
#include "k3dpick.h"
#include "k3dtest.h"
#include "pickfixture.h"

using k3dtest::BuiltDevice;
using k3dtest::PickModel;
using k3dtest::PickPart;
using k3dtest::Quad;

TEST(Selector, ResizeMakesALockableA8R8G8B8SurfaceWithoutDepthOrPipe)
{
    BuiltDevice d;
    REF<k3d::_Selector> selector(new k3d::_Selector(&d.device()));
    ASSERT_EQ(selector->Resize(48, 32, 0), 1);
    const D3DPRESENT_PARAMETERS& pp = selector->m_d3dpp;
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(pp.BackBufferCount, 1u);
    EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_COPY);
    EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D24X8);
    EXPECT_EQ(pp.Flags, DWORD(D3DPRESENTFLAG_LOCKABLE_BACKBUFFER));
    EXPECT_FALSE(pp.EnableAutoDepthStencil);
    ASSERT_NE(selector->get_RenderTarget(), nullptr);
    EXPECT_EQ(selector->get_RenderTarget()->GetDesc().Width, 48u);
    EXPECT_EQ(selector->get_DSBuffer(), nullptr) << "draws with the device's depth buffer";
    EXPECT_EQ(selector->get_Pipe(), nullptr);
    // Never cleared: black, id 0, which no record of the empty list has.
    EXPECT_EQ(selector->GetSelectedPixel(0, 0, 0), 0ul);
    // Pixel value 0 would be the id of the first record, so the lookup has to check the length of
    // the list and return null while it is empty.
    EXPECT_EQ(selector->GetSelectedObject(0, 0, 0, nullptr), nullptr);
    // Makes the next lock fail once. The result then is kNothing rather than 0, because 0 is a
    // valid id.
    D3D9NullInjectFault(D3D9_NULL_FAULT_LOCK_RECT, 1);
    EXPECT_EQ(selector->GetSelectedPixel(0, 0, 0), k3d::_Selector::kNothing) << "a failed lock";
}

TEST(Selector, PushDrawsEachSubsetInItsRecordsColourWithTheFlatStates)
{
    BuiltDevice d;
    REF<k3d::_Selector> selector(new k3d::_Selector(&d.device()));
    ASSERT_EQ(selector->Resize(32, 32, 0), 1);
    PickPart indexed = Quad(-1, -1, 1, 1, 0);
    // Two subsets of three indices each, starting at index 0 and at index 3: one triangle apiece.
    indexed.subsets = {{0, 3}, {3, 3}};
    PickPart none = Quad(-1, -1, 1, 1, 0);
    // The part without a mesh stands between two that have one, so the records must keep the
    // original part numbers 0 and 2 instead of counting drawn parts.
    none.noMesh = true;
    PickPart flat;
    // Six vertices without indices or subsets, which must still give one record and one draw of
    // two triangles.
    flat.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {1, 2, 0}};
    flat.uvs.assign(6, {0, 0});
    REF<PickModel> model(new PickModel(d.device(), {indexed, none, flat}));
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1, 2, 3);

    ASSERT_EQ(selector->BeginDraw(), 1);
    // Cleared after BeginDraw, so the log read below holds only what the two pushes sent.
    d.ClearLog();
    const k3d::TimeTick tick{40, 50};
    ASSERT_EQ(selector->Push(model, K3Matrix4(world), tick, 0x20, 7), 1);
    // Same model, different user value: the ids run on from 3 to 5 instead of starting again at 0.
    ASSERT_EQ(selector->Push(model, K3Matrix4(world), tick, 0x20, 8), 1);
    selector->EndDraw();

    const auto& list = selector->get_PickList();
    // Two subsets from the first part, none from the second and one from the third, times two
    // pushes.
    ASSERT_EQ(list.size(), 6u) << "three subsets a push";
    const unsigned parts[] = {0, 0, 2, 0, 0, 2}, subsets[] = {0, 1, 0, 0, 1, 0};
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ(list[i].id, i);
        EXPECT_EQ(list[i].renderable.get(), model.get());
        EXPECT_EQ(list[i].part, parts[i]);
        EXPECT_EQ(list[i].subset, subsets[i]);
        EXPECT_EQ(list[i].user, i < 3 ? 7ul : 8ul);
    }
    EXPECT_EQ(model->prepared.size(), 4u) << "the two parts with meshes, each push";

    // Per draw: the texture factor in force and what was drawn.
    std::vector<DWORD> factors;
    // No record here has this value, so a draw sent before any texture factor was set would fail
    // the comparison with its id.
    DWORD factor = ~0u;
    std::map<int, DWORD> stages;
    std::vector<D3D9NullCall> draws;
    // The log lists state changes, not the state at each draw. Replaying it in order gives what
    // was in force when a draw came, even if a state was set only once for several draws.
    for (const D3D9NullCall& c : d.log())
    {
        if (c.kind == D3D9_CALL_SET_RENDERSTATE && c.state == D3DRS_TEXTUREFACTOR)
            factor = c.value;
        if (c.kind == D3D9_CALL_SET_TEXTURESTAGESTATE && c.stage == 0)
            stages[int(c.type)] = c.value;
        if (c.kind == D3D9_CALL_DRAW || c.kind == D3D9_CALL_DRAW_INDEXED)
        {
            draws.push_back(c);
            factors.push_back(factor);
            // Selecting the first argument, with the texture factor as that argument, passes the
            // factor through unchanged. Lighting or a texture would alter the colour, and the id
            // could not be read back from the pixel.
            EXPECT_EQ(stages[D3DTSS_COLOROP], DWORD(D3DTOP_SELECTARG1));
            EXPECT_EQ(stages[D3DTSS_COLORARG1], DWORD(D3DTA_TFACTOR));
            EXPECT_EQ(stages[D3DTSS_ALPHAOP], DWORD(D3DTOP_SELECTARG1));
            EXPECT_EQ(c.vertexShader, nullptr);
            EXPECT_EQ(c.pixelShader, nullptr);
            EXPECT_NE(c.declaration, nullptr);
            ASSERT_GE(c.streams.size(), 2u);
        }
    }
    ASSERT_EQ(draws.size(), 6u);
    // The ids 0 to 5 go out unscaled as the factor of the draw with the same number, which ties
    // each pixel to its record.
    for (size_t i = 0; i < draws.size(); ++i)
        EXPECT_EQ(factors[i], DWORD(i)) << "draw " << i;
    EXPECT_EQ(draws[0].kind, D3D9_CALL_DRAW_INDEXED);
    EXPECT_EQ(draws[0].startIndex, 0u);
    EXPECT_EQ(draws[0].primitiveCount, 1u);
    // The second subset starts at index 3, yet the draw names all 4 vertices of the quad.
    EXPECT_EQ(draws[1].startIndex, 3u);
    EXPECT_EQ(draws[1].vertexCount, 4u);
    EXPECT_EQ(draws[2].kind, D3D9_CALL_DRAW);
    EXPECT_EQ(draws[2].primitiveCount, 2u) << "six vertices without indices";

    // The next BeginDraw empties the list and clears to white.
    d.ClearLog();
    ASSERT_EQ(selector->BeginDraw(), 1);
    EXPECT_TRUE(selector->get_PickList().empty());
    // Stays false if no clear is logged at all, so a missing clear fails as well as a wrong one.
    bool cleared = false;
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_CLEAR)
            cleared = c.colour == 0xFFFFFFFFu && (c.flags & D3DCLEAR_TARGET) && c.z == 1.0f;
    EXPECT_TRUE(cleared);
    selector->EndDraw();
    // EndDraw makes the surface ready for another BeginDraw; a second one in between is refused
    // and needs no EndDraw of its own.
    EXPECT_EQ(selector->BeginDraw(), 1);
    EXPECT_EQ(selector->BeginDraw(), 0) << "already drawing";
    selector->EndDraw();
}
