/*
 * Simulates a line as a chain of points and passes the points to the frame model as vertex shader
 * constants. OnCreat builds the chain; after that, update runs one Step, which applies forces,
 * integration, bone pins, history and length constraints in that order, then hands the points
 * over. No velocity is stored: the gap between a point and its recorded earlier position stands
 * for it, so whatever moves a point, a pin or Noise included, also gives it speed. The frame model
 * keeps a bare pointer into m_Points, so that buffer must stay alive until the pointer is
 * withdrawn with null.
 */
#include "lm3dsoftline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "lm3dskinmodel.h"
#include "model/framemodel.h"
#include "scriptvalue.h"

namespace
{
constexpr float kGravityY = -0.1f;
} // namespace

// m_Points is freed with this object, so the frame model's pointer into it is withdrawn first,
// whether or not OnDelete has already done so.
SoftLine::~SoftLine()
{
    if (k3d::model::_FrameModel* model = get_FrameModel())
        model->SetVSConstants(nullptr, 0, kFirstRegister);
}

bool SoftLine::OnDelete()
{
    if (k3d::model::_FrameModel* model = get_FrameModel())
        model->SetVSConstants(nullptr, 0, kFirstRegister);
    // A deleted line pins nothing: its models go free, even the one it
    // hangs under in the item tree, which would otherwise be held by its
    // own child.
    m_Bindings.clear();
    return LM3D_FModel::OnDelete();
}

void SoftLine::OnCreat()
{
    LM3D_FModel::OnCreat();
    BuildChain(kPointCount);
}

void SoftLine::update()
{
    LM3D_FModel::update();
    // One update is one step of m_nStepTime milliseconds, however much real time has passed, so
    // the line's speed follows the update rate.
    Step();
}

// Puts every point at the origin, at rest, and drops all pins. The count is raised to at least 1
// because n - 1 is unsigned and would wrap for zero. Coincident points have no direction between
// them, so the constraints leave them alone until a pin or Noise pulls them apart.
void SoftLine::BuildChain(int count)
{
    const size_t n = static_cast<size_t>(std::max(count, 1));
    m_Points.assign(n, Point{0, 0, 0, 1.0f});
    m_States.assign(n, PointState{0, 0, 0, 0, 0, 0});
    m_Segments.assign(n - 1, 0.0f);
    m_Before.assign(n, Point{0, 0, 0, 1.0f});
    m_Bindings.clear();
}

void SoftLine::Step()
{
    const size_t n = m_Points.size();
    if (n == 0)
        return;
    // Forces: gravity, and a drag against the last displacement that never
    // exceeds what stops it within one step.
    const float dt = static_cast<float>(m_nStepTime) / 1000.0f;
    for (size_t i = 0; i < n; ++i)
    {
        const Point& p = m_Points[i];
        PointState& st = m_States[i];
        const float dx = p.x - st.px, dy = p.y - st.py, dz = p.z - st.pz;
        const float s = std::sqrt(dx * dx + dy * dy + dz * dz);
        st.ax = 0;
        st.ay = kGravityY;
        st.az = 0;
        if (s > 0 && dt > 0)
        {
            // The second term grows with the square of the speed. The first, multiplied by the
            // half dt squared used in the integration, is exactly s, so it cancels the carried
            // displacement without reversing it. The two meet at s = 2 / 1.1, about 1.82 units; a
            // point that moved further loses all its carried speed.
            const float drag = std::min(2.0f * s / (dt * dt), 1.1f * (s / dt) * (s / dt));
            st.ax -= dx / s * drag;
            st.ay -= dy / s * drag;
            st.az -= dz / s * drag;
        }
    }
    // Integration.
    m_Before = m_Points;
    // Half the step squared, in seconds: a step of 20 ms gives 400 * 0.5 / 1000000 = 0.0002.
    const float c = static_cast<float>(m_nStepTime * m_nStepTime) * 0.5f / 1000.0f / 1000.0f;
    for (size_t i = 0; i < n; ++i)
    {
        Point& p = m_Points[i];
        const PointState& st = m_States[i];
        // Verlet integration: the last displacement is repeated, and the acceleration adds its
        // share.
        p.x += (p.x - st.px) + st.ax * c;
        p.y += (p.y - st.py) + st.ay * c;
        p.z += (p.z - st.pz) + st.az * c;
        p.w = 1.0f;
    }
    // Pins: a model deleted while bound has no current matrices and pins
    // nothing.
    for (Binding& b : m_Bindings)
    {
        LM3D_SkinModel* model = b.model.get();
        const K3Matrix4* m = model ? model->get_CurBoneMatrix(static_cast<int>(b.bone)) : nullptr;
        if (!m || b.point < 0 || static_cast<size_t>(b.point) >= n)
            continue;
        Point& p = m_Points[static_cast<size_t>(b.point)];
        p.x = m->_41;
        p.y = m->_42;
        p.z = m->_43;
    }
    // History: the positions before integration.
    for (size_t i = 0; i < n; ++i)
    {
        // Taken from before the integration, so that the moves made by pins and constraints count
        // as velocity in the next step.
        m_States[i].px = m_Before[i].x;
        m_States[i].py = m_Before[i].y;
        m_States[i].pz = m_Before[i].z;
    }
    // Constraints, applied at once so that later segments see the moves.
    const size_t segments = m_Segments.size();
    if (segments > 0)
    {
        const float rest = m_fLength / static_cast<float>(segments);
        // Correcting one segment disturbs its neighbour, so the sweep is repeated to bring all of
        // them closer to the rest length.
        for (int pass = 0; pass < kPasses; ++pass)
            for (size_t i = 0; i < segments; ++i)
            {
                Point& a = m_Points[i];
                Point& b = m_Points[i + 1];
                const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
                const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
                const float weights = a.w + b.w;
                if (dist <= 0 || !(weights > 0))
                    continue;
                const float e = dist - rest;
                // The error is split by weight. With a length of 2.0 over 15 segments the rest
                // length is 0.133; two points 0.2 apart with equal weights each move 0.033 towards
                // the other. Below the rest length e is negative and pushes them apart.
                const float r = a.w / weights;
                const float nx = dx / dist, ny = dy / dist, nz = dz / dist;
                a.x += nx * e * r;
                a.y += ny * e * r;
                a.z += nz * e * r;
                b.x -= nx * e * (1 - r);
                b.y -= ny * e * (1 - r);
                b.z -= nz * e * (1 - r);
            }
    }
    // The frame model keeps the pointer until it draws.
    if (k3d::model::_FrameModel* model = get_FrameModel())
        model->SetVSConstants(&m_Points[0].x, static_cast<uint32_t>(n), kFirstRegister);
}

