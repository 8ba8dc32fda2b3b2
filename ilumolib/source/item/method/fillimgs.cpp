// The small item classes attached to 2D items: the fill image, the smooth
// scroll stepper, the autoscale marker and the position editor.
#include "fillimgs.h"

#include <cstdio>
#include <cstdlib>

#include "graphics.h"
#include "item/widemath.h"
#include "ixgraphics.h"
#include "screen.h"
#include "staticmethod.h"

namespace
{
using lumo_wide::Wide;
using lumo_wide::clampInt;

// The subtraction runs in Wide rather than int, so coordinates at opposite ends of the int range
// do not overflow.
Wide distance(int a, int b)
{
    const Wide d = static_cast<Wide>(a) - b;
    return d < 0 ? -d : d;
}

} // namespace

// FillImgs.

FillImgs::FillImgs()
{
    setName("~$FillImgs");
    setPossitionType(2);
    setGetLml(false);
}

// A null name, or no engine to ask, leaves the image id at 0, which paint takes as nothing to
// draw.
void FillImgs::setSrc(const char* name)
{
    m_src = name ? name : "";
    m_image = 0;
    Graphics* g = Screen::screen ? Screen::screen->getGraph() : nullptr;
    if (g && g->getEng() && name)
        m_image = g->getEng()->getImageId(name);
}

// Asks the engine for the image's own size, then draws the whole image stretched over the item's
// rectangle.
void FillImgs::paint(Graphics* g)
{
    if (!m_image || !g || !g->getEng())
        return;
    ixgraphics* eng = g->getEng();
    ImageInfo info{};
    if (!eng->getImageInfo(m_image, 32, 0, &info))
        return;
    eng->drawImage(m_image, getLeft(), getTop(), getWidth(), getHeight(), 0, 0, info.width, info.height, "");
}

// SmoothScrollView.

SmoothScrollView::SmoothScrollView()
{
    setVisible(false);
}

void SmoothScrollView::moveViewTo(int x, int y)
{
    m_targetX = x;
    m_targetY = y;
    m_moving = 1;
}

void SmoothScrollView::update()
{
    Item::update();
    if (isActive())
        step();
}

// Shifts the parent's view by this item's width and height per update, each axis on its own. With
// width 30, view x 0 and target 100, x goes to 30, 60 and 90, then stops, as the remaining 10 is
// less than one step.
void SmoothScrollView::step()
{
    if (!m_moving)
        return;
    Item* parent = getParent();
    // m_moving stays set here, so the move goes on once there is a parent.
    if (!parent)
        return;
    int vx = 0, vy = 0;
    parent->getView(vx, vy);
    const int sx = getWidth(), sy = getHeight();
    const bool nearX = distance(vx, m_targetX) < sx;
    const bool nearY = distance(vy, m_targetY) < sy;
    if (nearX && nearY)
    {
        // Within one step of the target: the view stays where it is.
        m_moving = 0;
        return;
    }
    const int dx = nearX ? 0 : (static_cast<Wide>(m_targetX) - vx < 1 ? -1 : 1);
    const int dy = nearY ? 0 : (static_cast<Wide>(m_targetY) - vy < 1 ? -1 : 1);
    parent->_moveViewTo(clampInt(static_cast<Wide>(vx) + static_cast<Wide>(dx) * sx),
                        clampInt(static_cast<Wide>(vy) + static_cast<Wide>(dy) * sy));
}

// EditPos.

EditPos::EditPos()
{
    setSize(200, 200);
    setBgcolor(255);
    setDrag("self");
}

void EditPos::OnCreated()
{
    m_text = __NEW(__FILE__, __LINE__, "text", this, true);
}

// The child list is asked first, so m_text is dereferenced only while it is still a child of this
// item.
Item* EditPos::getText()
{
    if (!m_text || indexOf(m_text) < 0 || m_text->isDestroyed())
        return nullptr;
    return m_text;
}

bool EditPos::OnDrag(int dx, int dy)
{
    // The base handler runs first, so the line is built from the position it leaves behind.
    Item::OnDrag(dx, dy);
    char line[64];
    std::snprintf(line, sizeof line, "pos=\"%d,%d\";\n", getX(), getY());
    StaticMethod::SetClipBoardData(line);
    if (Item* text = getText())
    {
        script::VREFT<Item> keep(text);
        text->setSrc(line);
    }
    return true;
}

const script::MemberTable& FillImgs::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<FillImgs, Item>({});
    return t;
}

const script::MemberTable& EditPos::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<EditPos, Item>({});
    return t;
}
