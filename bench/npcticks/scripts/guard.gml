// A guard: walks a round near its post (four units at a time, bearing off
// to the right) and rests; whatever comes into view makes it think again,
// and an intruder (object type 1) within 7 units, the nearest one, is
// closed in on and attacked.
var thinks = 0;
function ActDefine() {
    setact(11, "wander", "Near,1", "MovPos,70,4;6000", "DoAct,60;1000");
    setact(12, "rest", "DoAct,61;4000");
    setact(20, "chase", "CloseObj,2;4000");
    setact(21, "attack", "FaceTarget", "DoAct,Attack1;2000");
    settarget2(1, 0, "type==1&&distance<7", "distance = min");
    VisionField(120, 15, 1, 2, 3);
    EnableVisionEvt(1);
}

function Decision(e) {
    thinks = thinks + 1;
    if (target(1) > 0) {
        if (getaivar("target.distance") <= 2.5) {
            return 21;
        }
        return 20;
    }
    return ProbRet(70, 11, 30, 12);
}
