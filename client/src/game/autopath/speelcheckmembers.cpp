// The script vocabulary of SpeelCheck. Methods that need an argument answer
// CFUN_ERR without one and change nothing.
#include "game/autopath/speelcheck.h"

#include "ixprobe.h"
#include "posmgrinterface.h"
#include "qfxnativeobjects.h"
#include "viewrig.h"

// Gives scripts their way into a SpeelCheck: a member table whose handlers read and change the
// climb, jump and body state that the class's own checks use. The static functions hold the longer
// handlers and the table's lambdas forward to them or do short work in place. As a friend, the
// struct works on the private fields directly. ShutDownPhy and ResetPhy form a pair joined by
// m_fSavedRadius, so a script has to call them in that order.
struct SpeelCheckMembers
{
    using M = script::Members<SpeelCheck>;
    using MemberArgs = script::MemberArgs;
    using Ret = script::Ret;

    static int id(const char* name) { return script::ScrivoObject::hascord(name, -1); }

    static Ret shutDownPhy(SpeelCheck& s)
    {
        // Live gives null when there is no body to work on, and the handler then stops before any
        // field changes.
        Item* body = s.Live(s.m_phyBody);
        if (!body)
            return Ret::err();
        const script::CFUNRESULT r = body->fun(id("GetRad"), script::ARGS(), nullptr);
        // The radius must be read before the body is set to 0, or there would be nothing to give
        // back. A failed or empty answer leaves both the body and the saved value as they were.
        if (!r.IsCall() || r.isError() || !r.hasValue())
            return Ret::err();
        s.m_fSavedRadius = float(r.value()->to_double());
        script::ARGS zero;
        zero.add(0.0);
        body->fun(id("Radius"), zero, nullptr);
        return Ret::ok();
    }

    static Ret resetPhy(SpeelCheck& s)
    {
        Item* body = s.Live(s.m_phyBody);
        // A saved radius above 0 doubles as the mark that ShutDownPhy has run; without it the
        // body's radius is left alone.
        if (!body || !(s.m_fSavedRadius > 0))
            return Ret::err();
        script::ARGS radius;
        radius.add(double(s.m_fSavedRadius));
        body->fun(id("Radius"), radius, nullptr);
        // Clearing the mark makes a second ResetPhy answer an error instead of overwriting a
        // radius set in the meantime.
        s.m_fSavedRadius = 0;
        return Ret::ok();
    }

    static Ret resetCam(SpeelCheck& s)
    {
        auto* mode = static_cast<VViewRig::ICcFree*>(s.CameraModeInterface());
        if (!mode)
            return Ret::err();
        // m_camValues holds yaw, pitch and distance in that order, so index 2 is the distance. The
        // fields start as 0, 0 and 5.0.
        mode->SetDist(s.m_camValues[2]);
        mode->SetPitch(s.m_camValues[1]);
        mode->SetYaw(s.m_camValues[0]);
        return Ret::ok();
    }

    static Ret setJump(SpeelCheck& s, MemberArgs& a)
    {
        if (a.count() < 1)
            return Ret::err();
        // The position is taken before the flag changes and for both values of the flag, so ending
        // a jump moves m_jumpStart too. Without a position manager the old start stays.
        if (s.Posmgr())
            s.BodyPos(s.m_jumpStart);
        s.m_bJumping = a.toLong(0) != 0;
        ixprobe::getInstance()->trace("SpeelCheck:: 设置跳跃状态:[%d]\n", s.m_bJumping ? 1 : 0);
        // Callers read no answer from it.
        return Ret::err();
    }

    static Ret stopClimb(SpeelCheck& s)
    {
        if (s.m_bClimbing)
        {
            // The flag falls before "ClimbEnd" runs, so a script that calls StopClimb from there
            // finds no climb and cannot end it twice. It also lets IsBusy turn false, unless
            // tracking is still on, before the camera is refreshed.
            s.m_bClimbing = false;
            s.scriptprc("ClimbEnd", script::ARGS(s.m_nCurState));
            s.RefreshCamera();
            s.SetCamSwitch(1);
        }
        // Stopping when no climb runs is no error, so callers need not ask first.
        return Ret::ok();
    }

    static const script::MemberTable& table()
    {
        // Built on the first request and then shared by all SpeelCheck items, so the handlers must
        // keep their state in the item they are given.
        static const script::MemberTable t = script::MemberTable::make<SpeelCheck, Item>({
            M::method("IfJump",
                      [](SpeelCheck& s, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          s.m_bIfJump = a.toLong(0) != 0;
                          return Ret::ok();
                      })
                .doc("(on) switches the jump probe of the frame check"),
            M::method("ShutDownPhy", [](SpeelCheck& s, MemberArgs&) { return shutDownPhy(s); })
                .doc("() saves the physics body's radius and sets it to 0; CFUN_ERR without a body or radius"),
            M::method("GetRoleAngle",
                      [](SpeelCheck& s, MemberArgs&)
                      {
                          PosmgrInterface* posmgr = s.Posmgr();
                          return posmgr ? Ret::real(posmgr->GetRote()) : Ret::err();
                      })
                .doc("() the character's facing in degrees; CFUN_ERR without a position manager"),
            M::method("SetEventHeight",
                      [](SpeelCheck& s, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          s.m_fEventStep = float(a.toDouble(0));
                          return Ret::ok();
                      })
                .doc("(step) the climbed height between two \"UpEvent\" or \"DownEvent\" calls"),
            M::method("ResetPhy", [](SpeelCheck& s, MemberArgs&) { return resetPhy(s); })
                .doc("() gives the physics body back the radius \"ShutDownPhy\" saved"),
            M::method("ResetCam", [](SpeelCheck& s, MemberArgs&) { return resetCam(s); })
                .doc("() the camera's current mode gets distance 5.0 and pitch and yaw 0; CFUN_ERR without one"),
            M::method("SetJump", setJump)
                .doc("(on) a jump starts (its start the body position) or ends; always answers CFUN_ERR"),
            M::method("SETBODYID",
                      [](SpeelCheck& s, MemberArgs& a)
                      {
                          // A missing argument keeps the old id and still falls through to the
                          // item's own member.
                          if (a.count() >= 1)
                              s.m_nBodyId = int32_t(a.toLong(0));
                          // The item's own member of that name answers.
                          return Ret::norun();
                      })
                .doc("(id) keeps the body id; the item's own member then answers"),
            M::method("StopClimb", [](SpeelCheck& s, MemberArgs&) { return stopClimb(s); })
                .doc("() ends a climb: \"ClimbEnd\"(state), the camera refreshed, \"gameui\" \"SetCamSwitch\"(1)"),
            M::method("setFsm",
                      [](SpeelCheck& s, MemberArgs& a)
                      {
                          // No argument, null or an object that is not an Item stores an empty
                          // reference, which detaches the state machine; the answer is still ok.
                          Item* fsm = a.count() >= 1 ? dynamic_cast<Item*>(a.object(0)) : nullptr;
                          s.m_fsm = script::VREFT<Item>(fsm);
                          return Ret::ok();
                      })
                .doc("(fsm) the state machine asked for its state and told of landings"),
        });
        return t;
    }
};

const script::MemberTable& SpeelCheck::scriptMemberTable()
{
    return SpeelCheckMembers::table();
}