void SoftLine::Noise()
{
    if (m_Points.size() <= static_cast<size_t>(kNoisePoint))
        return;
    const int r1 = std::rand();
    const int r2 = std::rand();
    // Only x and y change, and the recorded earlier position stays, so the next step sees the
    // throw as a displacement.
    Point& p = m_Points[kNoisePoint];
    p.x = static_cast<float>(r1) * 7.0f / 32767.0f;
    p.y = static_cast<float>(r2) * 2.0f / 32767.0f;
}

bool SoftLine::BindTo(int point, LM3D_SkinModel* model, const char* bone)
{
    if (!model || point < 0 || static_cast<size_t>(point) >= m_Points.size())
        return false;
    // Kept unsigned, then cast back to int in Step, so a negative result of the search survives
    // the round trip.
    const uint32_t index = static_cast<uint32_t>(model->FindBoneByName(bone));
    // A point has at most one pin; a second one would make the result depend on the order of the
    // list.
    for (Binding& b : m_Bindings)
        if (b.point == point)
        {
            b.model = model;
            b.bone = index;
            return true;
        }
    m_Bindings.push_back(Binding{script::VREFT<LM3D_SkinModel>(model), index, point});
    return true;
}

// ---- script members ----

const script::MemberTable& SoftLine::scriptMemberTable()
{
    using M = script::Members<SoftLine>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<SoftLine, LM3D_FModel>({
        M::method("noise",
                  [](SoftLine& l, MemberArgs&)
                  {
                      l.Noise();
                      return Ret::ok();
                  })
            .doc("() throws the point next to the last to a random place (x 0 to 7, y 0 to 2); the next steps "
                 "swing it back"),
        M::method("length",
                  [](SoftLine& l, MemberArgs& a)
                  {
                      const double length = a.count() > 0 ? a.toDouble(0) : 0.0;
                      // A length that is no number would spread through every point.
                      if (a.count() < 1 || !std::isfinite(static_cast<float>(length)))
                          return Ret::err();
                      l.set_Length(static_cast<float>(length));
                      return Ret::ok();
                  })
            .doc("(length) the whole line's length, shared equally by its 15 segments (2.0 at first); a value "
                 "that is no finite number is refused"),
        M::method("bindto",
                  [](SoftLine& l, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      script::ScriptObject* o = a.object(1);
                      VREF inner = o ? o->exuviate() : VREF();
                      script::ScriptObject* target = inner ? inner.get() : o;
                      VREF skin = target ? target->QueryInterface("LM3D_SkinModel") : VREF();
                      auto* model = dynamic_cast<LM3D_SkinModel*>(skin.get());
                      const long point = a.toLong(0);
                      // The range is tested on the long, before the cast to int could cut it.
                      // BindTo tests again, against the chain's real size.
                      if (point < 0 || point >= kPointCount || !model)
                          return Ret::err();
                      return l.BindTo(static_cast<int>(point), model, a.cstr(2)) ? Ret::ok() : Ret::err();
                  })
            .doc("(point, skinmodel, bone) pins the point (0 to 15) to the bone (a name the model lacks: the "
                 "model's own place); again for the same point replaces its pin"),
    });
    return t;
}
