#pragma once
// LM2LCTypesetter: the layout item of the list controls. A list asks it,
// cell by cell, where each cell item goes; it keeps the running position
// between the calls and draws nothing. Rows go one below the other, or, with
// a wrap width ("autochgrow"), side by side until that width is reached.
#include "item.h"
#include "lumo2ctrl_api.h"

class LUMO2CTRL_API LM2LCTypesetter : public Item
{
    LUMO_SCRIPT_CLASS(LM2LCTypesetter, "LM2LCTypesetter", Item, Item)
    SCRIVO_MEMBER_TABLE(LM2LCTypesetter, Item)

public:
    LM2LCTypesetter() = default;
    // The item part cannot be shared between two items: a copy gets an item
    // part of its own and the layout state of the source.
    LM2LCTypesetter(const LM2LCTypesetter& other);
    LM2LCTypesetter& operator=(const LM2LCTypesetter& other);
    ~LM2LCTypesetter() override = default;

    // On entry (x, y) is the cell's column offset, on return its position.
    virtual void GetNextPos(int& x, int& y, int width, int height);
    // After each display row.
    virtual void OnChangeRow();
    virtual void SetStartPos(int x, int y);
    virtual void SetAutoChangeWidth(int width);

    int getNextX() const { return m_nextX; }
    int getRowY() const { return m_rowY; }
    int getRowHeight() const { return m_rowHeight; }
    int getWrapWidth() const { return m_wrapWidth; }
    int getRowX() const { return m_rowX; }

private:
    int m_nextX = 0;
    int m_rowY = 0;
    int m_rowHeight = 0;
    int m_wrapWidth = 0;
    int m_rowX = 0;
};
