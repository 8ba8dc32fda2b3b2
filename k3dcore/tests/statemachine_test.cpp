// The state machine's transforms and bindings, the surfaces across a device
// reset, and the light slots.
#include <gtest/gtest.h>

#include <cmath>

#include "k3deye.h"
#include "k3dsurface.h"
#include "k3dtest.h"

using k3dtest::BuiltDevice;

namespace
{
// EXPECT_NEAR does not stop the test, so one call reports each element that is off, with its row
// and column.
void ExpectNear(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4f) << r << "," << c;
}

// Takes v as a point with w = 1 and divides by the resulting w, so translation and perspective
// both take effect. A result is thus directly comparable with a pixel position.
D3DXVECTOR3 Transform(const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &v, &m);
    return out;
}

// A counted object standing in for a camera, projection or pipe.
class Counted : public k3d::ResInterface
{
public:
    // Reads the count without touching it, so an expected value includes the test's own REF.
    int Peek() { return m_nRefCount.load(); }
};

// The references an object holds now.
int Count(VIUnknown* object)
{
    // The pair leaves the count as it was. Release answers the count after its own drop, so the
    // answer does not include the reference added here.
    object->AddRef();
    return object->Release();
}

// The value initialisation zeroes the fields not set here, so two lights of one type and direction
// are equal in all their members.
D3DLIGHT9 Light(D3DLIGHTTYPE type, float dx = 0, float dy = 0, float dz = 0)
{
    D3DLIGHT9 l{};
    l.Type = type;
    l.Direction = {dx, dy, dz};
    return l;
}
} // namespace

TEST(StateMachine, ViewProjectionAndItsInverseFollowEachMatrix)
{
    k3d::_StateMachine sm;
    D3DXMATRIX view, projection, expected, identity;
    D3DXVECTOR3 eye(3, 4, -10), at(0, 1, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 4.0f / 3.0f, 1.0f, 500.0f);
    D3DXMatrixIdentity(&identity);

    // Each set moves the counter by one, whichever of the two matrices it changes.
    sm.set_MatrixView(K3Matrix4(view));
    EXPECT_EQ(sm.GetViewProjCounter(), 1u);
    ExpectNear(sm.GetViewProjection(), view); // the projection is still the identity
    sm.set_MatrixProjection(K3Matrix4(projection));
    EXPECT_EQ(sm.GetViewProjCounter(), 2u);
    // Direct3D's row vectors go through the view first, so the expected product is view times
    // projection. The other order would give a different matrix.
    D3DXMatrixMultiply(&expected, &view, &projection);
    ExpectNear(sm.GetViewProjection(), expected);
    D3DXMATRIX product;
    // Checks the inverse by its meaning instead of by a second computed inverse: a matrix times
    // its inverse is the identity, here within 1e-4.
    D3DXMatrixMultiply(&product, &sm.GetViewProjection(), &sm.GetInverseViewProjection());
    ExpectNear(product, identity);
}

