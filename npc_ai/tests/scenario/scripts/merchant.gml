// A merchant: strolls and rests in its area, then goes to trade in the
// next area along the map's "trade" route, and rests there.
var thinks = 0;
function ActDefine() {
    setact(11, "stroll", "MovPos,rand,4;6000");
    setact(12, "rest", "DoAct,61;4000");
}

function Decision(e) {
    thinks = thinks + 1;
    if (thinks == 6) {
        return ChgArea("trade");
    }
    if (thinks > 6) {
        return 12;
    }
    return ProbRet(50, 11, 50, 12);
}
