#pragma once
// LM3D_WebTexture ("webtexture"): an HTML page rendered into a texture,
// shown in the 3D scene through its texture value ("Texture") and in the 2D
// interface through its UI texture ("UITexture", a handle of the image-
// object table). Every frame the process's HTML core works and, when the
// page's image changed, the page is rendered into the texture, always
// opaque. Scripts load pages ("url"), run JavaScript with a result
// ("RunJS"), and page script calls back into the game through "AppCall":
// its first argument names a script method, run on the callback target
// ("JsCallbackTo", else the web texture) with the other arguments. Only
// pages of files, packages and built-in resources, and of web origins the
// installation lists, may call; the calls of any other page are traced and
// dropped. Mouse and key input that reaches the item goes to the page.
// Main thread only.
#include <cstdint>
#include <string>

#include "d3d9types.h"
#include "htmlview.h"
#include "item.h"
#include "k3dtexture.h"
#include "lm3dclass.h"
#include "lm3dtexture.h"
#include "lumo3d_api.h"

namespace lm3dui
{
class UIR_TextureImp;
}

class LUMO3D_API LM3D_WebTexture : public Item, public web::HtmlViewListener
{
    LM3D_SCRIPT_CLASS(LM3D_WebTexture, Item)

public:
    // 1024 x 768, A8R8G8B8, no view yet; the UI texture made (drawable).
    LM3D_WebTexture();
    // Member-wise: the copy shares the view and the core, owning neither
    // (only the original destroys its view), and holds the same texture
    // value, UI texture and callback target with a reference of its own.
    // The item base is a new one: items are not copied.
    LM3D_WebTexture(const LM3D_WebTexture& other);
    LM3D_WebTexture& operator=(const LM3D_WebTexture& other);
    ~LM3D_WebTexture() override;

    // The core found or made, the view made (with the listener and the
    // callback "AppCall"), the texture value and its first texture made.
    // Replaces the item's creation step.
    void OnCreat() override;
    // The view destroyed (when this object owns it), the UI handle gone.
    bool OnDelete() override;
    // Resize (reloading the address), the core's work, and the page
    // rendered into the texture when it changed.
    void OnUpdate(unsigned long updateCount) override;
    bool OnEvent(uint32_t message, Event* e) override;
    bool OnMouseWhell(MouseEvent* e, int x, int y) override;
    bool OnMouseMove(MouseEvent* e, int x, int y) override;
    bool OnMouseDownL(MouseEvent* e, int x, int y) override;
    bool OnMouseUpL(MouseEvent* e, int x, int y) override;
    bool OnMouseDownR(MouseEvent* e, int x, int y) override;
    bool OnMouseUpR(MouseEvent* e, int x, int y) override;

    // The engine texture in the texture value; null without one.
    virtual k3d::_Texture* GetTexture();
    // Loads the text (as an address or as a file, IsURL) when there is a
    // view, and stores it as the address in any case.
    virtual void LoadURL(const char* text);
    // Another item's input for the page: the mouse and the key, character
    // and wheel messages go to OnEvent; other codes are ignored.
    virtual void RecvOtherEvent(uint32_t code, Event* e);
    // The script's value; undefined without a view.
    virtual web::JsValue RunJS(const char* script);

    // A new engine texture of that size in the texture value, filled with
    // 0xEF bytes, then "OnTexChanged". When the texture cannot be made the
    // old one stays and nothing is raised; false then.
    bool CreateTex(int width, int height);
    // Whether the text, after blanks and tabs, is an address: true unless
    // its second character is ':' (a drive-letter path).
    static bool IsURL(const char* text);
    // A new script value for a JavaScript value: double, integer, text
    // (GBK), a boolean as 1 or 0, anything else 0.
    static VREF JsValueToScriptObj(const web::JsValue& value);

    // The handle scripts hold for the UI texture: the same at every read,
    // forgotten when the item goes.
    int UITextureHandle();
    lm3dui::UIR_TextureImp* GetUITexture() const { return m_pUITexture; }
    LM3D_Texture* get_Texture() const { return m_pTexture.get(); }
    web::HtmlView* get_WebView() const { return m_pWebView; }
    web::HtmlCore* get_WebCore() const { return m_pWebCore; }
    const std::string& get_Address() const { return m_strURL; }
    int get_Width() const { return m_nWidth; }
    int get_Height() const { return m_nHeight; }
    Item* get_CallbackTarget() const { return m_pCallbackTarget.get(); }
    void set_CallbackTarget(Item* target) { m_pCallbackTarget = target; }

    // ---- the view's notifications ----
    void onCallback(const std::string& name, const std::vector<web::JsValue>& args,
                    const std::string& address) override;
    void onChangeCursor(web::PageCursor cursor) override;
    // What the view tells that needs nothing here.
    void onBeginNavigation(const std::string&) {}
    void onBeginLoading(const std::string&) {}
    void onFinishLoading() {}
    void onReceiveTitle(const std::string&) {}
    void onChangeTooltip(const std::string&) {}
    void onChangeKeyboardFocus(bool) {}
    void onChangeTargetURL(const std::string&) {}

private:
    void InitWebKit();
    // The page's image into the texture, opaque; the UI texture follows.
    void RenderPage();
    void ForgetUIHandle();

    script::VREFT<LM3D_Texture> m_pTexture;
    int m_nWidth = 1024;
    int m_nHeight = 768;
    D3DFORMAT m_Format = D3DFMT_A8R8G8B8;
    script::VREFT<Item> m_pCallbackTarget;
    web::HtmlCore* m_pWebCore = nullptr;
    web::HtmlView* m_pWebView = nullptr;
    bool m_bOwnsView = false;
    std::string m_strURL;
    HCURSOR m_hPrevCursor = nullptr;
    lm3dui::UIR_TextureImp* m_pUITexture = nullptr; // counted
    int m_nUIHandle = 0;
    bool m_bDeleted = false;
};

// Web textures made from now on show their pages with the web engine; false
// (nothing changed) when the engine does not load here. The plug-in keeps
// its own choice of HTML views, so programs and tests choose through it.
LUMO3D_API bool LM3D_UseWebEngine();
// The null view for web textures made from now on.
LUMO3D_API void LM3D_UseNullHtmlViews();
