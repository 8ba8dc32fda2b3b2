// The engine view: WPE WebKit (which has no plug-ins to turn off) with the
// freedesktop back-end exporting each painted frame as a shared-memory
// buffer. Shared memory rather than EGL images because the engine's web
// process then paints with whatever GL it finds (Mesa's software rasteriser
// headless) and the frame reaches any of our devices, the null one
// included, by one copy.
//
// This file is the engine library: the only code that links WebKit. Its one
// export hands out the process's Engine; views live behind EngineView.
#include "engineview.h"

#include <wayland-server.h>
#include <xkbcommon/xkbcommon.h>
#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>
#include <wpe/webkit.h>

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "codepage.h"
#include "d3d9.h"
#include "qfxtrust.h"
#include "windebug.h"
#include "winheadless.h"

namespace web
{
namespace
{
// The back-end library the engine loads for its views.
constexpr const char* kBackendLibrary = "libWPEBackend-fdo-1.0.so.1";
// How long a message wait may block while views exist: the engine's
// sockets are not among what the window layer waits on.
constexpr int kPumpSliceMs = 4;

void trace(const std::string& line)
{
    OutputDebugStringA(codepage::Utf8ToGbk(line).c_str());
}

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

void lockDownSettings(WebKitSettings* settings)
{
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
}

// The name the bridge's messages arrive under.
constexpr const char* kBridgeHandler = "orvanebridge";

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

// What the engine is to load for an address: one with a scheme as it is;
// a path without one names a file, from the current folder when relative
// (the folder a runtime's pages are read from).
std::string loadAddress(const std::u16string& address)
{
    std::string a = codepage::Utf16ToUtf8(address);
    size_t i = 0;
    while (i < a.size() && (g_ascii_isalnum(a[i]) || a[i] == '+' || a[i] == '-' || a[i] == '.'))
        ++i;
    if (i >= 2 && i < a.size() && a[i] == ':' && g_ascii_isalpha(a[0]))
        return a;
    std::replace(a.begin(), a.end(), '\\', '/');
    gchar* full = g_canonicalize_filename(a.c_str(), nullptr);
    gchar* uri = full ? g_filename_to_uri(full, nullptr, nullptr) : nullptr;
    std::string out = uri ? uri : a;
    g_free(uri);
    g_free(full);
    return out;
}

uint32_t keyModifiers(uint32_t m)
{
    return ((m & kModControl) ? wpe_input_keyboard_modifier_control : 0) |
           ((m & kModShift) ? wpe_input_keyboard_modifier_shift : 0) |
           ((m & kModAlt) ? wpe_input_keyboard_modifier_alt : 0);
}

// A8R8G8B8 pixels into A8B8G8R8 ones and back: red and blue change
// places, alpha gains the bits of opaque. Four bytes at a time, which the
// compiler widens.
void swapRedBlue(uint32_t* to, const uint32_t* from, size_t count, uint32_t opaque)
{
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t p = from[i];
        to[i] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16) | opaque;
    }
}

class ViewImpl;

class EngineImpl final : public Engine
{
public:
    void Pump(int timeoutMs) override;
    std::unique_ptr<EngineView> CreateView() override;
    BridgeTrust SetBridgeTrust(BridgeTrust trust) override
    {
        std::lock_guard<std::mutex> hold(m_trustLock);
        BridgeTrust old = std::move(m_trust);
        m_trust = std::move(trust);
        return old;
    }
    bool BridgeTrusts(const std::string& address) override
    {
        BridgeTrust trust;
        {
            std::lock_guard<std::mutex> hold(m_trustLock);
            trust = m_trust;
        }
        if (trust)
            return trust(address);
        return isLocalFile(address) || qfx::trust::OriginListed(address);
    }
    DownloadRule SetDownloadRule(DownloadRule rule) override
    {
        DownloadRule old = std::move(m_downloads);
        m_downloads = std::move(rule);
        return old;
    }
    int ViewCount() const override { return int(m_views.size()); }

