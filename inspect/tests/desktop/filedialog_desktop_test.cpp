// The file dialog on a real X display (tools/with-xvfb.sh): "domodal"
// without a hook opens the dialog as a second SDL window beside the
// owner's, runs its frames, and a click on the window's close box (as the
// window manager delivers it) closes it again with one cancellation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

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
    return platform_win::DesktopWindowOf(hwnd, &info) && info.sdlWindow;
}

TEST(FileDialogDesktop, TheDialogOpensAsASecondSdlWindowAndItsCloseBoxCancels)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (run through tools/with-xvfb.sh)";
    ASSERT_STREQ(platform_win::UseDesktopBackend(), "sdl");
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
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    FileDialog::SetPageWatcher(
        [&](FileDialogPage& page)
        {
            shown = page.NativeWindow();
            if (Shown(shown))
                sawSdlWindow = true;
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
    EXPECT_EQ(dialog->cancels, 1);
    EXPECT_EQ(dialog->selections, 0);
    EXPECT_TRUE(Shown(owner)) << "the owner's window stays";

    dialog->del();
    window->_tidyVar();
    window->del();
    DestroyWindow(owner);
}
} // namespace