// Views and projections swapped in and out between two reads cost no
// frustum; the first read after them builds the frustum of the matrices set
// last, once.
TEST(StateMachine, TheFrustumAndTheInverseAreBuiltOnceWhenReadAfterChanges)
{
    // One state machine serves all the cases below, so its two build counters run on from case to
    // case.
    k3d::_StateMachine sm;
    D3DXMATRIX ahead, behind, wide, narrow;
    const D3DXVECTOR3 origin(0, 0, 0), up(0, 1, 0), front(0, 0, 1), back(0, 0, -1);
    D3DXMatrixLookAtLH(&ahead, &origin, &front, &up);
    D3DXMatrixLookAtLH(&behind, &origin, &back, &up);
    D3DXMatrixPerspectiveFovLH(&wide, 1.2f, 4.0f / 3.0f, 1.0f, 100.0f);
    D3DXMatrixPerspectiveFovLH(&narrow, 0.2f, 1.0f, 1.0f, 20.0f);
    // Before any view is set there is no frustum to build.
    sm.GetEyeFrustum();
    // A read alone is no reason to build. The counter stays at 0 because no matrix has been set
    // since construction.
    EXPECT_EQ(sm.m_nEyeFrustumBuilt, 0u);

    struct Case
    {
        const char* name;
        const D3DXMATRIX* view;
        const D3DXMATRIX* projection;
        // Points on the view axis, one inside and one outside. With the narrow projection the far
        // plane is at 20, so z = 10 is seen and z = 50 lies beyond it, although the wide one (1 to
        // 100) would show both.
        D3DXVECTOR3 seen, unseen;
    };
    const Case cases[] = {
        {"looking ahead, wide", &ahead, &wide, {0, 0, 50}, {0, 0, -50}},
        {"turned round", &behind, &wide, {0, 0, -50}, {0, 0, 50}},
        {"ahead, narrow and short", &ahead, &narrow, {0, 0, 10}, {0, 0, 50}},
    };
    // The totals the counters should have reached, carried over the cases; each case adds one to
    // both.
    uint32_t built = 0, inverted = 0;
    for (const Case& c : cases)
    {
        // Swapped in and out ten times, then the case's matrices.
        for (int i = 0; i < 10; ++i)
        {
            // Even turns set behind and wide, odd ones ahead and narrow. The last turn (i = 9)
            // leaves ahead and narrow, so the first two cases fail if the frustum is not built
            // from the matrices set after the loop.
            sm.set_MatrixView(K3Matrix4(i & 1 ? ahead : behind));
            sm.set_MatrixProjection(K3Matrix4(i & 1 ? narrow : wide));
        }
        sm.set_MatrixView(K3Matrix4(*c.view));
        sm.set_MatrixProjection(K3Matrix4(*c.projection));
        // The 22 sets above must have cost nothing: both counters still hold the totals of the
        // case before.
        EXPECT_EQ(sm.m_nEyeFrustumBuilt, built) << c.name;
        EXPECT_EQ(sm.m_nInverseViewProjectionComputed, inverted) << c.name;
        // This first read is the one that builds the frustum; the read after it has to find it
        // ready.
        EXPECT_EQ(sm.GetEyeFrustum().MaybeVisual(c.seen), 1) << c.name;
        EXPECT_EQ(sm.GetEyeFrustum().MaybeVisual(c.unseen), 0) << c.name;
        // Two reads, one build: the expected total goes from 0 to 1 in the first case, 1 to 2 in
        // the second and 2 to 3 in the third. The inverse is computed once as well, because
        // building the frustum needs it.
        EXPECT_EQ(sm.m_nEyeFrustumBuilt, ++built) << c.name;
        EXPECT_EQ(sm.m_nInverseViewProjectionComputed, ++inverted) << c.name;
        // The same planes as a frustum built at once from these matrices.
        D3DXMATRIX product, inverse;
        D3DXMatrixMultiply(&product, c.view, c.projection);
        D3DXMatrixInverse(&inverse, nullptr, &product);
        // A separate culling object, fed the inverse directly, gives the reference planes. A late
        // build must give the same result as one made at the moment of the change.
        k3d::_EyeCulling eager;
        eager.UpdateFrustum(inverse);
        for (int p = 0; p < 6; ++p)
        {
            const D3DXPLANE& got = sm.GetEyeFrustum().planes[p];
            const D3DXPLANE& want = eager.m_Frustum.planes[p];
            EXPECT_NEAR(got.a, want.a, 1e-5f) << c.name << " plane " << p;
            EXPECT_NEAR(got.b, want.b, 1e-5f) << c.name << " plane " << p;
            EXPECT_NEAR(got.c, want.c, 1e-5f) << c.name << " plane " << p;
            // The constant term grows with the plane's distance from the origin, up to about 100
            // here, so it gets a wider tolerance than the direction terms.
            EXPECT_NEAR(got.d, want.d, 1e-4f) << c.name << " plane " << p;
        }
        // The inverse read since is the one the frustum used.
        sm.GetInverseViewProjection();
        // This read adds no computation, so the total is unchanged from the check before the
        // planes were compared.
        EXPECT_EQ(sm.m_nInverseViewProjectionComputed, inverted) << c.name;
    }
    // A frustum given directly stays until the next change.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Goes round the state machine: no matrix is set and no counter moves. With the identity as
    // inverse, the frustum is the clip box itself, z from 0 to 1, so the point at z = 10 is
    // outside.
    sm.GetEyeCulling().UpdateFrustum(identity);
    EXPECT_EQ(sm.GetEyeFrustum().MaybeVisual(D3DXVECTOR3(0, 0, 10)), 0);
    // Any set makes the frustum stale, even one that repeats the view in force. The next read
    // replaces the one given by hand with ahead and narrow, whose depth of 1 to 20 holds z = 10.
    sm.set_MatrixView(K3Matrix4(ahead));
    EXPECT_EQ(sm.GetEyeFrustum().MaybeVisual(D3DXVECTOR3(0, 0, 10)), 1);
}