    WebKitWebContext* context();
    void added(ViewImpl* view);
    void removed(ViewImpl* view);
    void download(WebKitDownload* download);
    void handOver(const DownloadRequest& asked);

private:
    // The thread's wait pump: the engine's work before each message wait.
    int pumpForWait();

    std::mutex m_trustLock;
    BridgeTrust m_trust;
    DownloadRule m_downloads;
    WebKitWebContext* m_context = nullptr;
    std::vector<ViewImpl*> m_views;
    bool m_pumpSet = false;
};

EngineImpl& engine()
{
    static EngineImpl* made = new EngineImpl; // kept past static destruction: views may go late
    return *made;
}

// What the back-end's callbacks reach. The engine owns the back-end and may
// let it go after the view is gone, so the callbacks find the view through
// this, which the view clears, and which goes with the back-end.
struct BackendLink
{
    ViewImpl* view = nullptr;
    wpe_view_backend_exportable_fdo* exportable = nullptr;

    static void destroy(gpointer data)
    {
        auto* link = static_cast<BackendLink*>(data);
        wpe_view_backend_exportable_fdo_destroy(link->exportable);
        delete link;
    }
};

class ViewImpl final : public EngineView
{
public:
    // Null when the back-end cannot be made.
    static std::unique_ptr<ViewImpl> Make();
    ~ViewImpl() override;

    // ---- EngineView ----
    bool loaded() const override { return m_loaded; }
    std::string address() const override
    {
        const char* uri = webkit_web_view_get_uri(m_view);
        return uri ? uri : "";
    }
    std::string title() const override
    {
        const char* title = webkit_web_view_get_title(m_view);
        return title ? title : "";
    }
    void LoadHtml(const std::string& html, const std::string& baseUri) override
    {
        m_loaded = m_committed = false;
        webkit_web_view_load_html(m_view, html.c_str(), baseUri.empty() ? nullptr : baseUri.c_str());
    }
    JsValue RunScript(const std::string& script, int timeoutMs) override;
    void SetNamedCallback(const std::string& name,
                          std::function<void(const std::vector<JsValue>& args)> fn) override;

    // ---- PageCanvas ----
    const PageFrame& frame() const override { return m_frame; }
    void SetFrameListener(std::function<void()> listener) override { m_listener = std::move(listener); }
    bool UpdateTexture(IDirect3DDevice9* device, IDirect3DTexture9** texture) override;
    bool CopyFrame(void* bits, int pitch, int width, int height) const override;
    void MouseMove(int x, int y, uint32_t modifiers) override
    {
        pointer(wpe_input_pointer_event_type_motion, x, y, 0, 0, modifiers);
    }
    void MouseButtonEvent(int x, int y, MouseButton button, bool pressed, uint32_t modifiers) override;
    void Wheel(int x, int y, int delta, uint32_t modifiers) override;
    void Key(uint32_t keysym, bool pressed, uint32_t modifiers) override
    {
        wpe_input_keyboard_event event{nowMs(), keysym, 0, pressed, keyModifiers(modifiers)};
        wpe_view_backend_dispatch_keyboard_event(backend(), &event);
    }
    void Text(const std::string& utf8) override;
    PageCursor cursor() const override { return m_cursor; }

    // ---- PageBackend ----
    bool CanShowPages() const override { return true; }
    bool Attach(PageHost* host, HWND, const RECT& rect) override
    {
        m_host = host;
        SetRect(rect);
        return true;
    }
    void Detach() override
    {
        m_host = nullptr;
        webkit_web_view_stop_loading(m_view);
    }
    void SetRect(const RECT& rect) override
    {
        const LONG w = rect.right - rect.left;
        const LONG h = rect.bottom - rect.top;
        if (w > 0 && h > 0)
            resize(uint32_t(w), uint32_t(h));
    }
    void Navigate(const std::u16string& address) override
    {
        m_loaded = m_committed = false;
        webkit_web_view_load_uri(m_view, loadAddress(address).c_str());
    }
    void Stop() override { webkit_web_view_stop_loading(m_view); }
    // A committed document runs scripts (its load handler among them)
    // before it has finished loading: calls into it work from then on.
    bool HasDocument() const override { return m_host && (m_committed || m_loaded); }
    void ExecScript(const std::u16string& code, const std::u16string&) override
    {
        webkit_web_view_run_javascript(m_view, codepage::Utf16ToUtf8(code).c_str(), nullptr, &onScriptDone,
                                       nullptr);
    }

private:
    ViewImpl() = default;

