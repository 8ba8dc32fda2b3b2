// Fly: moves its parent in a straight line, and may fade it, then tells the
// parent's script "OnFlyend" and deletes itself.
#include "fly.h"

#include <climits>

namespace
{
// a + (b - a) * t / d in 64 bits, truncating toward zero, for 0 <= t <= d:
// the result lies between a and b, so it fits again.
int32_t between(int32_t a, int32_t b, int64_t t, int64_t d)
{
    return static_cast<int32_t>(static_cast<int64_t>(a) + (static_cast<int64_t>(b) - a) * t / d);
}
} // namespace

bool FlyPath::init(Item* item, int delay, int x0, int y0, int dx, int dy, int time)
{
    startX = x = x0;
    startY = y = y0;
    endX = static_cast<int32_t>(static_cast<int64_t>(x0) + dx);
    endY = static_cast<int32_t>(static_cast<int64_t>(y0) + dy);
    duration = time;
    if (time < 1)
        return false;
    elapsed = 0;
    startTime = item->currentTimeMillis() + delay;
    return true;
}

bool FlyPath::step(Item* item)
{
    // The whole difference in 64 bits: the clock's low 32 bits alone would
    // go wrong when they wrap.
    const int64_t passed = item->currentTimeMillis() - startTime;
    if (passed < 0)
    {
        elapsed = passed < INT32_MIN ? INT32_MIN : static_cast<int32_t>(passed);
        x = startX;
        y = startY;
        return true;
    }
    elapsed = passed > duration ? duration : static_cast<int32_t>(passed);
    x = between(startX, endX, elapsed, duration);
    y = between(startY, endY, elapsed, duration);
    return elapsed < duration;
}

Fly::Fly() { setVisible(false); }

Fly::~Fly() = default;

void Fly::start(int delay, int x0, int y0, int dx, int dy, int duration, int target)
{
    if (Item* parent = getParent())
        setAlpha(parent->getAlpha());
    m_target = target;
    if (m_path.init(this, delay, x0, y0, dx, dy, duration))
        return;
    script::VREFT<Item> keep(this);
    if (Item* parent = getParent())
        parent->setPos(m_path.endX, m_path.endY);
    finish();
    del();
}

void Fly::update()
{
    if (!isActive())
        return;
    script::VREFT<Item> keep(this);
    Item::update();
    if (!isActive())
        return;
    script::VREFT<Item> parent(getParent());
    if (!m_path.step(this))
    {
        finish();
        del();
        return;
    }
    if (!parent)
        return;
    if (m_path.elapsed > 0 && m_target > -300)
        parent->setAlpha(between(getAlpha(), m_target, m_path.elapsed, m_path.duration));
    parent->setPos(m_path.x, m_path.y);
}

void Fly::finish()
{
    script::VREFT<Item> parent(getParent());
    if (!parent || parent->isDestroyed())
        return;
    parent->setPos(m_path.endX, m_path.endY);
    if (m_target > -300)
        parent->setAlpha(m_target);
    parent->scriptprc("OnFlyend");
}
