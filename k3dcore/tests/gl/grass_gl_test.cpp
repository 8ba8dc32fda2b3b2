// Water tiles and star-blade grass drawn by instancing on the OpenGL
// device: a field of tiles by hardware and by shader instancing gives the
// same picture, blades stand at their instance positions, and a grass
// model read from a placement file draws its tufts through the render
// pipe in both instancing forms.
#include <gtest/gtest.h>

#include <cmath>

#include "frameshot.h"
#include "glbuilt.h"
#include "k3deye.h"
#include "k3dpipe.h"
#include "k3dtest.h"
#include "k3dtexturemgr.h"
#include "model/framefixture.h"
#include "model/grassmodel.h"
#include "texfixture.h"

namespace
{
// Draws instanced meshes seen from straight above and checks single pixels at projected world
// points. GrassScene holds the camera, takes the frames and turns world points into pixels, while
// the tests supply what is drawn. The instancing form follows from the vertex shader version in
// the device's caps when the tile data or model is made, so a test changes the caps first and then
// builds its objects anew. Frames of the two forms are then compared with each other.
constexpr int kWidth = 256;
constexpr int kHeight = 256;
constexpr uint32_t kBackground = 0x00202020u;
constexpr uint32_t kWater = 0x002060E0u;
constexpr int kTiles = 10;
constexpr float kPitch = 1.5f; // tile size 1, gaps of 0.5

// Sets its camera and projection on the device for its whole life, so points can still be
// projected after a frame is finished. It holds the device by reference and must be destroyed
// before it, as happens when it is declared after the GLBuiltDevice.
struct GrassScene
{
    explicit GrassScene(k3dtest::GLBuiltDevice& d) : dev(d.device())
    {
        camera = REF<k3d::_Camera>(new k3d::_Camera(&dev));
        projection = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(&dev));
        // Straight down on the field's middle.
        const float mid = (kTiles * kPitch - 0.5f) / 2;
        // The up vector is z because the view runs along y, and an up vector parallel to the view
        // would give no orientation. From 20 units up with a 60 degree view, a ground unit is
        // about 11 pixels.
        camera->SetPosLookAtUp({mid, 20, mid}, {mid, 0, mid}, {0, 0, 1}, 1);
        projection->MakePerspective(float(M_PI / 3), kWidth, kHeight, 0.5f, 100);
        dev.set_Camera(camera);
        dev.set_EyeProject(projection);
    }
    ~GrassScene()
    {
        dev.set_Camera(nullptr);
        dev.set_EyeProject(nullptr);
    }
    // One frame: cleared, drawn, captured and saved under the suffix.
    template <class Draw> Frame Shoot(k3dtest::GLBuiltDevice& d, const char* suffix, Draw draw)
    {
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        // A frame that could not be started comes back without pixels, which the tests check
        // before they probe it.
        if (dev.AutoResetDevice() != 1 || dev.BeginDraw() != D3D_OK)
            return frame;
        dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
        draw();
        // Instanced drawing uses a second stream beside the mesh's own, so both are unbound along
        // with the declaration, and the next frame starts without this draw's buffers.
        d.d3d()->SetStreamSource(0, nullptr, 0, 0);
        d.d3d()->SetStreamSource(1, nullptr, 0, 0);
        dev.set_VertexDeclaration(nullptr);
        dev.EndDraw();
        EXPECT_EQ(dev.Present(), D3D_OK);
        EXPECT_EQ(CaptureAndSave(d.d3d(), suffix, &frame), D3D_OK);
        return frame;
    }
    Frame Draw(k3dtest::GLBuiltDevice& d, k3d::_GrassMesh& mesh, const char* suffix)
    {
        return Shoot(d, suffix,
                     [&]
                     {
                         dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
                         EXPECT_EQ(mesh.Render(0, 0x7FFFFFFF), 1);
                     });
    }
    // Reads the one pixel under a world point, with the position cut to whole pixels. The point
    // must lie in the picture, since the coordinates go to Rgb unchecked.
    uint32_t Probe(const Frame& frame, float x, float y, float z)
    {
        D3DXVECTOR3 at;
        EXPECT_EQ(dev.Trans2Screen(&at, D3DXVECTOR3(x, y, z)), 1);
        return frame.Rgb(UINT(at.x), UINT(at.y));
    }
    // The near-white pixels within r pixels of the point on screen.
    int WhiteNear(const Frame& frame, float x, float y, float z, int r)
    {
        D3DXVECTOR3 at;
        EXPECT_EQ(dev.Trans2Screen(&at, D3DXVECTOR3(x, y, z)), 1);
        int n = 0;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
            {
                const int px = int(at.x) + dx, py = int(at.y) + dy;
                if (px >= 0 && py >= 0 && px < kWidth && py < kHeight &&
                    k3dtest::NearColour(frame.Rgb(UINT(px), UINT(py)), 0xFFFFFF, 8))
                    ++n;
            }
        return n;
    }
    k3d::_Device& dev;
    REF<k3d::_Camera> camera;
    REF<k3d::_EyeProjInfo> projection;
};

