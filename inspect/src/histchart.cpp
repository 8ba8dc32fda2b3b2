// The history chart (histchart.h).
#include "histchart.h"

#include <cstdio>
#include <cstdlib>

#include "qfxdiskname.h"
#include "shellopen.h"

namespace
{
// The runtime's colours are 0xRRGGBB; the ramp's words have red in the low
// byte.
int ToItemColour(int word)
{
    // Swaps the outer bytes and leaves green in the middle: 0x82FF00 (blue 0x82, green 0xFF, no
    // red) becomes 0x00FF82. Bits above the low 24 are dropped.
    return ((word & 0xFF) << 16) | (word & 0xFF00) | ((word >> 16) & 0xFF);
}
} // namespace

UIHistChart::~UIHistChart()
{
    // The bars go with the chart's own children; deleting them from here
    // would reach into a parent being destroyed.
    m_Bars.clear();
}

void UIHistChart::OnCreated()
{
    Item::OnCreated();
    Item* caption = __NEW(__FILE__, __LINE__, "text", this, true);
    // The chart works without a caption: m_Caption then stays empty and AddSample skips the text.
    if (!caption)
        return;
    m_Caption = caption;
    caption->setPos(0, 0);
    caption->setColor(0xFFFFFF);
}

bool UIHistChart::OnDelete()
{
    // The bars go while the chart itself is still whole, before the base class's deletion; m_Bars
    // is then empty when the destructor runs.
    DeleteBars();
    return Item::OnDelete();
}

void UIHistChart::DeleteBars()
{
    // A slot may be empty (its creation failed in BuildBars) or refer to a bar already destroyed
    // elsewhere; del is for live bars alone.
    for (script::VREFT<Item>& bar : m_Bars)
        if (bar && !bar->isDestroyed())
            bar->del();
    m_Bars.clear();
}

int UIHistChart::HlsToRgb(float hue, float saturation, float lightness)
{
    // 239, not 240: the top of the hue scale comes round to red again.
    const double h = hue / 239.0, s = saturation / 240.0, l = lightness / 240.0;
    // v is the largest channel and m, below, the smallest; they lie evenly about the lightness, so
    // m = 2l - v. The chart's bars use saturation 240 and lightness 120, which give v = 1 and m =
    // 0, the purest colours.
    const double v = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
    double r = 0, g = 0, b = 0;
    // Black has v = 0 and would divide by zero in sv, so it keeps the three zero channels.
    if (v > 0)
    {
        const double m = 2 * l - v;
        const double sv = (v - m) / v;
        const double h6 = h * 6;
        // The hue circle falls into six parts, in each of which one channel is v, one is m and the
        // third moves between them by the fraction f. Hue 100 gives h6 = 2.51: sextant 2, f =
        // 0.51, so red is 0, green 1 and blue 0.51.
        const int sextant = static_cast<int>(h6);
        const double f = h6 - sextant;
        const double vsf = v * sv * f;
        const double rising = m + vsf, falling = v - vsf;
        switch (sextant)
        {
        case 1:
            r = falling, g = v, b = m;
            break;
        case 2:
            r = m, g = v, b = rising;
            break;
        case 3:
            r = m, g = falling, b = v;
            break;
        case 4:
            r = rising, g = m, b = v;
            break;
        case 5:
            r = v, g = m, b = falling;
            break;
        // Sextant 0, and also 6, which hue 239 reaches exactly with f = 0: that is red again, as
        // at hue 0.
        default:
            r = v, g = rising, b = m;
            break;
        }
    }
    // Clips at 1 and cuts off the fraction: 0.5105 * 255 gives 130, so hue 100 ends as 0x82FF00.
    const auto byte = [](double c) { return static_cast<int>((c > 1.0 ? 1.0 : c) * 255); };
    return byte(r) + byte(g) * 256 + byte(b) * 65536;
}

void UIHistChart::SetCapacity(int n)
{
    // Only the upper limit is applied here; the ring itself takes a negative n as 0. The bars are
    // not redrawn, so they show the old values until the next sample.
    m_Samples.SetCapacity(n > kMaxSamples ? kMaxSamples : n);
}

void UIHistChart::BuildBars(int n)
{
    DeleteBars();
    if (n <= 0)
        return;
    if (n > kMaxBars)
        n = kMaxBars;
    // Sized up front so that a bar's index stays its column even when an earlier creation fails;
    // the empty slot is skipped wherever bars are used.
    m_Bars.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        Item* bar = __NEW(__FILE__, __LINE__, "item", this, true);
        if (!bar)
            continue;
        m_Bars[static_cast<size_t>(i)] = bar;
        // The extra pixel is the gap: at width 2 the bars start at x = 0, 3, 6 and so on. Redraw
        // uses the same step.
        bar->setPos(i * (m_nBarWidth + 1), 0);
        // The low hue's number itself, until the first redraw colours it.
        bar->setBgcolor(m_nLowHue);
        bar->setSize(m_nBarWidth, m_nBarHeight);
    }
}

void UIHistChart::AddSample(float v)
{
    // Without slots the value is not kept, so nothing it would change may
    // change either.
    if (m_Samples.Capacity() == 0)
        return;
    m_Samples.Push(v);
    // The scale has to grow before Redraw divides by it, or the new bar would stand taller than
    // the chart.
    if (v > m_fScale)
        m_fScale = v;
    Redraw();
    // This follows Redraw because it needs the m_fVisibleMax just computed there. The bars keep
    // the heights drawn with the former scale until the next sample, while the caption below
    // already prints the new one. With no bars the visible maximum is 0 and the scale drops to
    // kMinScale.
    if (++m_nPushesSinceRescale > 20)
    {
        m_fScale = m_fVisibleMax > kMinScale ? m_fVisibleMax : kMinScale;
        m_nPushesSinceRescale = 0;
    }
    if (m_Caption && !m_Caption->isDestroyed())
    {
        // Room enough for the largest float, whose 39 digits, point and one decimal take 41
        // characters.
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", m_fScale);
        m_Caption->setSrc(text);
    }
}

