// The web texture: an HTML view rendered into a texture value and a UI
// texture, its page calls and its input.
#include "lm3dwebtexture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "codepage.h"
#include "engineview.h"
#include "ixprobe.h"
#include "lm3ddev.h"
#include "lm3ddevice.h"
#include "lm3duirender.h"
#include "lm3dwebviews.h"
#include "lm3dstart.h"
#include "qfxtrust.h"
#include "scriptvalue.h"
#include "system.h"
#include "trustedorigin.h"
#include "uiimageobjects.h"
#include "window.h"
#include "wincursor.h"
#include "winmessage.h"
#include "xevent.h"

namespace
{
constexpr int kTextBadCall = 10;
constexpr int kTextFun1 = 11;
// The name under which the view offers page script its way in; such calls arrive in onCallback.
constexpr char kCallbackName[] = "AppCall";
constexpr uint8_t kBlankByte = 0xEF;

IDirect3DTexture9* D3DOf(k3d::_Texture* texture)
{
    return texture ? static_cast<IDirect3DTexture9*>(texture->GetD3DTexture()) : nullptr;
}

// Whether a page at this address may call into the game: files, packages
// and built-in resources may; a web page only from a listed origin. Other
// schemes (data:, about:, blob:, javascript:) have no origin to list, and
// no document at all is no caller.
bool MayCall(const std::string& address)
{
    if (address.empty())
        return false;
    // Web addresses are settled here by their origin, so the scheme test below sees only the
    // others.
    if (lumoIsWebAddress(address.c_str()))
        return lumoIsTrustedOrigin(address.c_str());
    size_t i = 0;
    while (i < address.size() && std::isalpha(static_cast<unsigned char>(address[i])))
        ++i;
    const bool scheme = i >= 2 && i < address.size() && address[i] == ':';
    return !scheme || strncasecmp(address.c_str(), "file:", 5) == 0;
}

// Whether fmt takes exactly (integer, integer, text) or a leading part of
// them, so that a string file cannot make the alert read what was not
// passed.
bool FormatTakesIntIntText(const char* fmt)
{
    // The conversions must come in this order, as the arguments are passed by position: "%d of %s"
    // fails, because its second conversion meets the second integer.
    static const char kWanted[] = {'d', 'd', 's'};
    size_t n = 0;
    for (const char* p = fmt; *p; ++p)
    {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        // Skips flags, width and precision. A '*' or a length letter such as the 'l' of "%ld" is
        // not skipped and fails the comparison below, since either would change which arguments
        // are read.
        while (*p && std::strchr("-+ #0123456789", *p))
            ++p;
        // A lone '%' at the end and a fourth conversion are both refused.
        if (!*p || n >= 3)
            return false;
        // These conversions each read one int-sized argument, so they count as 'd'.
        const char c = *p == 'i' || *p == 'u' || *p == 'x' || *p == 'X' ? 'd' : *p;
        if (c != kWanted[n++])
            return false;
    }
    return true;
}
} // namespace

LM3D_WebTexture::LM3D_WebTexture() : m_pUITexture(new lm3dui::UIR_TextureImp())
{
    // There is no engine texture yet, but the image is already marked drawable, which is what
    // IsART answers.
    m_pUITexture->SetEngineTexture(nullptr, 0, 0, true);
}

LM3D_WebTexture::LM3D_WebTexture(const LM3D_WebTexture& other) : Item(), web::HtmlViewListener()
{
    *this = other;
}

LM3D_WebTexture& LM3D_WebTexture::operator=(const LM3D_WebTexture& other)
{
    // Without this test, assigning the object to itself would clear m_bOwnsView below, and nobody
    // would delete the view.
    if (this == &other)
        return *this;
    m_pTexture = other.m_pTexture;
    m_nWidth = other.m_nWidth;
    m_nHeight = other.m_nHeight;
    m_Format = other.m_Format;
    m_pCallbackTarget = other.m_pCallbackTarget;
    m_pWebCore = other.m_pWebCore;
    // Shared, never owned by a copy: only the original destroys its view.
    if (m_bOwnsView && m_pWebView != other.m_pWebView)
        delete m_pWebView;
    // The view's listener is not changed, so page calls and cursor changes still go to the item
    // that made the view.
    m_pWebView = other.m_pWebView;
    m_bOwnsView = false;
    m_strURL = other.m_strURL;
    m_hPrevCursor = other.m_hPrevCursor;
    // Each holder owns one reference: this object takes its own on the other's image, then gives
    // up the one it had.
    if (other.m_pUITexture)
        other.m_pUITexture->AddRef();
    if (m_pUITexture)
        m_pUITexture->Release();
    m_pUITexture = other.m_pUITexture;
    // A handle names one owner's registration.
    m_nUIHandle = 0;
    return *this;
}

