// The deer's meadow: area 1 of a map root whose engine world holds a food
// event at the meadow's edge and a safe event in the woods. A deer grazes
// there in engine decision mode; a wolf stands far off until it comes
// over the hill and makes its event, which follows it. The event's data
// (drives offered, its fear and its action) is a row of "AIPack.mdb",
// read through the map's event data definition. The world's decision
// logs are on ("debugai").
cfg = new AIConfig;
cfg.HasNet(0);
cfg.RgnOffFromDB(0);
cfg.DebugPlan(1);
cfg.LoadAIDirect(1);
cfg.LogFile(_logpath);
debugai = 1;
registry = new AIWorldInfo;
_aiworld = registry;
aimap = new AIMapInfo;
_aimap = aimap;

evtdef = new ScriptDataDefine;
evtdef.DataName("AIEEventData");
evtdef.AddDataDef(5, "EvtName", "String", "EvtName", "", "");
evtdef.AddDataDef(7, "Area", "Int32", "Area", "", "");
evtdef.AddDataDef(8, "ViewRadius", "Float", "ViewRadius", "", "");
evtdef.AddDataDef(9, "EffectRadius", "Float", "EffectRadius", "", "");
evtdef.AddDataDef(10, "InEffect", "String", "InEffect", "", "");
evtdef.AddDataDef(11, "OutEffect", "String", "OutEffect", "", "");
evtdef.AddDataDef(12, "SelectFilter", "String", "SelectFilter", "", "");
evtdef.AddDataDef(13, "Emergency", "Int32", "Emergency", "", "");
evtdef.AddDataDef(6, "Action", "String", "Action", "", "");
evtdb = new MDBDB;
evtdb.SetMDB = "AIPack.mdb";
aimap.SetDataDB(evtdb);
aimap.SetAIEEvtDataDefine(evtdef);

// Grass at the meadow's edge: it feeds (hunger 40) whoever eats inside
// its two units; deer go there to eat and then graze on.
food = new AIE_Event;
food.EvtName("food");
food.Area(1);
food.Pos(8, 0, 6);
food.EffectRadius(2);
food.InEffect(0, 0, 40, 0, 0, 0);
food.Action("MovPos,<Pos>;12000|DoAct,61;3000");
// The woods: safe (40) to rest in; a deer running away rests there.
safe = new AIE_Event;
safe.EvtName("safe");
safe.Area(1);
safe.Pos(-30, 0, -20);
safe.EffectRadius(4);
safe.InEffect(0, 40, 0, 0, 0, 0);
safe.Action("MovPos,<Pos>;20000|DoAct,61;3000");

deer = new Item { setgroup(1); hub = new TimelineHub { name = "GameEvtMgr"; }; body = new ScenarioBody; p = new AIProxy; ai = new AI { name = "ai"; }; };
deer.hub.who = "deer#1";
deer.body.place(2, 0, 2);
deer.p.SETBODYID(1101);
deer.p.setfsm(deer.body);
deer.p.setposemgr(deer.body);
deer.p.SetPosMgr(deer.body);
deer.p.setphy(deer.body);
deer.p.setaction(deer.body);
deer.ai.setaiproxy(deer.p);
deer.ai.SETBODYID();
deer.ai.SetAIMap(aimap);
deer.ai.SelfThink(1);
deer.ai.LogPlan(1);
deer.ai.setuserdb("a10000user.mdb");
deer.ai.loadai("deer.gml");
deer.p.EnterArea(1);

// The wolf thinks for itself elsewhere; here it only trots over the hill
// (the test moves its body) and makes its events (creation ids 900 and 901 of its type in
// "AIPack.mdb"), anchored to it: its danger, and the hate of it.
wolf = new Item { setgroup(1); hub = new TimelineHub { name = "GameEvtMgr"; }; body = new ScenarioBody; p = new AIProxy; ai = new AI { name = "ai"; }; };
wolf.hub.who = "wolf#1";
wolf.body.place(40, 0, 40);
wolf.p.SETBODYID(2001);
wolf.p.setposemgr(wolf.body);
wolf.p.setphy(wolf.body);
wolf.ai.setaiproxy(wolf.p);
wolf.ai.SETBODYID();
wolf.ai.SelfThink(1);
wolf.ai.AIEGroupInfo(-1, 1200, 0, 0, 2001);

function wolfArrives() {
    wolf.ai.CreateAIEEvent(900, 2001, 0, -1);
    wolf.ai.CreateAIEEvent(901, 2001, 0, 2001);
}
