// The guard NPC of the world page (world.lml): the loopback test game server
// brings it in ("NpcInit2" to its character, "npccharacter"), places it
// ("_stocSyncPos") and makes the player's client its agent ("SelfThink"),
// so its brain thinks here. The
// brain runs the AI script guard.gml; its decision log goes to
// "guard-ai.log" in the game's folder.
load("NpcMind.dll");
// The AI's table of the game's run, read by every brain.
gameDb.SetDBDriver("AIPack.mdb", "Access");
gameDb.SetRowKey("AIPack.mdb", "GameRunInfo", 0, 0);

// The guard's group: the character's calls for the NPC's id reach its AI
// side and its brain.
class WorldGuard item3d {
    var _ai = null;
    void SETBODYID(id) {
        find('proxy').SETBODYID(id);
        find('brain').SETBODYID(id);
    }
    void NPCInit(role, kind) { window.worldEvent('NpcInit: the guard ' + role + ' is in the area'); }
}

// Wires the guard (carried by its body as the players are) and the player's
// AI side, which the guard's brain finds by the player's id.
void setUpGuard(group, hero) {
    guardConfig = new AIConfig;
    guardConfig.DebugPlan(1);
    guardConfig.LogFile("guard-ai.log");
    var heroProxy = hero.find('proxy');
    heroProxy.SetObjType(1);
    heroProxy.setposemgr(hero.find('ModelPose'));
    heroProxy.setphy(hero.find('PhyBody'));
    heroProxy.SETBODYID(tonumber(window.loginId));

    var body = group.find('PhyBody');
    // The body's yaw as its pose holds it: the brain turns by the difference.
    body.bonemod(group.find('ModelPose'));
    var posmgr = group.find('POSMGR');
    var proxy = group.find('proxy');
    proxy.setposemgr(group.find('ModelPose'));
    proxy.SetPosMgr(posmgr);
    proxy.setphy(body);
    proxy.setaction(group.find('Action'));
    var npc = group.find('npccharacter');
    npc.SetPosMgr(posmgr);
    npc.SetPhysics(body);
    var brain = group.find('brain');
    group._ai = brain;
    brain.setaiproxy(proxy);
    brain.LogPlan(1);
    brain.loadai("guard.gml");
}

// "Walk to the guard" and "Walk back": the player's figure walks from where
// it stands to a point 2.5 m from the guard's line, or back to where it
// entered the world, a few centimetres a frame.
void walkToGuard() { walkPlayerTo(-0.5, 0, 'The player stands by the guard'); }
void walkBack() { walkPlayerTo(-4, 1, 'The player is back where it entered'); }
void walkPlayerTo(x, z, arrived) {
    window.walkX = x;
    window.walkZ = z;
    window.walkArrived = arrived;
    timer(40, "window.playerStep();", "playerwalk", 0);
}
void playerStep() {
    var hero = window.find('land').find('hero');
    var proxy = hero.find('proxy');
    var x = tonumber(proxy.getaivar("posx"));
    var z = tonumber(proxy.getaivar("posz"));
    var dx = window.walkX - x;
    var dz = window.walkZ - z;
    if (dx > 0.06) dx = 0.06;
    if (dx < -0.06) dx = -0.06;
    if (dz > 0.06) dz = 0.06;
    if (dz < -0.06) dz = -0.06;
    if (dx * dx + dz * dz < 0.0001) {
        killtimer("playerwalk");
        window.worldEvent(window.walkArrived);
        return;
    }
    hero.find('POSMGR').SetPosImm(x + dx, 0, z + dz);
}