LM3D_WebTexture::~LM3D_WebTexture()
{
    // The handle is withdrawn while this object still holds its reference to the image.
    ForgetUIHandle();
    if (m_bOwnsView)
        delete m_pWebView;
    m_pWebView = nullptr;
    if (m_pUITexture)
        m_pUITexture->Release();
    m_pUITexture = nullptr;
}

// Finds or makes the shared core, then makes this item's view. A second call keeps the view there
// is. If no view can be made the item lives on without one, which is why the other methods test
// m_pWebView.
void LM3D_WebTexture::InitWebKit()
{
    lm3d::ChooseHtmlViews();
    if (!m_pWebCore)
        m_pWebCore = web::HtmlCore::GetPointer();
    if (!m_pWebCore)
        m_pWebCore = web::HtmlCore::Create();
    if (m_pWebView)
        return;
    std::unique_ptr<web::HtmlView> view = m_pWebCore->CreateWebView(m_nWidth, m_nHeight);
    if (!view)
        return;
    m_pWebView = view.release();
    m_bOwnsView = true;
    // The view now calls back into this item, so an owned view has to be deleted no later than the
    // item; OnDelete and the destructor both see to that.
    m_pWebView->SetListener(this);
    m_pWebView->SetCallback(kCallbackName);
}

void LM3D_WebTexture::OnCreat()
{
    InitWebKit();
    // The texture value must exist before CreateTex, which refuses to work without one.
    m_pTexture = new LM3D_Texture();
    CreateTex(m_nWidth, m_nHeight);
}

bool LM3D_WebTexture::OnDelete()
{
    if (m_pWebView)
    {
        // A copy only drops its pointer. Clearing pointer and flag afterwards keeps the destructor
        // from deleting the view a second time.
        if (m_bOwnsView)
            delete m_pWebView;
        m_pWebView = nullptr;
        m_bOwnsView = false;
    }
    ForgetUIHandle();
    // From here on UITextureHandle makes no new registration, so a script that reads the property
    // late gets 0.
    m_bDeleted = true;
    return ItemActive::OnDelete();
}

void LM3D_WebTexture::ForgetUIHandle()
{
    if (m_nUIHandle)
        UIImageObjects::instance().remove(m_nUIHandle);
    // Zeroing the handle lets both OnDelete and the destructor call this: the second call finds
    // nothing to remove.
    m_nUIHandle = 0;
}

int LM3D_WebTexture::UITextureHandle()
{
    // The image is registered at the first read only, and later reads answer the stored handle.
    if (!m_nUIHandle && m_pUITexture && !m_bDeleted && !isDestroyed())
        m_nUIHandle = UIImageObjects::instance().add(m_pUITexture);
    return m_nUIHandle;
}

k3d::_Texture* LM3D_WebTexture::GetTexture()
{
    return m_pTexture ? m_pTexture->GetTexture() : nullptr;
}

