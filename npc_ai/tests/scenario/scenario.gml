// The headless scenario's world: the AI switches and logs, the world
// registry, a player and two guards at their posts in area 11. The test
// binds nothing but the AI script folder, the log path and the seeds.
cfg = new AIConfig;
cfg.HasNet(1);
cfg.DebugPlan(1);
cfg.LoadAIDirect(1);
cfg.LogFile(_logpath);
debugai = 1;
registry = new AIWorldInfo;
_aiworld = registry;

player = new Item { setgroup(1); hub = new TimelineHub { name = "GameEvtMgr"; }; body = new ScenarioBody; p = new AIProxy; };
player.hub.who = "player";
player.body.place(0, 0, 40);
player.p.SETBODYID(9001);
player.p.SetObjType(1);
player.p.setposemgr(player.body);
player.p.setphy(player.body);

guard1 = new Item { setgroup(1); hub = new TimelineHub { name = "GameEvtMgr"; }; body = new ScenarioBody; p = new AIProxy; ai = new AI { name = "ai"; }; };
guard2 = new Item { setgroup(1); hub = new TimelineHub { name = "GameEvtMgr"; }; body = new ScenarioBody; p = new AIProxy; ai = new AI { name = "ai"; }; };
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
}
wire(guard1);
wire(guard2);
