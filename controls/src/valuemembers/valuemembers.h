#pragma once
// The data of the plug-in's tool bar and drag item, with the copy and
// assignment the plug-in exports for them.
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
#include "lm2webctrl/lm2webctrl.h"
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
