/*
 * Turns the clock into a playback position for a model's animation through a chain of linked
 * stages. The loop stage sits on the scale stage, that on the clip stage, and that on the
 * animation itself with its length. Most calls pass the current time to the loop stage, which
 * holds the playback state, while clip and scale settings are written straight into their own
 * stages. get_RenderPosition takes the loop's position back down the chain. The script table
 * exposes the same calls, with checks on the number of arguments.
 */
#include "lm3danictrl.h"

namespace k3d
{
LM3D_Animate::~LM3D_Animate() = default;

int LM3D_Animate::QueryInterface(uint64_t iid, void** out)
{
    // Only interface id 0 is answered here; other ids, and a null out, go to the base class.
    if (out && iid == 0)
    {
        // The caller receives a counted reference and has to release it.
        AddRef();
        *out = this;
        return 1;
    }
    return AuxIUnknown::QueryInterface(iid, out);
}
} // namespace k3d

// Each stage is given the address of the one beneath it. All four are members of this object, so
// the links hold for as long as it lives.
LM3D_AniCtrl::LM3D_AniCtrl() : m_Clip(&m_Animate), m_Scale(&m_Clip), m_Loop(&m_Scale) {}

LM3D_AniCtrl::~LM3D_AniCtrl()
{
    // The links are cut from the outermost stage inwards while all the stages still exist, so none
    // is destroyed while it points at another.
    m_Loop.ctrl = nullptr;
    m_Scale.ctrl = nullptr;
    m_Clip.ctrl = nullptr;
}

void LM3D_AniCtrl::Reset()
{
    m_Loop.Reset(Now());
}

void LM3D_AniCtrl::Start()
{
    m_Loop.Start(Now());
}

void LM3D_AniCtrl::Pause(int duration)
{
    // The script's Pause passes -1 here when it has no duration, which means a hold until Resume.
    m_Loop.Pause(Now(), duration);
}

void LM3D_AniCtrl::Resume()
{
    m_Loop.Resume(Now());
}

int LM3D_AniCtrl::IsPause()
{
    return m_Loop.IsPause(Now());
}

void LM3D_AniCtrl::AppointI(int position)
{
    // Takes no clock reading, unlike the random jumps below, because the position is held and does
    // not run on from a moment in time.
    m_Loop.AppointI(position);
}

void LM3D_AniCtrl::AppointF(float fraction)
{
    m_Loop.AppointF(fraction);
}

void LM3D_AniCtrl::RandomI(int base, int range)
{
    // The time goes along because playback continues from the chosen position.
    m_Loop.RandomI(Now(), base, range);
}

void LM3D_AniCtrl::RandomF(float base, float range)
{
    m_Loop.RandomF(Now(), base, range);
}

void LM3D_AniCtrl::ClipI(int start, int duration)
{
    // Both values are stored as given, without a comparison with the animation's length; keeping
    // the window inside it is up to the caller.
    m_Clip.start = start;
    m_Clip.duration = duration;
}

void LM3D_AniCtrl::ClipF(float start, float duration)
{
    // The fractions become milliseconds once, with the length known at this moment. For a length
    // of 2000, a start of 0.25 and a duration of 0.5 give 500 and 1000. A later change of the
    // length does not adjust them, and a length of 0 gives an empty clip, so the length must be
    // set first.
    const float d = static_cast<float>(m_Animate.duration);
    m_Clip.start = static_cast<int>(d * start);
    m_Clip.duration = static_cast<int>(d * duration);
}

int LM3D_AniCtrl::set_Position(int position)
{
    // The return value is the argument itself, not the position the loop ends up with.
    m_Loop.SetPosition(Now(), position);
    return position;
}

int LM3D_AniCtrl::get_RenderPosition()
{
    // The loop's position is already a position within one loop, so the translation starts at the
    // scale stage and not at the loop.
    return m_Scale.TransPosition(m_Loop.position);
}

float LM3D_AniCtrl::set_Scale(float scale)
{
    // Written so that a NaN also falls to the floor.
    m_Scale.scale = scale > kMinScale ? scale : kMinScale;
    // Returns the value kept, which can differ from the argument: 0 or -2 both return kMinScale.
    // There is no upper limit.
    return m_Scale.scale;
}

void LM3D_AniCtrl::AniLoop()
{
    // Hands the loop stage the current time; the position that get_RenderPosition translates is
    // the one stored in that stage.
    m_Loop.AniLoop(Now());
}

int LM3D_AniCtrl::AfterRender()
{
    // The loop stage's result is passed to the caller unchanged.
    return m_Loop.AfterRender(Now());
}

