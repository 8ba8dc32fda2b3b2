// The file dialog on a real X display (tools/with-xvfb.sh): "domodal"
// without a hook opens the dialog as a second SDL window beside the
// owner's, runs its frames, and a click on the window's close box (as the
// window manager delivers it) closes it again with one cancellation. Drawn
// with OpenGL, the dialog's window shows its page while the owner's window
// keeps its own frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "FileDlg/filedialog.h"
#include "FileDlg/filedialogpage.h"
#include "d3d9layer.h"
#include "flatbind.h"
#include "screen.h"
#include "start.h"
#include "windesktop.h"
#include "winmessage.h"
#include "winmsgbox.h"
#include "winwindow.h"

namespace
{
class CountingDialog : public FileDialog
{
public:
    // Both overrides count first and then call the base, so the dialog behaves as usual while the
    // test can tell how often each outcome was reported.
    void OnSelectFile(const char* folder, const char* name) override
    {
        ++selections;
        FileDialog::OnSelectFile(folder, name);
    }
    void OnCancel() override
    {
        ++cancels;
        FileDialog::OnCancel();
    }
    int selections = 0;
    int cancels = 0;
};

bool Shown(HWND hwnd)
{
    platform_win::DesktopWindow info;
    // A window handle alone is not enough: the desktop back-end must know the window and have an
    // SDL window behind it.
    return platform_win::DesktopWindowOf(hwnd, &info) && info.sdlWindow;
}

TEST(FileDialogDesktop, TheDialogOpensAsASecondSdlWindowAndItsCloseBoxCancels)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (run through tools/with-xvfb.sh)";
    ASSERT_STREQ(platform_win::UseDesktopBackend(), "sdl");
    // This test is about windows and messages only, so nothing is drawn. The hook below answers a
    // message box at once, as one waiting for a click would block the run.
    D3D9SetBackend(D3D9_BACKEND_NULL);
    platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
    setFlatrenderLibrary("inspect_no_renderer_here.dll");

    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "inspect_desktop_owner";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND owner = CreateWindowExA(0, "inspect_desktop_owner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 640,
                                 480, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    script::VREFT<Window> window(new Window());
    window->init(owner, "", 1, 0);
    InspectKitStart(&script::ScrivoObject::addClass);
    // On a desktop the page shows without being asked.
    EXPECT_TRUE(FileDialog::ShowsPage());

    script::VREFT<CountingDialog> dialog(new CountingDialog());
    dialog->setParent(window.get(), nullptr);
    HWND shown = nullptr;
    bool sawSdlWindow = false, closeSent = false;
    // DoModal returns only when the dialog ends, so a close that never arrives would hang the
    // test. Past this time the watcher cancels the page itself.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The watcher runs during DoModal and captures the locals above by reference. It is removed
    // right after DoModal so that no later dialog calls it with dead references.
    FileDialog::SetPageWatcher(
        [&](FileDialogPage& page)
        {
            shown = page.NativeWindow();
            if (Shown(shown))
                sawSdlWindow = true;
            // Waits until the SDL window has been seen and more than five frames have run, then
            // posts the close once. Without the flag each later frame would post another, and the
            // single cancellation could not be checked.
            if (sawSdlWindow && !closeSent && page.Frames() > 5)
            {
                // What the back-end posts for the window manager's close.
                PostMessageA(shown, WM_SYSCOMMAND, SC_CLOSE, 0);
                closeSent = true;
            }
            if (std::chrono::steady_clock::now() > end)
                page.Cancel();
        });
    dialog->DoModal();
    FileDialog::SetPageWatcher(nullptr);

    EXPECT_TRUE(sawSdlWindow) << "the dialog's window reached the display";
    EXPECT_NE(shown, owner);
    EXPECT_TRUE(closeSent);
    EXPECT_FALSE(IsWindow(shown));
    // One click on the close box must be reported once, even though it passes through both the
    // native window and the dialog.
    EXPECT_EQ(dialog->cancels, 1);
    EXPECT_EQ(dialog->selections, 0);
    EXPECT_TRUE(Shown(owner)) << "the owner's window stays";

    dialog->del();
    window->_tidyVar();
    window->del();
    DestroyWindow(owner);
}

// Compares red, green and blue separately and ignores the top byte. With a tolerance of 6,
// 0x305070 matches 0x345070, where red differs by 4, but not 0x385070, where it differs by 8.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance)
            return false;
    return true;
}

