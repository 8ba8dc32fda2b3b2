#pragma once
// SoftLine ("SoftLine"): a rope that hangs and swings. A chain of 16
// points joined by 15 segments of equal rest length is integrated by
// position (Verlet) at a fixed step of 30 ms under gravity and a bounded
// air drag, held at length by three passes of distance constraints, and
// optionally pinned to bones of skin models. It is a frame model: its
// model (through "src") draws the line, reading the points from the vertex
// shader constants at register 128 on (x, y, z, weight each), which every
// step hands it.
//
// The counts never change after OnCreat, so the points' storage that the
// frame model keeps a pointer to stays where it is. A binding holds its
// skin model by a counted reference: a model deleted while bound pins
// nothing any more and the line goes on. Without a frame model the step
// skips the hand-over. Main thread only.
#include <cstdint>
#include <vector>

#include "lm3dfmodel.h"

class LM3D_SkinModel;

class LUMO3D_API SoftLine : public LM3D_FModel
{
    LM3D_SCRIPT_CLASS(SoftLine, LM3D_FModel)

public:
    static constexpr int kPointCount = 16;
    static constexpr uint32_t kFirstRegister = 128;
    // The point "noise" throws about: the one next to the last.
    static constexpr int kNoisePoint = 14;
    static constexpr int kPasses = 3;

    struct Point
    {
        float x, y, z, w; // w: the point's share of a correction
    };
    struct PointState
    {
        float px, py, pz; // before the last step
        float ax, ay, az; // for the next step
    };
    struct Binding
    {
        script::VREFT<LM3D_SkinModel> model;
        uint32_t bone;
        int point;
    };

    SoftLine() = default;
    SoftLine(const SoftLine&) = delete;
    SoftLine& operator=(const SoftLine&) = delete;
    ~SoftLine() override;

    void OnCreat() override;
    // The frame model lets go of the points before the line does, and the
    // pins let go of their models.
    bool OnDelete() override;
    // The frame model's update, then one step.
    void update() override;

    // The chain rebuilt with count points at the origin, no bindings.
    void BuildChain(int count);
    // One step of the simulation (what each update adds to the frame
    // model's).
    void Step();
    // Point 14 jumps to a random place: x from 0 to 7, y from 0 to 2.
    void Noise();
    float get_Length() const { return m_fLength; }
    float set_Length(float length) { return m_fLength = length; }
    // Pins the point (0 to 15) to the model's bone; a binding of the same
    // point is replaced. False, nothing changed, for a point outside the
    // chain or no model.
    bool BindTo(int point, LM3D_SkinModel* model, const char* bone);

    int get_StepTime() const { return m_nStepTime; }
    const std::vector<Point>& get_Points() const { return m_Points; }
    std::vector<Point>& Points() { return m_Points; }
    const std::vector<PointState>& get_States() const { return m_States; }
    const std::vector<Binding>& get_Bindings() const { return m_Bindings; }
    size_t get_SegmentCount() const { return m_Segments.size(); }

private:
    int m_nStepTime = 30;
    std::vector<Point> m_Points;
    std::vector<PointState> m_States;
    std::vector<Binding> m_Bindings;
    float m_fLength = 2.0f;
    std::vector<float> m_Segments;
    std::vector<Point> m_Before; // the positions before integration, reused
};