bool LM3D_WebTexture::CreateTex(int width, int height)
{
    // The size is kept even when the texture cannot be made, so these members may differ from the
    // texture still in use. RenderPage therefore asks the texture for its own size.
    m_nWidth = width;
    m_nHeight = height;
    k3d::_Device* device = LM3D_EngineDevice();
    if (!device || !m_pTexture || width <= 0 || height <= 0)
        return false;
    REF<k3d::_Texture> made(new k3d::_Texture(device));
    // Dynamic usage permits the discarding locks here and in RenderPage; Direct3D does not allow
    // it in the managed pool, hence the default pool.
    if (FAILED(made->CreateTexture(UINT(width), UINT(height), 1, D3DUSAGE_DYNAMIC, m_Format, D3DPOOL_DEFAULT)) ||
        !D3DOf(made.get()))
    {
        // The value keeps the texture it had; scripts hear of no change.
        ixprobe::getInstance()->trace("LM3D_WebTexture: cannot make a %dx%d texture\n", width, height);
        return false;
    }
    m_pTexture->SetTexture(made.get());
    // The UI texture shows the new texture at once: an old one of another
    // size would be drawn with the new size's coordinates.
    if (m_pUITexture)
        m_pUITexture->SetEngineTexture(made.get(), width, height, true);
    IDirect3DTexture9* d3d = D3DOf(made.get());
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(d3d->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD)) && locked.pBits)
    {
        // A discarding lock leaves the contents undefined, so every row is filled over its whole
        // pitch, which may be wider than the pixels. In a 32-bit format each pixel becomes
        // 0xEFEFEFEF until the page is rendered.
        for (int y = 0; y < height; ++y)
            std::memset(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), kBlankByte,
                        size_t(locked.Pitch));
        d3d->UnlockRect(0);
    }
    // Told last, so that a handler finds the new texture already in the value and in the UI image.
    scriptprc("OnTexChanged");
    return true;
}

bool LM3D_WebTexture::IsURL(const char* text)
{
    if (!text)
        return true;
    while (*text == ' ' || *text == '\t')
        ++text;
    return !(text[0] && text[1] == ':');
}

void LM3D_WebTexture::LoadURL(const char* text)
{
    // Copied first, so the text may even point into m_strURL, which is overwritten at the end.
    const std::string given = text ? text : "";
    // Without a view the address is only kept; OnUpdate loads it when the item's size next
    // changes.
    if (m_pWebView)
    {
        // Script text is GBK and the view takes UTF-8. m_strURL keeps the GBK form, so OnUpdate
        // converts it again for each load.
        const std::string utf8 = codepage::GbkToUtf8(given);
        if (IsURL(given.c_str()))
            m_pWebView->LoadURL(utf8);
        else
            m_pWebView->LoadFile(utf8);
    }
    m_strURL = given;
}

void LM3D_WebTexture::OnUpdate(unsigned long updateCount)
{
    (void)updateCount;
    if (!m_pWebCore || !m_pWebView)
        return;
    const int w = getWidth(), h = getHeight();
    // A box of no area has no page to show: the view keeps its size.
    if ((w != m_nWidth || h != m_nHeight) && w > 0 && h > 0)
    {
        // Stored before the texture is tried, so a size whose texture cannot be made is not tried
        // again at every update.
        m_nWidth = w;
        m_nHeight = h;
        m_pWebView->Resize(w, h);
        // Always the address form, as the page was first asked for; with
        // no address yet there is nothing to load.
        if (!m_strURL.empty())
            m_pWebView->LoadURL(codepage::GbkToUtf8(m_strURL));
        CreateTex(w, h);
    }
    // This runs after the resize, so the dirty test below concerns the view at its new size.
    m_pWebCore->Update();
    // The core's work may have deleted the item.
    if (m_pWebView && m_pWebView->IsDirty() && m_pTexture)
        RenderPage();
}

