// The OpenGL device used from more than one thread, headless: resources made,
// locked, filled, copied and released on other threads draw on the device's
// thread with their texels; many threads at once while frames are drawn;
// resets while workers make resources; the device released while a worker
// still holds its resources; what only the device's thread may do refused
// elsewhere. Frames are written as PNG.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "d3d9layer.h"
#include "d3dx9effect.h"
#include "frameshot.h"
#include "screentest.h"

namespace
{
// With cells of 8 pixels the frame holds 12 x 8 = 96 of them, exactly what the test with many
// threads needs for its textures.
constexpr UINT kWidth = 96;
constexpr UINT kHeight = 64;

// The corners of ScreenRect's pixels, for an indexed draw: top left, top
// right, bottom right, bottom left.
std::vector<ScreenVertex> Corners(float x0, float y0, float x1, float y1)
{
    // ScreenRect gives six vertices for two triangles, so two corners occur twice. Picking 1, 2, 5
    // and 0 takes each corner once, in clockwise order, and keeps their positions and texture
    // coordinates identical to those of the unindexed draw.
    const std::vector<ScreenVertex> r = ScreenRect(x0, y0, x1, y1, 0xFFFFFFFF);
    return {r[1], r[2], r[5], r[0]};
}

// Fills the rectangle (null: the whole level) of a level with one colour.
HRESULT Fill(IDirect3DTexture9* texture, UINT level, const RECT* rect, uint32_t colour)
{
    // Works on texels of four bytes. The level's size is needed for the case without a rectangle,
    // where the loops must cover all of it.
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(level, &desc);
    const RECT all{0, 0, LONG(desc.Width), LONG(desc.Height)};
    const RECT& r = rect ? *rect : all;
    D3DLOCKED_RECT locked{};
    // The caller's own pointer is passed on, so null still locks the whole level. The memory
    // returned starts at the rectangle's first texel, which is why the loops count from zero and
    // not from r.left and r.top.
    HRESULT hr = texture->LockRect(level, &locked, rect, 0);
    if (FAILED(hr))
        return hr;
    for (LONG y = 0; y < r.bottom - r.top; ++y)
        for (LONG x = 0; x < r.right - r.left; ++x)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch) +
                            size_t(x) * 4,
                        &colour, 4);
    // The unlock's result is the function's result, so a failure there counts as a failed fill.
    return texture->UnlockRect(level);
}

// A solid A8R8G8B8 texture of one level, made and filled by the calling
// thread in two locks (top half, then bottom half); null on a failure.
IDirect3DTexture9* SolidTexture(IDirect3DDevice9* device, UINT size, uint32_t colour)
{
    // The caller owns the texture returned; if either fill fails it is released here, so null
    // leaves nothing to clean up.
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
        return nullptr;
    // For size 8 the halves are rows 0 to 3 and 4 to 7. The bottom starts where the top ends, so
    // an odd size leaves no gap either. Two locks mean two uploads, and a texture drawn between
    // them would show it.
    const RECT top{0, 0, LONG(size), LONG(size / 2)}, bottom{0, LONG(size / 2), LONG(size), LONG(size)};
    if (FAILED(Fill(texture, 0, &top, colour)) || FAILED(Fill(texture, 0, &bottom, colour)))
    {
        texture->Release();
        return nullptr;
    }
    return texture;
}

// A distinct opaque colour for each number.
uint32_t ColourOf(unsigned n)
{
    // Number 0 gives 40, 80, 120, or 0xFF285078; number 1 gives 137, 137, 151, or 0xFF898997. The
    // factors are odd, so each channel runs through all 256 values before it repeats, and the
    // colours of numbers below 256 differ from one another.
    return 0xFF000000u | ((n * 97u + 40u) % 256u) << 16 | ((n * 57u + 80u) % 256u) << 8 |
           ((n * 31u + 120u) % 256u);
}

