// The effect model links against the same matrix arithmetic written with
// glm, in the same iterations (paired.h).
//
// BM_LinkGetMatrix/<class>: one link of each of the twelve classes, asked
// for its matrix 64 times per iteration. The movable links follow a turned,
// scaled movable; the bone links a bone of a two-bone skin model whose
// animation stands (the model's bones are up to date, as within a frame
// where several effects ask the same model). The glm side does what the
// class does, taking its input matrices (world matrices, the bone's current
// matrix, the emission point) through the same accessors on every call: the
// offset and extra products, the row normalization, the quaternion of a
// world matrix and the upright placement; for F_S_R, which composes its target's world
// again, also what the target's node computes with it (the world box from
// its corners, the inverse). The NF classes answer their stored matrix; so
// does the glm side. Reports ours_over_glm (time ratio; aim <= 1.5).
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "d3d9layer.h"
#include "effect/effmodellinks.h"
#include "effect/particlelocctrl.h"
#include "k3ddevice.h"
#include "lm3danictrl.h"
#include "k3dparticle.h"
#include "lm3dparticle.h"
#include "lm3dskinmodel.h"
#include "modelfiles.h"
#include "modelfixture.h"
#include "paired.h"
#include "window.h"
#include "winwindow.h"

namespace
{
// Both timed loops run this many calls and the per-call counters divide by it, so one constant
// keeps the two sides and the reported times in step.
constexpr int kCalls = 64;

struct Device
{
    // The null backend is selected before the engine device is created, and the window exists
    // before it because the device takes its handle. Initialize comes before BuildDevice.
    Device()
    {
        D3D9SetBackend(D3D9_BACKEND_NULL);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "ksc_effects_bench";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "ksc_effects_bench", "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                 nullptr, nullptr);
        device = REF<k3d::_Device>(new k3d::_Device(window));
        device->Initialize();
        device->BuildDevice();
    }
    ~Device()
    {
        // The device was made with the window's handle, so its reference is dropped first and the
        // window destroyed after.
        device = nullptr;
        DestroyWindow(window);
    }
    HWND window;
    REF<k3d::_Device> device;
};

// Builds one animation key: a turn by angle radians about z and a shift by y. The quaternion holds
// half angles, so 1.2 gives z = sin(0.6), about 0.565, and w = cos(0.6), about 0.825. MatrixB is
// copied from MatrixA, so the copy has to come after BuildMatrixA, which in turn needs the
// rotation and position already set.
k3d::model::BoneNode Key(float angle, float y)
{
    k3d::model::BoneNode n = k3d::model::DefaultBoneNode();
    n.Rotation = D3DXQUATERNION(0, 0, std::sin(angle / 2), std::cos(angle / 2));
    n.Position = D3DXVECTOR3(0, y, 0);
    n.PositionW = 1.0f;
    k3d::model::BuildMatrixA(n);
    n.MatrixB = n.MatrixA;
    return n;
}

// Two bones, "lower" and "upper", the upper turned by an action.
struct TwoBoneModel
{
    explicit TwoBoneModel(k3d::_Device& device) : model(new LM3D_SkinModel())
    {
        model->OnCreat();
        modeltest::SkeletonSpec s;
        s.parts = {modeltest::Part(0)};
        // The order fixes the bone indices: "lower" is 0 and has no parent, "upper" is 1 and hangs
        // from bone 0. The links find the bone by the name "upper", the glm side by index 1, so a
        // reordering here would make them read different bones.
        s.bones = {modeltest::Bone(u"lower", -1), modeltest::Bone(u"upper", 0)};
        modeltest::ActionSpec a;
        a.part = 0;
        // Two key times, 0 and 1000, go with the two keys given for each bone below.
        a.keyTime = modeltest::Table({0, 1000}, 1000);
        a.bones = {modeltest::ActionBone{0, {Key(0, 0), Key(0, 0)}, {}},
                   modeltest::ActionBone{1, {Key(0, 1), Key(1.2f, 1)}, {}}};
        skeleton = REF<k3d::model::_Skeleton>(new k3d::model::_Skeleton(&device));
        skeleton->Load(modeltest::ReadBack(modeltest::SkeletonFile(s)).get(), "two");
        action = REF<k3d::model::_ActionPart>(new k3d::model::_ActionPart(&device));
        action->Load(modeltest::ReadBack(modeltest::ActionFile(a)).get(), "two");
        model->get_SkinPlayer()->set_Skeleton(skeleton.get());
        model->get_SkinPlayer()->SetPart(action.get(), model->get_TimeTick());
        model->get_AniCtrl()->set_OrigDuration(1000);
        model->get_AniCtrl()->ClipI(0, 1000);
        model->get_AniCtrl()->Start();
        // Advances the shared clock after Start and before AniLoop, so the loop sees 400 of the
        // clip's 1000, between the two keys and not on one of them. Nothing in this benchmark
        // moves the clock again, which is why the pose stands during the runs.
        Window::CURTIME += 400;
        model->get_AniCtrl()->AniLoop();
        K3Matrix4 place;
        // The rotation call writes the whole matrix, so the translation is set after it. The turn
        // gives the upright classes a model rotation other than the identity.
        D3DXMatrixRotationYawPitchRoll(&place, 0.7f, 0.2f, 0);
        place._41 = 3;
        place._43 = 1;
        model->set_Matrix(place);
    }
    ~TwoBoneModel()
    {
        model->OnDelete();
        model = nullptr;
    }
    script::VREFT<LM3D_SkinModel> model;
    REF<k3d::model::_Skeleton> skeleton;
    REF<k3d::model::_ActionPart> action;
};

// Both libraries keep the translation in the last four floats, so the 16 floats are taken as they
// lie: row i of a K3Matrix4 becomes column i in glm. That transposes the matrix and so reverses
// products: the row-vector product offset * world is written G(world) * G(offset), and the
// rightmost factor acts first.
glm::mat4 G(const K3Matrix4& m)
{
    return glm::make_mat4(&m._11);
}

// Scales the three axes to length 1 and keeps their fourth components and the translation column.
// The target's axes, of length 2, are halved, which removes its scale but keeps its turn.
glm::mat4 Normalized(glm::mat4 m)
{
    for (int c = 0; c < 3; ++c)
    {
        glm::vec3 axis(m[c]);
        const float length = glm::length(axis);
        // An axis of length zero stays as it is; dividing it would give NaN.
        if (length > 0)
            axis /= length;
        m[c] = glm::vec4(axis, m[c][3]);
    }
    return m;
}

// Combines a position with the rotation of another matrix. Going through a normalized quaternion
// leaves a pure rotation, and the translation of rotationOf is not used because column 3 is
// overwritten with at.
glm::mat4 Upright(const glm::vec3& at, const glm::mat4& rotationOf)
{
    const glm::quat q = glm::normalize(glm::quat_cast(glm::mat3(rotationOf)));
    glm::mat4 out = glm::mat4_cast(q);
    out[3] = glm::vec4(at, 1.0f);
    return out;
}

// A particle system with an engine model of the benchmark's own device.
class BenchParticle : public LM3D_Particle
{
public:
    explicit BenchParticle(k3d::_Device* device)
    {
        m_pModel = REF<k3d::_ParticleModel>(new k3d::_ParticleModel(device));
    }
};

struct World
{
    World() : bones(*device.device)
    {
        target = new LM3D_Movable();
        target->OnCreat();
        K3Matrix4 m;
        D3DXMatrixRotationYawPitchRoll(&m, 1.5708f, 0.3f, 0);
        // Scales only the 3x3 part by 2, so classes that keep the target's scale give another
        // result than those that drop it.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m.m[r][c] *= 2.0f;
        m._41 = 1;
        m._42 = 2;
        m._43 = 3;
        target->set_Matrix(m);
        holder = new LM3D_Movable();
        holder->OnCreat();
        // m is reused: the rotation call overwrites all of it, so the target's scale and
        // translation don't carry over to the holder.
        D3DXMatrixRotationY(&m, -1.1f);
        m._41 = -4;
        holder->set_Matrix(m);
        particle = new BenchParticle(device.device.get());
        auto* at = new Pos_ParticleLocationCtrl(K3Vector3(4, 5, 6));
        particle->set_Location(at);
        // Gives up the reference that came from new once the particle has the controller; the
        // Particle peer later fetches it from there.
        at->Release();
        K3Matrix4 r, t;
        D3DXMatrixRotationX(&r, 0.5f);
        D3DXMatrixTranslation(&t, 0, 0.5f, 0.25f);
        // With row vectors the left factor acts first: turn by 0.5 about x, then shift by (0, 0.5,
        // 0.25). The shift is therefore not turned.
        D3DXMatrixMultiply(&offset, &r, &t);
    }
    ~World()
    {
        for (Item* i : {static_cast<Item*>(target.get()), static_cast<Item*>(holder.get())})
            i->OnDelete();
    }
    // Has to stay declared before bones: members are built in declaration order and bones takes
    // the finished device. Destruction runs in reverse, so the device goes last.
    Device device;
    TwoBoneModel bones;
    script::VREFT<LM3D_Movable> target, holder;
    script::VREFT<LM3D_Particle> particle;
    K3Matrix4 offset;
};

// Created on the first call and shared by all cases. It is never deleted, so no engine object is
// torn down during static destruction at exit.
World& TheWorld()
{
    static World* w = new World();
    return *w;
}

// Read in rows of four, an identity with the last row 0,1,0,1: a shift by 1 along y. The link gets
// the text, the glm side the matrix ExtraMatrix makes of it.
const char* const kExtra = "1,0,0,0,0,1,0,0,0,0,1,0,0,1,0,1";

// make returns a new link that the caller takes over. peer works in two stages: the outer function
// runs once per benchmark run, and the function it returns runs for each call. Whatever has to
// follow a moving target must be read in the inner one.
struct Case
{
    const char* name;
    std::function<LM3D_ModelLink*(World&)> make;
    // The same work with glm on matrices read before the run.
    std::function<std::function<glm::mat4()>(World&)> peer;
};

// The position in this list is the benchmark's argument, so its length has to match the DenseRange
// at the registration; an argument past the end would index outside the vector.
std::vector<Case> Cases()
{
    return {
        {"Pos", [](World&) { return new LM3D_ModelLink_Pos(K3Vector3(1, 2, 3)); },
         [](World&)
         {
             const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
             return [m] { return m; };
         }},
        {"Particle", [](World& w) { return new LM3D_ModelLink_Particle(w.particle.get()); },
         [](World& w)
         {
             k3d::_ParticleLocationCtrl* ctrl = w.particle->get_Location();
             return [ctrl]
             {
                 const K3Vector3 at = ctrl->Sample();
                 return glm::translate(glm::mat4(1.0f), glm::vec3(at.x, at.y, at.z));
             };
         }},
        {"F_NS_NR", [](World& w) { return new LM3D_ModelLink_F_NS_NR(w.target.get(), w.offset); },
         [](World& w)
         {
             // Only the translation column of the target's world is used, here (1, 2, 3), so
             // neither its turn nor its scale of 2 reaches the result.
             const glm::mat4 o = G(w.offset);
             LM3D_Movable* t = w.target.get();
             return [o, t]
             { return glm::translate(glm::mat4(1.0f), glm::vec3(G(t->get_WorldMatrix())[3])) * o; };
         }},
        {"F_S_R", [](World& w) { return new LM3D_ModelLink_F_S_R(w.target.get(), w.offset); },
         [](World& w)
         {
             const glm::mat4 o = G(w.offset);
             LM3D_Movable* t = w.target.get();
             const K3RadiusBox3& b = w.target->get_BoundBox();
             const glm::vec3 lo(b.min.x, b.min.y, b.min.z), hi(b.max.x, b.max.y, b.max.z);
             // The target's world composed again as its node does it: the
             // local times the identity parent, the world box from the
             // eight corners, the inverse; then the offset.
             return [o, t, lo, hi]
             {
                 const glm::mat4 world = glm::mat4(1.0f) * G(t->get_Matrix());
                 // The limits start reversed, so the first corner replaces both.
                 glm::vec3 bmin(1e30f), bmax(-1e30f);
                 for (int c = 0; c < 8; ++c)
                 {
                     // The bits of c choose the corner: 4 for x, 2 for y, 1 for z. For example, c
                     // = 5 gives (hi.x, lo.y, hi.z).
                     const glm::vec4 p(c & 4 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 1 ? hi.z : lo.z, 1.0f);
                     const glm::vec4 q = world * p;
                     bmin = glm::min(bmin, glm::vec3(q) / q.w);
                     bmax = glm::max(bmax, glm::vec3(q) / q.w);
                 }
                 // The returned matrix depends on neither the box nor the inverse, so without
                 // these calls the compiler could drop that work and the glm side would look too
                 // fast.
                 benchmark::DoNotOptimize(bmin);
                 benchmark::DoNotOptimize(bmax);
                 glm::mat4 inverse = glm::inverse(world);
                 benchmark::DoNotOptimize(inverse[0][0]);
                 return world * o;
             };
         }},
        {"F_NS_R", [](World& w) { return new LM3D_ModelLink_F_NS_R(w.target.get(), w.offset); },
         [](World& w)
         {
             const glm::mat4 o = G(w.offset);
             LM3D_Movable* t = w.target.get();
             return [o, t] { return Normalized(G(t->get_WorldMatrix())) * o; };
         }},
        {"NF_NS_R", [](World& w) { return new LM3D_ModelLink_NF_NS_R(w.target.get(), w.offset); },
         [](World& w)
         {
             // Computed once in the outer stage; the timed function returns just the stored copy.
             const glm::mat4 r = Normalized(G(w.target->get_WorldMatrix())) * G(w.offset);
             return [r] { return r; };
         }},
        {"Bone_F_NS_R",
         [](World& w)
         { return new LM3D_ModelLink_Bone_F_NS_R(w.bones.model.get(), "upper", w.offset, kExtra); },
         [](World& w)
         {
             // The product acts from the right: the extra matrix first, then the offset, then the
             // bone's matrix without scale.
             const glm::mat4 o = G(w.offset), e = G(effmodellink::ExtraMatrix(kExtra));
             LM3D_SkinModel* m = w.bones.model.get();
             return [o, e, m] { return Normalized(G(*m->get_CurBoneMatrix(1))) * o * e; };
         }},
        {"Bone_NF_NS_R",
         [](World& w)
         { return new LM3D_ModelLink_Bone_NF_NS_R(w.bones.model.get(), "upper", w.offset, kExtra); },
         [](World& w)
         {
             const glm::mat4 r = Normalized(G(*w.bones.model->get_CurBoneMatrix(1))) * G(w.offset) *
                                 G(effmodellink::ExtraMatrix(kExtra));
             return [r] { return r; };
         }},
        {"Bone_F_NS_NR",
         [](World& w)
         { return new LM3D_ModelLink_Bone_F_NS_NR(w.bones.model.get(), "upper", w.offset, kExtra); },
         [](World& w)
         {
             const glm::mat4 o = G(w.offset), e = G(effmodellink::ExtraMatrix(kExtra));
             LM3D_SkinModel* m = w.bones.model.get();
             // The bone gives only the position; the rotation comes from the model's world matrix,
             // so the bone's own turn has no effect.
             return [o, e, m]
             { return Upright(glm::vec3(G(*m->get_CurBoneMatrix(1))[3]), G(m->get_WorldMatrix())) * o * e; };
         }},
        {"Bone_NF_NS_NR",
         [](World& w)
         { return new LM3D_ModelLink_Bone_NF_NS_NR(w.bones.model.get(), "upper", w.offset, kExtra); },
         [](World& w)
         {
             const glm::mat4 B = G(*w.bones.model->get_CurBoneMatrix(1));
             const glm::mat4 r = Upright(glm::vec3(B[3]), G(w.bones.model->get_WorldMatrix())) * G(w.offset) *
                                 G(effmodellink::ExtraMatrix(kExtra));
             return [r] { return r; };
         }},
        {"Bone_Weapon_F_NS_NR",
         [](World& w)
         {
             return new LM3D_ModelLink_Bone_Weapon_F_NS_NR(w.bones.model.get(), "upper", w.offset,
                                                           w.holder.get(), kExtra);
         },
         [](World& w)
         {
             // As in the upright bone case, but the rotation comes from the holder. The holder's
             // own position, x = -4, is not used.
             const glm::mat4 o = G(w.offset), e = G(effmodellink::ExtraMatrix(kExtra));
             LM3D_SkinModel* m = w.bones.model.get();
             LM3D_Movable* h = w.holder.get();
             return [o, e, m, h]
             { return Upright(glm::vec3(G(*m->get_CurBoneMatrix(1))[3]), G(h->get_WorldMatrix())) * o * e; };
         }},
        {"Bone_Weapon_NF_NS_NR",
         [](World& w)
         {
             return new LM3D_ModelLink_Bone_Weapon_NF_NS_NR(w.bones.model.get(), "upper", w.offset,
                                                            w.holder.get(), kExtra);
         },
         [](World& w)
         {
             const glm::mat4 B = G(*w.bones.model->get_CurBoneMatrix(1));
             const glm::mat4 r = Upright(glm::vec3(B[3]), G(w.holder->get_WorldMatrix())) * G(w.offset) *
                                 G(effmodellink::ExtraMatrix(kExtra));
             return [r] { return r; };
         }},
    };
}

void BM_LinkGetMatrix(benchmark::State& state)
{
    World& w = TheWorld();
    const Case c = Cases()[static_cast<size_t>(state.range(0))];
    state.SetLabel(c.name);
    script::VREFT<LM3D_ModelLink> link(c.make(w));
    std::function<glm::mat4()> peer = c.peer(w);
    // Both sides give the same placement.
    const float* ours = &link->GetMatrix()._11;
    const glm::mat4 theirs = peer();
    // Compares the 16 floats in memory order, which works because of the shared layout described
    // at G. The largest difference is reported as a counter and does not stop the run.
    float worst = 0;
    for (int i = 0; i < 16; ++i)
        worst = std::max(worst, std::fabs(ours[i] - glm::value_ptr(theirs)[i]));
    state.counters["max_difference"] = worst;
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            for (int i = 0; i < kCalls; ++i)
                benchmark::DoNotOptimize(link->GetMatrix()._41);
        },
        [&]
        {
            for (int i = 0; i < kCalls; ++i)
            {
                // Element [3][0] is the same float as _41 on the other side, so both loops keep
                // the same value alive.
                glm::mat4 m = peer();
                benchmark::DoNotOptimize(m[3][0]);
            }
        });
    // Paired times a whole batch of kCalls, so 6400 ns there becomes 100 ns per call. The ratio
    // needs no such step, as the factor cancels out.
    state.counters["ours_ns"] = state.counters["ours_ns"] / kCalls;
    state.counters["glm_ns"] = state.counters["glm_ns"] / kCalls;
}
// Both ends are included: 0 to 11 covers the twelve entries of Cases, and a new entry needs a
// higher upper bound to be run.
BENCHMARK(BM_LinkGetMatrix)->DenseRange(0, 11);
} // namespace

BENCHMARK_MAIN();
