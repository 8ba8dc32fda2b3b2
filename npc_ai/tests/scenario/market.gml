// The merchant's world: the map root of areas 11 and 12 with its map AI
// file and the area-change route "trade", and a merchant in area 11. Its
// group carries out the area change as the game does: the body is placed
// in the new area, the server's role row says the new area and the proxy
// enters that area's engine world.
cfg = new AIConfig;
cfg.HasNet(1);
cfg.RgnOffFromDB(0);
cfg.DebugPlan(1);
cfg.LoadAIDirect(1);
registry = new AIWorldInfo;
_aiworld = registry;
aimap = new AIMapInfo;
aimap.LoadMap(_mappath);
_aimap = aimap;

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
};
merchant.hub.who = "merchant";
merchant.body.place(2, 0, 0);
merchant.p.SETBODYID(1003);
merchant.p.setfsm(merchant.body);
merchant.p.setposemgr(merchant.body);
merchant.p.SetPosMgr(merchant.body);
merchant.p.setphy(merchant.body);
merchant.p.setaction(merchant.body);
merchant.p.EnterArea(11);
merchant.ai.setaiproxy(merchant.p);
merchant.ai.SETBODYID();
merchant.ai.SetAIMap(aimap);
merchant.ai.SelfThink(1);
merchant.ai.LogPlan(1);
merchant.ai.setuserdb("a10000user.mdb");
merchant.ai.loadai("merchant.gml");