// Fixture for the tests whose device belongs to the thread running the test; worker threads reach
// the same device through m_device.
class GLThreads : public HeadlessDeviceTest
{
protected:
    GLThreads() : HeadlessDeviceTest(kWidth, kHeight) {}

    // Draws the whole texture over a pixel rectangle in white, so the texels appear unchanged. The
    // draw is checked with an expectation and not an assertion: the stage is emptied even when it
    // fails, and the device is not left with a texture its owner may release.
    void DrawTexture(IDirect3DBaseTexture9* texture, float x0, float y0, float x1, float y1)
    {
        const std::vector<ScreenVertex> v = ScreenRect(x0, y0, x1, y1, 0xFFFFFFFF);
        m_device->SetTexture(0, texture);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v.data(), sizeof(ScreenVertex)), D3D_OK);
        m_device->SetTexture(0, nullptr);
    }
};

// The picture's quarters: top left, top right, bottom left, bottom right.
const uint32_t kQuarters[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};

TEST_F(GLThreads, ResourcesMadeAndFilledOnAnotherThreadDrawWithTheirContents)
{
    // These are written by the worker and read by the device's thread after the join, so they need
    // no lock. They start null because an assertion that fails in the worker ends just the lambda.
    IDirect3DTexture9* quarters = nullptr; // 16 x 16, drawn from a vertex and an index buffer
    IDirect3DTexture9* copied = nullptr;   // filled through a system-memory texture and UpdateTexture
    IDirect3DTexture9* patched = nullptr;  // filled whole, then a corner of it again
    IDirect3DCubeTexture9* cube = nullptr; // a face of it filled
    IDirect3DTexture9* blocks = nullptr;   // DXT1: blue blocks on the left, red on the right
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    std::thread worker(
        [&]
        {
            ASSERT_EQ(
                m_device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &quarters, nullptr),
                D3D_OK);
            // Four locks, one for each 8 x 8 quarter: q 2 gives x from 0 to 8 and y from 8 to 16,
            // the bottom left.
            for (int q = 0; q < 4; ++q)
            {
                const RECT r{LONG(q % 2 * 8), LONG(q / 2 * 8), LONG(q % 2 * 8 + 8), LONG(q / 2 * 8 + 8)};
                EXPECT_EQ(Fill(quarters, 0, &r, kQuarters[q]), D3D_OK);
            }

            // UpdateTexture copies from a system-memory texture into one of the default pool,
            // hence the two pools.
            IDirect3DTexture9* staging = nullptr;
            ASSERT_EQ(
                m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr),
                D3D_OK);
            EXPECT_EQ(Fill(staging, 0, nullptr, 0xFF00FFFFu), D3D_OK);
            ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &copied, nullptr),
                      D3D_OK);
            EXPECT_EQ(m_device->UpdateTexture(staging, copied), D3D_OK);
            // The source goes before anything has been drawn, so the destination must have its own
            // copy of the texels by now or be able to do without the source.
            staging->Release();

            ASSERT_EQ(
                m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &patched, nullptr),
                D3D_OK);
            // The order matters: red over the whole level, then green in the corner. Uploads
            // applied in the other order would leave the corner red.
            EXPECT_EQ(Fill(patched, 0, nullptr, 0xFFFF0000u), D3D_OK);
            const RECT corner{0, 0, 2, 2};
            EXPECT_EQ(Fill(patched, 0, &corner, 0xFF00FF00u), D3D_OK);

            ASSERT_EQ(m_device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
                      D3D_OK);
            // One face is filled and the draw below looks just at that one; the contents of the
            // other five are left open.
            D3DLOCKED_RECT face{};
            ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_Z, 0, &face, nullptr, 0), D3D_OK);
            for (UINT y = 0; y < 4; ++y)
                for (UINT x = 0; x < 4; ++x)
                {
                    const uint32_t white = 0xFFFFFFFFu;
                    std::memcpy(static_cast<uint8_t*>(face.pBits) + y * UINT(face.Pitch) + x * 4, &white, 4);
                }
            EXPECT_EQ(cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_Z, 0), D3D_OK);

            ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &blocks, nullptr),
                      D3D_OK);
            D3DLOCKED_RECT rows{};
            ASSERT_EQ(blocks->LockRect(0, &rows, nullptr, 0), D3D_OK);
            // Each block one colour (R5G6B5 twice, every index 0).
            const uint8_t blue[8] = {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0},
                          red[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
            // An 8 x 8 DXT1 level is two rows of two blocks, eight bytes a block. Pitch steps from
            // one row of blocks to the next, that is over four rows of pixels.
            for (UINT row = 0; row < 2; ++row)
            {
                std::memcpy(static_cast<uint8_t*>(rows.pBits) + row * UINT(rows.Pitch), blue, 8);
                std::memcpy(static_cast<uint8_t*>(rows.pBits) + row * UINT(rows.Pitch) + 8, red, 8);
            }
            EXPECT_EQ(blocks->UnlockRect(0), D3D_OK);

            const std::vector<ScreenVertex> corners = Corners(0, 0, 16, 16);
            // Sized for four vertices; the index buffer below turns them into two triangles.
            ASSERT_EQ(m_device->CreateVertexBuffer(UINT(corners.size() * sizeof(ScreenVertex)),
                                                   D3DUSAGE_WRITEONLY, kScreenFVF, D3DPOOL_MANAGED, &vertices,
                                                   nullptr),
                      D3D_OK);
            void* bytes = nullptr;
            // Offset and size both zero lock the whole buffer.
            ASSERT_EQ(vertices->Lock(0, 0, &bytes, 0), D3D_OK);
            std::memcpy(bytes, corners.data(), corners.size() * sizeof(ScreenVertex));
            EXPECT_EQ(vertices->Unlock(), D3D_OK);
            // The triangles share the diagonal from corner 0 to corner 2, and both run clockwise
            // like the corners, so the default culling keeps them.
            const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
            ASSERT_EQ(m_device->CreateIndexBuffer(sizeof order, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                  D3DPOOL_MANAGED, &indices, nullptr),
                      D3D_OK);
            ASSERT_EQ(indices->Lock(0, 0, &bytes, 0), D3D_OK);
            std::memcpy(bytes, order, sizeof order);
            EXPECT_EQ(indices->Unlock(), D3D_OK);
        });
    worker.join();
    // An assertion that failed on the worker has left later pointers null; this stops the test
    // before they are used.
    ASSERT_TRUE(quarters && copied && patched && cube && blocks && vertices && indices);

    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0);
    m_device->SetTexture(0, quarters);
    m_device->SetStreamSource(0, vertices, 0, sizeof(ScreenVertex));
    m_device->SetIndices(indices);
    // Base vertex 0, vertices 0 to 3, starting at index 0, two triangles.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    // The buffers are unbound once drawn, so the releases further down do not hit anything the
    // device is still set to use.
    m_device->SetStreamSource(0, nullptr, 0, 0);
    m_device->SetIndices(nullptr);
    DrawTexture(copied, 20, 0, 24, 4);
    DrawTexture(patched, 28, 0, 32, 4);
    DrawTexture(blocks, 44, 0, 52, 8);
    // The cube's +z face, through the fixed stages' cube lookup of (0, 0, 1).
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    struct CubeVertex
    {
        float x, y, z, rhw, s, t, r;
    };
    // The corners are half a pixel up and left of whole coordinates: 35.5 to 39.5 and -0.5 to 3.5
    // cover pixels 36 to 39 and rows 0 to 3. All six vertices carry the same direction, so the
    // whole square samples one point of the face.
    const CubeVertex toward[6] = {{35.5f, -0.5f, 0.5f, 1, 0, 0, 1}, {39.5f, -0.5f, 0.5f, 1, 0, 0, 1},
                                  {39.5f, 3.5f, 0.5f, 1, 0, 0, 1},  {35.5f, -0.5f, 0.5f, 1, 0, 0, 1},
                                  {39.5f, 3.5f, 0.5f, 1, 0, 0, 1},  {35.5f, 3.5f, 0.5f, 1, 0, 0, 1}};
    m_device->SetTexture(0, cube);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, toward, sizeof(CubeVertex)), D3D_OK);
    m_device->SetTexture(0, nullptr);
    m_device->SetFVF(kScreenFVF);
    Frame frame = PresentAndCapture("frame");

    // For pixel (12, 3) the index is (3 / 8) * 2 + 12 / 8 = 1, the green quarter at the top right.
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x)
            ASSERT_EQ(frame.At(x, y), kQuarters[(y / 8) * 2 + x / 8]) << x << ", " << y;
    EXPECT_EQ(frame.At(21, 1), 0xFF00FFFFu) << "the copy";
    EXPECT_EQ(frame.At(28, 0), 0xFF00FF00u) << "the corner locked last";
    EXPECT_EQ(frame.At(31, 3), 0xFFFF0000u) << "the rest as filled first";
    EXPECT_EQ(frame.At(37, 1), 0xFFFFFFFFu) << "the cube's face";
    // x 45 lies one pixel into the blocks' square and y 6 in its second row of blocks; the next
    // probe, (50, 1), lies in the second column and first row. Both rows and both columns of
    // blocks are thus touched.
    EXPECT_EQ(frame.At(45, 6), 0xFF0000FFu) << "a blue block";
    EXPECT_EQ(frame.At(50, 1), 0xFFFF0000u) << "a red block";
    // Nothing was drawn here, so the clear colour must still show.
    EXPECT_EQ(frame.At(50, 30), 0xFF202020u);

    // Released on another thread too, with what the device still binds gone.
    std::thread(
        [&]
        {
            // These are the references the creation calls handed out, given back on a thread that
            // is neither the device's nor the one that made the resources.
            quarters->Release();
            copied->Release();
            patched->Release();
            cube->Release();
            blocks->Release();
            vertices->Release();
            indices->Release();
        })
        .join();
    // The device's thread must still clear and present after the releases.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    EXPECT_EQ(PresentAndCapture().At(1, 1), 0xFF000000u);
}

