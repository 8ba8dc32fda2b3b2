// AniSlot: values, lengths and the slide.
#include "anislot.h"

#include <algorithm>
#include <string>

#include "interface/itemarg.h"
#include "ixprobe.h"

// Turns a current value and a maximum into a bar length and shows it, at once or by a timed slide.
// The script's value calls end in SetValues, which stores the values, gets the target from
// LengthOf and either calls ApplyLength or starts the "changing" timer. That timer calls the
// script method of the same name, which ends in ApplyLength as well. So ApplyLength is the one
// place that records the shown length, and the next slide starts from it.
bool AniSlot::OnDelete()
{
    m_img = nullptr;
    return Item::OnDelete();
}

void AniSlot::SetMaxSize(int width, int height)
{
    // The full size is kept apart from the item's own size, because ApplyLength shrinks the item
    // while later lengths are still measured against the full bar.
    m_iMaxWidth = width;
    m_iMaxHeight = height;
    setSize(width, height);
}

// The bar's share of the full length, rounded down: 30 of 120 with 200 pixels gives 50. The
// maximum is the divisor and must not be 0.
int AniSlot::LengthOf(int current, int maximum, int full)
{
    // The product passes 32 bits for large values (a bar of 200 pixels with
    // millions of points): it is formed in 64 bits.
    const int64_t length = int64_t(current) * int64_t(full) / int64_t(maximum);
    // A negative full length is raised to 0 first, since clamp needs an upper bound that is not
    // below the lower one.
    return int(std::clamp<int64_t>(length, 0, std::max(full, 0)));
}

void AniSlot::SetValues(int current, int maximum, bool slide)
{
    // The value wins over the maximum: 150 of 100 becomes 150 of 150, a full bar, and the raised
    // maximum is the one stored below.
    if (current > maximum)
    {
        alert("AniSlot::iCurValue>iMaxValue %d ,%d", current, maximum);
        maximum = current;
    }
    // Values out of range leave the stored ones alone, and the length is then worked out from what
    // is stored, not from the arguments.
    if (current >= 0)
        m_iCurValue = current;
    if (maximum > 0)
        m_iMaxValue = maximum;
    const int full = m_iChangeX ? m_iMaxWidth : m_iMaxHeight;
    const int target = LengthOf(m_iCurValue, m_iMaxValue, full);
    // A length of -1 means nothing has been shown yet, so there is no point to slide from and the
    // first value appears at once.
    if (m_iCurLen == -1 || !slide)
    {
        ApplyLength(target);
        return;
    }
    // Stops a slide still under way, so two timers do not pull at the length. The new slide starts
    // from m_iCurLen, the length the old one had reached.
    killtimer("changing");
    // Starting at the target means no visible slide; the branches below move the start back to the
    // shown length when the flag for that direction is on. Going from 50 to 80 with m_iAddAni set
    // slides from 50, without it the timer runs from 80 to 80.
    int from = target;
    if (target > m_iCurLen)
    {
        if (m_iAddAni)
            from = m_iCurLen;
    }
    else if (target < m_iCurLen)
    {
        if (m_iSubAni)
            from = m_iCurLen;
    }
    else
    {
        // The length is already right, but it is applied again because the full size or the
        // position may have changed since.
        ApplyLength(target);
        return;
    }
    // The slide's direction off: from equals to, so the first frame jumps
    // and the timer still runs its time.
    setParamTimer("changing", std::to_string(from).c_str(), std::to_string(target).c_str(), m_iAniTime, 0, "",
                  "changing", 1);
}

// Shows one length, across or upwards. Across, either the item or its picture is resized, as
// m_bResizeSelf says. Upwards, the item itself is moved and resized whatever that flag says. With
// m_iY 100, a full height of 80 and length 20, the item goes to y 160 with height 20, so its
// bottom edge stays at 180.
void AniSlot::ApplyLength(int length)
{
    Item* img = GetImg();
    if (m_iChangeX)
    {
        if (m_bResizeSelf)
            setSize(length, m_iMaxHeight);
        else if (img)
            img->setSize(length, m_iMaxHeight);
    }
    else
    {
        // The bottom edge stays at y + full height; the picture keeps its
        // place on screen while the item's top edge moves.
        setPos(m_iX, m_iY + m_iMaxHeight - length);
        setSize(m_iMaxWidth, length);
        ixprobe::getInstance()->trace("icurlen:: %d \n", length);
        // The picture is shifted up by as much as the item moved down: in the example above by
        // -60, which puts it back at 100 on screen.
        if (img)
            img->setPos(0, length - m_iMaxHeight);
    }
    // A picture shifted or sized for length 0 is hidden outright and comes back with the next
    // length above 0.
    if (img)
        img->setVisible(length != 0);
    // Recorded on every frame of a slide too, so a value arriving midway continues from what is on
    // screen.
    m_iCurLen = length;
}