    wpe_view_backend* backend() const { return wpe_view_backend_exportable_fdo_get_view_backend(m_exportable); }
    void resize(uint32_t w, uint32_t h);
    void pointer(wpe_input_pointer_event_type type, int x, int y, uint32_t button, uint32_t state,
                 uint32_t modifiers);
    void raise(DISPID id, VARIANT* args, unsigned count);
    void raiseText(DISPID id, const std::string& text);

    static void onShmBuffer(void* data, wpe_fdo_shm_exported_buffer* buffer);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer);
    static void onTitle(GObject*, GParamSpec*, gpointer data);
    static void onMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data);
    static WebKitWebView* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data);
    static void onBridgeMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data);
    static void onScriptDone(GObject* view, GAsyncResult* result, gpointer);

    BackendLink* m_link = nullptr;
    wpe_view_backend_exportable_fdo* m_exportable = nullptr;
    WebKitWebView* m_view = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    PageHost* m_host = nullptr;
    PageFrame m_frame;
    // The texture the last frame went into, and that frame.
    IDirect3DTexture9* m_texture = nullptr;
    uint64_t m_uploaded = 0;
    std::function<void()> m_listener;
    uint32_t m_width = 800;
    uint32_t m_height = 600;
    bool m_loaded = false;
    bool m_committed = false;
    std::string m_token;
    // The named callback's function and whether its script is installed.
    std::function<void(const std::vector<JsValue>&)> m_named;
    bool m_namedInstalled = false;
    // Buttons held, as the pointer's modifiers tell the page.
    uint32_t m_buttons = 0;
    int m_pointerX = 0;
    int m_pointerY = 0;
    PageCursor m_cursor = PageCursor::Arrow;
};

// ---- the engine ----

WebKitWebContext* EngineImpl::context()
{
    if (m_context)
        return m_context;
    // No disk cache, cookies or local storage left behind.
    m_context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    g_signal_connect(m_context, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer)
                                { engine().download(download); }),
                     nullptr);
    return m_context;
}

void EngineImpl::added(ViewImpl* view)
{
    m_views.push_back(view);
    if (!m_pumpSet)
    {
        // The thread that shows pages runs their work in its message waits.
        m_pumpSet = true;
        platform_win::SetWaitPump([this] { return pumpForWait(); });
    }
}