TEST_F(GLThreads, WhatDrawsOrReadsTheFrameIsRefusedOnOtherThreads)
{
    // Blue is the frame that must survive. The refused calls below would turn it red or white if
    // they got through.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    // The surfaces are made on the device's thread beforehand, so the calls on the other thread
    // have proper arguments and the wrong thread is what is left to refuse.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(
        m_device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
        D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                    &copy, nullptr),
              D3D_OK);
    std::thread(
        [&]
        {
            const std::vector<ScreenVertex> v = ScreenRect(0, 0, 8, 8, 0xFFFFFFFF);
            D3DPRESENT_PARAMETERS pp{};
            pp.Windowed = TRUE;
            pp.BackBufferWidth = kWidth;
            pp.BackBufferHeight = kHeight;
            IDirect3DSwapChain9* chain = nullptr;
            // The calls run in the order written, as the table is initialised, and their results
            // are kept; the loop afterwards names the call whose result was wrong.
            const struct
            {
                const char* call;
                HRESULT got;
            } calls[] = {
                {"Clear", m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0)},
                {"DrawPrimitiveUP",
                 m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v.data(), sizeof(ScreenVertex))},
                {"StretchRect", m_device->StretchRect(back, nullptr, target, nullptr, D3DTEXF_NONE)},
                {"Present", m_device->Present(nullptr, nullptr, nullptr, nullptr)},
                {"GetFrontBufferData", m_device->GetFrontBufferData(0, copy)},
                {"CreateAdditionalSwapChain", m_device->CreateAdditionalSwapChain(&pp, &chain)},
                {"Reset", m_device->Reset(&pp)},
            };
            for (const auto& c : calls)
                EXPECT_EQ(c.got, D3DERR_INVALIDCALL) << c.call;
            EXPECT_EQ(chain, nullptr);

            // An effect's compiler log belongs to its answer: effects are
            // made on the device's thread.
            const char text[] = "technique T { pass P {\n"
                                "PixelShader <<<\n"
                                "void main() { fx_out = vec4(1.0); }\n"
                                ">>>\n"
                                "} }\n";
            ID3DXEffect* effect = nullptr;
            ID3DXBuffer* errors = nullptr;
            // Any failure code will do here; what is checked is that no effect is returned and
            // that the log gives the thread as the reason.
            EXPECT_TRUE(FAILED(D3DXCreateEffect(m_device, text, UINT(sizeof text - 1), nullptr, nullptr, 0,
                                                nullptr, &effect, &errors)));
            EXPECT_EQ(effect, nullptr);
            ASSERT_NE(errors, nullptr);
            // Taken as a copy, since the buffer holding the text is released two lines on.
            const std::string log = static_cast<const char*>(errors->GetBufferPointer());
            EXPECT_NE(log.find("device's own thread"), std::string::npos) << log;
            errors->Release();
        })
        .join();
    // Nothing reached the frame, and the device's thread goes on.
    Frame frame = PresentAndCapture();
    EXPECT_EQ(frame.At(2, 2), 0xFF0000FFu);
    back->Release();
    target->Release();
    copy->Release();
}

