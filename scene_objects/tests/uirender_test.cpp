// The 2D engine's render driver on the 3D device: the display switch, the
// clear, the packing of the quads into the device's vertices, the texture
// dump through the driver, which textures draw as images, and the refill
// of a lost texture from its pixel copy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "lm3dtestwindow.h"
#include "lm3duirender.h"
#include "uiquad.h"

namespace fs = std::filesystem;
using lm3dtest::DeviceWindow;

class UiDriver : public DeviceWindow
{
protected:
    void SetUp() override
    {
        Open();
        ASSERT_NE(LM3D_Device::GetDevice(), nullptr);
        ASSERT_EQ(driver().m_pDeviceItem, device);
    }
    void TearDown() override
    {
        LM3D_Device::dbgShowUI = 1;
        LM3D_Device::SaveUITex = 0;
        driver().SetTexture(nullptr);
        DeviceWindow::TearDown();
    }
    static UIR_UIRenderor& driver() { return UIR_GetUIRenderor(); }
    // quads quads whose vertices are told apart by their x.
    static std::vector<UIQuad> Quads(int count)
    {
        std::vector<UIQuad> quads(static_cast<size_t>(count));
        for (int q = 0; q < count; ++q)
            for (int v = 0; v < 6; ++v)
            {
                UIVertex& x = quads[static_cast<size_t>(q)].v[v];
                std::memset(static_cast<void*>(&x), 0xAB, sizeof x);
                x.x = static_cast<float>(q * 6 + v);
                x.y = 2.0f;
                x.z = 0.0f;
                x.rhw = 1.0f;
                x.color = 0xFF00FF00u + static_cast<uint32_t>(v);
            }
        return quads;
    }
};

TEST_F(UiDriver, QuadsArePackedToTheDevicesVerticesAndDrawnInOneCallAPass)
{
    const std::vector<UIQuad> original = Quads(3);
    std::vector<UIQuad> quads = original;
    ClearLog();
    EXPECT_EQ(driver().RenderData(quads.data(), 3), 0);
    std::vector<const D3D9NullCall*> draws;
    for (const D3D9NullCall& c : log())
        if (c.kind == D3D9_CALL_DRAW_UP)
            draws.push_back(&c);
    ASSERT_FALSE(draws.empty()) << "the UI effect drew nothing";
    for (const D3D9NullCall* d : draws)
    {
        EXPECT_EQ(d->primitiveType, D3DPT_TRIANGLELIST);
        EXPECT_EQ(d->primitiveCount, 6u);
        EXPECT_EQ(d->stride, kUIVertexDeviceSize);
        ASSERT_EQ(d->vertices.size(), 18 * kUIVertexDeviceSize);
        for (size_t i = 0; i < 18; ++i)
            EXPECT_EQ(std::memcmp(d->vertices.data() + i * kUIVertexDeviceSize, &original[i / 6].v[i % 6],
                                  kUIVertexDeviceSize),
                      0)
                << i;
    }
    // The batch's blending is in force for the draw and put back after it.
    bool blended = false;
    for (const D3D9NullCall& c : log())
        if (c.kind == D3D9_CALL_SET_RENDERSTATE && c.state == D3DRS_ALPHABLENDENABLE && c.value == TRUE)
            blended = true;
    EXPECT_TRUE(blended);
    k3d::_StateMgr* states = LM3D_Device::GetDevice()->GetStateMgr();
    EXPECT_EQ(states->m_RenderState.GetRecord(D3DRS_ALPHABLENDENABLE).value,
              states->m_RenderState.GetDefault(D3DRS_ALPHABLENDENABLE));
    EXPECT_EQ(states->m_RenderState.GetRecord(D3DRS_MULTISAMPLEANTIALIAS).value,
              states->m_RenderState.GetDefault(D3DRS_MULTISAMPLEANTIALIAS));

    // With the display switch off nothing is drawn, and that is success.
    LM3D_Device::dbgShowUI = 0;
    ClearLog();
    quads = original;
    EXPECT_EQ(driver().RenderData(quads.data(), 3), 0);
    EXPECT_EQ(Count(D3D9_CALL_DRAW_UP), 0);
    EXPECT_EQ(std::memcmp(quads.data(), original.data(), sizeof(UIQuad) * 3), 0);
}