// Measures whichever object carries the bar, the item or its picture; in picture mode without a
// live picture the answer is 0.
int AniSlot::GetShowX() const
{
    if (m_bResizeSelf)
        return getWidth();
    Item* img = GetImg();
    return img ? img->getWidth() : 0;
}

int AniSlot::GetShowY() const
{
    if (m_bResizeSelf)
        return getHeight();
    Item* img = GetImg();
    return img ? img->getHeight() : 0;
}

namespace
{
// A setter of one integer field; ERR without argument.
template <int AniSlot::*Field> script::Ret setField(AniSlot& s, script::MemberArgs& a)
{
    if (a.count() < 1)
        return script::Ret::err();
    // Only the field changes and nothing is redrawn: a new flag or time counts from the next value
    // on.
    s.*Field = int(a.toLong(0));
    return script::Ret::ok();
}
} // namespace

const script::MemberTable& AniSlot::scriptMemberTable()
{
    using M = script::Members<AniSlot>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<AniSlot, Item>({
        M::method("SetMaxSize",
                  [](AniSlot& s, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      s.SetMaxSize(int(a.toLong(0)), int(a.toLong(1)));
                      return Ret::ok();
                  }).doc("(width, height) the size of a full bar"),
        M::method("SetMix",
                  [](AniSlot& s, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      s.SetMaxSize(int(a.toLong(1)), int(a.toLong(2)));
                      // The maximum is stored without working out a new length; it takes effect
                      // when SetCurValue next uses it.
                      s.m_iMaxValue = int(a.toLong(0));
                      return Ret::ok();
                  }).doc("(maximum, width, height) the maximum value and the size of a full bar"),
        M::method("SetAddAni", &setField<&AniSlot::m_iAddAni>).doc("(on) a growing value slides the bar to its new length"),
        M::method("SetSubAni", &setField<&AniSlot::m_iSubAni>).doc("(on) a shrinking value slides the bar to its new length"),
        M::method("SetAniType",
                  [](AniSlot& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      s.m_bResizeSelf = a.toLong(0) != 0 ? 1 : 0;
                      return Ret::ok();
                  }).doc("(on) 1 sizes the bar item itself, 0 sizes its picture"),
        M::method("SetAniTime", &setField<&AniSlot::m_iAniTime>).doc("(ms) how long a slide takes"),
        M::method("SetImg",
                  [](AniSlot& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      s.m_img = ksc::ItemArgument(a, 0);
                      return Ret::ok();
                  }).doc("(item) the picture that shows the bar"),
        M::method("SetIsChangeX", &setField<&AniSlot::m_iChangeX>).doc("(on) 1: the bar grows across; 0: it grows upwards from its bottom edge"),
        M::method("SetPos",
                  [](AniSlot& s, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      s.m_iX = int(a.toLong(0));
                      s.m_iY = int(a.toLong(1));
                      return Ret::ok();
                  }).doc("(x, y) where the bar stands, for an upward bar"),
        M::method("InitValue",
                  [](AniSlot& s, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      s.SetValues(int(a.toLong(0)), int(a.toLong(1)), false);
                      return Ret::ok();
                  }).doc("(value, maximum) the values, shown at once"),
        M::method("SetValue",
                  [](AniSlot& s, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      s.SetValues(int(a.toLong(0)), int(a.toLong(1)), true);
                      return Ret::ok();
                  }).doc("(value, maximum) the values, the bar sliding to its new length when set so"),
        M::method("SetMaxValue",
                  [](AniSlot& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      s.SetValues(s.m_iCurValue, int(a.toLong(0)), true);
                      return Ret::ok();
                  }).doc("(maximum) a new maximum, with the current value"),
        M::method("SetCurValue",
                  [](AniSlot& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // A value above the stored maximum raises it for later calls too: after 150
                      // with a maximum of 100, a value of 75 shows half a bar.
                      s.SetValues(int(a.toLong(0)), s.m_iMaxValue, true);
                      return Ret::ok();
                  }).doc("(value) a new current value, with the maximum"),
        M::method("changing",
                  [](AniSlot& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const int length = int(a.toLong(0));
                      ixprobe::getInstance()->trace("changing value %d\n", length);
                      s.ApplyLength(length);
                      return Ret::ok();
                  }).doc("(length) shows the bar at that length (its slide timer calls it every frame)"),
        M::method("GetShowX", [](AniSlot& s, MemberArgs&) { return Ret::integer(s.GetShowX()); }).doc("() the width shown now"),
        M::method("GetShowY", [](AniSlot& s, MemberArgs&) { return Ret::integer(s.GetShowY()); }).doc("() the height shown now"),
    });
    return t;
}