// Workers make textures and fill them in two locks each, hand them to the
// device's thread and make and drop others meanwhile; every frame shows each
// texture handed over whole, never part of it.
TEST_F(GLThreads, ManyThreadsMakeTexturesWhileTheDevicesThreadDrawsThem)
{
    // Eight threads with twelve textures each make 96, and the grid has 12 columns by 8 rows. The
    // assertion on the next line keeps this true if a constant or the frame size changes.
    constexpr unsigned kThreads = 8, kEach = 12, kCell = 8, kColumns = kWidth / kCell;
    static_assert(kThreads * kEach <= kColumns * (kHeight / kCell));
    // Guards the queue handed and nothing else; the list drawn belongs to the device's thread, and
    // the failure count is atomic.
    std::mutex lock;
    std::deque<std::pair<unsigned, IDirect3DTexture9*>> handed;
    std::atomic<unsigned> failures{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < kThreads; ++w)
        workers.emplace_back(
            [&, w]
            {
                for (unsigned i = 0; i < kEach; ++i)
                {
                    // Numbers do not overlap between workers: worker 2 with i 5 has 2 * 12 + 5 =
                    // 29. The number gives both the colour and the cell, so a frame can be checked
                    // without knowing who made what.
                    const unsigned n = w * kEach + i;
                    IDirect3DTexture9* texture = SolidTexture(m_device, 8, ColourOf(n));
                    // One made, filled and released on this thread alone.
                    IDirect3DTexture9* dropped = SolidTexture(m_device, 16, 0xFFFFFFFFu);
                    IDirect3DVertexBuffer9* buffer = nullptr;
                    // A dynamic buffer is made, locked with discard and cleared as well, so
                    // buffers and textures come and go together.
                    const bool bufferMade = SUCCEEDED(
                        m_device->CreateVertexBuffer(256, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kScreenFVF,
                                                     D3DPOOL_DEFAULT, &buffer, nullptr));
                    void* bytes = nullptr;
                    // Each step runs just when the one before succeeded: without a buffer there is
                    // no lock, and without a lock no memset through a null pointer.
                    const bool bufferFilled = bufferMade &&
                                              SUCCEEDED(buffer->Lock(0, 0, &bytes, D3DLOCK_DISCARD)) &&
                                              (std::memset(bytes, 0, 256), SUCCEEDED(buffer->Unlock()));
                    if (!texture || !dropped || !bufferFilled)
                        ++failures;
                    if (dropped)
                        dropped->Release();
                    if (buffer)
                        buffer->Release();
                    // A missing texture has been counted above and is not queued, so the drawing
                    // loop can use what it takes without a null check.
                    if (!texture)
                        continue;
                    {
                        std::lock_guard<std::mutex> guard(lock);
                        // The worker's reference goes into the queue with the pointer. From here
                        // on the worker leaves the texture alone, and the device's thread releases
                        // it at the end.
                        handed.emplace_back(n, texture);
                    }
                    // Spread over more of the device thread's frames.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });

    // Textures taken over so far. Everything in it is drawn again in every later frame, so damage
    // done to a texture after its first drawing shows too.
    std::vector<std::pair<unsigned, IDirect3DTexture9*>> drawn;
    // Number 29 has column 29 % 12 = 5 and row 29 / 12 = 2, so its cell starts at (40, 16).
    auto cellOf = [&](unsigned n)
    { return std::pair<UINT, UINT>(n % kColumns * kCell, n / kColumns * kCell); };
    int frames = 0;
    for (bool last = false; !last;)
    {
        // Decided before the queue is emptied: once all 96 are in the list, one more frame is
        // drawn and saved as "all". A failure ends the loop too, since the list would then never
        // reach its full size.
        last = drawn.size() == kThreads * kEach || failures > 0;
        {
            // The lock covers just the move out of the queue, so workers can hand over more while
            // this frame is drawn and read.
            std::lock_guard<std::mutex> guard(lock);
            drawn.insert(drawn.end(), handed.begin(), handed.end());
            handed.clear();
        }
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        for (const auto& [n, texture] : drawn)
        {
            const auto [x, y] = cellOf(n);
            DrawTexture(texture, float(x), float(y), float(x + kCell), float(y + kCell));
        }
        const Frame frame = PresentAndCapture(last ? "all" : "");
        ++frames;
        for (const auto& [n, texture] : drawn)
        {
            const auto [x, y] = cellOf(n);
            // Each half of the cell, filled by its own lock.
            for (const auto& [dx, dy] : {std::pair<UINT, UINT>{1, 1}, {kCell - 2, 2}, {1, kCell - 2}, {6, 6}})
                ASSERT_EQ(frame.At(x + dx, y + dy), ColourOf(n))
                    << "texture " << n << " in frame " << frames << " at " << x + dx << ", " << y + dy;
        }
    }
    // The loop can end while workers are still running, so they are joined before the failure
    // count and the list are judged.
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(failures.load(), 0u);
    EXPECT_EQ(drawn.size(), size_t(kThreads * kEach));
    // Gives back the references the workers handed over.
    for (const auto& [n, texture] : drawn)
        texture->Release();
}

// Workers keep making, filling and releasing resources while the device's
// thread resets the device (at another size too) and draws what they hand
// over.
TEST_F(GLThreads, ResetsGoOnWhileWorkersMakeAndReleaseResources)
{
    std::atomic<bool> stop{false};
    std::atomic<unsigned> failures{0};
    // Guards latest and latestColour as a pair: a texture read with another one's colour would
    // fail the comparison below.
    std::mutex lock;
    IDirect3DTexture9* latest = nullptr;
    uint32_t latestColour = 0;
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < 3; ++w)
        workers.emplace_back(
            [&, w]
            {
                // Runs until the device's thread has done its resets, so the number of resources
                // made varies from run to run.
                for (unsigned n = 0; !stop; ++n)
                {
                    const uint32_t colour = ColourOf(w * 1000 + n);
                    IDirect3DTexture9* texture = SolidTexture(m_device, 8, colour);
                    IDirect3DIndexBuffer9* indices = nullptr;
                    if (!texture || FAILED(m_device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                                                       &indices, nullptr)))
                        ++failures;
                    if (indices)
                        indices->Release();
                    if (!texture)
                        continue;
                    std::lock_guard<std::mutex> guard(lock);
                    // The variable holds one reference of its own. Replacing the texture releases
                    // the old one, and the device's thread is not disturbed because it takes a
                    // reference before it leaves the lock.
                    if (latest)
                        latest->Release();
                    latest = texture;
                    latestColour = colour;
                }
            });

    // Even rounds use 48 x 32 and odd ones 96 x 64. Round 11 is the last and odd, so the test ends
    // at full size.
    for (int round = 0; round < 12; ++round)
    {
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        // The last round at the first size.
        pp.BackBufferWidth = round % 2 ? kWidth : kWidth / 2;
        pp.BackBufferHeight = round % 2 ? kHeight : kHeight / 2;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24X8;
        ASSERT_EQ(m_device->Reset(&pp), D3D_OK) << "round " << round;
        // Reset puts the device's state back to its defaults, the vertex format included, so it is
        // set again before the draw.
        m_device->SetFVF(kScreenFVF);
        IDirect3DTexture9* texture = nullptr;
        uint32_t colour = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            texture = latest;
            colour = latestColour;
            // Done inside the lock: a worker could otherwise replace the texture and release its
            // last reference between the copy of the pointer and this call. Early rounds may find
            // null, when no worker has finished a texture yet, and then draw nothing.
            if (texture)
                texture->AddRef();
        }
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        if (texture)
            DrawTexture(texture, 0, 0, 8, 8);
        ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        // Captured at this round's size, which changes with each reset.
        Frame frame;
        frame.width = pp.BackBufferWidth;
        frame.height = pp.BackBufferHeight;
        ASSERT_EQ(CaptureFrame(m_device, &frame), D3D_OK);
        if (texture)
        {
            EXPECT_EQ(frame.At(4, 4), colour) << "round " << round;
            texture->Release();
        }
        // Leaves the workers time to make and replace textures between two resets.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The workers look at the flag at the top of their loop, finish the texture in hand and end.
    // After the joins no one else touches latest, so it is read below without the lock.
    stop = true;
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(failures.load(), 0u);
    ASSERT_NE(latest, nullptr);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    DrawTexture(latest, 0, 0, 8, 8);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    ASSERT_EQ(CaptureAndSave(m_device, "last", &frame), D3D_OK);
    EXPECT_EQ(frame.At(4, 4), latestColour);
    // This is the reference the last worker stored.
    latest->Release();
}

// The device's thread lets its last reference go while a worker still holds
// a texture: the worker goes on locking it, gets the device back from it,
// makes more, and with its last release the device goes on the worker's
// thread. The device's thread then makes a new device and draws.
TEST(GLThreadsRelease, TheDeviceGoesWithTheLastResourceAWorkerReleases)
{
    // No fixture here: the test lets the device go itself, part of the way through, and makes a
    // second one.
    const D3D9_BACKEND old = D3D9SetBackend(D3D9_BACKEND_OPENGL);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(CreateHeadlessDevice(d3d, kWidth, kHeight, D3DFMT_D24X8, &device), D3D_OK);

    std::mutex lock;
    std::condition_variable changed;
    // Step 1: the worker has tried to make its texture. Step 2: the device's thread has released
    // the device. Steps go up and are guarded by lock.
    int step = 0;
    // The step is written under the lock that the waiter holds while it looks, so a wake-up cannot
    // fall between its look and its wait.
    auto reach = [&](int s)
    {
        std::lock_guard<std::mutex> guard(lock);
        step = s;
        changed.notify_all();
    };
    // Returns true at once if the step has already been reached. After 30 seconds without it the
    // result is false, so a thread that stopped early makes the test fail and not hang.
    auto await = [&](int s)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return step >= s; });
    };
    // Starts with all bits set, a value that cannot be taken for the zero expected if the worker
    // returns before its last release.
    std::atomic<ULONG> lastRelease{~0u};
    IDirect3DTexture9* held = nullptr;
    std::thread worker(
        [&]
        {
            held = SolidTexture(device, 8, 0xFF00FF00u);
            EXPECT_NE(held, nullptr);
            // Announced even when the texture could not be made, so the device's thread wakes,
            // sees null and stops without waiting out the time limit.
            reach(1);
            if (!held || !await(2))
                return;
            // From here on the device's thread has dropped its reference; the texture alone keeps
            // the device in being, and it must still be possible to lock and fill it.
            EXPECT_EQ(Fill(held, 0, nullptr, 0xFF0000FFu), D3D_OK);
            // GetDevice hands out a new reference, which is released further down like one from a
            // creation call.
            IDirect3DDevice9* back = nullptr;
            ASSERT_EQ(held->GetDevice(&back), D3D_OK);
            IDirect3DTexture9* more = SolidTexture(back, 16, 0xFFFF0000u);
            EXPECT_NE(more, nullptr);
            IDirect3DVertexBuffer9* buffer = nullptr;
            EXPECT_EQ(back->CreateVertexBuffer(64, 0, kScreenFVF, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
            // The worker does not become the device's thread by outliving its owner: drawing calls
            // are still refused.
            EXPECT_EQ(back->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
            if (buffer)
                buffer->Release();
            if (more)
                more->Release();
            // The order counts: the other resources first, then the device reference, and the
            // first texture last, so that the release on the next line is the one that lets the
            // device go.
            back->Release();
            lastRelease = held->Release();
        });
    ASSERT_TRUE(await(1));
    // The worker wrote held before it announced step 1, so it is visible here once the wait has
    // returned.
    ASSERT_NE(held, nullptr);
    // The worker's texture, drawn here before the device's thread lets go.
    device->SetFVF(kScreenFVF);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetTexture(0, held);
    const std::vector<ScreenVertex> quad = ScreenRect(0, 0, 8, 8, 0xFFFFFFFF);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(ScreenVertex)), D3D_OK);
    // Emptied so that the device does not keep the worker's texture bound when its last outside
    // reference goes.
    device->SetTexture(0, nullptr);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Frame before;
    before.width = kWidth;
    before.height = kHeight;
    ASSERT_EQ(CaptureFrame(device, &before), D3D_OK);
    EXPECT_EQ(before.At(3, 3), 0xFF00FF00u);
    // Zero although the device lives on: the count returned covers the references handed to
    // callers, not the hold the worker's texture has on the device. Step 2 follows after this
    // call, so the worker's second half runs entirely after the release.
    EXPECT_EQ(device->Release(), 0u);
    reach(2);
    worker.join();
    // Read after the join. Zero means the texture had no reference left, neither from the device
    // nor from the bound stage.
    EXPECT_EQ(lastRelease.load(), 0u);

    IDirect3DDevice9* next = nullptr;
    // The Direct3D object was kept, so it has to be able to make a device after its first one was
    // taken down on another thread.
    ASSERT_EQ(CreateHeadlessDevice(d3d, kWidth, kHeight, D3DFMT_D24X8, &next), D3D_OK);
    next->SetFVF(kScreenFVF);
    IDirect3DTexture9* texture = SolidTexture(next, 8, 0xFFFFFF00u);
    ASSERT_NE(texture, nullptr);
    next->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    next->SetTexture(0, texture);
    EXPECT_EQ(next->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(ScreenVertex)), D3D_OK);
    next->SetTexture(0, nullptr);
    // Released before the Present, when the draw that used it has already been issued; the yellow
    // square must appear all the same.
    texture->Release();
    ASSERT_EQ(next->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    ASSERT_EQ(CaptureAndSave(next, "next", &frame), D3D_OK);
    EXPECT_EQ(frame.At(3, 3), 0xFFFFFF00u);
    // Nothing made in this half of the test is left, so the device goes here, on its own thread.
    EXPECT_EQ(next->Release(), 0u);
    d3d->Release();
    D3D9SetBackend(old);
}
} // namespace
