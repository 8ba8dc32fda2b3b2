// The engine view: WPE WebKit (which has no plug-ins to turn off) with the freedesktop back-end exporting each
// painted frame as a shared-memory buffer. Shared memory rather than EGL
// images because the engine's web process then paints with whatever GL it
// finds (Mesa's software rasteriser headless) and the frame reaches any of
// our devices, the null one included, by one copy.
#include "engineview.h"

#include <wayland-server.h>
#include <xkbcommon/xkbcommon.h>
#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>
#include <wpe/webkit.h>

#include <sys/random.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "codepage.h"
#include "d3d9.h"
#include "windebug.h"

namespace web
{
namespace
{
// The back-end library the engine loads for its views.
constexpr const char* kBackendLibrary = "libWPEBackend-fdo-1.0.so.1";

bool startEngine()
{
    static const bool started = []
    {
        // The engine's processes ask for an accessibility bus; there is none
        // headless and nothing here reads it.
        setenv("NO_AT_BRIDGE", "1", 0);
        // The engine opens its remote inspector to whoever names a port in
        // these; no setting of ours asks for it.
        unsetenv("WEBKIT_INSPECTOR_SERVER");
        unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
        if (!wpe_loader_init(kBackendLibrary))
            return false;
        return wpe_fdo_initialize_shm();
    }();
    return started;
}

// One context for every view: no disk cache, cookies or local storage left
// behind, and the features a page must not get without a setting.
WebKitWebContext* sharedContext()
{
    static WebKitWebContext* context = []
    {
        WebKitWebContext* made = webkit_web_context_new_ephemeral();
        webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        return made;
    }();
    return context;
}

void lockDownSettings(WebKitSettings* settings)
{
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
}

// The name the bridge's messages arrive under.
constexpr const char* kBridgeHandler = "orvanebridge";

std::mutex g_trustLock;
BridgeTrust g_trust;

bool isLocalFile(const std::string& address)
{
    return address.size() >= 7 && g_ascii_strncasecmp(address.c_str(), "file://", 7) == 0;
}

// A secret of each view that only its own top frame's bridge holds, so that
// frames of other origins, which reach the same message handler, cannot
// speak for the page.
std::string makeBridgeToken()
{
    unsigned char bytes[16] = {};
    size_t got = 0;
    while (got < sizeof(bytes))
    {
        ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    std::string token;
    char hex[3];
    for (unsigned char b : bytes)
    {
        std::snprintf(hex, sizeof(hex), "%02x", b);
        token += hex;
    }
    return token;
}

// window.external as the page sees it, injected before any page script
// runs: jtoc(text) posts the text with the token and answers true.
std::string bridgeScript(const std::string& token)
{
    return "(function(){var t='" + token + "';var h=window.webkit.messageHandlers." + kBridgeHandler +
           ";var x={jtoc:function(s){h.postMessage(t+'\\n'+String(s));return true;}};"
           "try{Object.defineProperty(window,'external',{value:x,writable:false,configurable:false});}"
           "catch(e){window.external=x;}})();";
}

uint32_t nowMs()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

VARIANT textVariant(const std::string& utf8)
{
    VARIANT v;
    VariantInit(&v);
    std::u16string wide = codepage::Utf8ToUtf16(utf8);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(wide.data(), unsigned(wide.size()));
    return v;
}
} // namespace


// What the back-end's callbacks reach. The engine owns the back-end and may
// let it go after the view is gone, so the callbacks find the view through
// this, which the view clears, and which goes with the back-end.
struct BackendLink
{
    EngineView::State* state = nullptr;
    wpe_view_backend_exportable_fdo* exportable = nullptr;

    static void destroy(gpointer data)
    {
        auto* link = static_cast<BackendLink*>(data);
        wpe_view_backend_exportable_fdo_destroy(link->exportable);
        delete link;
    }
};

struct EngineView::State
{
    BackendLink* link = nullptr;
    wpe_view_backend_exportable_fdo* exportable = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    PageHost* host = nullptr;
    PageFrame frame;
    uint64_t uploaded = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool loaded = false;
    std::string token;
    // Buttons held, as the pointer's modifiers tell the page.
    uint32_t buttons = 0;
    int pointerX = 0;
    int pointerY = 0;

    wpe_view_backend* backend() const { return wpe_view_backend_exportable_fdo_get_view_backend(exportable); }