TEST(StateMachine, DerivedMatricesAreComputedOnlyAfterTheirCountersMoved)
{
    k3d::_StateMachine sm;
    D3DXMATRIX move;
    D3DXMatrixTranslation(&move, 1, 2, 3);
    // A pure translation as the view makes the inverse easy to state: the same move with its signs
    // turned.
    sm.set_MatrixView(K3Matrix4(move));
    D3DXMATRIX back;
    D3DXMatrixTranslation(&back, -1, -2, -3);
    ExpectNear(sm.GetInverseView(), back);
    sm.GetInverseView();
    // Two reads without a change between them cost one computation.
    EXPECT_EQ(sm.m_nInverseViewComputed, 1u);
    // The world and the viewport do not touch it.
    sm.set_MatrixWorld(K3Matrix4(move));
    // Neither set may age the inverse view; if one did, the next read would raise the counter to
    // 2.
    sm.set_Viewport({0, 0, 800, 600, 0, 1});
    sm.GetInverseView();
    EXPECT_EQ(sm.m_nInverseViewComputed, 1u);
    // The inverse view does not depend on the projection, yet it is computed again. It follows the
    // counter that view and projection share, so a change of either one ages it.
    sm.set_MatrixProjection(K3Matrix4::IDENTITY);
    sm.GetInverseView();
    EXPECT_EQ(sm.m_nInverseViewComputed, 2u);
    // World x view follows the world counter.
    D3DXMATRIX twice;
    D3DXMatrixTranslation(&twice, 2, 4, 6);
    // World and view are both the move by (1, 2, 3), so their product moves by (2, 4, 6).
    ExpectNear(sm.GetWorldView(), twice);
    // With the world back at the identity, the product must fall back to the view alone. A product
    // kept from the read before would still move by (2, 4, 6).
    sm.set_MatrixWorld(K3Matrix4::IDENTITY);
    ExpectNear(sm.GetWorldView(), move);
}

TEST(StateMachine, TheScreenMatrixMapsTheUnitSquareToTheViewport)
{
    k3d::_StateMachine sm;
    sm.set_Viewport({0, 0, 800, 600, 0, 1});
    // The map is x' = (x + 1) / 2 * width and y' = (1 - y) / 2 * height. So (-1, 1) goes to (0, 0)
    // and (1, -1) to (800, 600): y is turned over because screen rows count downwards.
    const D3DXVECTOR3 topLeft = Transform({-1, 1, 0}, sm.GetScreen());
    EXPECT_NEAR(topLeft.x, 0, 1e-4f);
    EXPECT_NEAR(topLeft.y, 0, 1e-4f);
    const D3DXVECTOR3 bottomRight = Transform({1, -1, 0.5f}, sm.GetScreen());
    EXPECT_NEAR(bottomRight.x, 800, 1e-3f);
    EXPECT_NEAR(bottomRight.y, 600, 1e-3f);
    // The viewport's depth range is 0 to 1, so z passes unchanged.
    EXPECT_NEAR(bottomRight.z, 0.5f, 1e-6f);
    // A new viewport is seen at once.
    sm.set_Viewport({0, 0, 320, 240, 0, 1});
    // View and projection are still the identity, so the full chain equals the screen matrix and x
    // = 1 lands on the new width of 320.
    EXPECT_NEAR(Transform({1, -1, 0}, sm.GetViewProjectionScreen()).x, 320, 1e-3f);
}

