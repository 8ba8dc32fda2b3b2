// The wolf pack's world: the AI switches and logs, the world registry, the
// market's map (scenariomap.h; its script runs first) and a flock of four
// wolves in area 11, north of the wall. The leader runs wolf.gml's round; the
// three others join the flock as following members and switch to
// formation mode. Every wolf is a copy of one flock unit template: one
// unit in radius, standing, trotting or running (acts 40, 320 and 321).
cfg = new AIConfig;
cfg.HasNet(1);
cfg.DebugPlan(1);
cfg.LoadAIDirect(1);
cfg.LogFile(_logpath);
debugai = 1;
registry = new AIWorldInfo;
_aiworld = registry;
lml(_mapworld);

pack = new FlockMgr;
pack.FlockID(1);
pack.LeaderID(2101);
unit = new FlockUnit;
unit.flockmgr(pack);
unit.radius(1);
unit.movact(40, 320, 321);

function wolf(who, uid, x, z) {
    w = new Item {
        setgroup(1);
        hub = new TimelineHub { name = "GameEvtMgr"; };
        body = new ScenarioBody;
        p = new AIProxy;
        ai = new AI { name = "ai"; };
        // The path worker's question, answered on the map's navigation mesh.
        function FindPath(area, s, e, cell, list, name) {
            return nav.FindPath(area, s, e, cell, list, name);
        }
    };
    w.hub.who = who;
    w.body.place(x, 0, z);
    w.p.SETBODYID(uid);
    w.p.setfsm(w.body);
    w.p.setposemgr(w.body);
    w.p.SetPosMgr(w.body);
    w.p.setphy(w.body);
    w.p.setaction(w.body);
    w.ai.setaiproxy(w.p);
    w.ai.SETBODYID();
    w.ai.SelfThink(1);
    w.ai.LogPlan(1);
    w.ai.setuserdb("a30000user.mdb");
    w.ai.loadai("wolf.gml");
    unit.unitid(uid);
    w.ai.SetFlockInfo(unit);
    usemap(w, 11);
    return w;
}

// The leader is not pushed by the separation: the followers keep off it.
unit.following(0);
leader = wolf("leader", 2101, 0, 8);
unit.following(1);
wolf1 = wolf("wolf#1", 2102, -3, 7);
wolf2 = wolf("wolf#2", 2103, -3, 8.2);
wolf3 = wolf("wolf#3", 2104, -5, 8);
wolf1.ai.DecisionMode(1);
wolf2.ai.DecisionMode(1);
wolf3.ai.DecisionMode(1);