void EngineImpl::removed(ViewImpl* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

int EngineImpl::pumpForWait()
{
    GMainContext* main = g_main_context_default();
    while (g_main_context_iteration(main, FALSE))
    {
    }
    // Without views the engine's leftovers (a closing process) need no haste.
    return m_views.empty() ? -1 : kPumpSliceMs;
}

void EngineImpl::Pump(int timeoutMs)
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

std::unique_ptr<EngineView> EngineImpl::CreateView()
{
    std::unique_ptr<ViewImpl> made = ViewImpl::Make();
    if (!made)
        return nullptr;
    return made;
}

// The engine writes no file of its own: a download goes to the host's rule,
// which uses the host's download service, or nowhere. It is held until its
// response names the file (decide-destination), then cancelled before the
// engine picks a place for it.
void EngineImpl::download(WebKitDownload* download)
{
    auto* asked = new DownloadRequest;
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    asked->address = uri ? uri : "";
    if (WebKitWebView* from = webkit_download_get_web_view(download))
    {
        // The page that asked: the document shown, not where the view was
        // headed when the answer turned out to be a download.
        WebKitBackForwardListItem* shown =
            webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(from));
        const char* page = shown ? webkit_back_forward_list_item_get_uri(shown) : webkit_web_view_get_uri(from);
        asked->page = page ? page : "";
    }
    g_signal_connect_data(download, "decide-destination",
                          G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer data) -> gboolean
                                     {
                                         auto* asked = static_cast<DownloadRequest*>(data);
                                         asked->suggested = suggested ? suggested : "";
                                         // A destination that exists and may not be
                                         // overwritten: even uncancelled, the engine
                                         // would write nothing.
                                         webkit_download_set_allow_overwrite(d, FALSE);
                                         webkit_download_set_destination(d, "file:///dev/null");
                                         webkit_download_cancel(d);
                                         engine().handOver(*asked);
                                         return TRUE;
                                     }),
                          asked, [](gpointer data, GClosure*) { delete static_cast<DownloadRequest*>(data); },
                          GConnectFlags(0));
}

void EngineImpl::handOver(const DownloadRequest& asked)
{
    if (!m_downloads)
    {
        trace("web: a download the page [" + asked.page + "] asked for is refused: [" + asked.address + "]\r\n");
        return;
    }
    // A copy: the rule may replace itself.
    DownloadRule rule = m_downloads;
    rule(asked);
}

// ---- a view ----

std::unique_ptr<ViewImpl> ViewImpl::Make()
{
    std::unique_ptr<ViewImpl> self(new ViewImpl);
    static const wpe_view_backend_exportable_fdo_client client = {nullptr, nullptr, &ViewImpl::onShmBuffer,
                                                                  nullptr, nullptr};
    auto* link = new BackendLink;
    link->view = self.get();
    link->exportable = wpe_view_backend_exportable_fdo_create(&client, link, self->m_width, self->m_height);
    if (!link->exportable)
    {
        delete link;
        return nullptr;
    }
    self->m_link = link;
    self->m_exportable = link->exportable;
    WebKitWebViewBackend* viewBackend = webkit_web_view_backend_new(self->backend(), &BackendLink::destroy, link);
    WebKitSettings* settings = webkit_settings_new();
    lockDownSettings(settings);
    self->m_token = makeBridgeToken();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, kBridgeHandler);
    g_signal_connect(content, (std::string("script-message-received::") + kBridgeHandler).c_str(),
                     G_CALLBACK(&ViewImpl::onBridgeMessage), self.get());
    WebKitUserScript* bridge =
        webkit_user_script_new(bridgeScript(self->m_token).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    self->m_content = content;
    self->m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "backend", viewBackend, "web-context",
                                                engine().context(), "settings", settings, "user-content-manager",
                                                content, nullptr));
    g_object_unref(settings);
    g_signal_connect(self->m_view, "load-changed", G_CALLBACK(&ViewImpl::onLoadChanged), self.get());
    g_signal_connect(self->m_view, "load-failed", G_CALLBACK(&ViewImpl::onLoadFailed), self.get());
    g_signal_connect(self->m_view, "notify::title", G_CALLBACK(&ViewImpl::onTitle), self.get());
    g_signal_connect(self->m_view, "mouse-target-changed", G_CALLBACK(&ViewImpl::onMouseTarget), self.get());
    g_signal_connect(self->m_view, "create", G_CALLBACK(&ViewImpl::onCreate), self.get());
    engine().added(self.get());
    return self;
}

ViewImpl::~ViewImpl()
{
    engine().removed(this);
    m_host = nullptr;
    m_listener = nullptr;
    m_link->view = nullptr;
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_signal_handlers_disconnect_by_data(m_content, this);
    webkit_user_content_manager_unregister_script_message_handler(m_content, kBridgeHandler);
    // The back-end goes with the view.
    g_object_unref(m_view);
    g_object_unref(m_content);
}