    static void onShmBuffer(void* data, wpe_fdo_shm_exported_buffer* buffer)
    {
        auto* link = static_cast<BackendLink*>(data);
        State* self = link->state;
        if (!self)
        {
            wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(link->exportable, buffer);
            return;
        }
        wl_shm_buffer* shm = wpe_fdo_shm_exported_buffer_get_shm_buffer(buffer);
        uint32_t format = shm ? wl_shm_buffer_get_format(shm) : 0;
        // The engine paints ARGB8888 (opaque pages XRGB8888): the same bytes as
        // A8R8G8B8 in memory.
        if (shm && (format == WL_SHM_FORMAT_ARGB8888 || format == WL_SHM_FORMAT_XRGB8888))
        {
            wl_shm_buffer_begin_access(shm);
            const int32_t w = wl_shm_buffer_get_width(shm);
            const int32_t h = wl_shm_buffer_get_height(shm);
            const int32_t stride = wl_shm_buffer_get_stride(shm);
            const auto* src = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
            if (src && w > 0 && h > 0 && stride >= w * 4)
            {
                PageFrame& f = self->frame;
                f.width = uint32_t(w);
                f.height = uint32_t(h);
                f.pixels.resize(size_t(w) * size_t(h) * 4);
                for (int32_t y = 0; y < h; ++y)
                {
                    uint8_t* row = &f.pixels[size_t(y) * size_t(w) * 4];
                    std::memcpy(row, src + size_t(y) * size_t(stride), size_t(w) * 4);
                    if (format == WL_SHM_FORMAT_XRGB8888)
                        for (int32_t x = 0; x < w; ++x)
                            row[size_t(x) * 4 + 3] = 0xFF;
                }
                ++f.serial;
            }
            wl_shm_buffer_end_access(shm);
        }
        wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(self->exportable, buffer);
        wpe_view_backend_exportable_fdo_dispatch_frame_complete(self->exportable);
    }

    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
    {
        auto* self = static_cast<State*>(data);
        if (event == WEBKIT_LOAD_STARTED)
            self->loaded = false;
        if (event != WEBKIT_LOAD_FINISHED)
            return;
        self->loaded = true;
        if (!self->host)
            return;
        const char* uri = webkit_web_view_get_uri(view);
        // (browser, address by reference)
        VARIANT url = textVariant(uri ? uri : "");
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[0].vt = VT_BYREF | VT_VARIANT;
        args[0].pvarVal = &url;
        DISPPARAMS params{};
        params.rgvarg = args;
        params.cArgs = 2;
        self->host->RaiseEvent(DISPID_DOCUMENTCOMPLETE, params);
        VariantClear(&url);
    }

    static void onBridgeMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data)
    {
        auto* self = static_cast<State*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(message);
        if (!jsc_value_is_string(value))
            return;
        gchar* raw = jsc_value_to_string(value);
        std::string text = raw ? raw : "";
        g_free(raw);
        const std::string prefix = self->token + "\n";
        if (text.compare(0, prefix.size(), prefix) != 0)
            return;
        text.erase(0, prefix.size());
        const char* uri = webkit_web_view_get_uri(self->view);
        const std::string address = uri ? uri : "";
        if (!BridgeTrusts(address))
        {
            std::string line = "web: bridge call of an untrusted page [" + address + "] refused\r\n";
            OutputDebugStringA(codepage::Utf8ToGbk(line).c_str());
            return;
        }
        if (self->host)
            CallHostJtoc(self->host, codepage::Utf8ToUtf16(text));
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer)
    {
        std::string line = std::string("web: cannot load [") + (uri ? uri : "") + "]: " + error->message + "\r\n";
        OutputDebugStringA(codepage::Utf8ToGbk(line).c_str());
        return FALSE;
    }

    // A host's page call that failed is traced; its value is not used.
    static void onScriptDone(GObject* view, GAsyncResult* result, gpointer)
    {
        GError* error = nullptr;
        WebKitJavascriptResult* value = webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value)
            webkit_javascript_result_unref(value);
        if (!error)
            return;
        std::string line = std::string("web: page script failed: ") + error->message + "\r\n";
        OutputDebugStringA(codepage::Utf8ToGbk(line).c_str());
        g_error_free(error);
    }

    void resize(uint32_t w, uint32_t h)
    {
        w = w ? w : 1;
        h = h ? h : 1;
        if (w == width && h == height)
            return;
        width = w;
        height = h;
        wpe_view_backend_dispatch_set_size(backend(), w, h);
    }

