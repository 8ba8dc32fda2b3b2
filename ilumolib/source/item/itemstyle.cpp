// ItemStyle: sizes in percent of the container and alignment inside it.
#include "itemstyle.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "item/widemath.h"
#include "item2d.h"

namespace
{
using lumo_wide::Wide;
using lumo_wide::clampInt;
using lumo_wide::readInt;

// A non-empty text sets either the percent ("n%") or the pixel value.
void readDimension(const char* text, int32_t& percent, int& pixels)
{
    // A null or empty text changes neither value, so the caller's current percent and pixels stay
    // in force.
    if (!text || !*text)
        return;
    // The last character decides: "50%" sets percent to 50 and leaves pixels alone, "120" does the
    // opposite.
    if (text[std::strlen(text) - 1] == '%')
        percent = readInt(text);
    else
        pixels = readInt(text);
}
} // namespace

ItemStyle::ItemStyle(Item2D* owner) : m_owner(owner)
{
    // Only an owner with update mode 0 is raised to 1; a mode already set, such as 2, is kept.
    if (m_owner && !m_owner->getEnableUpdate())
        m_owner->enableUpdate(1);
}

void ItemStyle::setSize(const char* width, const char* height, int widthOffset, int heightOffset)
{
    m_widthOffset = widthOffset;
    m_heightOffset = heightOffset;
    if (!m_owner)
        return;
    // The present size is the starting value, so a dimension that is left out or given in percent
    // does not change it here.
    int w = m_owner->getWidth();
    int h = m_owner->getHeight();
    readDimension(width, m_widthPercent, w);
    readDimension(height, m_heightPercent, h);
    m_owner->setSize(w, h);
    apply();
}

void ItemStyle::setHalign(int percent, int offset)
{
    m_halign = percent;
    m_halignOffset = offset;
    apply();
}

void ItemStyle::setValign(int percent, int offset)
{
    m_valign = percent;
    m_valignOffset = offset;
    apply();
}

void ItemStyle::apply()
{
    // Without an owner or a clipping ancestor there is nothing to measure; the stored values wait
    // for the next call.
    if (!m_owner)
        return;
    Item2D* container = m_owner->__findEnableClipParent();
    if (!container)
        return;
    // Sizes follow the container's client area, alignment its whole box.
    const int w = m_widthPercent >= 1
                      ? clampInt(static_cast<Wide>(container->getClientWidth()) * m_widthPercent / 100 + m_widthOffset)
                      : m_owner->getWidth();
    // With a client height of 600, 50 percent and an offset of -10 this gives 290. A percent below
    // 1 keeps the present height.
    const int h = m_heightPercent >= 1
                      ? clampInt(static_cast<Wide>(container->getClientHeight()) * m_heightPercent / 100 + m_heightOffset)
                      : m_owner->getHeight();
    m_owner->setSize(w, h);
    // Alignment must follow setSize, because it shares out the space the new size leaves.
    // Container 800, item 200, percent 50, offset 10: 600 * 50 / 100 + 10 = 310. Percent 0 keeps x
    // and ignores the offset.
    const int x = m_halign != 0 ? clampInt((static_cast<Wide>(container->getWidth()) - m_owner->getWidth()) * m_halign / 100 +
                                           m_halignOffset)
                                : m_owner->getX();
    const int y = m_valign != 0 ? clampInt((static_cast<Wide>(container->getHeight()) - m_owner->getHeight()) * m_valign / 100 +
                                           m_valignOffset)
                                : m_owner->getY();
    m_owner->setPos(x, y);
}
