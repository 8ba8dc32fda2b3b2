// A wanderer: strolls about (five units at a time, bearing off to the
// right) and stops to look around, by chance.
var thinks = 0;
function ActDefine() {
    setact(11, "stroll", "Near,1", "MovPos,40,5;6000");
    setact(12, "look", "DoAct,60;2000");
}

function Decision(e) {
    thinks = thinks + 1;
    return ProbRet(60, 11, 40, 12);
}