    void pointer(wpe_input_pointer_event_type type, int x, int y, uint32_t button, uint32_t state)
    {
        pointerX = x;
        pointerY = y;
        wpe_input_pointer_event event{type, nowMs(), x, y, button, state, buttons};
        wpe_view_backend_dispatch_pointer_event(backend(), &event);
    }
};

BridgeTrust SetBridgeTrust(BridgeTrust trust)
{
    std::lock_guard<std::mutex> hold(g_trustLock);
    BridgeTrust old = std::move(g_trust);
    g_trust = std::move(trust);
    return old;
}

bool BridgeTrusts(const std::string& address)
{
    BridgeTrust trust;
    {
        std::lock_guard<std::mutex> hold(g_trustLock);
        trust = g_trust;
    }
    return trust ? trust(address) : isLocalFile(address);
}

bool EngineAvailable()
{
    return startEngine();
}

void PumpEngine(int timeoutMs)
{
    GMainContext* context = g_main_context_default();
    if (timeoutMs <= 0)
    {
        while (g_main_context_iteration(context, FALSE))
        {
        }
        return;
    }
    // Waits for the next piece of work, but never past the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    GSource* timer = g_timeout_source_new(guint(timeoutMs));
    g_source_set_callback(timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, context);
    g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    while (std::chrono::steady_clock::now() < deadline && g_main_context_iteration(context, FALSE))
    {
    }
}

std::unique_ptr<EngineView> EngineView::Create()
{
    if (!startEngine())
        return nullptr;
    auto state = std::make_unique<State>();
    static const wpe_view_backend_exportable_fdo_client client = {nullptr, nullptr, &State::onShmBuffer, nullptr,
                                                                  nullptr};
    state->width = 800;
    state->height = 600;
    auto* link = new BackendLink;
    link->state = state.get();
    link->exportable = wpe_view_backend_exportable_fdo_create(&client, link, state->width, state->height);
    if (!link->exportable)
    {
        delete link;
        return nullptr;
    }
    state->link = link;
    state->exportable = link->exportable;
    WebKitWebViewBackend* viewBackend =
        webkit_web_view_backend_new(state->backend(), &BackendLink::destroy, link);
    WebKitSettings* settings = webkit_settings_new();
    lockDownSettings(settings);
    state->token = makeBridgeToken();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, kBridgeHandler);
    g_signal_connect(content, (std::string("script-message-received::") + kBridgeHandler).c_str(),
                     G_CALLBACK(&State::onBridgeMessage), state.get());
    WebKitUserScript* bridge = webkit_user_script_new(
        bridgeScript(state->token).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    state->content = content;
    state->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "backend", viewBackend, "web-context",
                                               sharedContext(), "settings", settings, "user-content-manager",
                                               content, nullptr));
    g_object_unref(settings);
    g_signal_connect(state->view, "load-changed", G_CALLBACK(&State::onLoadChanged), state.get());
    g_signal_connect(state->view, "load-failed", G_CALLBACK(&State::onLoadFailed), state.get());
    return std::unique_ptr<EngineView>(new EngineView(std::move(state)));
}

EngineView::EngineView(std::unique_ptr<State> state) : m_state(std::move(state)) {}

EngineView::~EngineView()
{
    m_state->host = nullptr;
    m_state->link->state = nullptr;
    g_signal_handlers_disconnect_by_data(m_state->view, m_state.get());
    g_signal_handlers_disconnect_by_data(m_state->content, m_state.get());
    webkit_user_content_manager_unregister_script_message_handler(m_state->content, kBridgeHandler);
    // The back-end goes with the view.
    g_object_unref(m_state->view);
    g_object_unref(m_state->content);
}

const PageFrame& EngineView::frame() const
{
    return m_state->frame;
}

bool EngineView::loaded() const
{
    return m_state->loaded;
}

std::string EngineView::address() const
{
    const char* uri = webkit_web_view_get_uri(m_state->view);
    return uri ? uri : "";
}

std::string EngineView::title() const
{
    const char* title = webkit_web_view_get_title(m_state->view);
    return title ? title : "";
}

void EngineView::LoadHtml(const std::string& html, const std::string& baseUri)
{
    m_state->loaded = false;
    webkit_web_view_load_html(m_state->view, html.c_str(), baseUri.empty() ? nullptr : baseUri.c_str());
}

