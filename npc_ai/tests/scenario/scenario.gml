// The headless scenario's world: the AI switches and logs, the world
// registry, the market's map (its AI root with the area offsets, Enter
// scripts and collision grid, the scene physics, the navigation mesh), a
// player and two guards at their posts in area 11, a wall between them.
// The map's script (scenariomap.h) runs first. The test binds nothing but
// the AI script folder, the log path, the map and the seeds.
cfg = new AIConfig;
cfg.HasNet(1);
cfg.DebugPlan(1);
cfg.LoadAIDirect(1);
cfg.LogFile(_logpath);
debugai = 1;
registry = new AIWorldInfo;
_aiworld = registry;
lml(_mapworld);

player = new Item { setgroup(1); hub = new TimelineHub { name = "GameEvtMgr"; }; body = new ScenarioBody; p = new AIProxy; };
player.hub.who = "player";
player.body.place(0, 0, 40);
player.p.SETBODYID(9001);
player.p.SetObjType(1);
player.p.setposemgr(player.body);
player.p.setphy(player.body);
player.p.EnterArea(11);

guard1 = new Item {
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
guard2 = new Item {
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
guard1.hub.who = "guard#1";
guard2.hub.who = "guard#2";
guard1.body.place(-4, 0, 0);
guard2.body.place(4, 0, 0);
guard1.p.SETBODYID(1001);
guard2.p.SETBODYID(1002);

function wire(g) {
    g.p.setfsm(g.body);
    g.p.setposemgr(g.body);
    g.p.SetPosMgr(g.body);
    g.p.setphy(g.body);
    g.p.setaction(g.body);
    g.ai.setaiproxy(g.p);
    g.ai.SETBODYID();
    g.ai.SelfThink(1);
    g.ai.LogPlan(1);
    g.ai.setuserdb("a10000user.mdb");
    g.ai.loadai("guard.gml");
    usemap(g, 11);
}
wire(guard1);
wire(guard2);
