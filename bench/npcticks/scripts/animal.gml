// An animal left to the engine: its drives and their weights, how fast it
// grows hungry and thirsty, how often it rests when idle; the engine's
// world chooses its tasks from the events around it.
var tasks = 0;
var strolls = 0;
function ActDefine() {
    HungerSpeed(2);
    ThirstySpeed(1.5);
    RestProb(50);
    ViewRadius(30);
    // Its walks are the acts of class 5; the engine's tasks walk with
    // the act of the space the animal is in.
    ChgSpace(5);
    DecisionMode(2);
}

// The engine gave it an event's task.
function EventSeqStart(kind) {
    tasks = tasks + 1;
}

// An idle walk of the engine's choosing: none of its own.
function WuLiaoDongZuo(n) {
    strolls = strolls + 1;
    return 0;
}
