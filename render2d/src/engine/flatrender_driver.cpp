// Binding a window to a render driver (the host's, or the built-in device
// and driver with the UI effect), frame output and the clear colour.
#include <cstring>
#include <string>

#include "UIRImp.h"
#include "codepage.h"
#include "engine_source.h"
#include "flatrender_ok.h"
#include "ixprobe.h"
#include "qfxmodule.h"
#include "xassert.h"
#include "xleaf.h"
#include "xobject.h"
#include "xtraceprint.h"

namespace
{
// Made by the first binding without a driver; they live until the process
// ends, like the drawing object that draws through them.
UIR_Device* g_device = nullptr;
UIR_UIRenderor* g_driver = nullptr;

std::string& folderText()
{
    static std::string folder;
    return folder;
}

constexpr char kEffectFile[] = "fxv2\\UIRender.fx";
constexpr size_t kMaxPath = 260;
} // namespace

UIR_Device* flatrender_ok::BuiltinDevice()
{
    return g_device;
}

UIR_UIRenderor* flatrender_ok::BuiltinDriver()
{
    return g_driver;
}

std::string flatrender_ok::ProgramFolderOf(const char* path)
{
    if (!path)
        return {};
    std::string text(path, strnlen(path, kMaxPath));
    size_t cut = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (codepage::IsDBCSLeadByte(c) && i + 1 < text.size())
        {
            ++i; // the trail byte stays as it is, even a '\\'
            continue;
        }
        if (c >= 'A' && c <= 'Z')
            text[i] = char(c - 'A' + 'a');
        else if (c == '\\')
            text[i] = '/';
        if (text[i] == '/')
            cut = i;
    }
    if (cut != std::string::npos)
        text.resize(cut + 1);
    return text;
}

const std::string& flatrender_ok::ProgramFolder()
{
    std::string& folder = folderText();
    if (folder.empty())
        folder = ProgramFolderOf(qfxGetProgramPath().c_str());
    return folder;
}

void flatrender_ok::SetProgramFolder(const std::string& folder)
{
    folderText() = folder;
}

int flatrender_ok::regRenderorDriver(HWND window, UIRenderor* driver)
{
    xtraceprint("regRenderorDriver:hWnd=%d r=%p\r\n", int(reinterpret_cast<uintptr_t>(window)),
                static_cast<void*>(driver));
    // Textures made through the last binding's renderer are not the new
    // one's (a device made again leaves them on the old device).
    m_render.ForgetTextures();
    m_window = window;
    m_driver = driver;
    // A new binding shows in its own window.
    if (m_presentWindow)
    {
        m_presentWindow = nullptr;
        if (g_driver)
            g_driver->SetPresentWindow(nullptr);
        if (driver)
            driver->SetPresentWindow(nullptr);
    }
    if (driver)
        return 1;

    if (!g_device)
    {
        g_device = new UIR_Device;
        g_driver = new UIR_UIRenderor;
    }
    if (!g_device->Init(0, true))
        return -1;
    if (!g_device->CreateDevice(window))
        return -2;
    g_driver->SetDevice(g_device);

    // The folder in small letters; the file library finds it on disk
    // whatever its case, and takes the '\\' of the effect's name.
    const std::string path = ProgramFolder() + kEffectFile;
    xtraceprint("shader路径:[%s] \n", path.c_str());
    ixleaf* opened = ixleafFactory::getInstance()->open(path.c_str(), XLEAF_READ, 0);
    xref<ixleaf> file(opened);
    if (opened)
        opened->release(__FILE__, __LINE__, "flatrender_ok::regRenderorDriver"); // the xref holds it now
    const char* ptr = file ? file->getData(0) : nullptr;
    const int size = file ? file->getSize() : 0;
    if (size <= 0)
        ptr = nullptr; // an empty effect is as good as none
    const std::string text = ptr ? std::string(ptr, size_t(size)) : std::string();
    xassert(ptr != nullptr, "ptr", engine::kSource, engine::kEffectAssertLine);
    if (ptr)
        g_driver->SetShaderFromMemory(text.data(), int(text.size()));
    m_driver = g_driver;
    return 2;
}

UITexture* flatrender_ok::createImageObject(int width, int height)
{
    if (!m_driver || width <= 0 || height <= 0)
        return nullptr;
    // Only the built-in driver's textures can be marked as images; another
    // driver's would draw as nothing.
    UITexture* made = m_driver->CreateUITexture(width, height);
    auto* own = dynamic_cast<UIR_TextureImp*>(made);
    if (!own)
    {
        if (made)
            made->Release(); // a counted texture of another driver
        return nullptr;
    }
    own->SetDrawable(true);
    return own;
}

void flatrender_ok::presentTo(HWND window)
{
    HWND target = window == m_window ? nullptr : window;
    if (target == m_presentWindow)
        return;
    m_presentWindow = target;
    // What the other window shows is not what the last frame showed.
    m_render.RedrawNext();
    if (m_driver)
        m_driver->SetPresentWindow(target);
}

int flatrender_ok::renderToScreen(int xOffset)
{
    ixprobe* probe = ixprobe::getInstance();
    probe->markBegin(engine::kSource, engine::kRenderBeginLine, "flatrender_ok::renderToScreen");
    if (m_driver)
        m_render.OnRender(this, m_driver, xOffset);
    probe->markEnd(engine::kSource, engine::kRenderEndLine, "flatrender_ok::renderToScreen");
    return 1;
}

void flatrender_ok::setClearColor(uint32_t colour)
{
    // Frames are cleared to it after they are shown: the next one is drawn
    // again in the new colour.
    if (colour != m_clearColor)
        m_render.RedrawNext();
    m_clearColor = colour;
    if (m_driver)
        m_driver->SetClearColor(colour);
}
