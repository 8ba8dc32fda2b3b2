#pragma once
// The real page back-end: an embedded WebKit (WPE) drawn off-screen. The
// engine paints into shared-memory buffers; the view keeps a copy of the
// last one, which the host uploads into a texture of our Direct3D 9 layer
// and draws where the control sits. Mouse and keys reach the page in view
// coordinates through the view.
//
// The engine lives in a library of its own beside the program
// (libplatform_web_engine.so), loaded by LoadEngine the first time a page
// is to be shown: a program or plug-in that never shows one loads none of
// it. Everything here is called through these interfaces, so no caller
// links the engine.
//
// The engine runs on the main thread's GLib main context. While views
// exist, the thread that made the first one runs the engine's pending work
// before each of its message waits (the window layer's wait pump), so a
// message loop shows pages without knowing of the engine; tests without a
// loop call Pump. Its web and network processes are its own; they end when
// this process ends, however it ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "htmlview.h"
#include "webview.h"

class IDirect3DDevice9;
class IDirect3DTexture9;

namespace web
{
// A page's last painted frame: R, G, B, A bytes in memory (Direct3D's
// A8B8G8R8, the order the OpenGL device stores textures in, so that an
// upload is a plain copy), top row first, width x 4 bytes a row.
struct PageFrame
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
    // Counts frames painted; 0 before the first.
    uint64_t serial = 0;

    // 0xAARRGGBB.
    uint32_t At(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
        return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24;
    }
};

// Mouse buttons as the view takes them.
enum class MouseButton
{
    Left = 1,
    Right = 2,
    Middle = 3,
};

// Keys held with a key or a pointer event.
enum KeyModifier : uint32_t
{
    kModControl = 1,
    kModShift = 2,
    kModAlt = 4,
};

// The pointer's shape over what lies under it in the page.
enum class PageCursor
{
    Arrow,
    Hand,  // a link
    IBeam, // a field that takes text
};

// What a host draws and sends input to. Main thread only.
class PageCanvas
{
public:
    virtual const PageFrame& frame() const = 0;
    // Called on the main thread after each newly painted frame (empty:
    // nobody). The listener must not delete the view.
    virtual void SetFrameListener(std::function<void()> listener) = 0;
    // Uploads the last frame into *texture when it changed since the last
    // upload into it: the texture is (re)made at the frame's size as a
    // dynamic A8B8G8R8 texture of the default pool, whose surface a host
    // may copy to its back buffer with StretchRect. False before the first
    // frame or when the device refuses.
    virtual bool UpdateTexture(IDirect3DDevice9* device, IDirect3DTexture9** texture) = 0;
    // Copies the last frame into memory laid out as A8R8G8B8 rows of pitch
    // bytes, width x height pixels at most (what the frame has); false
    // before the first frame.
    virtual bool CopyFrame(void* bits, int pitch, int width, int height) const = 0;

    // ---- input, in view coordinates ----
    virtual void MouseMove(int x, int y, uint32_t modifiers = 0) = 0;
    virtual void MouseButtonEvent(int x, int y, MouseButton button, bool pressed, uint32_t modifiers = 0) = 0;
    // Windows-style wheel units: 120 a notch, positive away from the user.
    virtual void Wheel(int x, int y, int delta, uint32_t modifiers = 0) = 0;
    // A key by its X keysym (XKB_KEY_Return, ...).
    virtual void Key(uint32_t keysym, bool pressed, uint32_t modifiers = 0) = 0;
    // Committed text (UTF-8), as the input method or typing gives it.
    virtual void Text(const std::string& utf8) = 0;
    // The shape the page asks for at the pointer's last place.
    virtual PageCursor cursor() const = 0;

protected:
    ~PageCanvas() = default;
};

class EngineView : public PageBackend, public PageCanvas
{
public:
    // Whether the page's main document has finished loading.
    virtual bool loaded() const = 0;
    // The address of the document shown (UTF-8).
    virtual std::string address() const = 0;
    // The document's title (UTF-8).
    virtual std::string title() const = 0;
    // Shows the given markup as a page from baseUri (UTF-8).
    virtual void LoadHtml(const std::string& html, const std::string& baseUri) = 0;
    // Runs the script (UTF-8) in the main frame and waits, running the
    // engine's work, up to timeoutMs for its value; undefined when it fails
    // or takes longer. Page events may arrive meanwhile.
    virtual JsValue RunScript(const std::string& script, int timeoutMs) = 0;
    // Page script of the top frame may call window[name](...) from the next
    // document on; each call reaches fn with its arguments (objects and
    // functions as Object). Empty fn: calls go nowhere. One name a view.
    virtual void SetNamedCallback(const std::string& name,
                                  std::function<void(const std::vector<JsValue>& args)> fn) = 0;

    PageCanvas* Canvas() override { return this; }
};

// Whether the page at this address (UTF-8) may call its host through
// window.external. The default lets local files (file://) call, and pages
// from the web origins the installation trusts (qfxtrust.h: "origins" of
// [trust] in "lumo2.ini" beside the program, none by default). A refused
// call is traced and goes no further; the page itself still shows.
using BridgeTrust = std::function<bool(const std::string& address)>;

// A download a page asked the engine for (a link to something it does not
// show, a download link). The engine itself never writes one: it hands it
// to the host's rule, which fetches it through its own download service,
// or drops it. Texts are UTF-8.
struct DownloadRequest
{
    std::string page;      // the address of the page that asked
    std::string address;   // what to fetch
    std::string suggested; // the file name the engine suggests (may be empty)
};
using DownloadRule = std::function<void(const DownloadRequest& request)>;

// The loaded engine. Main thread only, except where said.
class Engine
{
public:
    // Runs the engine's pending work; waits up to timeoutMs for some when
    // none is pending (0: never waits).
    virtual void Pump(int timeoutMs = 0) = 0;
    // A new view, or null when the engine refuses one.
    virtual std::unique_ptr<EngineView> CreateView() = 0;
    // Installs the bridge's check (empty: the default); returns the one it
    // replaces. Any thread.
    virtual BridgeTrust SetBridgeTrust(BridgeTrust trust) = 0;
    // The check in force, for one address. Any thread.
    virtual bool BridgeTrusts(const std::string& address) = 0;
    // Installs the download rule (empty: every download is refused and
    // traced); returns the one it replaces.
    virtual DownloadRule SetDownloadRule(DownloadRule rule) = 0;
    // Views alive now.
    virtual int ViewCount() const = 0;

protected:
    ~Engine() = default;
};

// The engine library beside the program, loaded and started on the first
// call; null (and traced once) when it is missing or the engine cannot
// start here. The same engine for every module of the process.
Engine* LoadEngine();

// HTML views (htmlview.h) shown by the engine from now on, its work done
// in the core's Update; a view the engine refuses is a null view.
void UseEngineForHtmlViews(Engine* engine);

// The key a program that shows pages with the engine sets to 1 in the
// process's service registry (xsharedatamap): plug-ins that host pages of
// their own (the web control) then show them with the engine too.
inline constexpr const char* kEngineWantedKey = "_web_engine_shows_pages";

// The entry the engine library exports: the process's engine, started on
// the first call, or null.
using EngineEntry = Engine* (*)();
inline constexpr const char* kEngineEntryName = "OrvaneWebEngine";
inline constexpr const char* kEngineLibrary = "libplatform_web_engine.so";
} // namespace web