void ViewImpl::onShmBuffer(void* data, wpe_fdo_shm_exported_buffer* buffer)
{
    auto* link = static_cast<BackendLink*>(data);
    ViewImpl* self = link->view;
    if (!self)
    {
        wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(link->exportable, buffer);
        return;
    }
    // The engine may start on the next frame while this one is copied: the
    // buffer stays ours until it is released below. The notice goes out now,
    // not when the main loop next flushes its clients.
    wpe_view_backend_exportable_fdo_dispatch_frame_complete(self->m_exportable);
    if (wl_resource* resource = wpe_fdo_shm_exported_buffer_get_resource(buffer))
        wl_client_flush(wl_resource_get_client(resource));
    wl_shm_buffer* shm = wpe_fdo_shm_exported_buffer_get_shm_buffer(buffer);
    uint32_t format = shm ? wl_shm_buffer_get_format(shm) : 0;
    bool painted = false;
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
            PageFrame& f = self->m_frame;
            f.width = uint32_t(w);
            f.height = uint32_t(h);
            f.pixels.resize(size_t(w) * size_t(h) * 4);
            // Into the order the texture keeps, in the one copy made anyway.
            const uint32_t opaque = format == WL_SHM_FORMAT_XRGB8888 ? 0xFF000000u : 0u;
            for (int32_t y = 0; y < h; ++y)
                swapRedBlue(reinterpret_cast<uint32_t*>(&f.pixels[size_t(y) * size_t(w) * 4]),
                            reinterpret_cast<const uint32_t*>(src + size_t(y) * size_t(stride)), size_t(w), opaque);
            ++f.serial;
            painted = true;
        }
        wl_shm_buffer_end_access(shm);
    }
    // Given back once copied: the engine paints the next frame while ours
    // is drawn.
    wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(self->m_exportable, buffer);
    if (painted && self->m_listener)
    {
        std::function<void()> listener = self->m_listener;
        listener();
    }
}

void ViewImpl::raise(DISPID id, VARIANT* args, unsigned count)
{
    if (!m_host)
        return;
    DISPPARAMS params{};
    params.rgvarg = args;
    params.cArgs = count;
    m_host->RaiseEvent(id, params);
}

void ViewImpl::raiseText(DISPID id, const std::string& text)
{
    VARIANT arg = textVariant(text);
    raise(id, &arg, 1);
    VariantClear(&arg);
}

void ViewImpl::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<ViewImpl*>(data);
    if (event == WEBKIT_LOAD_STARTED)
        self->m_loaded = self->m_committed = false;
    if (event == WEBKIT_LOAD_COMMITTED)
        self->m_committed = true;
    // The document's address is known once it is committed, before its
    // scripts run: the host judges their calls by it. Its end comes later.
    if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED)
        return;
    if (event == WEBKIT_LOAD_FINISHED)
        self->m_loaded = true;
    const char* uri = webkit_web_view_get_uri(view);
    // (browser, address by reference), last first.
    VARIANT url = textVariant(uri ? uri : "");
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_BYREF | VT_VARIANT;
    args[0].pvarVal = &url;
    self->raise(event == WEBKIT_LOAD_COMMITTED ? DISPID_NAVIGATECOMPLETE2 : DISPID_DOCUMENTCOMPLETE, args, 2);
    VariantClear(&url);
}

gboolean ViewImpl::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer)
{
    // A link whose answer is a download ends its load so: no fault.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return FALSE;
    trace(std::string("web: cannot load [") + (uri ? uri : "") + "]: " + error->message + "\r\n");
    return FALSE;
}

void ViewImpl::onTitle(GObject*, GParamSpec*, gpointer data)
{
    auto* self = static_cast<ViewImpl*>(data);
    self->raiseText(DISPID_TITLECHANGE, self->title());
}

