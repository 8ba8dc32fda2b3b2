// The guard's AI script: the brain of the guard NPC (guardnpc.gml) runs it
// as the class "guard". The guard walks between its two posts on the line
// x = 2, rests a while at each, and when the player comes within 5 m it
// stops and turns to face the player until the player is gone again, then
// goes back to its walk. Every decision is a plan of its own, so the
// brain's decision log shows each switch:
//   21 "walk"  a step towards the next post, facing it
//   22 "rest"  standing at the post reached, facing the next one
//   23 "watch" standing, facing the player
var postA = 0.5;      // z of the first post (where the server places it)
var postB = -1.5;     // z of the second
var postX = 2;
var heading = -1;     // towards postB
var restLeft = 3000;  // ms left to stand at the post
var watching = 0;
var speed = 1.2;      // m per second
// The plan log (guard-ai.log, appended to) takes the first decisions after
// each switch of plan only, so that it stays small however long the guard
// stands in the world and still shows every switch.
var decisions = 0;
var logged = 200;
var lastPlan = -1;

function ActDefine() {
    setact(21, "walk", "SetDir," + postX + ",0," + postB);
    setact(22, "rest", "SetDir," + postX + ",0," + postB);
    setact(23, "watch", "SetDir,0,0,0");
}

// A number as a step text reads it: never in exponent form.
function num(v) {
    if (v > -0.0001 && v < 0.0001) return 0;
    return v;
}

function Decision(e) {
    var plan = choose(e);
    if (plan != lastPlan) {
        lastPlan = plan;
        decisions = 0;
        LogPlan(1);
    }
    decisions = decisions + 1;
    if (decisions == logged)
        LogPlan(0);
    return plan;
}

function choose(e) {
    var z = tonumber(getaivar("posz"));
    var player = GetByUID(tonumber(window.loginId));
    if (player) {
        var px = tonumber(player.getaivar("posx"));
        var pz = tonumber(player.getaivar("posz"));
        var dx = px - postX;
        var dz = pz - z;
        if (dx * dx + dz * dz < 25) {
            if (!watching) print("guard: the player is within 5 m, watching");
            watching = 1;
            setact(23, "watch", "SetDir," + num(px) + ",0," + num(pz));
            return 23;
        }
    }
    if (watching) print("guard: the player has gone, back to the walk");
    watching = 0;
    var to = heading < 0 ? postB : postA;
    var from = heading < 0 ? postA : postB;
    if (restLeft > 0) {
        restLeft = restLeft - e;
        setact(22, "rest", "SetDir," + postX + ",0," + to);
        return 22;
    }
    var step = speed * e / 1000;
    var left = to - z;
    if (left * heading <= step) {
        // At the post: rest there, then walk back.
        setact(21, "walk", "SetPos," + postX + ",0," + to, "SetDir," + postX + ",0," + from);
        heading = -heading;
        restLeft = 3000;
        return 21;
    }
    setact(21, "walk", "SetPos," + postX + ",0," + num(z + step * heading), "SetDir," + postX + ",0," + to);
    return 21;
}
