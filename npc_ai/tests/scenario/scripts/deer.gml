// A deer: the AI engine decides for it. While nothing calls it, it grazes
// (the engine's idle task asks for a grazing plan); hungry, it walks to
// the food and eats; frightened, it runs to the safest place it knows and
// rests there. Its drives start full; it grows hungry by 2 a second.
function ActDefine() {
    setact(11, "graze", "DoAct,60;1500");
    setact(12, "stroll", "MovPos,rand,3;5000", "DoAct,60;1500");
}

var ends = "";
var kinds = "";
function OnPlanEnd(plan, allDone) {
    ends = ends + plan + ":" + allDone + ";";
}

function FirstRun(x) {
    AIEGroupInfo(-1, 1100, 0, 0, 1101);
    BodyData(0, 100, 100, 100, 100, 0);
    BodyDataPriority(1, 1.5, 1, 1, 1, 1, 1);
    HungerSpeed(2);
    TurnRate(360);
    RestProb(0);
    DecisionMode(2);
}

// The engine's idle task: graze, now and then a few steps on.
function WuLiaoDongZuo(x) {
    return ProbRet(60, 11, 40, 12);
}

function EventSeqStart(kind) {
    kinds = kinds + kind + ";";
}

function AIEDecision() {
    return 0;
}