bool EngineView::UpdateTexture(IDirect3DDevice9* device, IDirect3DTexture9** texture)
{
    const PageFrame& f = m_state->frame;
    if (!device || !texture || f.serial == 0)
        return false;
    if (*texture)
    {
        D3DSURFACE_DESC desc{};
        if (FAILED((*texture)->GetLevelDesc(0, &desc)) || desc.Width != f.width || desc.Height != f.height)
        {
            (*texture)->Release();
            *texture = nullptr;
        }
        else if (m_state->uploaded == f.serial)
            return true;
    }
    if (!*texture &&
        FAILED(device->CreateTexture(f.width, f.height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture, nullptr)))
    {
        *texture = nullptr;
        return false;
    }
    D3DLOCKED_RECT locked{};
    if (FAILED((*texture)->LockRect(0, &locked, nullptr, 0)))
        return false;
    const size_t row = size_t(f.width) * 4;
    for (uint32_t y = 0; y < f.height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), &f.pixels[y * row],
                    row);
    (*texture)->UnlockRect(0);
    m_state->uploaded = f.serial;
    return true;
}

void EngineView::MouseMove(int x, int y)
{
    m_state->pointer(wpe_input_pointer_event_type_motion, x, y, 0, 0);
}

void EngineView::MouseButtonEvent(int x, int y, MouseButton button, bool pressed)
{
    // The page sees the pointer arrive before the button changes.
    if (x != m_state->pointerX || y != m_state->pointerY)
        MouseMove(x, y);
    const uint32_t number = uint32_t(button);
    const uint32_t flag = button == MouseButton::Left    ? wpe_input_pointer_modifier_button1
                          : button == MouseButton::Right ? wpe_input_pointer_modifier_button2
                                                         : wpe_input_pointer_modifier_button3;
    if (pressed)
        m_state->buttons |= flag;
    else
        m_state->buttons &= ~flag;
    m_state->pointer(wpe_input_pointer_event_type_button, x, y, number, pressed ? 1 : 0);
}

void EngineView::Wheel(int x, int y, int delta)
{
    wpe_input_axis_2d_event event{};
    event.base.type = wpe_input_axis_event_type(wpe_input_axis_event_type_mask_2d | wpe_input_axis_event_type_motion);
    event.base.time = nowMs();
    event.base.x = x;
    event.base.y = y;
    // Windows-style wheel units (120 a notch, positive away from the user):
    // the page scrolls up for a positive delta.
    event.y_axis = -double(delta) / 120.0 * 40.0;
    wpe_view_backend_dispatch_axis_event(m_state->backend(), &event.base);
}

void EngineView::Key(uint32_t keysym, bool pressed)
{
    wpe_input_keyboard_event event{nowMs(), keysym, 0, pressed, 0};
    wpe_view_backend_dispatch_keyboard_event(m_state->backend(), &event);
}

void EngineView::Text(const std::string& utf8)
{
    // Each character as the key that types it: the engine takes text from
    // the key's symbol.
    std::u16string wide = codepage::Utf8ToUtf16(utf8);
    for (size_t i = 0; i < wide.size(); ++i)
    {
        uint32_t ch = wide[i];
        if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < wide.size())
            ch = 0x10000 + ((ch - 0xD800) << 10) + (uint32_t(wide[++i]) - 0xDC00);
        const uint32_t keysym = xkb_utf32_to_keysym(ch);
        if (!keysym)
            continue;
        Key(keysym, true);
        Key(keysym, false);
    }
}

bool EngineView::Attach(PageHost* host, HWND, const RECT& rect)
{
    m_state->host = host;
    SetRect(rect);
    return true;
}

void EngineView::Detach()
{
    m_state->host = nullptr;
    webkit_web_view_stop_loading(m_state->view);
}

void EngineView::SetRect(const RECT& rect)
{
    const LONG w = rect.right - rect.left;
    const LONG h = rect.bottom - rect.top;
    if (w > 0 && h > 0)
        m_state->resize(uint32_t(w), uint32_t(h));
}

void EngineView::Navigate(const std::u16string& address)
{
    m_state->loaded = false;
    webkit_web_view_load_uri(m_state->view, codepage::Utf16ToUtf8(address).c_str());
}

void EngineView::Stop()
{
    webkit_web_view_stop_loading(m_state->view);
}

bool EngineView::HasDocument() const
{
    return m_state->host && m_state->loaded;
}

void EngineView::ExecScript(const std::u16string& code, const std::u16string&)
{
    webkit_web_view_run_javascript(m_state->view, codepage::Utf16ToUtf8(code).c_str(), nullptr,
                                   &State::onScriptDone, nullptr);
}
} // namespace web
