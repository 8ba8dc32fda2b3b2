// The merchant's world: the market's map (the map script of scenariomap.h
// runs first) with areas 11 and 12 and the area-change route "trade" in
// its map AI file, and a merchant in area 11. Its
// group carries out the area change as the game does: the body is placed
// in the new area, the server's role row says the new area and the proxy
// enters that area's engine world.
cfg = new AIConfig;
cfg.HasNet(1);
cfg.DebugPlan(1);
cfg.LoadAIDirect(1);
registry = new AIWorldInfo;
_aiworld = registry;
lml(_mapworld);

merchant = new Item {
    setgroup(1);
    hub = new TimelineHub { name = "GameEvtMgr"; };
    body = new ScenarioBody;
    p = new AIProxy;
    ai = new AI { name = "ai"; };
    function ChgAreaAuto(npc, area, x, y, z, delay) {
        body.place(x, y, z);
        body.serverarea(1003, area);
        p.EnterArea(area);
    }
    // The path worker's question, answered on the map's navigation mesh.
    function FindPath(area, s, e, cell, list, name) {
        return nav.FindPath(area, s, e, cell, list, name);
    }
};
merchant.hub.who = "merchant";
merchant.body.place(2, 0, 0);
merchant.p.SETBODYID(1003);
merchant.p.setfsm(merchant.body);
merchant.p.setposemgr(merchant.body);
merchant.p.SetPosMgr(merchant.body);
merchant.p.setphy(merchant.body);
merchant.p.setaction(merchant.body);
merchant.ai.setaiproxy(merchant.p);
merchant.ai.SETBODYID();
merchant.ai.SelfThink(1);
merchant.ai.LogPlan(1);
merchant.ai.setuserdb("a10000user.mdb");
merchant.ai.loadai("merchant.gml");
usemap(merchant, 11);
