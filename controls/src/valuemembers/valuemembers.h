#pragma once
// The data of the plug-in's tool bar, drag item and web control, with the
// copy and assignment the plug-in exports for them.
// Their behaviour lives with the classes themselves; here are only the
// members other code copies and reads.
//
// A copy copies member by member: counted nothing, plain pointers and window
// handles unchanged (source and copy refer to the same items and windows),
// texts, character arrays and lists in full. A copy creates and registers
// nothing. Items themselves are not copied: the item part of a copy is a
// fresh item.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "item.h"
#include "lumo2ctrl_api.h"
#include "wintypes.h"

class LUMO2CTRL_API CToolBar : public Item
{
    LUMO_ITEM_ALLOCATION(CToolBar)

public:
    CToolBar() = default;
    CToolBar(const CToolBar& other);
    CToolBar& operator=(const CToolBar& other);
    ~CToolBar() override = default;

    const unsigned& GetID() const { return m_id; }
    const std::string& GetName() const { return m_name; }
    // The states the tool bar gives each icon it adds.
    const unsigned& GetDataOnState() const { return m_dataOnState; }
    const unsigned& GetDataOutState() const { return m_dataOutState; }

    // The icons are not owned: the list only points at them.
    std::vector<Item*> m_icons;
    unsigned m_id = 0;
    unsigned m_maxIcons = 0;
    unsigned m_columns = 0;
    unsigned m_iconWidth = 0;
    unsigned m_iconHeight = 0;
    unsigned m_gridWidth = 0;
    unsigned m_gridHeight = 0;
    unsigned m_dataOnState = 0;
    unsigned m_dataOutState = 0;
    unsigned m_mouseKeyState = 0;
    std::string m_name;
    // The "img3d" background, null until the tool bar is initialised.
    Item* m_background = nullptr;
};

class LUMO2CTRL_API DragItem : public Item
{
    LUMO_ITEM_ALLOCATION(DragItem)

public:
    DragItem() = default;
    DragItem(const DragItem& other);
    DragItem& operator=(const DragItem& other);
    ~DragItem() override = default;

    static constexpr int kDataCount = 8;
    static constexpr int kFlagCount = 5;

    Item* m_receiver = nullptr;
    // The item on which a left drag began.
    Item* m_leftDragFrom = nullptr;
    unsigned m_releaseCount = 0;
    unsigned m_dragPhase = 0;
    // The update tick of a pending drop.
    unsigned m_dropTick = 0;
    unsigned m_word = 1;
    Item* m_dragImage = nullptr;
    std::string m_data[kDataCount];
    uint8_t m_flags[kFlagCount] = {};
};

class LUMO2CTRL_API LM2WebCtrl : public Item
{
    LUMO_ITEM_ALLOCATION(LM2WebCtrl)

public:
    static constexpr int kTextSize = 260;

    // Enters the control in the plug-in's list of web controls.
    LM2WebCtrl();
    // A copy is not entered in the list.
    LM2WebCtrl(const LM2WebCtrl& other);
    LM2WebCtrl& operator=(const LM2WebCtrl& other);
    // Leaves the list, so it never names a control that is gone.
    ~LM2WebCtrl() override;

    HWND GetWebWnd() { return m_webWnd; }
    // The web controls built by the default constructor and still alive.
    static const std::vector<LM2WebCtrl*>& webCtrls();

    void* m_browser = nullptr;
    HWND m_webWnd = nullptr;
    char m_lastAddress[kTextSize] = {};
    char m_title[kTextSize] = "LM2Web";
    // The interned id of the new-window mode's name.
    int m_newWindowMode = 0;
    // The script class new windows are made of.
    char m_newWindowClass[kTextSize] = {};
};