void UIHistChart::Redraw()
{
    const int count = m_Samples.Count();
    // Index of the sample in the leftmost bar. Ten samples on four bars give 6, so samples 6 to 9
    // show; three samples on five bars give -2, so they fill bars 2 to 4 and bars 0 and 1 are left
    // as they are.
    const int first = count - static_cast<int>(m_Bars.size());
    const int height = getHeight();
    m_fVisibleMax = 0;
    for (int i = first < 0 ? 0 : first; i < count; ++i)
    {
        const float value = m_Samples.At(i);
        if (value > m_fVisibleMax)
            m_fVisibleMax = value;
        Item* bar = m_Bars[static_cast<size_t>(i - first)].get();
        if (!bar || bar->isDestroyed())
            continue;
        // In a chart 50 high at scale 10, a value of 5 gives h = 25 and a top edge at y = 25, so
        // the bar stands on the bottom edge. Its hue is 100 - 100 * 5 / 10 = 50, halfway from the
        // low hue to the high one.
        const int h = static_cast<int>(height * value / m_fScale);
        bar->setSize(m_nBarWidth, h);
        bar->setPos((i - first) * (m_nBarWidth + 1), height - h);
        const float hue = m_nLowHue + (m_nHighHue - m_nLowHue) * value / m_fScale;
        bar->setBgcolor(ToItemColour(HlsToRgb(hue, 240, 120)));
    }
}

bool UIHistChart::Save(const char* fileName)
{
    if (!fileName || !*fileName)
        return false;
    FILE* f = qfx::disk::FOpen(fileName, "w");
    if (!f)
        return false;
    for (int i = 0; i < m_Samples.Count(); ++i)
        std::fprintf(f, "%f\n", m_Samples.At(i));
    // Buffered text may reach the disk only at fclose, so its result counts as the outcome. The
    // file is opened on the desktop after closing, when its content is complete.
    const bool written = std::fclose(f) == 0;
    if (written)
        lumo2::ShellOpenFile(fileName);
    return written;
}

void UIHistChart::SetChartSize(int width, int height)
{
    setSize(width, height);
    // Used by BuildBars alone; existing bars take the new height from getHeight at the next
    // redraw.
    m_nBarHeight = height;
}

const script::MemberTable& UIHistChart::scriptMemberTable()
{
    using M = script::Members<UIHistChart>;
    // Members that read arguments do nothing without them; every member
    // answers OK.
    static const script::MemberTable t = script::MemberTable::make<UIHistChart, Item>({
        M::method("datanum",
                  [](UIHistChart& c, script::MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          c.SetCapacity(static_cast<int>(a.toLong(0)));
                      return script::Ret::ok();
                  })
            .doc("(n) how many values the chart keeps (negative: none); the newest values held stay"),
        M::method("itemnum",
                  [](UIHistChart& c, script::MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          c.BuildBars(static_cast<int>(a.toLong(0)));
                      return script::Ret::ok();
                  })
            .doc("(n) rebuilds the chart with n bars (negative: none), each \"dx\" wide and as high as the "
                 "chart, one pixel apart"),
        M::method("push",
                  [](UIHistChart& c, script::MemberArgs&)
                  {
                      // Each value goes through AddSample, with its own redraw and step towards
                      // the rescale, so the fourth call on a new chart reaches the 21st. The ring
                      // starts with no slots: until "datanum" gives it some, these values are
                      // dropped.
                      for (int i = 0; i < 6; ++i)
                          c.AddSample(static_cast<float>(std::rand() % 100));
                      return script::Ret::ok();
                  })
            .doc("() adds six test values, whole numbers from 0 to 99 (the C library's rand), and redraws"),
        M::method("save",
                  [](UIHistChart& c, script::MemberArgs& a)
                  {
                      if (a.count() >= 1)
                      {
                          const std::string name(a.text(0));
                          c.Save(name.c_str());
                      }
                      return script::Ret::ok();
                  })
            .doc("(file) writes the values, one \"%f\" line each, oldest first, and opens the file with the "
                 "desktop's program for its type; a file that cannot be written is skipped"),
        M::method("dx",
                  [](UIHistChart& c, script::MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          c.set_BarWidth(static_cast<int>(a.toLong(0)));
                      return script::Ret::ok();
                  })
            .doc("(width) the bars' width in pixels; bars drawn from now on take it"),
        M::method("mincolor", [](UIHistChart&, script::MemberArgs&) { return script::Ret::ok(); })
            .doc("() does nothing"),
        M::method("maxcolor", [](UIHistChart&, script::MemberArgs&) { return script::Ret::ok(); })
            .doc("() does nothing"),
        M::method("size",
                  [](UIHistChart& c, script::MemberArgs& a)
                  {
                      if (a.count() >= 2)
                          c.SetChartSize(static_cast<int>(a.toLong(0)), static_cast<int>(a.toLong(1)));
                      return script::Ret::ok();
                  })
            .doc("(width, height) sizes the chart; bars made from now on are that high"),
    });
    return t;
}