// The field of water tiles on the device's caps as they are now.
Frame DrawField(k3dtest::GLBuiltDevice& d, GrassScene& scene, const char* suffix, int expectHardware)
{
    REF<k3d::_WaterTileData> water(new k3d::_WaterTileData(&d.device()));
    EXPECT_EQ(water->InitWaterTile(0xFF000000u | kWater, 1.0f, 1.0f), 1);
    // Proves which form is in use; otherwise the comparison could set one form against itself
    // unnoticed.
    EXPECT_EQ(water->hardwareInstancing, expectHardware);
    REF<k3d::_GrassMesh> field(new k3d::_GrassMesh(&d.device()));
    field->InitObjects(0, water.get());
    for (int i = 0; i < kTiles; ++i)
        for (int j = 0; j < kTiles; ++j)
            field->AddInstance({i * kPitch, 0, j * kPitch, 0, 0, 0, 64});
    return scene.Draw(d, *field, suffix);
}
} // namespace

// Draws the same hundred tiles in both forms and probes each tile's middle and the gap next to it.
TEST(GrassGL, WaterFieldAlikeByHardwareAndShaderInstancing)
{
    k3dtest::GLBuiltDevice d{kWidth, kHeight};
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    GrassScene scene(d);
    const Frame hardware = DrawField(d, scene, "_hardware", 1);
    // Forced onto shader instancing: an older vertex shader model.
    const DWORD version = d.device().m_Caps.VertexShaderVersion;
    d.device().m_Caps.VertexShaderVersion = 0xFFFE0200u;
    // DrawField makes new tile data on each call, so the changed caps take effect here.
    const Frame shader = DrawField(d, scene, "_shader", 0);
    d.device().m_Caps.VertexShaderVersion = version;
    ASSERT_FALSE(hardware.pixels.empty());
    ASSERT_FALSE(shader.pixels.empty());
    for (int i = 0; i < kTiles; ++i)
        for (int j = 0; j < kTiles; ++j)
        {
            // Names the tile in a failure message: 307 is i = 3, j = 7.
            SCOPED_TRACE(i * 100 + j);
            // Half a unit from the instance position is the tile's middle. Another 0.75 lands at
            // 1.25, the middle of the gap from 1 to 1.5.
            const float x = i * kPitch + 0.5f, z = j * kPitch + 0.5f;
            const uint32_t h = scene.Probe(hardware, x, 0, z), s = scene.Probe(shader, x, 0, z);
            EXPECT_TRUE(k3dtest::NearColour(h, kWater, 8)) << std::hex << h;
            EXPECT_EQ(h, s);
            // The gap beside each tile stays empty.
            EXPECT_EQ(scene.Probe(hardware, x + 0.75f, 0, z), kBackground);
            EXPECT_EQ(scene.Probe(shader, x + 0.75f, 0, z), kBackground);
        }
}

TEST(GrassGL, StarBladesStandAtTheirInstances)
{
    k3dtest::GLBuiltDevice d{kWidth, kHeight};
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    GrassScene scene(d);
    REF<k3d::_GrassData> blade(new k3d::_GrassData(&d.device()));
    ASSERT_EQ(blade->InitObjects(0.4f, 1.0f), 1);
    REF<k3d::_GrassMesh> grass(new k3d::_GrassMesh(&d.device()));
    grass->InitObjects(0, blade.get());
    grass->windDir = K3Vector4(0, 0, 0, 0); // no sway: the blades stand still
    grass->distance = 0;                    // no fading
    grass->AddInstance({3, 0, 3, 0, 0, 0, 64});
    grass->AddInstance({11, 0, 9, 0, 0, 0, 64});
    const Frame frame = scene.Draw(d, *grass, "");
    ASSERT_FALSE(frame.pixels.empty());
    // Seen from above the blades stand edge-on: some white lies within a
    // few pixels of each instance position, none away from them.
    EXPECT_GT(scene.WhiteNear(frame, 3, 0.5f, 3, 6), 4);
    EXPECT_GT(scene.WhiteNear(frame, 11, 0.5f, 9, 6), 4);
    // Halfway between the two instances: (3 + 11) / 2 = 7 and (3 + 9) / 2 = 6. That is 5 units
    // from either, far more than the 6 pixels searched.
    EXPECT_EQ(scene.WhiteNear(frame, 7, 0.5f, 6, 6), 0);
    EXPECT_EQ(scene.Probe(frame, 7, 0, 6), kBackground);
}

