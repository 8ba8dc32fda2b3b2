#pragma once
// ScrollModel: the scroll bar's value and how it maps to thumb pixels,
// through model units (the thumb stands for 20 of them). Plain numbers, no
// item: the bar drives it, and it never divides by nothing (a total length
// of 0 or below is taken as 1, a k1 of 0 is refused, a pixel position with a
// scale of 0 keeps the value), so no value that is not a number comes out of
// finite inputs.
// Values to thumb pixels. Derived fields are recomputed by the operations
// only; conversions from float to integer truncate toward zero.
class ScrollModel
{
public:
    // Thumb length 20, range length 100, track length 100, then a span of 1.
    ScrollModel();

    void SetThumbLength(int n);
    void SetRangeLength(int n);
    void SetTrackLength(int n);
    // A total of 0 or below is taken as 1 (the scale divides by it).
    void SetTotal(int n);
    void SetScale(float s);
    void SetSpan(float d);
    // Refuses 0 and values that are not finite: offsets divide by k1.
    void SetK1(float k);
    // The offset stays. Bounds that are not finite are refused.
    void SetRange(float min, float max);
    void SetTrack(int start, int end);
    float GetValue() const { return m_offset + m_minimum; }
    // Clamped to the minimum, then to the maximum; not-a-number is refused.
    void SetValue(float v);
    void SetOffset(float o);
    void Step(float d) { SetValue(GetValue() + d); }
    // The value the thumb's pixel position stands for, not clamped; with a
    // scale of 0 the value stays.
    void SetFromPixel(int p);
    int ThumbPosition() const;
    int ThumbSize() const;
    int ThumbTravelEnd() const;

    float get_K1() const { return m_k1; }
    float get_ThumbLength() const { return m_thumbLength; }
    int get_RangeLength() const { return m_rangeLength; }
    int get_TrackLength() const { return m_trackLength; }
    int get_TrackStart() const { return m_trackStart; }
    int get_TrackEnd() const { return m_trackEnd; }
    float get_Minimum() const { return m_minimum; }
    float get_Maximum() const { return m_maximum; }
    float get_Total() const { return m_total; }
    float get_Scale() const { return m_scale; }
    float get_Span() const { return m_span; }
    float get_ThumbPixels() const { return m_thumbPixels; }
    float get_Offset() const { return m_offset; }
    float get_OffsetPixels() const { return m_offsetPixels; }

private:
    float m_k1 = 1.0f;
    float m_thumbLength = 20.0f;
    int m_rangeLength = 1;
    int m_trackLength = 100;
    int m_trackStart = 0;
    int m_trackEnd = 0;
    float m_minimum = 0.0f;
    float m_maximum = 0.0f;
    float m_total = 21.0f;
    float m_scale = 100.0f / 21.0f;
    float m_span = 1.0f;
    float m_thumbPixels = 2000.0f / 21.0f;
    float m_offsetUnits = 0.0f;
    float m_offsetPixels = 0.0f;
    float m_offset = 0.0f;
};