// What a window showed at its last present, read from its framebuffer.
struct WindowFrame
{
    UINT width = 0, height = 0;
    std::vector<uint8_t> pixels;
    int count = 0;
    uint32_t Rgb(UINT x, UINT y) const
    {
        // Keeps the index inside the pixels, also for a window that was never presented, whose
        // width and height are 0.
        if (x >= width || y >= height)
            return 0xFFFFFFFFu;
        // Four bytes a pixel, blue first, rows without padding. In a frame 640 wide, pixel (20,
        // 200) starts at byte (200 * 640 + 20) * 4 = 512080.
        const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};

TEST(FileDialogDesktop, TheDialogsWindowShowsItsPageAndTheOwnersWindowKeepsItsFrame)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (run through tools/with-xvfb.sh)";
    ASSERT_STREQ(platform_win::UseDesktopBackend(), "sdl");
    // The back-end is a process-wide setting, so the old one is kept and restored at the end for
    // the tests that follow.
    const D3D9_BACKEND oldBackend = D3D9SetBackend(D3D9_BACKEND_OPENGL);
    platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
    setFlatrenderLibrary(nullptr);
    std::map<HWND, WindowFrame> shown;
    platform_d3d9::SetWindowPresentProbe(
        [&shown](IDirect3DDevice9*, HWND window, UINT width, UINT height, const std::vector<uint8_t>& pixels)
        {
            // The index operator creates the entry at a window's first present. Later presents
            // overwrite the pixels, so the map holds the last frame of each window and the number
            // of presents.
            WindowFrame& s = shown[window];
            s.width = width;
            s.height = height;
            s.pixels = pixels;
            ++s.count;
        });

    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "inspect_desktop_gl_owner";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND owner = CreateWindowExA(0, "inspect_desktop_gl_owner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                                 30, 640, 480, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    script::VREFT<Window> window(new Window());
    window->init(owner, "", 1, 0);
    InspectKitStart(&script::ScrivoObject::addClass);
    window->scripttxt("<Item pos=\"0,0\" size=\"100%,100%\" bgcolor=#305070></Item>", "owner.lml");
    for (int i = 0; i < 3; ++i)
    {
        window->redrawNextFrame();
        window->update();
    }
    ASSERT_GT(shown[owner].count, 0) << "the owner's window was presented to";
    const int ownerPresents = shown[owner].count;
    // A copy, not a reference: the probe would overwrite the map's entry if the owner were
    // presented again, and the comparison after the dialog would then prove nothing.
    const WindowFrame ownerBefore = shown[owner];
    EXPECT_TRUE(Near(ownerBefore.Rgb(20, 200), 0x305070, 6)) << std::hex << ownerBefore.Rgb(20, 200);

    script::VREFT<CountingDialog> dialog(new CountingDialog());
    dialog->setParent(window.get(), nullptr);
    HWND dialogWindow = nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    FileDialog::SetPageWatcher(
        [&](FileDialogPage& page)
        {
            dialogWindow = page.NativeWindow();
            // A window not presented yet reads as count 0 here. The page is redrawn until it has
            // had three presents and six frames, and only then cancelled, so the frame examined
            // below is a settled one.
            if (shown[dialogWindow].count < 3 || page.Frames() < 6)
                page.PageWindow()->redrawNextFrame();
            else
                page.Cancel();
            if (std::chrono::steady_clock::now() > end)
                page.Cancel();
        });
    dialog->DoModal();
    FileDialog::SetPageWatcher(nullptr);

    ASSERT_NE(dialogWindow, nullptr);
    // This reference stays valid through the lookups of the owner below, as a std::map does not
    // move its entries.
    const WindowFrame& page = shown[dialogWindow];
    EXPECT_GE(page.count, 3) << "the dialog's window was presented its frames";
    // The size is asserted before any pixel is sampled, because a point outside the frame reads as
    // all ones and would pass for white.
    ASSERT_EQ(page.width, UINT(FileDialogPage::kWidth));
    ASSERT_EQ(page.height, UINT(FileDialogPage::kHeight));
    // The page's face, the white list, the buttons' grey: not a blank window.
    EXPECT_TRUE(Near(page.Rgb(5, 150), 0xECE9D8, 6)) << std::hex << page.Rgb(5, 150);
    EXPECT_TRUE(Near(page.Rgb(300, 200), 0xFFFFFF, 6)) << std::hex << page.Rgb(300, 200);
    EXPECT_TRUE(Near(page.Rgb(362, 10), 0xD4D0C8, 12)) << std::hex << page.Rgb(362, 10);
    // The owner's window got none of them and shows its own frame.
    EXPECT_EQ(shown[owner].count, ownerPresents);
    // Compares every byte of the frame, so even one dialog pixel drawn into the owner's window
    // would be noticed.
    EXPECT_EQ(shown[owner].pixels, ownerBefore.pixels);
    EXPECT_EQ(dialog->cancels, 1);

    // Its next frame is its own again.
    window->update();
    EXPECT_GT(shown[owner].count, ownerPresents);
    // The probe writes into the local map, so it is removed before the map goes out of scope and
    // before the windows are taken down.
    platform_d3d9::SetWindowPresentProbe(nullptr);

    dialog->del();
    window->_tidyVar();
    window->del();
    DestroyWindow(owner);
    D3D9SetBackend(oldBackend);
}
} // namespace
