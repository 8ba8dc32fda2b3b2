#pragma once
// UIHistChart ("histchart"): the newest values of a series as a row of
// coloured bars standing on the chart's bottom edge, newest on the right,
// with the top of the scale printed in the corner. The values come from its
// own "push" (pseudo-random test values): a self-contained show of the bar
// display, the colour ramp and the self-adjusting scale. The scale grows at
// once to any larger value and falls back to the largest value shown on
// every 21st addition, never below 1. "save" writes the values to a text
// file and opens it with the desktop's program. Main thread only.
#include <string>
#include <vector>

#include "item.h"
#include "ringbuffer.h"

class UIHistChart : public Item
{
    LUMO_SCRIPT_CLASS(UIHistChart, "UIHistChart", Item, Item)
    SCRIVO_MEMBER_TABLE(UIHistChart, Item)

public:
    // Capacities and bar counts above these are taken as these.
    static constexpr int kMaxSamples = 1 << 20;
    static constexpr int kMaxBars = 4096;
    // The scale never falls below this, so a bar's height is always a
    // division by a positive number.
    static constexpr float kMinScale = 1.0f;

    UIHistChart() = default;
    UIHistChart(const UIHistChart&) = delete;
    UIHistChart& operator=(const UIHistChart&) = delete;
    ~UIHistChart() override;

    // Adds the caption, a white "text" item at (0, 0).
    void OnCreated() override;
    // Deletes the bars.
    bool OnDelete() override;

    // A colour word (red in the low byte) of a hue, saturation and
    // lightness on a 0 .. 240 scale.
    static int HlsToRgb(float hue, float saturation, float lightness);

    void SetCapacity(int n);
    // n bars (negative: none), each bar width x bar height, side by side one
    // pixel apart along the top edge, background 0x000064 until drawn.
    void BuildBars(int n);
    // Pushes the value and redraws the bars and the caption.
    void AddSample(float v);
    // One line "%f\n" per value, oldest first; then the file is opened.
    // False when the file cannot be written.
    bool Save(const char* fileName);
    void SetChartSize(int width, int height);
    void set_BarWidth(int width) { m_nBarWidth = width; }

    const RingBuffer<float>& get_Samples() const { return m_Samples; }
    const std::vector<script::VREFT<Item>>& get_Bars() const { return m_Bars; }
    Item* get_Caption() const { return m_Caption.get(); }
    float get_Scale() const { return m_fScale; }
    float get_VisibleMax() const { return m_fVisibleMax; }
    int get_BarWidth() const { return m_nBarWidth; }
    int get_BarHeight() const { return m_nBarHeight; }

private:
    void DeleteBars();
    void Redraw();

    RingBuffer<float> m_Samples;
    std::vector<script::VREFT<Item>> m_Bars;
    float m_fScale = 10.0f;
    float m_fVisibleMax = 10.0f;
    int m_nBarWidth = 2;
    int m_nLowHue = 100;
    int m_nHighHue = 0;
    int m_nBarHeight = 10;
    int m_nPushesSinceRescale = 0;
    script::VREFT<Item> m_Caption;
};