void ViewImpl::onMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data)
{
    auto* self = static_cast<ViewImpl*>(data);
    self->m_cursor = webkit_hit_test_result_context_is_link(hit)       ? PageCursor::Hand
                     : webkit_hit_test_result_context_is_editable(hit) ? PageCursor::IBeam
                                                                       : PageCursor::Arrow;
}

// A page's request for a new window: the host hears of it as the browser's
// new-window notice with the address, and decides; the engine opens none.
WebKitWebView* ViewImpl::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    auto* self = static_cast<ViewImpl*>(data);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT args[5];
    for (VARIANT& a : args)
        VariantInit(&a);
    // (window, cancel, flags, referrer, address), last first.
    args[3].vt = VT_BYREF | VT_BOOL;
    args[3].pboolVal = &cancel;
    args[2].vt = VT_I4;
    args[1] = textVariant(self->address());
    args[0] = textVariant(uri ? uri : "");
    VARIANT two[2] = {args[3], args[4]};
    self->raise(DISPID_NEWWINDOW2, two, 2);
    self->raise(DISPID_NEWWINDOW3, args, 5);
    VariantClear(&args[0]);
    VariantClear(&args[1]);
    return nullptr;
}

// A JavaScript value as hosts take it.
JsValue jsValueOf(JSCValue* value)
{
    if (!value || jsc_value_is_undefined(value))
        return JsValue();
    if (jsc_value_is_null(value))
        return JsValue::Of(JsValue::Kind::Null);
    if (jsc_value_is_boolean(value))
        return JsValue::Boolean(jsc_value_to_boolean(value));
    if (jsc_value_is_number(value))
        return JsValue::Number(jsc_value_to_double(value));
    if (jsc_value_is_string(value))
    {
        gchar* raw = jsc_value_to_string(value);
        JsValue out = JsValue::String(raw ? raw : "");
        g_free(raw);
        return out;
    }
    return JsValue::Of(JsValue::Kind::Object);
}

// What the named callback posts: {t: token, a: [arguments]}, objects
// replaced by a mark (they cannot cross to this process).
std::string namedCallbackScript(const std::string& name, const std::string& token)
{
    std::string quoted;
    for (char c : name)
        if (g_ascii_isalnum(c) || c == '_' || c == '$')
            quoted += c;
    return "(function(){var t='" + token + "';var h=window.webkit.messageHandlers." + kBridgeHandler +
           ";window['" + quoted +
           "']=function(){var a=[];for(var i=0;i<arguments.length;++i){var v=arguments[i];"
           "a.push(v!==null&&(typeof v==='object'||typeof v==='function')?{o:1}:v);}"
           "h.postMessage({t:t,a:a});};})();";
}

JsValue ViewImpl::RunScript(const std::string& script, int timeoutMs)
{
    struct Wait
    {
        bool done = false;
        JsValue value;
    };
    // Shared with the engine's answer, which may come after we stop waiting.
    auto* wait = new std::shared_ptr<Wait>(std::make_shared<Wait>());
    std::shared_ptr<Wait> mine = *wait;
    webkit_web_view_run_javascript(
        m_view, script.c_str(), nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data)
        {
            auto* shared = static_cast<std::shared_ptr<Wait>*>(data);
            GError* error = nullptr;
            WebKitJavascriptResult* value =
                webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value)
            {
                (*shared)->value = jsValueOf(webkit_javascript_result_get_js_value(value));
                webkit_javascript_result_unref(value);
            }
            if (error)
            {
                trace(std::string("web: page script failed: ") + error->message + "\r\n");
                g_error_free(error);
            }
            (*shared)->done = true;
            delete shared;
        },
        wait);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    GMainContext* context = g_main_context_default();
    while (!mine->done && std::chrono::steady_clock::now() < deadline)
        if (!g_main_context_iteration(context, FALSE))
            g_usleep(1000);
    if (!mine->done)
        trace("web: page script gave no value in time\r\n");
    return mine->done ? mine->value : JsValue();
}