// Writes a texture, a mesh and a placement file to a temporary directory, then loads and draws the
// model once in each form. The search path is set before loading, as the mesh names its texture by
// file name alone.
TEST(GrassGL, APlacementFileModelDrawsItsTuftsThroughThePipe)
{
    k3dtest::GLBuiltDevice d{kWidth, kHeight};
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    GrassScene scene(d);
    REF<k3d::_RenderPipe> pipe(new k3d::_RenderPipe(&dev));
    dev.set_RenderPipe(pipe);
    k3dtest::TempDir dir("k3dgrassmodelgl");
    dir.Write("white.tga", k3dtest::SolidTga(2, 2, 0xFFFFFFFFu));
    dev.GetMgrTexture()->set_SearchPath(0, (dir.path.string() + "/").c_str());
    // A tuft: a unit square lying on the ground, white, its material
    // naming the white texture.
    frametest::FrameSpec tuft;
    // Four corners, three floats each: (0,0,0), (1,0,0), (0,0,1) and (1,0,1).
    tuft.positions = {{0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1}};
    tuft.box = K3Box3{{0, 0, 0}, {1, 0, 1}};
    tuft.uvAndColour = true;
    tuft.material = [](k3d::_SharedMtlAtom& atom, size_t)
    {
        atom.TextFile[0] = "white.tga";
        atom.Mtl.dwTextureStage = 1;
    };
    XbcFileWrite w;
    frametest::PutFrame(w, tuft);
    modeltest::Bytes bytes;
    ASSERT_TRUE(modeltest::SaveBytes(w, bytes));
    dir.Write("meshes/tuft.k3fram", bytes);
    // Two parts share one mesh file. The first places two tufts at (2, 2) and (9, 5) on the
    // ground, the second one tuft at (5, 11) at double size.
    const std::string text =
        "<grass version=\"1\">\n"
        " <part file=\"meshes/tuft.k3fram\">\n"
        "  <i pos=\"2,0,2\" rotate=\"0\" scale=\"1\"/>\n"
        "  <i pos=\"9,0,5\" rotate=\"0\" scale=\"1\"/>\n"
        " </part>\n"
        " <part file=\"meshes/tuft.k3fram\"><i pos=\"5,0,11\" rotate=\"0\" scale=\"2\"/></part>\n"
        "</grass>\n";
    const std::string xml = dir.Write("field.xml", modeltest::Bytes(text.begin(), text.end()));

    const DWORD version = dev.m_Caps.VertexShaderVersion;
    Frame frames[2];
    for (int shader = 0; shader < 2; ++shader)
    {
        SCOPED_TRACE(shader);
        // Shader instancing forced by an older vertex shader model.
        dev.m_Caps.VertexShaderVersion = shader ? 0xFFFE0200u : version;
        // Loaded again in each pass, after the caps are set, so that the model takes up the form
        // being tested.
        REF<k3d::_GrassModel> model = k3d::_HlpLoadGrassModelFromXml(&dev, xml.c_str(), 0);
        ASSERT_TRUE(model);
        ASSERT_EQ(model->get_PartCount(), 2u);
        EXPECT_EQ(model->parts[0]->IsHardwareInstancing(), !shader);
        model->wind = K3Vector4(0, 0, 0, 0);
        frames[shader] =
            scene.Shoot(d, shader ? "_model_shader" : "_model_hardware",
                        [&]
                        {
                            k3d::_RenderArgument arg;
                            EXPECT_NE(model->PipeRender(&dev, K3Matrix4::IDENTITY, arg), VISUAL_NONE);
                            // One atom for each part, not for each tuft: two atoms for three
                            // tufts.
                            EXPECT_EQ(pipe->GetAtoms().size(), model->get_PartCount());
                            pipe->SortPipe();
                            pipe->SubmitPipe();
                            // Empties the pipe, or the second pass would count the first one's
                            // atoms as well.
                            pipe->Reset();
                        });
        ASSERT_FALSE(frames[shader].pixels.empty());
    }
    dev.m_Caps.VertexShaderVersion = version;
    for (const Frame& frame : frames)
    {
        // Each tuft where its instance stands, the doubled one over 2 x 2.
        EXPECT_TRUE(k3dtest::NearColour(scene.Probe(frame, 2.5f, 0, 2.5f), 0xFFFFFF, 8));
        EXPECT_TRUE(k3dtest::NearColour(scene.Probe(frame, 9.5f, 0, 5.5f), 0xFFFFFF, 8));
        // Only the doubled size reaches this point: from (5, 11) the tuft covers 5 to 7 by 11 to
        // 13, while a single one would end at 6 and 12. The last probe, at (7.5, 13.5), lies just
        // beyond its far corner.
        EXPECT_TRUE(k3dtest::NearColour(scene.Probe(frame, 6.5f, 0, 12.5f), 0xFFFFFF, 8));
        EXPECT_EQ(scene.Probe(frame, 3.5f, 0, 2.5f), kBackground);
        EXPECT_EQ(scene.Probe(frame, 6.5f, 0, 8.0f), kBackground);
        EXPECT_EQ(scene.Probe(frame, 7.5f, 0, 13.5f), kBackground);
    }
    EXPECT_EQ(frames[0].pixels, frames[1].pixels);
    dev.set_RenderPipe(nullptr);
    // Neither Shoot nor the scene's destructor touches the texture stages, so stage 0 is cleared
    // here.
    dev.set_Texture(0, nullptr);
}
