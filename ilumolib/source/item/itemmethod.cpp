// ItemMethod: timers and the fly animation, each a hidden child item of the
// item that owns it; and Timeer, the plain script timer.
#include "itemmethod.h"

#include <cstring>

#include "fly.h"
#include "item.h"
#include "method/itemtimers.h"

Item* ItemMethod::self() { return static_cast<Item*>(this); }

std::string ItemMethod::timerChildName(const char* name)
{
    if (!name)
        name = "";
    if (std::strncmp(name, TIMER_PREFIX, std::strlen(TIMER_PREFIX)) == 0)
        return name;
    return std::string(TIMER_PREFIX) + name;
}

void ItemMethod::delChildNamed(const char* childName)
{
    if (Item* old = find(childName, 0))
        old->del();
}

void ItemMethod::setTimer(int interval, const char* text, const char* name, int count)
{
    // The owner and its timers run every frame, even while it is hidden.
    enableUpdate(2);
    script::VREFT<Timeer> timer(new Timeer());
    if (name)
    {
        const std::string childName = std::string(TIMER_PREFIX) + name;
        delChildNamed(childName.c_str());
        timer->setName(childName.c_str());
    }
    append(timer.get(), nullptr, 1);
    // The owner may refuse the child, which then deletes itself.
    if (!timer->isActive())
        return;
    timer->setup(interval, text, count);
    timer->update();
}

void ItemMethod::setParamTimer(const char* function, const char* startValues, const char* endValues,
                               int duration, int delay, const char* endProcedure, const char* name, int repeat)
{
    enableUpdate(2);
    script::VREFT<TimerParam> timer(new TimerParam());
    if (name)
    {
        const std::string childName = std::string(TIMER_PREFIX) + name;
        delChildNamed(childName.c_str());
        timer->setName(childName.c_str());
    }
    append(timer.get(), nullptr, 1);
    if (!timer->isActive())
        return;
    if (timer->setup(function, startValues, endValues, duration, delay, endProcedure, repeat))
        timer->update();
}

void ItemMethod::killtimer(const char* name)
{
    delChildNamed(timerChildName(name).c_str());
}

Item* ItemMethod::fly2(int delay, int x0, int y0, int dx, int dy, int duration, int alpha)
{
    Item* me = self();
    me->setPos(x0, y0);
    script::VREFT<Fly> fly(new Fly());
    // The running flight stops where it is, without its end call.
    delChildNamed(FLY_NAME);
    fly->setName(FLY_NAME);
    append(fly.get(), nullptr, 1);
    // Mode 1: the flight runs while the item is visible.
    if (getEnableUpdate() == 0)
        enableUpdate(1);
    if (fly->isActive())
        fly->start(delay, x0, y0, dx, dy, duration, alpha);
    // The child list holds the item (also a deleted one, until the tidy pass).
    return fly.get();
}

Item* ItemMethod::fly(int delay, int dx, int dy, int duration, int alpha)
{
    Item* me = self();
    return fly2(delay, me->getX(), me->getY(), dx, dy, duration, alpha);
}

Item* ItemMethod::flyTo(int delay, int dx, int dy, int duration, int alpha)
{
    return fly(delay, dx, dy, duration, alpha);
}

// Timeer

Timeer::Timeer() { setVisible(false); }

Timeer::~Timeer() = default;

void Timeer::setup(int interval, const char* text, int count)
{
    m_prc.clear();
    m_statement.clear();
    if (text)
    {
        if (std::strpbrk(text, ";(,="))
            m_statement = text;
        else
            m_prc = text;
    }
    m_interval = interval;
    m_count = count;
    m_last = currentTimeMillis();
}

void Timeer::getLmlstring(const char*, qfx_singlebyte::XString& out)
{
    out = "<Timeer";
    out += " mPrc=";
    out += m_prc.c_str();
    out += " ";
    out += m_statement.c_str();
}

void Timeer::update()
{
    if (!isActive())
        return;
    script::VREFT<Item> keep(this);
    Item::update();
    if (!isActive())
        return;
    // Measured in 64 bits: a 32-bit difference would misread the clock once
    // it passes 2^31 milliseconds from the last firing.
    const int64_t now = currentTimeMillis();
    if (now - m_last < m_interval)
        return;
    if (script::VREFT<Item> parent{getParent()})
    {
        if (!m_statement.empty())
            parent->lml(m_statement.c_str(), nullptr, false);
        else if (!m_prc.empty())
            parent->scriptprc(m_prc.c_str());
    }
    // The script may have stopped or replaced this timer.
    if (!isActive())
        return;
    --m_count;
    m_last = now;
    if (m_count == 0)
        del();
}