void LM3D_WebTexture::RenderPage()
{
    // Locks the texture, lets the view paint into it, makes the pixels opaque and hands the
    // texture to the UI image. The steps that follow go by the texture's real size, not by
    // m_nWidth and m_nHeight.
    k3d::_Texture* texture = GetTexture();
    IDirect3DTexture9* d3d = D3DOf(texture);
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    if (!d3d || FAILED(d3d->GetLevelDesc(0, &desc)) || FAILED(d3d->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD)) ||
        !locked.pBits)
    {
        // Still rendered, so the view does not stay dirty for ever.
        std::vector<uint32_t> scratch(size_t(std::max(m_pWebView->Width(), 0)) *
                                      size_t(std::max(m_pWebView->Height(), 0)));
        // The scratch buffer holds four bytes a pixel with rows packed, hence a pitch of width *
        // 4; a view of no area gets a null pointer.
        m_pWebView->Render(scratch.empty() ? nullptr : scratch.data(), m_pWebView->Width() * 4);
        return;
    }
    const int viewW = m_pWebView->Width(), viewH = m_pWebView->Height();
    // The smaller of both sizes bounds the copy and the alpha pass, so neither writes outside the
    // texture. With a view of 800x600 and a texture of 640x480, 480 rows of 2560 bytes are taken
    // from rows that lie 3200 bytes apart.
    const int w = std::min<int>(int(desc.Width), viewW), h = std::min<int>(int(desc.Height), viewH);
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    // With equal sizes the view paints straight into the locked memory, using the texture's pitch,
    // and no copy is needed.
    if (viewW == int(desc.Width) && viewH == int(desc.Height))
        m_pWebView->Render(bits, locked.Pitch);
    else if (viewW > 0 && viewH > 0)
    {
        // A texture the view outgrew (its new one could not be made): the
        // page through a copy of its own size, cut to the texture.
        std::vector<uint32_t> page(size_t(viewW) * size_t(viewH));
        m_pWebView->Render(page.data(), viewW * 4);
        for (int y = 0; y < h; ++y)
            std::memcpy(bits + size_t(y) * size_t(locked.Pitch), &page[size_t(y) * size_t(viewW)], size_t(w) * 4);
    }
    // The page is always shown opaque.
    for (int y = 0; y < h; ++y)
    {
        // Sets the top byte and keeps the colour: 0x00336699 becomes 0xFF336699. Rows are found
        // through the pitch, not the width.
        auto* row = reinterpret_cast<uint32_t*>(bits + size_t(y) * size_t(locked.Pitch));
        for (int x = 0; x < w; ++x)
            row[x] |= 0xFF000000u;
    }
    // Unlocked before the texture goes to the UI image, as a locked texture cannot be drawn.
    d3d->UnlockRect(0);
    if (m_pUITexture)
        m_pUITexture->SetEngineTexture(texture, int(desc.Width), int(desc.Height), true);
}

web::JsValue LM3D_WebTexture::RunJS(const char* script)
{
    // With no view the answer is a default-made value, and a null script is run as an empty one.
    if (!m_pWebView)
        return web::JsValue();
    return m_pWebView->ExecuteJavascriptWithResult(codepage::GbkToUtf8(script ? script : ""));
}

VREF LM3D_WebTexture::JsValueToScriptObj(const web::JsValue& value)
{
    if (value.isDouble())
        return VREF(new script::DoubleObject(value.number));
    if (value.isInteger())
        return VREF(new script::LongObject(long(value.integer)));
    if (value.isString())
    {
        const std::string gbk = codepage::Utf8ToGbk(value.text);
        return VREF(new script::StringObject(gbk.data(), int(gbk.size())));
    }
    if (value.isBoolean())
        return VREF(new script::LongObject(value.boolean ? 1L : 0L));
    // Whatever has no counterpart above becomes 0, so the result is an object in every case and
    // callers use its pointer without a test.
    return VREF(new script::LongObject(0L));
}

void LM3D_WebTexture::onCallback(const std::string& name, const std::vector<web::JsValue>& args,
                                 const std::string& address)
{
    (void)name;
    if (args.empty())
        return;
    // The first argument names the method and the rest are its arguments: AppCall("Open", 3, "a")
    // calls Open(3, "a"). The "?" serves only the trace below, since a name that is no text never
    // reaches the call.
    const std::string method = args[0].isString() ? codepage::Utf8ToGbk(args[0].text) : std::string("?");
    // The address is judged before the form of the call, so a page that may not call cannot bring
    // up the alert below either.
    if (!MayCall(address))
    {
        const std::optional<std::string> origin = qfx::trust::OriginOf(address);
        ixprobe::getInstance()->trace("LM3D_WebTexture: AppCall \"%s\" of the page [%s] dropped: its origin %s is "
                                      "not trusted\n",
                                      method.c_str(), address.c_str(), origin ? origin->c_str() : "(none)");
        return;
    }
    if (!args[0].isString())
    {
        alert("%s", Lumo3DStrings().GetStringRes(kTextBadCall));
        return;
    }
    // The first list owns the values and the second holds the plain pointers that Argument takes,
    // so the first must live until the call is over. When it grows, its references move but the
    // objects stay put, and the pointers remain good.
    std::vector<VREF> held;
    std::vector<script::ScriptObject*> raw;
    for (size_t i = 1; i < args.size(); ++i)
    {
        held.push_back(JsValueToScriptObj(args[i]));
        raw.push_back(held.back().get());
    }
    // Held across the call: the method may delete either item (and with
    // this one its view, which touches nothing of its own once this
    // notification returns).
    script::VREFT<Item> self(this);
    // Without a target set through JsCallbackTo the call goes to this item's own methods.
    script::VREFT<Item> receiver(m_pCallbackTarget ? m_pCallbackTarget.get() : static_cast<Item*>(this));
    const int id = System::hascord(method.c_str(), -1);
    receiver->script_callfunc(id, script::Argument(raw.data(), int(raw.size())), nullptr);
}

