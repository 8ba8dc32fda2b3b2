#pragma once
// The web control: a page shown inside the item's rectangle, drawn by the
// runtime into its window with the rest of the page and taking the item's
// mouse and keys. The browser's notices reach the control through a frame
// window of its own ("webframewindow", owned by the runtime's main window,
// never shown: the page is drawn where the item is, not in a window of its
// own). Scripts navigate it, title it, choose the browser's decorations and
// what a page's new-window request does, and receive the browser's notices
// as script events on the control.
//
// Pages fetched from the web load only from origins the runtime trusts, by
// whoever asks: a script, the page itself or its new-window requests.
#include <cstdint>
#include <memory>
#include <vector>

#include "item.h"
#include "lumo2ctrl_api.h"
#include "pageinput.h"
#include "wintypes.h"

class LM2WebBrowser;
class UITexture;
class ixgraphics;

class LUMO2CTRL_API LM2WebCtrl : public Item
{
    LUMO_SCRIPT_CLASS(LM2WebCtrl, "LM2WebCtrl", Item, Item)

public:
    static constexpr int kTextSize = 260;

    // Enters the control in the plug-in's list of web controls.
    LM2WebCtrl();
    // A copy shares the source's host and window and is not entered in the
    // list: it receives no window messages and closes nothing.
    LM2WebCtrl(const LM2WebCtrl& other);
    LM2WebCtrl& operator=(const LM2WebCtrl& other);
    // Leaves the list; a control that made its frame window closes its
    // browser and destroys the window.
    ~LM2WebCtrl() override;

    // ---- operations this class adds ----
    virtual void NavigetTo(const char* address);
    virtual void SetWebWindowTitle(const char* title);
    virtual LRESULT WebWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void OnTitleChg(const char* title) { (void)title; }
    virtual void OnDocComplete(const char* address);
    virtual void OnDownLoadBegin();
    virtual void OnDownLoadComplete();
    virtual void OnStateTextChg(const char* text);
    virtual void OnNewWindow() {}
    virtual void OnBeforeNaviget2(const char* address);
    virtual void OnBefoueNewWindow(const char* address);
    virtual void SetNewWebGmlClass(const char* name);

    // ---- the item's ----
    void OnCreat() override;
    void OnCreated() override;
    bool OnSize(int& width, int& height) override;
    bool OnSetPos(int& x, int& y) override;
    void setVisible(bool on) override;
    // The page's last frame over the item's box, after the item's own look.
    void paintTo(Graphics* g) override;
    // The mouse over the item and the keys while it has the focus go to the
    // page.
    bool OnMouseMove(MouseEvent* e, int x, int y) override;
    bool OnMouseDownL(MouseEvent* e, int x, int y) override;
    bool OnMouseUpL(MouseEvent* e, int x, int y) override;
    bool OnMouseDownR(MouseEvent* e, int x, int y) override;
    bool OnMouseUpR(MouseEvent* e, int x, int y) override;
    bool OnLBDClick(MouseEvent* e, int x, int y) override;
    bool OnMouseWhell(MouseEvent* e, int x, int y) override;
    bool OnKeyDown(int key) override;
    bool OnKeyUp(int key) override;
    bool OnKeyChar(int character) override;
    // The script members: a member table (the methods and the events the
    // control raises), then the item's.
    static const script::MemberTable& scriptMemberTable();
    const script::MemberTable* script_memberTable() override;
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override;
    bool script_setvalue(int id, script::ScriptObject* value, const char* name,
                         script::ScrivoObject* owner) override;

    void EnableRMenu(int enable);
    void ModifyWebUI(const char* name, bool add);
    void SetNewWebMode(const char* name);
    void CreateWebWnd();
    HWND GetWebWnd() { return m_webWnd; }
    static LRESULT S_WebWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // The web controls built by the default constructor and still alive.
    static const std::vector<LM2WebCtrl*>& webCtrls();

    LM2WebBrowser* m_browser = nullptr; // counted: one reference per control
    HWND m_webWnd = nullptr;
    char m_lastAddress[kTextSize] = {};
    char m_title[kTextSize] = "LM2Web";
    // The interned id of the new-window mode's name; 0 until one is given.
    int m_newWindowMode = 0;
    // The script class new windows are made of.
    char m_newWindowClass[kTextSize] = {};

    // What the page's new frames tell whoever draws it; shared with the
    // page's frame listener, which may outlive nothing of the control.
    struct PageNotice
    {
        ixgraphics* eng = nullptr;
        bool fresh = false;
    };

private:
    void raise(const char* event, const char* text);
    // The page's canvas when this control made the browser and it shows
    // pages; null otherwise.
    web::PageCanvas* canvas();
    bool mouse(int x, int y, web::MouseButton button, bool pressed);
    // A key that types no character, to the page while the control has the
    // focus; false when the page does not take it.
    bool pageKey(int key, bool down);
    // The image the page's frames are copied into for the renderer.
    UITexture* m_image = nullptr;
    uint64_t m_imageSerial = 0;
    std::shared_ptr<PageNotice> m_notice = std::make_shared<PageNotice>();
    web::PageTyping m_typing;
    // What this control made and so closes when it goes; never copied.
    LM2WebBrowser* m_madeHost = nullptr;
    HWND m_madeWnd = nullptr;
};