TEST(StateMachine, BuildWrapsTheBackBufferAndTheAutomaticDepthBuffer)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_StateMachine& sm = *d.device().GetStateMachine();
    IDirect3DSurface9 *target = nullptr, *depth = nullptr;
    // Both getters add a reference. They are released before the reset further down, since
    // Direct3D 9 refuses a reset while such surfaces are still held.
    ASSERT_EQ(d.d3d()->GetRenderTarget(0, &target), D3D_OK);
    ASSERT_EQ(d.d3d()->GetDepthStencilSurface(&depth), D3D_OK);
    ASSERT_NE(sm.get_RenderTarget(0), nullptr);
    ASSERT_NE(sm.get_DepthStencil(), nullptr);
    EXPECT_EQ(sm.get_RenderTarget(0)->GetD3DSurface(), target);
    EXPECT_EQ(sm.get_RenderTarget(0)->GetFlag(), 1u);
    EXPECT_EQ(sm.get_RenderTarget(0)->GetDesc().Width, 800u);
    EXPECT_EQ(sm.get_DepthStencil()->GetD3DSurface(), depth);
    EXPECT_EQ(sm.get_DepthStencil()->GetDesc().Format, D3DFMT_D24X8);
    EXPECT_EQ(sm.m_Viewport.Width, 800u);
    EXPECT_EQ(sm.m_Viewport.Height, 600u);
    EXPECT_EQ(sm.m_vLightIntensity.x, 1.0f);
    target->Release();
    depth->Release();

    // A loss drops the wrappers; the reset wraps the new surfaces.
    ASSERT_TRUE(D3D9NullSetCooperativeLevels(d.d3d(), {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET}));
    // A lost device cannot be reset yet, so the answer is 0, but the wrappers are dropped already
    // in this step. Code that runs between loss and reset therefore finds null here.
    EXPECT_EQ(d.device().AutoResetDevice(), 0);
    EXPECT_EQ(sm.get_RenderTarget(0), nullptr);
    EXPECT_EQ(sm.get_DepthStencil(), nullptr);
    // Now the device reports that it can be reset. The reset succeeds and the state machine wraps
    // the surfaces again without any call from the test.
    EXPECT_EQ(d.device().AutoResetDevice(), 1);
    ASSERT_NE(sm.get_RenderTarget(0), nullptr);
    EXPECT_NE(sm.get_RenderTarget(0)->GetD3DSurface(), nullptr);
    EXPECT_NE(sm.get_DepthStencil(), nullptr);
}

TEST(StateMachine, FinalCleanupKeepsTheEyeProjection)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_StateMachine& sm = *d.device().GetStateMachine();
    REF<k3d::_Camera> camera(new k3d::_Camera(&d.device()));
    REF<k3d::_EyeProjInfo> eye(new k3d::_EyeProjInfo(&d.device()));
    REF<k3d::_RenderPipe> pipe(new k3d::_RenderPipe(&d.device()));
    // One object goes into both kinds of texture slot, so its count shows all the references at
    // once: the test's own, slot 3 and vertex slot 1 make 3.
    REF<Counted> texture(new Counted);
    sm.set_Camera(camera);
    sm.set_EyeProject(eye);
    sm.set_RenderPipe(pipe);
    sm.set_Texture(3, texture);
    sm.set_VertexTexture(1, texture);
    EXPECT_EQ(texture->Peek(), 3);

    // DeleteObjects lets go of both textures, which leaves the test's single reference, and of the
    // render target. The camera stays until FinalCleanup.
    EXPECT_EQ(sm.DeleteObjects(), 1);
    EXPECT_EQ(texture->Peek(), 1);
    EXPECT_EQ(sm.get_Camera(), camera.get());
    EXPECT_EQ(sm.get_RenderTarget(0), nullptr);

    EXPECT_EQ(sm.FinalCleanup(), 1);
    EXPECT_EQ(sm.get_Camera(), nullptr);
    EXPECT_EQ(sm.get_RenderPipe(), nullptr);
    // Only the test's own REF is left, so the state machine has released the camera as well as
    // cleared its pointer.
    EXPECT_EQ(Count(camera), 1);
    EXPECT_EQ(sm.get_EyeProject(), eye.get());
    // One reference is the test's and the other is still the state machine's: the eye projection
    // outlives the cleanup.
    EXPECT_EQ(Count(eye), 2);
}

