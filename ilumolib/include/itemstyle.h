#pragma once
// ItemStyle: the layout record an item gets when a script sizes it in
// percent of its container or aligns it. It turns the percents and offsets
// into the owner's pixel size and position each time it is applied.
#include <cstdint>

#include "lumo2_api.h"

class Item2D;

class LUMO2_API ItemStyle
{
public:
    // Switches the owner's updates on when they are off, so that the
    // record is applied every update.
    explicit ItemStyle(Item2D* owner);
    virtual ~ItemStyle() = default;
    ItemStyle(const ItemStyle&) = delete;
    ItemStyle& operator=(const ItemStyle&) = delete;

    // Texts ending in '%' set a percent, other non-empty texts a pixel size
    // (a pixel size leaves an earlier percent in force); null or empty
    // keeps the dimension. Resizes the owner, then applies the record.
    void setSize(const char* width, const char* height, int widthOffset, int heightOffset);
    // Alignment inside the container: 0 none, 50 centred, 100 against the
    // right (bottom) edge; then applies the record.
    void setHalign(int percent, int offset);
    void setValign(int percent, int offset);
    // Lays the owner out against its nearest clipping container.
    void apply();

    int getWidthPercent() const { return m_widthPercent; }
    int getHeightPercent() const { return m_heightPercent; }
    int getHalign() const { return m_halign; }
    int getValign() const { return m_valign; }

private:
    Item2D* m_owner; // not owned: the owner owns the record
    int32_t m_widthPercent = -1;
    int32_t m_heightPercent = -1;
    int32_t m_halign = 0;
    int32_t m_halignOffset = 0;
    int32_t m_valign = 0;
    int32_t m_valignOffset = 0;
    int32_t m_widthOffset = 0;
    int32_t m_heightOffset = 0;
};