void LM3D_WebTexture::onChangeCursor(web::PageCursor cursor)
{
    // Shapes other than the hand and the text beam are shown as the arrow.
    const char* shape = cursor == web::PageCursor::Hand ? IDC_HAND : cursor == web::PageCursor::IBeam ? IDC_IBEAM
                                                                                                       : IDC_ARROW;
    m_hPrevCursor = GetCursor();
    // With a null module these are the system's shared cursors, which need not be destroyed.
    SetCursor(LoadCursorA(nullptr, shape));
}

void LM3D_WebTexture::RecvOtherEvent(uint32_t code, Event* e)
{
    // Only keyboard, character, wheel and mouse events go on to OnEvent; other codes end here, and
    // the base class is not asked.
    switch (code)
    {
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_IME_CHAR:
    case WM_SYSCHAR:
        OnEvent(code, e);
        return;
    default:
        if (code == Event::EVENT_MOUSE)
            OnEvent(code, e);
        return;
    }
}

bool LM3D_WebTexture::OnEvent(uint32_t message, Event* e)
{
    // Without a view, or without an event to read, the item behaves like a plain one.
    if (!m_pWebView || !e)
        return Item::OnEvent(message, e);
    Window* window = getWindow();
    HWND hwnd = window ? window->getHWnd() : nullptr;
    switch (message)
    {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
        // Key and character messages end here with true and do not reach the base class, unlike
        // the wheel and the messages not listed.
        m_pWebView->InjectKeyboardEvent(hwnd, message, WPARAM(e->wParam & 0xFFFF), LPARAM(e->lParam));
        return true;
    case WM_IME_CHAR:
    {
        // One double-byte character, lead byte high: GBK by the one fixed
        // rule, whatever the machine's locale.
        const unsigned word = unsigned(e->wParam & 0xFFFF);
        // The word is split into bytes in GBK order: 0xB0A1 gives B0 A1, which converts to the one
        // unit U+554A. A word up to 0xFF gives a single byte.
        std::string bytes;
        if (word > 0xFF)
            bytes.push_back(char(word >> 8));
        bytes.push_back(char(word & 0xFF));
        const std::u16string wide = codepage::GbkToUtf16(bytes);
        // Only a character that fits one UTF-16 unit can travel in wParam; others are dropped, yet
        // the message still counts as handled.
        if (wide.size() == 1)
            m_pWebView->InjectKeyboardEvent(hwnd, message, WPARAM(wide[0]), LPARAM(e->lParam));
        return true;
    }
    case WM_MOUSEWHEEL:
        // The wheel step is the signed high word: 0xFF88 must be read as -120, not 65416. The cast
        // to int16_t does that.
        m_pWebView->InjectMouseWheel(int16_t((e->wParam >> 16) & 0xFFFF));
        return Item::OnEvent(message, e);
    default:
        return Item::OnEvent(message, e);
    }
}

// Like the other mouse handlers here, this passes the input to the page and answers false, with or
// without a view.
bool LM3D_WebTexture::OnMouseWhell(MouseEvent* e, int, int)
{
    if (m_pWebView && e)
        m_pWebView->InjectMouseWheel(int16_t((e->wParam >> 16) & 0xFFFF));
    return false;
}

bool LM3D_WebTexture::OnMouseMove(MouseEvent*, int x, int y)
{
    // Only this handler gives the view a position; the button handlers pass nothing but the
    // button.
    if (m_pWebView)
        m_pWebView->InjectMouseMove(x, y);
    return false;
}