// ---- surfaces ----

TEST(Surface, ARenderTargetIsMadeAgainAfterAReset)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_RenderTarget> target(new k3d::_RenderTarget(&d.device()));
    REF<k3d::_DepthStencilBuffer> depth(new k3d::_DepthStencilBuffer(&d.device()));
    // Unlike sizes, formats and a multisample level let the checks after the restore show that
    // each part of the description was kept.
    ASSERT_EQ(target->CreateRenderTarget(128, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_2_SAMPLES, 1, FALSE), D3D_OK);
    ASSERT_EQ(depth->CreateDepthStencilSurface(128, 64, D3DFMT_D24S8, D3DMULTISAMPLE_2_SAMPLES, 1, TRUE), D3D_OK);
    ASSERT_NE(target->GetD3DSurface(), nullptr);

    ASSERT_TRUE(D3D9NullSetCooperativeLevels(d.d3d(), {D3DERR_DEVICENOTRESET}));
    // The reset succeeds only when every default-pool surface was released.
    ASSERT_EQ(d.device().AutoResetDevice(), 1);
    // Their users restore them after the reset.
    for (k3d::_Surface* s : {static_cast<k3d::_Surface*>(target.get()), static_cast<k3d::_Surface*>(depth.get())})
    {
        // The reset does not bring these surfaces back by itself. The wrapper stays empty until
        // RestoreObjects makes the surface again from the kept description.
        EXPECT_EQ(s->GetD3DSurface(), nullptr);
        EXPECT_EQ(s->RestoreObjects(), 1);
        ASSERT_NE(s->GetD3DSurface(), nullptr);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(s->GetD3DSurface()->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Width, 128u);
        EXPECT_EQ(desc.Height, 64u);
        EXPECT_EQ(desc.MultiSampleType, D3DMULTISAMPLE_2_SAMPLES);
        EXPECT_EQ(desc.MultiSampleQuality, 1u);
        // The loop sees both objects as plain surfaces, so the expected format is chosen by
        // comparing pointers.
        EXPECT_EQ(desc.Format, s == target.get() ? D3DFMT_A8R8G8B8 : D3DFMT_D24S8);
    }
    EXPECT_EQ(depth->GetFlag(), 1u);
}

TEST(Surface, CreatingTwiceLeavesOneSurface)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_RenderTarget> target(new k3d::_RenderTarget(&d.device()));
    // Taken once the wrapper exists and before it has a surface, so the differences below count
    // only the Direct3D surfaces it makes.
    const int before = D3D9NullLiveObjects();
    ASSERT_EQ(target->CreateRenderTarget(64, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE), D3D_OK);
    EXPECT_EQ(D3D9NullLiveObjects(), before + 1);
    ASSERT_EQ(target->CreateRenderTarget(32, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE), D3D_OK);
    // The second creation must release the first surface. Keeping both would give before + 2.
    EXPECT_EQ(D3D9NullLiveObjects(), before + 1);
    EXPECT_EQ(target->GetDesc().Width, 32u);
    // Drops the last reference to the wrapper, which takes its surface with it.
    target = nullptr;
    EXPECT_EQ(D3D9NullLiveObjects(), before);
}

