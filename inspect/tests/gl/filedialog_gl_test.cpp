// The file dialog's page drawn for real by the 2D renderer on the OpenGL
// back-end, headless: the dialog's own window shares its owner's renderer,
// and the frames of its loop are presented to the dialog's window at its
// size, while the owner's window is presented nothing. One frame of the
// page on a test folder is written as PNG (ORVANE_FRAME_DIR) for a person
// to look at; probe pixels check the page's face, the white list and name
// box, and the dark glyphs of the folder line and the entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "FileDlg/filedialog.h"
#include "FileDlg/filedialogpage.h"
#include "d3d9layer.h"
#include "flatbind.h"
#include "frameshot.h"
#include "graphics.h"
#include "ixgraphics.h"
#include "start.h"
#include "window.h"
#include "winmsgbox.h"
#include "winwindow.h"

namespace
{
namespace fs = std::filesystem;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance)
            return false;
    return true;
}

class DialogOnOpenGL : public testing::Test
{
protected:
    void SetUp() override
    {
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_OPENGL);
        m_oldBox = platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "inspect_gl_filedlg";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "inspect_gl_filedlg", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                               nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        setFlatrenderLibrary(nullptr);
        window = new Window();
        window->init(hwnd, "", 1, 0);
        ASSERT_NE(window->getGraph(), nullptr);
        ASSERT_NE(window->getGraph()->getEng(), nullptr);
        window->setBgcolor(0x202020);
        InspectKitStart(&script::ScrivoObject::addClass);
        root = (fs::temp_directory_path() / ("filedlggl_" + std::to_string(getpid()))).string() + "/";
        for (const char* f : {"maps/town.xls", "maps/TOWN2.XLS", "maps/notes.txt"})
        {
            fs::create_directories(fs::path(root + f).parent_path());
            std::ofstream(root + f) << "x";
        }
        fs::create_directories(root + "maps/Sub");
        std::ofstream(root + "maps/\xE4\xB8\xAD\xE6\x96\x87.xls") << "x";
    }
    void TearDown() override
    {
        FileDialog::SetPageWatcher(nullptr);
        platform_d3d9::SetPresentProbe(nullptr);
        platform_d3d9::SetWindowPresentProbe(nullptr);
        if (window)
        {
            window->_tidyVar();
            if (Item* i = window->find("dlg", 0))
                i->del();
            window->del();
        }
        window = nullptr;
        if (hwnd)
            DestroyWindow(hwnd);
        platform_win::SetMessageBoxHook(m_oldBox);
        D3D9SetBackend(m_oldBackend);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    script::VREFT<Window> window;
    HWND hwnd = nullptr;
    std::string root;

private:
    D3D9_BACKEND m_oldBackend = D3D9_BACKEND_AUTO;
    platform_win::MessageBoxHook m_oldBox;
};
} // namespace

TEST_F(DialogOnOpenGL, ThePageShowsTheFolderItsEntriesTheNameBoxAndTheButtons)
{
    window->scripttxt("<FileDlg name=dlg/>", "tools.lml");
    auto* dlg = dynamic_cast<FileDialog*>(window->find("dlg", 0));
    ASSERT_NE(dlg, nullptr);
    dlg->SetInitialFolder(root + "maps");
    dlg->SetFilter("Tables|*.xls|All|*.*|");

    // A frame of the owner's first: its page's blue.
    window->scripttxt("<Item pos=\"0,0\" size=\"100%,100%\" bgcolor=#305070></Item>", "owner.lml");
    Frame owner, frame;
    HWND dialogWindow = nullptr;
    int ownerPresents = 0, dialogPresents = 0;
    bool inDialog = false;
    platform_d3d9::SetWindowPresentProbe(
        [&](IDirect3DDevice9*, HWND shownIn, UINT width, UINT height, const std::vector<uint8_t>& pixels)
        {
            if (pixels.size() != size_t(width) * height * 4)
                return;
            const bool ownerWindow = shownIn == nullptr || shownIn == hwnd;
            if (ownerWindow && inDialog)
                ++ownerPresents;
            if (!ownerWindow && shownIn == dialogWindow)
                ++dialogPresents;
            Frame& to = ownerWindow ? owner : frame;
            to.width = width;
            to.height = height;
            to.pixels.resize(size_t(width) * height);
            std::memcpy(to.pixels.data(), pixels.data(), pixels.size());
        });
    window->redrawNextFrame();
    window->update();
    ASSERT_EQ(owner.width, UINT(kWidth));
    EXPECT_TRUE(Near(owner.Rgb(5, 150), 0x305070, 6)) << std::hex << owner.Rgb(5, 150);
    const std::vector<uint32_t> ownerBefore = owner.pixels;

    int ownerFrames = -1;
    FileDialog::SetPageWatcher(
        [&](FileDialogPage& page)
        {
            dialogWindow = page.NativeWindow();
            inDialog = true;
            if (page.Frames() < 4)
                page.PageWindow()->redrawNextFrame();
            else
                page.Cancel();
        });
    ownerFrames = int(window->getUpdateCount());
    dlg->DoModal();
    inDialog = false;
    platform_d3d9::SetWindowPresentProbe(nullptr);
    EXPECT_EQ(int(window->getUpdateCount()), ownerFrames);
    EXPECT_EQ(ownerPresents, 0) << "the owner's window is shown none of the dialog's frames";
    EXPECT_EQ(owner.pixels, ownerBefore);
    EXPECT_GE(dialogPresents, 2);
    ASSERT_EQ(frame.width, UINT(FileDialogPage::kWidth)) << "the dialog's window, at its size";
    ASSERT_EQ(frame.height, UINT(FileDialogPage::kHeight));
    ASSERT_TRUE(WriteFramePNG(frame, FramePath("inspect_filedialog")));

    // The dialog's face, the list and the name box.
    EXPECT_TRUE(Near(frame.Rgb(5, 150), 0xECE9D8, 6)) << std::hex << frame.Rgb(5, 150);
    EXPECT_TRUE(Near(frame.Rgb(300, 200), 0xFFFFFF, 6)) << std::hex << frame.Rgb(300, 200);
    EXPECT_TRUE(Near(frame.Rgb(340, 239), 0xFFFFFF, 6)) << std::hex << frame.Rgb(340, 239);
    // The buttons' grey.
    EXPECT_TRUE(Near(frame.Rgb(362, 10), 0xD4D0C8, 12)) << std::hex << frame.Rgb(362, 10);
    // Dark glyphs on the folder line and on the rows of the four entries
    // (a folder and three tables), none below them.
    auto dark = [&](int x0, int x1, int y0, int y1)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += Near(frame.Rgb(UINT(x), UINT(y)), 0x000000, 100);
        return n;
    };
    EXPECT_GT(dark(82, 348, 10, 28), 20) << "folder line";
    for (int row = 0; row < 4; ++row)
        EXPECT_GT(dark(12, 200, 38 + row * 20 + 2, 38 + row * 20 + 18), 10) << "entry " << row;
    EXPECT_EQ(dark(12, 200, 38 + 4 * 20 + 2, 38 + 4 * 20 + 18), 0) << "no fifth entry";
}
