// A wolf of the pack. The leader trots its round of the meadow, a square
// of four legs, and at each corner stops to sniff the air or lies down a
// while, as chance has it. The others follow it in formation: the page
// puts them in formation mode, so they never come here for a decision.
var leg = 0;
var atCorner = 0;
function ActDefine() {
    TurnRate(180);
    setact(31, "north leg", "MovPos,24,0,8;20000");
    setact(32, "east leg", "MovPos,24,0,32;20000");
    setact(33, "south leg", "MovPos,0,0,32;20000");
    setact(34, "west leg", "MovPos,0,0,8;20000");
    setact(35, "sniff", "DoAct,60;2000");
    setact(36, "lie down", "DoAct,61;4000");
}

var ends = "";
function OnPlanEnd(plan, allDone) {
    ends = ends + plan + ":" + allDone + ";";
}

function Decision(e) {
    if (atCorner == 1) {
        atCorner = 0;
        return ProbRet(70, 35, 30, 36);
    }
    atCorner = 1;
    leg = leg + 1;
    if (leg > 4) {
        leg = 1;
    }
    return 30 + leg;
}