void ViewImpl::SetNamedCallback(const std::string& name, std::function<void(const std::vector<JsValue>& args)> fn)
{
    m_named = std::move(fn);
    if (m_namedInstalled || name.empty())
        return;
    m_namedInstalled = true;
    WebKitUserScript* named =
        webkit_user_script_new(namedCallbackScript(name, m_token).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, named);
    webkit_user_script_unref(named);
}

void ViewImpl::onBridgeMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data)
{
    auto* self = static_cast<ViewImpl*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (jsc_value_is_object(value))
    {
        // A named callback's call: only with this view's token.
        JSCValue* token = jsc_value_object_get_property(value, "t");
        gchar* raw = token && jsc_value_is_string(token) ? jsc_value_to_string(token) : nullptr;
        const bool ours = raw && self->m_token == raw;
        g_free(raw);
        if (token)
            g_object_unref(token);
        JSCValue* list = ours ? jsc_value_object_get_property(value, "a") : nullptr;
        std::vector<JsValue> args;
        if (list && jsc_value_is_array(list))
        {
            JSCValue* length = jsc_value_object_get_property(list, "length");
            const int32_t n = length ? jsc_value_to_int32(length) : 0;
            if (length)
                g_object_unref(length);
            for (int32_t i = 0; i < n && i < 256; ++i)
            {
                JSCValue* item = jsc_value_object_get_property_at_index(list, guint(i));
                args.push_back(item && jsc_value_is_object(item) ? JsValue::Of(JsValue::Kind::Object) : jsValueOf(item));
                if (item)
                    g_object_unref(item);
            }
        }
        if (list)
            g_object_unref(list);
        if (ours && self->m_named)
        {
            std::function<void(const std::vector<JsValue>&)> named = self->m_named;
            named(args);
        }
        return;
    }
    if (!jsc_value_is_string(value))
        return;
    gchar* raw = jsc_value_to_string(value);
    std::string text = raw ? raw : "";
    g_free(raw);
    const std::string prefix = self->m_token + "\n";
    if (text.compare(0, prefix.size(), prefix) != 0)
        return;
    text.erase(0, prefix.size());
    const std::string address = self->address();
    if (!engine().BridgeTrusts(address))
    {
        trace("web: bridge call of an untrusted page [" + address + "] refused\r\n");
        return;
    }
    if (self->m_host)
        CallHostJtoc(self->m_host, codepage::Utf8ToUtf16(text));
}

// A host's page call that failed is traced; its value is not used.
void ViewImpl::onScriptDone(GObject* view, GAsyncResult* result, gpointer)
{
    GError* error = nullptr;
    WebKitJavascriptResult* value = webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value)
        webkit_javascript_result_unref(value);
    if (!error)
        return;
    trace(std::string("web: page script failed: ") + error->message + "\r\n");
    g_error_free(error);
}

void ViewImpl::resize(uint32_t w, uint32_t h)
{
    if (w == m_width && h == m_height)
        return;
    m_width = w;
    m_height = h;
    wpe_view_backend_dispatch_set_size(backend(), w, h);
}

void ViewImpl::pointer(wpe_input_pointer_event_type type, int x, int y, uint32_t button, uint32_t state,
                       uint32_t modifiers)
{
    m_pointerX = x;
    m_pointerY = y;
    wpe_input_pointer_event event{type, nowMs(), x, y, button, state, m_buttons | keyModifiers(modifiers)};
    wpe_view_backend_dispatch_pointer_event(backend(), &event);
}

void ViewImpl::MouseButtonEvent(int x, int y, MouseButton button, bool pressed, uint32_t modifiers)
{
    // The page sees the pointer arrive before the button changes.
    if (x != m_pointerX || y != m_pointerY)
        MouseMove(x, y, modifiers);
    const uint32_t number = uint32_t(button);
    const uint32_t flag = button == MouseButton::Left    ? wpe_input_pointer_modifier_button1
                          : button == MouseButton::Right ? wpe_input_pointer_modifier_button2
                                                         : wpe_input_pointer_modifier_button3;
    if (pressed)
        m_buttons |= flag;
    else
        m_buttons &= ~flag;
    pointer(wpe_input_pointer_event_type_button, x, y, number, pressed ? 1 : 0, modifiers);
}