TEST(Surface, RestoreByKind)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    // A plain surface is made again from its description.
    REF<k3d::_Surface> plain(new k3d::_Surface(&d.device()));
    ASSERT_EQ(plain->CreateOffscreenPlainSurface(16, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM), D3D_OK);
    // The surface is released even though it lies in system memory, which a reset would not touch.
    EXPECT_EQ(plain->InvalidateObjects(), 1);
    EXPECT_EQ(plain->GetD3DSurface(), nullptr);
    EXPECT_EQ(plain->RestoreObjects(), 1);
    ASSERT_NE(plain->GetD3DSurface(), nullptr);
    D3DSURFACE_DESC desc{};
    plain->GetD3DSurface()->GetDesc(&desc);
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(desc.Height, 8u);
    // One that cannot be made answers 0 and holds nothing.
    REF<k3d::_Surface> bad(new k3d::_Surface(&d.device()));
    // Direct3D 9 does not allow the managed pool for an offscreen plain surface, so the creation
    // fails, and trying again from the same description fails too.
    EXPECT_NE(bad->CreateOffscreenPlainSurface(16, 8, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(bad->RestoreObjects(), 0);
    EXPECT_EQ(bad->GetD3DSurface(), nullptr);

    // A device surface cannot make itself again.
    REF<k3d::_DeviceSurface> wrapped(new k3d::_DeviceSurface(&d.device()));
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(d.d3d()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // Here 0 means success, in the manner of an HRESULT, while the 0 from RestoreObjects below
    // means failure.
    EXPECT_EQ(wrapped->CreateFromSurface(back), 0);
    EXPECT_EQ(wrapped->CreateFromSurface(back), 0); // the same surface: still one reference
    // Gives back the reference that GetBackBuffer added. From here on the wrapper relies on its
    // own.
    back->Release();
    EXPECT_EQ(wrapped->GetD3DSurface(), back);
    EXPECT_EQ(wrapped->GetDesc().Height, 600u);
    EXPECT_EQ(wrapped->InvalidateObjects(), 1);
    // The surface came from outside, so there is nothing to make it again from. Whoever wrapped it
    // has to call CreateFromSurface once more after a reset.
    EXPECT_EQ(wrapped->RestoreObjects(), 0);
    EXPECT_EQ(wrapped->GetD3DSurface(), nullptr);

    // Final cleanup leaves the chain and releases the surface.
    EXPECT_EQ(plain->FinalCleanup(), 1);
    // The surface was made again further up, so this checks the release of a live one. The object
    // itself stays valid, as the test still holds a reference.
    EXPECT_EQ(plain->GetDevice(), nullptr);
    EXPECT_EQ(plain->GetD3DSurface(), nullptr);
}

TEST(Surface, InterfaceIdsByKind)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_RenderTarget> target(new k3d::_RenderTarget(&d.device()));
    void* out = nullptr;
    // Each query that succeeds answers 1 and adds a reference, which is why a Release follows it.
    // Without these the target would outlive its REF.
    EXPECT_EQ(target->QueryInterface(k3d::IID_RenderTarget, &out), 1);
    EXPECT_EQ(out, target.get());
    target->Release();
    EXPECT_EQ(target->QueryInterface(k3d::IID_Surface, &out), 1);
    target->Release();
    EXPECT_EQ(target->QueryInterface(k3d::IID_ResChain, &out), 1);
    target->Release();
    // A refused query answers 0, clears the pointer that was left from the query before and adds
    // no reference, so no Release follows.
    EXPECT_EQ(target->QueryInterface(k3d::IID_DepthStencilBuffer, &out), 0);
    EXPECT_EQ(out, nullptr);
}

// ---- lights ----

TEST(LightMgr, AddFillsSlotsInOrderUntilFull)
{
    k3d::_LightMgr lights;
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(lights.AddLight(Light(i % 2 ? D3DLIGHT_SPOT : D3DLIGHT_POINT)), 1);
    // All 16 slots are taken, so the seventeenth light is refused with 0, and the counts checked
    // below show that it left no trace.
    EXPECT_EQ(lights.AddLight(Light(D3DLIGHT_DIRECTIONAL, 0, -1, 0)), 0);
    EXPECT_EQ(lights.m_nUsed, 16u);
    EXPECT_EQ(lights.m_nDirectionalLights, 0u);
    EXPECT_EQ(lights.m_nPointLights, 8u);
    // The list holds slot numbers. Spots went into the odd slots, so the eighth one (index 7) is
    // in slot 2 * 7 + 1 = 15.
    EXPECT_EQ(lights.m_SpotLights[7], 15u);

    // Reset puts the counts back to zero and leaves the slots alone, so code has to go by the
    // counts and not by what a slot contains.
    lights.Reset();
    EXPECT_EQ(lights.m_nUsed, 0u);
    EXPECT_EQ(lights.m_nSpotLights, 0u);
    ASSERT_EQ(lights.AddLight(Light(D3DLIGHT_DIRECTIONAL, 0, -2, 0)), 1);
    EXPECT_EQ(lights.m_Slots[0].light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(lights.m_DirectionalLights[0], 0u);
    EXPECT_EQ(lights.m_Slots[1].light.Type, D3DLIGHT_SPOT); // the rest keep their contents
}

TEST(LightMgr, UpdateGroupsTheEnabledSlotsAndNormalisesDirections)
{
    k3d::_LightMgr lights;
    // The slots are written directly, so the counts and lists know nothing of them until Update
    // runs. The second member is the enable flag.
    lights.m_Slots[0] = {Light(D3DLIGHT_POINT), 1};
    lights.m_Slots[5] = {Light(D3DLIGHT_DIRECTIONAL, 3, 0, 4), 1};
    lights.m_Slots[9] = {Light(D3DLIGHT_SPOT), 0}; // disabled
    lights.Update();
    // Counts the enabled slots and not the highest one in use: slots 0 and 5 give 2.
    EXPECT_EQ(lights.m_nUsed, 2u);
    ASSERT_EQ(lights.m_nPointLights, 1u);
    EXPECT_EQ(lights.m_PointLights[0], 0u);
    ASSERT_EQ(lights.m_nDirectionalLights, 1u);
    // The group's first entry names slot 5, where the light is stored, and not its place in the
    // group.
    EXPECT_EQ(lights.m_DirectionalLights[0], 5u);
    EXPECT_EQ(lights.m_nSpotLights, 0u);
    const D3DVECTOR& dir = lights.m_Slots[5].light.Direction;
    // (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). Update writes it back into the slot
    // itself.
    EXPECT_NEAR(std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z), 1.0f, 1e-6f);
    EXPECT_NEAR(dir.x, 0.6f, 1e-6f);
}

TEST(LightMgr, AResetDeviceSendsTheStoredLightsAgain)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_LightMgr& lights = d.device().GetLightMgr();
    lights.m_Slots[2] = {Light(D3DLIGHT_POINT), 1};
    // Stored but disabled, to show that the reset sends the disabled state too.
    lights.m_Slots[7] = {Light(D3DLIGHT_DIRECTIONAL, 0, -1, 0), 0};
    ASSERT_TRUE(D3D9NullSetCooperativeLevels(d.d3d(), {D3DERR_DEVICENOTRESET}));
    ASSERT_EQ(d.device().AutoResetDevice(), 1);
    std::vector<std::string> calls;
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_SET_LIGHT)
            calls.push_back("set" + std::to_string(c.index) + ":" + std::to_string(c.light.Type));
        else if (c.kind == D3D9_CALL_LIGHT_ENABLE)
            calls.push_back("enable" + std::to_string(c.index) + ":" + std::to_string(c.value));
    // Type 1 is a point light and 3 a directional one. The slots go in ascending order, each light
    // before its enable call, and slots that hold no light send nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"set2:1", "enable2:1", "set7:3", "enable7:0"}));
}
