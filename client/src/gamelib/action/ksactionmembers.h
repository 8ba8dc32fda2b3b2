#pragma once
// The parts of ksAction's script vocabulary, each made in its own file and
// joined into one member table, in the dispatcher's order, by
// ksactionmembers.cpp.
//
// The methods from "SetRoleInfo" on wait while the model has not been built
// and it is built from pending parts ("ShowRoleByStruct"): they are queued
// with their arguments, answer CFUN_OK at once and run after the build.
// Their handlers are wrapped in deferrable<id>(...) for that.
#include <vector>

#include "ksaction.h"
#include "scrivomembers.h"

namespace ksaction
{
// The handler F, or the call queued while ShouldDefer() holds.
template <int Id, class F> struct Deferrable
{
    script::Ret operator()(ksAction& a, script::MemberArgs& args) const
    {
        if (a.ShouldDefer())
        {
            queue(a, args);
            return script::Ret::ok();
        }
        return F{}(a, args);
    }
    static void queue(ksAction& a, script::MemberArgs& args)
    {
        script::ARGS list;
        for (int i = 0; i < args.count(); ++i)
            list.add(args.value(i).get());
        a.DeferCall(Id, &a, list);
    }
};
template <int Id, class F> Deferrable<Id, F> deferrable(F)
{
    static_assert(std::is_empty_v<F>, "a lambda without captures");
    return {};
}
} // namespace ksaction

// "Model, body and show type" ("SETBODYID", "ShowRoleByStruct", "_SetDisCfg",
// ...): ksactionmodelmembers.cpp.
std::vector<script::MemberEntry> actionModelMembers();
// "Parts, acts and display" ("ShowParts", "IfShowParts", "Act", "Fade", ...):
// ksactionmodelmembers.cpp.
std::vector<script::MemberEntry> actionPartMembers();
// "Paths" ("SetUserPath", "SetActRootPath", "SetActFilePath", "GetFilePath"):
// ksactionmodelmembers.cpp.
std::vector<script::MemberEntry> actionPathMembers();
// "Effects, attachments and the stall" ("setEff", "setWeaponEff",
// "SetFootPrint", "SetRoleInfo", "AddStallModel", "SetStallVisible"):
// ksactionmodelmembers.cpp.
std::vector<script::MemberEntry> actionEffectMembers();
// "Shadows and ground position" ("SetShadowType", "AddShadow",
// "UpdateShadow", "setGroundTexture", "SetCustomColor", ...): every one
// after the deferral point. ksactionshadowmembers.cpp.
std::vector<script::MemberEntry> actionShadowMembers();
// The bone tools and the camera binding methods ("TestActAngle",
// "SetRotateFrame", "SetFixOffset", "LoadCameraCA", ...); "LinkBone",
// "ResetBoneControl", "SetBoneRotate" and "GetBonePos" come after the
// deferral point. ksactionbonemembers.cpp.
std::vector<script::MemberEntry> actionBoneCameraMembers();