void ViewImpl::Wheel(int x, int y, int delta, uint32_t modifiers)
{
    wpe_input_axis_2d_event event{};
    // Smooth: the engine takes the deltas as pixels (plain motion as whole
    // steps of its own).
    event.base.type =
        wpe_input_axis_event_type(wpe_input_axis_event_type_mask_2d | wpe_input_axis_event_type_motion_smooth);
    event.base.time = nowMs();
    event.base.x = x;
    event.base.y = y;
    event.base.modifiers = keyModifiers(modifiers);
    // Windows wheel units (120 a notch, positive away from the user) have
    // the engine's sign: positive scrolls the page up. 40 pixels a notch.
    event.y_axis = double(delta) / 120.0 * 40.0;
    wpe_view_backend_dispatch_axis_event(backend(), &event.base);
}

void ViewImpl::Text(const std::string& utf8)
{
    // Each character as the key that types it: the engine takes text from
    // the key's symbol, which names any character.
    std::u16string wide = codepage::Utf8ToUtf16(utf8);
    for (size_t i = 0; i < wide.size(); ++i)
    {
        uint32_t ch = wide[i];
        if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < wide.size())
            ch = 0x10000 + ((ch - 0xD800) << 10) + (uint32_t(wide[++i]) - 0xDC00);
        const uint32_t keysym = xkb_utf32_to_keysym(ch);
        if (!keysym)
            continue;
        Key(keysym, true, 0);
        Key(keysym, false, 0);
    }
}

bool ViewImpl::UpdateTexture(IDirect3DDevice9* device, IDirect3DTexture9** texture)
{
    const PageFrame& f = m_frame;
    if (!device || !texture || f.serial == 0)
        return false;
    if (*texture)
    {
        D3DSURFACE_DESC desc{};
        if (FAILED((*texture)->GetLevelDesc(0, &desc)) || desc.Width != f.width || desc.Height != f.height ||
            desc.Format != D3DFMT_A8B8G8R8)
        {
            (*texture)->Release();
            *texture = nullptr;
        }
        else if (*texture == m_texture && m_uploaded == f.serial)
            return true;
    }
    if (!*texture && FAILED(device->CreateTexture(f.width, f.height, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8B8G8R8,
                                                  D3DPOOL_DEFAULT, texture, nullptr)))
    {
        *texture = nullptr;
        return false;
    }
    // The frame is in the texture's byte order already.
    D3DLOCKED_RECT locked{};
    if (FAILED((*texture)->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD)))
        return false;
    const size_t row = size_t(f.width) * 4;
    for (uint32_t y = 0; y < f.height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), &f.pixels[y * row], row);
    (*texture)->UnlockRect(0);
    m_texture = *texture;
    m_uploaded = f.serial;
    return true;
}

bool ViewImpl::CopyFrame(void* bits, int pitch, int width, int height) const
{
    const PageFrame& f = m_frame;
    if (f.serial == 0 || !bits || width <= 0 || height <= 0)
        return false;
    const uint32_t w = std::min(uint32_t(width), f.width);
    const uint32_t h = std::min(uint32_t(height), f.height);
    for (uint32_t y = 0; y < h; ++y)
        swapRedBlue(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + size_t(y) * size_t(pitch)),
                    reinterpret_cast<const uint32_t*>(&f.pixels[size_t(y) * f.width * 4]), w, 0);
    return true;
}
} // namespace
} // namespace web

// The library's one entry: the engine, started on the first call.
extern "C" __attribute__((visibility("default"))) web::Engine* OrvaneWebEngine()
{
    if (!web::startEngine())
        return nullptr;
    return &web::engine();
}