const script::MemberTable& LM3D_AniCtrl::scriptMemberTable()
{
    using M = script::Members<LM3D_AniCtrl>;
    using script::MemberArgs;
    using script::Ret;
    using A = LM3D_AniCtrl;
    // Built once, on the first call, and shared by all objects of the class; Item's members are
    // the base it extends.
    static const script::MemberTable t = script::MemberTable::make<LM3D_AniCtrl, Item>({
        M::method("Reset",
                  [](A& c, MemberArgs&)
                  {
                      c.Reset();
                      return Ret::ok();
                  })
            .doc("() starts the animation now and makes it endless"),
        M::method("Start",
                  [](A& c, MemberArgs&)
                  {
                      c.Start();
                      return Ret::ok();
                  })
            .doc("() starts the animation now; the number of loops to play stays"),
        // Without a duration: hold until "Resume".
        M::method("Pause",
                  [](A& c, MemberArgs& a)
                  {
                      // A missing duration must differ from 0, since 0 ends a timed pause; -1
                      // stands for the open hold.
                      c.Pause(a.count() > 0 ? static_cast<int>(a.toLong(0)) : -1);
                      return Ret::ok();
                  })
            .doc("([duration]) pauses for the milliseconds given, 0 ends a timed pause; without a duration holds until Resume"),
        M::method("Resume",
                  [](A& c, MemberArgs&)
                  {
                      c.Resume();
                      return Ret::ok();
                  })
            .doc("() ends a pause or a hold"),
        M::method("AppointI",
                  [](A& c, MemberArgs& a)
                  {
                      // A missing position is an error, while Pause gives a missing argument a
                      // meaning of its own.
                      if (a.count() < 1)
                          return Ret::err();
                      c.AppointI(static_cast<int>(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(position) holds the animation at the position in milliseconds"),
        M::method("AppointF",
                  [](A& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      c.AppointF(static_cast<float>(a.toDouble(0)));
                      return Ret::ok();
                  })
            .doc("(fraction) holds the animation at that fraction of one loop"),
        M::method("RandomI",
                  [](A& c, MemberArgs& a)
                  {
                      // Both values are required; with only one, nothing is changed.
                      if (a.count() < 2)
                          return Ret::err();
                      c.RandomI(static_cast<int>(a.toLong(0)), static_cast<int>(a.toLong(1)));
                      return Ret::ok();
                  })
            .doc("(base, range) jumps to a random position from base to base + range milliseconds"),
        M::method("RandomF",
                  [](A& c, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      c.RandomF(static_cast<float>(a.toDouble(0)), static_cast<float>(a.toDouble(1)));
                      return Ret::ok();
                  })
            .doc("(base, range) the same in fractions of one loop"),
        M::method("ClipI",
                  [](A& c, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      c.ClipI(static_cast<int>(a.toLong(0)), static_cast<int>(a.toLong(1)));
                      return Ret::ok();
                  })
            .doc("(start, duration) plays the window of the model's animation from start for duration milliseconds"),
        M::method("ClipF",
                  [](A& c, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // Depends on the animation's length at the time of the call, so a script
                      // should set this after the model's length is known.
                      c.ClipF(static_cast<float>(a.toDouble(0)), static_cast<float>(a.toDouble(1)));
                      return Ret::ok();
                  })
            .doc("(start, duration) the same in fractions of the model's animation length"),
        M::getter("Loopes", [](A& c) -> long { return c.get_Loopes(); })
            .doc("the number of loops to play, 0 endless"),
        M::getter("Position", [](A& c) -> long { return c.get_Position(); })
            .doc("the position in the loop, milliseconds"),
        M::getter("Scale", [](A& c) { return Ret::real(static_cast<double>(c.get_Scale())); })
            .doc("the time scale: one loop lasts the clip's length times the scale"),
        M::getter("Duration", [](A& c) -> long { return c.get_Duration(); })
            .doc("the length of one loop, milliseconds"),
        M::getter("ClipStart", [](A& c) -> long { return c.get_ClipStart(); })
            .doc("where the clip starts in the model's animation"),
        M::getter("ClipDuration", [](A& c) -> long { return c.get_ClipDuration(); })
            .doc("the length of the clip"),
        M::getter("OrigDuration", [](A& c) -> long { return c.get_OrigDuration(); })
            .doc("the length of the model's animation"),
        M::setter("Loopes",
                  [](A& c, MemberArgs& a)
                  {
                      c.set_Loopes(static_cast<int>(a.toLong(0)));
                      return true;
                  })
            .doc("the number of loops to play, 0 endless"),
        M::setter("Position",
                  [](A& c, MemberArgs& a)
                  {
                      c.set_Position(static_cast<int>(a.toLong(0)));
                      return true;
                  })
            .doc("moves the loop to the position"),
        M::setter("Scale",
                  [](A& c, MemberArgs& a)
                  {
                      // The setter reports success even when the value was raised to the floor.
                      c.set_Scale(static_cast<float>(a.toDouble(0)));
                      return true;
                  })
            .doc("the time scale; 0 or below keeps 0.00001"),
    });
    return t;
}