TEST_F(UiDriver, ClearTakesTheDepthOnlyWithinZeroToOne)
{
    struct Row
    {
        float depth;
        DWORD flags;
    };
    const Row rows[] = {{-1.0f, D3DCLEAR_TARGET},
                        {2.0f, D3DCLEAR_TARGET},
                        {0.0f, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
                        {1.0f, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER}};
    for (const Row& r : rows)
    {
        ClearLog();
        EXPECT_EQ(driver().Clear(0xFF102030u, r.depth), 0);
        ASSERT_EQ(Count(D3D9_CALL_CLEAR), 1) << r.depth;
        for (const D3D9NullCall& c : log())
            if (c.kind == D3D9_CALL_CLEAR)
            {
                EXPECT_EQ(c.flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER), r.flags) << r.depth;
                EXPECT_EQ(c.colour, 0xFF102030u);
            }
    }
    // Without a device item the driver does nothing.
    LM3D_Device* item = driver().m_pDeviceItem;
    driver().m_pDeviceItem = nullptr;
    EXPECT_EQ(driver().Clear(0, 0.5f), E_FAIL);
    EXPECT_FALSE(driver().SetShader("UIRender.fx"));
    EXPECT_EQ(driver().CreateUITexture(4, 4), nullptr);
    driver().m_pDeviceItem = item;
}

TEST_F(UiDriver, DrawnAsImagesAreOnlyTheTexturesOfTheOtherObjects)
{
    const int32_t made = LM3D_Device::UITexNum;
    UITexture* ui = driver().CreateUITexture(8, 4);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(LM3D_Device::UITexNum, made + 1);
    EXPECT_FALSE(ui->IsART());
    EXPECT_FALSE(ui->IsPaintSelf());
    EXPECT_EQ(ui->GetWidth(), 8);
    EXPECT_EQ(ui->GetHeight(), 4);
    EXPECT_EQ(ui->GetRefCount(), 1);

    // A render or web texture hands its engine texture over as an image.
    auto* other = new UIR_TextureImp();
    other->SetEngineTexture(static_cast<UIR_TextureImp*>(ui)->GetEngineTexture(), 8, 4, true);
    EXPECT_TRUE(other->IsART());
    EXPECT_EQ(other->AddRef(), 2);
    EXPECT_EQ(other->Release(), 1);
    EXPECT_EQ(other->Release(), 0);
    EXPECT_EQ(ui->Release(), 0);

    // A size the device cannot make gives no texture.
    EXPECT_EQ(driver().CreateUITexture(0, 4), nullptr);
}

TEST_F(UiDriver, ALostTextureIsRefilledFromItsPixelsAtItsNextBinding)
{
    auto* ui = static_cast<UIR_TextureImp*>(driver().CreateUITexture(4, 2));
    ASSERT_NE(ui, nullptr);
    const uint32_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ui->SetBackup(pixels);
    EXPECT_EQ(ui->Restore(), 0); // not lost

    ui->GetEngineTexture()->DeleteObjects(); // as a loss leaves it
    ASSERT_EQ(ui->D3DTexture(), nullptr);
    const int32_t locks = LM3D_Device::UpdateUITexNum;
    EXPECT_EQ(driver().SetTexture(ui), 0);
    ASSERT_NE(ui->D3DTexture(), nullptr);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(ui->Lock(nullptr, &bits, &pitch), 0);
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(bits) + y * pitch, pixels + y * 4, 16), 0) << y;
    EXPECT_EQ(ui->Unlock(), 0);
    EXPECT_EQ(LM3D_Device::UpdateUITexNum, locks + 2); // the refill's lock and this one

    // The restore that refilled reports the loss.
    ui->GetEngineTexture()->DeleteObjects();
    EXPECT_EQ(ui->Restore(), E_FAIL);
    EXPECT_EQ(ui->Restore(), 0);
    driver().SetTexture(nullptr);
    ui->Release();

    UIR_TextureImp empty;
    EXPECT_EQ(empty.Restore(), E_FAIL);
    EXPECT_EQ(empty.Unlock(), E_FAIL);
    EXPECT_EQ(empty.Lock(nullptr, &bits, &pitch), E_FAIL);
}

