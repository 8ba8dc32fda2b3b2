#pragma once
// Web2: a real web page over the item's rectangle. The runtime hosts no
// browser: on creation the item asks the top-level window (the launcher's
// frame) for a browser window with message 1201 and keeps the handle it
// writes back; once that window is gone the item deletes itself.
#include <string>

#include "item.h"
#include "itemclass.h"
#include "scrivomembers.h"
#include "wintypes.h"

struct WebWindowRequest;

class LUMO2_API Web2 : public Item
{
    LUMO_SCRIPT_CLASS(Web2, "Web2", Item, Item)
    // border and setborder, as methods and properties.
    SCRIVO_MEMBER_TABLE(Web2, Item)

public:
    Web2() = default;
    ~Web2() override = default;

    void setSrc(const char* text) override { m_src = text ? text : ""; }
    const char* getSrc() override { return m_src.c_str(); }
    void setBorder(const char* text) { m_border = text ? text : ""; }
    const char* getBorder() const { return m_border.c_str(); }
    HWND getBrowserWindow() const { return m_browserWindow; }

    // Sends the one request for the browser window. Later changes of src,
    // border, position or size do not reach it, and deleting the item does
    // not close it: the host has no message for either.
    void OnCreated() override;
    // The tree's update, then the item goes once its browser window is gone.
    void update() override;

    // The request as sent: src and border cut on a character boundary to
    // fit their fields with the zero; the result field 0.
    void fillRequest(WebWindowRequest& request);

private:
    std::string m_src;
    std::string m_border;
    HWND m_browserWindow = nullptr;
};
