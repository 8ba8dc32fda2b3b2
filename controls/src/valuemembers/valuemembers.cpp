/*
 * Copies tool bars and drag items field by field. Both copy constructors begin with a
 * default-built Item base, and neither assignment touches the item part of its target, so only the
 * members declared in the two classes travel. Each class lists its members twice, in the
 * constructor and in the assignment, and a new member has to go into both.
 */
#include "valuemembers.h"

#include <algorithm>

// ---- CToolBar ----

CToolBar::CToolBar(const CToolBar& other)
    : Item(), m_icons(other.m_icons), m_id(other.m_id), m_maxIcons(other.m_maxIcons),
      m_columns(other.m_columns), m_iconWidth(other.m_iconWidth), m_iconHeight(other.m_iconHeight),
      m_gridWidth(other.m_gridWidth), m_gridHeight(other.m_gridHeight), m_dataOnState(other.m_dataOnState),
      m_dataOutState(other.m_dataOutState), m_mouseKeyState(other.m_mouseKeyState), m_name(other.m_name),
      m_background(other.m_background)
{
}

CToolBar& CToolBar::operator=(const CToolBar& other)
{
    if (this == &other)
        return *this;
    // Replaces pointers only: icons listed before are not deleted, and both tool bars then point
    // at the same ones.
    m_icons = other.m_icons;
    m_id = other.m_id;
    m_maxIcons = other.m_maxIcons;
    m_columns = other.m_columns;
    m_iconWidth = other.m_iconWidth;
    m_iconHeight = other.m_iconHeight;
    m_gridWidth = other.m_gridWidth;
    m_gridHeight = other.m_gridHeight;
    m_dataOnState = other.m_dataOnState;
    m_dataOutState = other.m_dataOutState;
    m_mouseKeyState = other.m_mouseKeyState;
    m_name = other.m_name;
    m_background = other.m_background;
    return *this;
}

// ---- DragItem ----

DragItem::DragItem(const DragItem& other)
    : Item(), m_receiver(other.m_receiver), m_leftDragFrom(other.m_leftDragFrom),
      m_releaseCount(other.m_releaseCount), m_dragPhase(other.m_dragPhase), m_dropTick(other.m_dropTick),
      m_word(other.m_word), m_dragImage(other.m_dragImage)
{
    // A built-in array cannot be initialised from another one in the initialiser list, so texts
    // and flags start at their defaults and are overwritten here.
    std::copy(std::begin(other.m_data), std::end(other.m_data), std::begin(m_data));
    std::copy(std::begin(other.m_flags), std::end(other.m_flags), std::begin(m_flags));
}

DragItem& DragItem::operator=(const DragItem& other)
{
    // Needed for more than speed: std::copy must not write to a range that starts inside its
    // source, as it would on self-assignment.
    if (this == &other)
        return *this;
    m_receiver = other.m_receiver;
    m_leftDragFrom = other.m_leftDragFrom;
    m_releaseCount = other.m_releaseCount;
    m_dragPhase = other.m_dragPhase;
    m_dropTick = other.m_dropTick;
    m_word = other.m_word;
    m_dragImage = other.m_dragImage;
    std::copy(std::begin(other.m_data), std::end(other.m_data), std::begin(m_data));
    std::copy(std::begin(other.m_flags), std::end(other.m_flags), std::begin(m_flags));
    return *this;
}