TEST_F(UiDriver, TheDumpWritesEachBoundTextureOnce)
{
    const fs::path folder = fs::temp_directory_path() / ("lm3d_uidump_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    driver().Dump() = UIR_TextureDump((folder / "UITex%d.tga").string());
    UITexture* textures[3] = {driver().CreateUITexture(4, 4), driver().CreateUITexture(8, 2),
                              driver().CreateUITexture(2, 2)};
    for (UITexture* t : textures)
        ASSERT_NE(t, nullptr);

    const auto files = [&]
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Off: nothing is written.
    for (UITexture* t : textures)
        driver().SetTexture(t);
    EXPECT_TRUE(files().empty());

    LM3D_Device::SaveUITex = 1;
    for (int round = 0; round < 2; ++round)
        for (UITexture* t : textures)
            driver().SetTexture(t);
    EXPECT_EQ(files(), (std::vector<std::string>{"UITex1.tga", "UITex2.tga", "UITex3.tga"}));

    // Off and on again: the numbers start over, the last texture first.
    LM3D_Device::SaveUITex = 0;
    driver().SetTexture(textures[0]);
    fs::remove_all(folder);
    fs::create_directories(folder);
    LM3D_Device::SaveUITex = 1;
    driver().SetTexture(textures[2]);
    EXPECT_EQ(files(), std::vector<std::string>{"UITex1.tga"});
    std::ifstream tga(folder / "UITex1.tga", std::ios::binary);
    unsigned char header[18] = {};
    tga.read(reinterpret_cast<char*>(header), sizeof header);
    EXPECT_EQ(header[12] | header[13] << 8, 2); // the 2 x 2 texture

    LM3D_Device::SaveUITex = 0;
    driver().SetTexture(nullptr);
    for (UITexture* t : textures)
        t->Release();
    driver().Dump() = UIR_TextureDump();
    fs::remove_all(folder);
}

namespace
{
// A texture of another driver, as the 2D engine may hold from before the
// device's driver was installed: pixels in memory.
class ForeignTexture : public UITexture
{
public:
    ForeignTexture(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h)) {}
    int AddRef() override { return 1; }
    int GetRefCount() override { return 1; }
    int Release() override { return 1; }
    HRESULT Lock(const RECT*, void** bits, int* pitch) override
    {
        *bits = pixels.data();
        *pitch = width * 4;
        ++locks;
        return 0;
    }
    HRESULT Unlock() override { return 0; }
    HRESULT Restore() override { return 0; }
    void SetBackup(const uint32_t*) override {}
    int GetWidth() override { return width; }
    int GetHeight() override { return height; }
    bool IsART() override { return false; }
    bool IsPaintSelf() override { return false; }
    void PaintSelf() override {}
    int width, height;
    std::vector<uint32_t> pixels;
    int locks = 0;
};
} // namespace

