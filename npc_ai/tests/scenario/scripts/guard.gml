// A guard: wanders near its post; an intruder in view is chosen by the
// condition rule, closed in on and attacked; when the intruder leaves the
// area the guard forgets it and wanders again.
function ActDefine() {
    setact(11, "wander", "MovPos,rand,6;6000", "DoAct,60;1000");
    setact(12, "rest", "DoAct,61;4000");
    setact(20, "chase", "CloseObj,2;4000");
    setact(21, "attack", "FaceTarget", "DoAct,Attack1;2000");
    settarget2(1, 0, "type==1&&distance<20", "distance = min");
    VisionField(120, 15, 1);
    EnableVisionEvt(1);
}

var ends = "";
function OnPlanEnd(plan, allDone) {
    ends = ends + plan + ":" + allDone + ";";
}

function Decision(e) {
    if (HasEvent("TargetLost")) {
        target(-1);
        return 11;
    }
    if (target(1) > 0) {
        if (getaivar("target.distance") <= 2.5) {
            return 21;
        }
        return 20;
    }
    return ProbRet(70, 11, 30, 12);
}
