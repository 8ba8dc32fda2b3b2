/*
 * Turns a target number into a row of child digit items. SetNum records the start, target and
 * start time; update() then works out the current value from the clock, formats it, and lays out
 * the row through ShowDigit only when the text differs from m_shown. Scripts enter through the
 * member table's setNum, and the page can take over creating or placing digits.
 */
#include "lm2numshow.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "common/scriptcalls.h"

namespace
{
const bool g_interned = Lumo2CtrlInternNames({"setNum", "show", "aniindex"});

// Truncated toward zero, held within the 64-bit range: a value beyond it
// (1e300, or the infinity two huge values give when subtracted) has no
// integer of its own.
int64_t toInt64(double value)
{
    // 2^63 is exact as a double while the largest int64_t is not, so the test is >=; casting an
    // out-of-range double would be undefined.
    constexpr double kTop = 9223372036854775808.0; // 2^63
    if (std::isnan(value))
        return 0;
    if (value >= kTop)
        return std::numeric_limits<int64_t>::max();
    if (value <= -kTop)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// A script's integer argument as an int, held within the int range.
int clampToInt(long value)
{
    return static_cast<int>(std::clamp<long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
} // namespace

// The start time is copied too, so a copy made mid-count continues from the same point.
LM2NumShow::LM2NumShow(const LM2NumShow& other)
    : Item(), m_duration(other.m_duration), m_minDigits(other.m_minDigits), m_digitImage(other.m_digitImage),
      m_start(other.m_start), m_target(other.m_target), m_startTime(other.m_startTime), m_shown(other.m_shown)
{
}

LM2NumShow& LM2NumShow::operator=(const LM2NumShow& other)
{
    if (this == &other)
        return *this;
    m_duration = other.m_duration;
    m_minDigits = other.m_minDigits;
    m_digitImage = other.m_digitImage;
    m_start = other.m_start;
    m_target = other.m_target;
    m_startTime = other.m_startTime;
    m_shown = other.m_shown;
    return *this;
}

void LM2NumShow::setSrc(const char* source)
{
    // Null is stored as empty text. Only digits created later take the new image; existing
    // children keep theirs.
    m_digitImage = source ? source : "";
}

void LM2NumShow::SetNum(double value, int duration, int minDigits)
{
    if (!std::isfinite(value))
        return;
    m_startTime = currentTimeMillis();
    // From the last target, not from what is on screen.
    m_start = m_target;
    m_target = value;
    if (duration > 0)
        m_duration = duration;
    if (minDigits > 0)
        m_minDigits = std::min(minDigits, kMaxMinDigits);
}

void LM2NumShow::update()
{
    Item::update();
    repaint(true);
    if (isDestroyed())
        return;

    // 64 bits: a 32-bit count of milliseconds wraps after 24.8 days.
    const int64_t elapsed = currentTimeMillis() - m_startTime + 1;
    double value = m_target;
    // Once time is up the start joins the target, so the formula below yields exactly the target
    // however large elapsed grows. With the default duration of -1 this happens on the first
    // update.
    if (elapsed > m_duration)
        m_start = m_target;
    // Linear: from 0 to 100 over 1000 ms, elapsed 250 gives 25.
    if (m_duration > 0)
        value = (m_target - m_start) * static_cast<double>(elapsed) / m_duration + m_start;

    char digits[32];
    std::snprintf(digits, sizeof digits, "%" PRId64, toInt64(value));
    std::string text(digits);
    // With a minimum of 4, "57" becomes "0057".
    if (m_minDigits > static_cast<int>(text.size()))
        text.insert(0, static_cast<size_t>(m_minDigits) - text.size(), '0');
    if (m_shown == text.c_str())
        return;

    m_shown = text.c_str();
    // Holds the control while script handlers run during the layout.
    script::VREFT<Item> keep(this);
    // Every child is hidden first and the loop shows those in use, so going from 100 to 99 leaves
    // the third digit hidden.
    funtoallsub("show", script::ARGS("false"), nullptr, 0);
    int right = 0, bottom = 0;
    for (int i = 0; i < static_cast<int>(text.size()); ++i)
    {
        ShowDigit(i, text[static_cast<size_t>(i)]);
        if (Item* child = (*this)[i])
        {
            child->setVisible(true);
            right = std::max(right, child->getX() + child->getWidth());
            bottom = std::max(bottom, child->getY() + child->getHeight());
        }
    }
    setSize(right, bottom);
}

void LM2NumShow::ShowDigit(int position, char c)
{
    const int digit = c - '0';
    Item* child = (*this)[position];
    if (!child)
    {
        // A page's "NEWNUM" may add the digit; without one the default
        // picture digit is made.
        if (!scriptprc("NEWNUM").IsCall())
            if (Item* made = __NEW(__FILE__, __LINE__, "img", this, true))
            {
                made->setSrc(m_digitImage);
                // Ten frames stacked vertically: a 20 by 300 strip gives frames of 20 by 30. The
                // size is read after setSrc has supplied the image.
                made->clipani(made->getWidth(), made->getHeight() / 10, 1, 10);
            }
        // Looked up again by index, since either the page or the code above may have added the
        // child; if neither did, the position is skipped.
        child = (*this)[position];
        if (!child)
            return;
        char name[32];
        std::snprintf(name, sizeof name, "NUM_%d", position);
        child->setName(name);
    }
    script::VREFT<Item> keep(child);
    if (getPrcCode("NUMSET"))
    {
        script::ARGS args(child->getName() ? child->getName() : "");
        args.add(static_cast<long>(position));
        args.add(static_cast<long>(digit));
        scriptprc("NUMSET", args);
        // With NUMSET the page does both the picture and the placing.
        return;
    }
    child->fun("aniindex", script::ARGS(digit));
    // Assumes equal widths: position 2 at width 20 lands at x = 40.
    child->setPos(position * child->getWidth(), 0);
}

const script::MemberTable& LM2NumShow::scriptMemberTable()
{
    using M = script::Members<LM2NumShow>;
    static const script::MemberTable t = script::MemberTable::make<LM2NumShow, Item>({
        M::event("NEWNUM", "() a digit item is needed: the page may make it under the control (else a "
                           "picture digit is made)"),
        M::event("NUMSET", "(name, position, digit) when the page has it: shows the digit on the digit item "
                           "of that name and position (else the picture digit takes it)"),
        M::method("setNum",
                  [](LM2NumShow& n, script::MemberArgs& a) -> script::Ret
                  {
                      switch (a.count())
                      {
                      case 1:
                          // -1 keeps the stored duration and minimum.
                          n.SetNum(a.toDouble(0), -1, -1);
                          break;
                      case 2:
                          n.SetNum(a.toDouble(0), clampToInt(a.toLong(1)), -1);
                          break;
                      case 3:
                          n.SetNum(a.toDouble(0), clampToInt(a.toLong(1)), clampToInt(a.toLong(2)));
                          break;
                      // Any other argument count changes nothing and still returns ok.
                      default:
                          break;
                      }
                      return script::Ret::ok();
                  })
            .doc("(number, digits, decimals) shows the number with the digit pictures"),
    });
    return t;
}