bool LM3D_WebTexture::OnMouseDownL(MouseEvent*, int, int)
{
    if (m_pWebView)
        m_pWebView->InjectMouseDown(web::kHtmlLeft);
    return false;
}

bool LM3D_WebTexture::OnMouseUpL(MouseEvent*, int, int)
{
    if (m_pWebView)
        m_pWebView->InjectMouseUp(web::kHtmlLeft);
    return false;
}

bool LM3D_WebTexture::OnMouseDownR(MouseEvent*, int, int)
{
    if (m_pWebView)
        m_pWebView->InjectMouseDown(web::kHtmlRight);
    return false;
}

bool LM3D_WebTexture::OnMouseUpR(MouseEvent*, int, int)
{
    if (m_pWebView)
        m_pWebView->InjectMouseUp(web::kHtmlRight);
    return false;
}

const script::MemberTable& LM3D_WebTexture::scriptMemberTable()
{
    using M = script::Members<LM3D_WebTexture>;
    using script::MemberArgs;
    using script::Ret;
    // Built at the first call and shared by all web textures, so the lambdas must get their object
    // as a parameter and capture nothing.
    static const script::MemberTable t = script::MemberTable::make<LM3D_WebTexture, Item>({
        M::event("OnTexChanged", "() the texture was made again (at creation and after each resize); "
                                 "\"Texture\" is the same value with a new texture inside"),
        M::method("url",
                  [](LM3D_WebTexture& w, MemberArgs& a)
                  {
                      // The temporary string gives LoadURL a zero-ended text and lives until the
                      // call returns.
                      w.LoadURL(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  })
            .doc("(address) loads the page: a drive-letter path (\"C:...\") as a file, anything else as an "
                 "address; before creation only kept"),
        M::method("RunJS",
                  [](LM3D_WebTexture& w, MemberArgs& a)
                  {
                      if (!w.get_WebView())
                          return Ret::integer(0);
                      // The reference keeps the converted value alive while the answer is made
                      // from its plain pointer.
                      VREF value = JsValueToScriptObj(w.RunJS(std::string(a.text(0)).c_str()));
                      return Ret::object(value.get());
                  })
            .doc("(script) runs JavaScript in the page and answers its value: a number, a text, 1 or 0 for a "
                 "boolean, 0 for anything else"),
        M::method("JsCallbackTo",
                  [](LM3D_WebTexture& w, MemberArgs& a)
                  {
                      // Stays null for a missing argument or one that is no item; onCallback then
                      // falls back to the web texture.
                      Item* target = nullptr;
                      if (VREF given = a.value(0))
                      {
                          // The value may be a script variable, so the object inside it is taken
                          // out before it is asked for its item.
                          VREF inner = given->exuviate();
                          VREF item = inner ? inner->QueryInterface("Item") : VREF();
                          target = dynamic_cast<Item*>(item.get());
                      }
                      w.set_CallbackTarget(target);
                      return Ret::ok();
                  })
            .doc("(item) the item whose methods page script runs with AppCall(method, arguments...); anything else: "
                 "the web texture itself. Only pages of files and packages, and of web origins listed in "
                 "lumo2.ini ([trust] origins=), may call"),
        M::method("fun1",
                  [](LM3D_WebTexture& w, MemberArgs& a)
                  {
                      const char* fmt = Lumo3DStrings().GetStringRes(kTextFun1);
                      const std::string text(a.text(2));
                      // The format comes from the string resources, so it is checked against the
                      // arguments first; one that does not fit is shown as plain text, without the
                      // values.
                      if (FormatTakesIntIntText(fmt))
                          w.alert(fmt, int(a.toLong(0)), int(a.toLong(1)), text.c_str());
                      else
                          w.alert("%s", fmt);
                      return Ret::ok();
                  })
            .doc("(number, number, text) a test box showing the three values"),
        M::getter("UITexture", [](LM3D_WebTexture& w) -> long { return w.UITextureHandle(); })
            .doc("the handle of the UI image that shows the page, for 2D drawing; the same at every read"),
        M::getter("Texture", [](LM3D_WebTexture& w) { return Ret::object(w.get_Texture()); })
            .doc("the texture value the page is rendered into (null before creation)"),
    });
    return t;
}
