#pragma once
// The real page back-end: an embedded WebKit (WPE) drawn off-screen. The
// engine paints into shared-memory buffers; the view keeps a copy of the
// last one, which the host uploads into a texture of our Direct3D 9 layer
// and draws where the control sits. Mouse and keys reach the page in view
// coordinates through the view.
//
// The engine runs on the main thread's GLib main context: whoever shows
// pages pumps it (PumpEngine) from its main loop. Its web and network
// processes are its own; they end when this process ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "webview.h"

struct IDirect3DDevice9;
struct IDirect3DTexture9;

namespace web
{
// Whether the engine can be started here (its back-end library loads and
// its shared-memory export initialises); tried once.
bool EngineAvailable();
// Runs the engine's pending work; waits up to timeoutMs for some when none
// is pending (0: never waits).
void PumpEngine(int timeoutMs = 0);

// Whether the page at this address (UTF-8) may call its host through
// window.external. The default lets local files (file://) call and no web
// page; the runtime widens it to the origins its settings list. A refused
// call is traced and goes no further; the page itself still shows.
using BridgeTrust = std::function<bool(const std::string& address)>;
// Installs the check (empty: the default); returns the one it replaces.
BridgeTrust SetBridgeTrust(BridgeTrust trust);
// The check in force, for one address.
bool BridgeTrusts(const std::string& address);

// A page's last painted frame: A8R8G8B8 (B, G, R, A bytes in memory), top
// row first, width x 4 bytes a row.
struct PageFrame
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
    // Counts frames painted; 0 before the first.
    uint64_t serial = 0;

    uint32_t At(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
};

// Mouse buttons as the view takes them.
enum class MouseButton
{
    Left = 1,
    Right = 2,
    Middle = 3,
};

class EngineView final : public PageBackend
{
public:
    // Null when the engine is not available.
    static std::unique_ptr<EngineView> Create();
    ~EngineView() override;

    // ---- what it shows ----
    const PageFrame& frame() const;
    // Whether the page's main document has finished loading.
    bool loaded() const;
    // The address of the document shown (UTF-8).
    std::string address() const;
    // The document's title (UTF-8).
    std::string title() const;
    // Shows the given markup as a page from baseUri (UTF-8).
    void LoadHtml(const std::string& html, const std::string& baseUri);

    // Uploads the last frame into *texture (made or remade at the frame's
    // size in A8R8G8B8, managed) when it changed since the last upload; false
    // before the first frame or when the device refuses.
    bool UpdateTexture(IDirect3DDevice9* device, IDirect3DTexture9** texture);

    // ---- input, in view coordinates ----
    void MouseMove(int x, int y);
    void MouseButtonEvent(int x, int y, MouseButton button, bool pressed);
    void Wheel(int x, int y, int delta);
    // A key by its X keysym (XKB_KEY_Return, ...).
    void Key(uint32_t keysym, bool pressed);
    // Committed text (UTF-8), as the input method or typing gives it.
    void Text(const std::string& utf8);

    // ---- PageBackend ----
    bool CanShowPages() const override { return true; }
    bool Attach(PageHost* host, HWND window, const RECT& rect) override;
    void Detach() override;
    void SetRect(const RECT& rect) override;
    void Navigate(const std::u16string& address) override;
    void Stop() override;
    bool HasDocument() const override;
    void ExecScript(const std::u16string& code, const std::u16string& language) override;

    struct State;

private:
    explicit EngineView(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};
} // namespace web
