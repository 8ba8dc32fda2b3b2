#pragma once
// WndDlgItem: one native control (button, radio button, check box, text,
// line, edit, list box or list view) inside the dialog page of the nearest
// DebugPage above it. The page routes the control's commands back to the
// item as its script event "OnClick".
#include <string>

#include "item.h"
#include "itemclass.h"
#include "winwindow.h"

class LUMO2_API WndDlgItem : public Item
{
    LUMO_SCRIPT_CLASS(WndDlgItem, "WndDlgItem", Item, Item)
    SCRIVO_MEMBER_TABLE(WndDlgItem, Item)

public:
    WndDlgItem();
    ~WndDlgItem() override;

    // The text; the control's window text too once it exists.
    void setSrc(const char* text) override;
    // Every size and position is accepted: the control follows only its
    // automatic-rectangle rule.
    bool OnSize(int& width, int& height) override { (void)width, (void)height; return true; }
    bool OnSetPos(int& x, int& y) override { (void)x, (void)y; return true; }
    // Hides the control and leaves it to its page; the control no longer
    // names the item, so a later command reaches nothing.
    bool OnDelete() override;

    // Makes the control once a hosting page answers; nothing when it exists.
    void CreateWndItem();
    void setKind(const char* kind) { m_kind = kind ? kind : ""; }
    void setControlId(int id) { m_id = id; }
    void setAutoRect(const char* x, const char* y, const char* width, const char* height);
    // The check state of the control, -1 without one.
    int getCheck() const;
    bool setCheck(bool on);
    // The control's text (at most 511 bytes), empty without a control.
    std::string getControlText() const;

    HWND getControl() const { return m_control; }
    HWND getPageWindow() const { return m_page; }
    int getControlId() const { return m_id; }
    const std::string& getKind() const { return m_kind; }

    // The native control counter: the last ID handed out (10000 at start).
    static int COUNTER;

private:
    HWND m_page = nullptr;
    HWND m_control = nullptr;
    int m_id;
    std::string m_text;
    std::string m_kind = "button";
    std::string m_rect[4] = {"0", "0", "100", "100"};
};