TEST_F(UiDriver, AnotherDriversTextureIsDrawnFromACopyOnThisDevice)
{
    ForeignTexture foreign(4, 2);
    for (size_t i = 0; i < foreign.pixels.size(); ++i)
        foreign.pixels[i] = 0xFF000000u + uint32_t(i);
    std::vector<UIQuad> quads = Quads(1);
    ClearLog();
    EXPECT_EQ(driver().SetTexture(&foreign), 0);
    const IDirect3DBaseTexture9* bound = nullptr;
    for (const D3D9NullCall& c : log())
        if (c.kind == D3D9_CALL_SET_TEXTURE && c.stage == 0)
            bound = c.texture;
    ASSERT_NE(bound, nullptr);
    ASSERT_NE(bound,
              static_cast<const IDirect3DBaseTexture9*>(LM3D_Device::GetDevice()->GetDefaultTexture()));
    auto* copy = const_cast<IDirect3DTexture9*>(static_cast<const IDirect3DTexture9*>(bound));
    auto copied = [&](int x, int y)
    {
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const uint32_t v = static_cast<const uint32_t*>(
            static_cast<const void*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch))[x];
        copy->UnlockRect(0);
        return v;
    };

    // The 2D engine binds the texture again for each quad of a batch and
    // may write into it between two of them (a glyph the second quad
    // shows): the pixels are taken once, when the batch is drawn, with
    // everything written until then.
    driver().SetTexture(&foreign);
    foreign.pixels[5] = 0xFF123456u;
    driver().SetTexture(&foreign);
    EXPECT_EQ(foreign.locks, 0);
    quads = Quads(1);
    EXPECT_EQ(driver().RenderData(quads.data(), 1), 0);
    EXPECT_EQ(foreign.locks, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(copied(x, y), foreign.pixels[size_t(y) * 4 + size_t(x)]) << x << "," << y;

    // The next batch on the same binding takes changed pixels too.
    foreign.pixels[0] = 0xFFABCDEFu;
    quads = Quads(1);
    driver().RenderData(quads.data(), 1);
    EXPECT_EQ(copied(0, 0), 0xFFABCDEFu);
    EXPECT_EQ(foreign.locks, 2);

    // After a frame the texture is bound again before it is read.
    driver().Present();
    quads = Quads(1);
    driver().RenderData(quads.data(), 1);
    EXPECT_EQ(foreign.locks, 2);
    driver().SetTexture(&foreign);
    quads = Quads(1);
    driver().RenderData(quads.data(), 1);
    EXPECT_EQ(foreign.locks, 3);
    driver().SetTexture(nullptr);
    driver().ReleaseCopies();
}

// A frame for another top-level window (a dialog's own, drawn between the
// scene's frames) is presented to that window, the buffer's top left at its
// size, and the buffer cleared; the device's own frames stay the device's to
// present, and back on its window it skips presenting the leftovers once.
TEST_F(UiDriver, AFrameForAnotherWindowIsPresentedThereAndTheDeviceSkipsItsLeftovers)
{
    static const bool registered = []
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "lm3dtest_dialog";
        return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    HWND other = CreateWindowExA(0, "lm3dtest_dialog", "", WS_POPUP | WS_VISIBLE, 0, 0, 120, 90, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    ClearLog();
    EXPECT_EQ(driver().Present(), 0);
    EXPECT_EQ(Count(D3D9_CALL_PRESENT), 0) << "the device presents its own window's frames";

    driver().SetPresentWindow(other);
    ClearLog();
    EXPECT_EQ(driver().Present(), 0);
    ASSERT_EQ(Count(D3D9_CALL_PRESENT), 1);
    EXPECT_EQ(Count(D3D9_CALL_CLEAR), 1) << "cleared for the next frame";
    for (const D3D9NullCall& c : log())
        if (c.kind == D3D9_CALL_PRESENT)
        {
            EXPECT_EQ(c.window, other);
            ASSERT_TRUE(c.hasSourceRect);
            EXPECT_EQ(c.sourceRect.right, 120);
            EXPECT_EQ(c.sourceRect.bottom, 90);
            EXPECT_TRUE(c.hasDestRect);
            EXPECT_EQ(c.destRect.right, 120) << "never stretched";
        }

    LM3D_Device::sm_bSkipPresent = 0;
    driver().SetPresentWindow(nullptr);
    EXPECT_EQ(LM3D_Device::sm_bSkipPresent, 1);
    ClearLog();
    EXPECT_EQ(driver().Present(), 0);
    EXPECT_EQ(Count(D3D9_CALL_PRESENT), 0);
    // Telling it its own window again changes nothing.
    LM3D_Device::sm_bSkipPresent = 0;
    driver().SetPresentWindow(nullptr);
    EXPECT_EQ(LM3D_Device::sm_bSkipPresent, 0);
    DestroyWindow(other);
}
