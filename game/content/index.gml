// The sample game's start script: the title page fills the window. The
// runtime has loaded the plug-ins beside it: the database binding and the
// controls the title page's list of heroes uses.

// The game's tables: GameUI.mdb in the game's folder (no data folder is
// set, so the database reads from the current one), the heroes table held
// whole in memory, keyed by its first field.
var gameDb = new DbManage;
gameDb.SetDBDriver("GameUI.mdb", "Access");
gameDb.SetRowKey("GameUI.mdb", "heroes", 0, 1);
// The settings presets the game starts from, read only, keyed by the preset.
gameDb.SetRowKey("GameUI.mdb", "set_default", 0, 1);
// The player's rows: the server's (k_g_server.mdb, keyed by the user or role
// id in their first field) and the player's own row in selfdt (keyed by
// field 7). They are written while playing, so they are held row by row.
gameDb.SetDBDriver("k_g_server.mdb", "Access");
gameDb.SetRowKey("k_g_server.mdb", "usersvp", 0, 0);
gameDb.SetRowKey("k_g_server.mdb", "userssvp", 0, 0);
gameDb.SetRowKey("k_g_server.mdb", "userscp", 0, 0);
gameDb.SetRowKey("k_g_server.mdb", "rolesvp", 0, 0);
gameDb.SetRowKey("k_g_server.mdb", "rolessvp", 0, 0);
gameDb.SetRowKey("k_g_server.mdb", "rolescp", 0, 0);
gameDb.SetRowKey("k_g_server.mdb", "role_show", 0, 0);
gameDb.SetRowKey("k_g_server.mdb", "role_pos_rote", 0, 0);
gameDb.SetRowKey("k_g_server.mdb", "role_state", 0, 0);
gameDb.SetRowKey("k_g_server.mdb", "NpcInstInfo", 0, 0);
gameDb.SetRowKey("GameUI.mdb", "selfdt", 7, 0);
// The chat's faces (read only), its recent partners and kept messages, and
// the lines received and the friends in the server's rows.
gameDb.SetRowKey("GameUI.mdb", "CHAT_BROW", 0, 1);
gameDb.SetRowKey("GameUI.mdb", "CHAT_PRIVATENAME", 0, 0);
gameDb.SetRowKey("GameUI.mdb", "MsgChatReceive", 0, 0);
gameDb.SetRowKey("GameUI.mdb", "FriendGroupName", 0, 0);
gameDb.SetRowKey("k_g_server.mdb", "chatReceive", 0, 0);
gameDb.SetRowKey("k_g_server.mdb", "FriendDT", 0, 0);
// The key settings page's tables: the keys' names and shortcuts read only,
// the tables its lists show row by row (the game input's keys and
// shortcuts are k_g_clinet.mdb's, below).
gameDb.SetRowKey("GameUI.mdb", "KeyName", 0, 1);
gameDb.SetRowKey("GameUI.mdb", "ShortcutKeySet", 0, 1);
gameDb.SetRowKey("GameUI.mdb", "KEYSET", 3, 0);
gameDb.SetRowKey("GameUI.mdb", "ShortcutKeySet1", 0, 0);
gameDb.SetRowKey("GameUI.mdb", "JoySimMSet", 0, 0);
// The maps and their areas, read only: the maps keyed by the map, the
// areas and their small map rows by the area; a map leads to its areas
// (myareadef) and to their small map rows (mapdefdisplay).
gameDb.SetDBDriver("k_g_clinet.mdb", "Access");
gameDb.SetRowKey("k_g_clinet.mdb", "mapareadef", 3, 1);
gameDb.SetRowKey("k_g_clinet.mdb", "mapdef", 0, 1);
gameDb.SetRowKey("k_g_clinet.mdb", "map_display_def", 0, 1);
gameDb.SetRowKey("k_g_clinet.mdb", "inputconvers", 7, 1);
gameDb.SetRowKey("k_g_clinet.mdb", "shortcutkey", 0, 1);
gameDb.SetRowKey("k_g_clinet.mdb", "JoySimM", 0, 1);
gameDb.SetRelation("myareadef", "k_g_clinet.mdb", "mapdef", 0, "k_g_clinet.mdb", "mapareadef", 0);
gameDb.SetRelation("mapdefdisplay", "k_g_clinet.mdb", "mapdef", 0, "k_g_clinet.mdb", "map_display_def", 1);
// The game's own tables: the name panels' heights and the titles.
gameDb.SetDBDriver("game.mdb", "Access");
gameDb.SetRowKey("game.mdb", "RoleInfoPos", 0, 1);
gameDb.SetRowKey("game.mdb", "Designation", 0, 1);

// The list's cells: a text of its own width for each shown field.
class HeroCell Text {
    font = "WenQuanYi Zen Hei,-1,16";
    color = "#E0E8F0";
    void OnDataExchange(row, text) { src(text); }
}
class HeroName HeroCell { size = "100,22"; }
class HeroRole HeroCell { size = "110,22"; }
class HeroLevel HeroCell { size = "40,22"; color = "#FFE040"; }
// The list of heroes: name, role and level of each row of the table, four
// rows in view; step() scrolls it a row up or down. (The first row in view
// is firstShown: a free name reads the item's own properties first, and
// "top" is its position.)
class HeroList LM2ListCtrl {
    var firstShown = 0;
    columclass(1, "HeroName");
    columclass(2, "HeroRole");
    columclass(3, "HeroLevel");
    colfilter("1,2,3");
    void step(by) {
        var last = tonumber(currowcount()) - 4;
        firstShown = firstShown + by;
        if (firstShown > last) firstShown = last;
        if (firstShown < 0) firstShown = 0;
        rowviewoff(firstShown);
    }
}

importex("title.lml");

// The echo service started with the game: a listening connection on
// loopback whose accepted connections answer each hello by running the
// caller's status procedure. It listens on a free port (port 0), which it
// hands to the game's own connection, so copies of the game never meet.
class EchoPeer XIo {
    void hello(text) { too("scriptprc", "status," + text); }
}
// The game's own connection: says hello once the handshake is done and
// shows the answer on the title page's status line. The window keeps the
// answer, so the title page shows it again whenever it comes back.
class EchoClient XIo {
    void OnConnected() { too("scriptprc", "hello,hello from the game"); }
    void status(text) {
        window.echoAnswer = text;
        var line = window.find('status');
        if (line) { line.color('#80FF80'); line.src('Echo: connected (' + text + ')'); }
    }
}
var echoServer = new XIo { open("tcps://127.0.0.1:0;class=EchoPeer"); };
echoPort = echoServer.getlistenport();
var echoClient = new EchoClient { open("tcp://127.0.0.1:" + echoPort); };

// The player's login on the loopback test game server that the game's
// start ran beside it: its account, ports and room are in player.ini
// beside the runtime. The login connection sends the account encrypted and
// receives a token (no event: the script watches IsIoReady); the game
// connection proves the token, and once the server names the room and the
// peer controller knows the client's addresses it enters the room, which
// the server confirms by name. The login status line shows each step.
void showLogin(text, colour) {
    window.loginText = text;
    window.loginColour = colour;
    var line = window.find('loginstatus');
    if (line) { line.color(colour); line.src(text); }
}
// A login after another (on the world page, or "Log in" again) finds the
// token of the one before, which the process keeps: the login connection
// proves it for the player's id instead of sending the account, and is
// ready. A token the server no longer takes sends the account after all.
class LoginIo DomainIo {
    var accountSent = 0;
    void sendAccount() {
        accountSent = 1;
        DES_TOO("LoginReq", window.loginUser + "\t" + window.loginPassword);
    }
    void OnTokenOk() { if (!IsIoReady()) sendAccount(); }
    void OnTokenMsg(code) {
        if (!accountSent) { sendAccount(); return; }
        window.showLogin('Login refused (' + code + ')', '#FF8080');
    }
    void DomainErr() { window.showLogin('No game server', '#FF8080'); }
}
class GameIo CGameSocket {
    void OnTokenMsg(code) { window.showLogin('Token refused (' + code + ')', '#FF8080'); }
    void OnRoomEntered(room) { window.showLogin('Logged in: ' + window.loginUser + ', room ' + room, '#80FF80'); }
}
void checkToken() {
    if (!window.loginIo || !window.loginIo.IsIoReady()) return;
    killtimer("logintoken");
    window.loginPassword = "";
    var ini = new ReadIni;
    var p2p = new xp2pctr;
    p2p.name = "xp2pctr";
    p2p.login(tonumber(window.loginId), "127.0.0.1", tonumber(ini.Get("player.ini", "server", "p2pport")));
    var port = ini.Get("player.ini", "server", "port");
    window.gameIo = new GameIo { SETID = tonumber(window.loginId); open("tcp://127.0.0.1:" + port); };
    window.showLogin('Entering the room', '#C0C0C0');
}
void logIn() {
    var ini = new ReadIni;
    loginUser = ini.Get("player.ini", "login", "user");
    loginId = ini.Get("player.ini", "login", "userid");
    loginPassword = ini.Get("player.ini", "login", "password");
    var port = ini.Get("player.ini", "server", "port");
    if (loginUser == "" || port == "") { showLogin('No account in player.ini', '#FF8080'); return; }
    showLogin('Logging in as ' + loginUser, '#C0C0C0');
    loginIo = new LoginIo { SetID(tonumber(window.loginId)); open("tcp://127.0.0.1:" + port); };
    timer(100, "checkToken();", "logintoken", 100);
}

// The player in the world: once logged in, the server brings the player's
// character (the title page's "self") into the world with its entry record,
// its role's row, the map and the role. The character ends its loading by
// calling the window's InitMyData, which shows where the player is on the
// world line: the player's own row (selfdt) names the role and leads to the
// user's row (the map, field 3) and the role's (the area, field 9). The
// window keeps the line, so the title page shows it again when it comes
// back.
void InitMyData() { showWorld(); }
void showWorld() {
    var me = new Lumo2DBRow;
    me.InitByInt("GameUI.mdb", "selfdt", 7, -1, 0);
    if (me.IsReady() && tonumber(me.GetData(1)) > 0) {
        var user = new Lumo2DBRow;
        user.InitByInt("k_g_server.mdb", "usersvp", 0, tonumber(me.GetData(0)), 0);
        var role = new Lumo2DBRow;
        role.InitByInt("k_g_server.mdb", "rolescp", 0, tonumber(me.GetData(1)), 0);
        if (user.IsReady() && role.IsReady())
            worldText = 'In the world: ' + me.GetData(2) + ', map ' + user.GetData(3) + ', area ' + role.GetData(9);
        user.Release();
        role.Release();
    }
    me.Release();
    var line = window.find('world');
    if (line && window.worldText) line.src(window.worldText);
}

// The world page (world.lml): the characters call the designers' functions
// below as they come into the world; each shows on the page's event line
// what happened. SelfInitScp comes last of the player's entry: the world
// line turns green then.
void worldEvent(text) {
    worldEvents = text;
    var line = window.find('events');
    if (line) line.src(text);
}
void chgArea(area) { worldEvent('chgArea: area ' + area); }
void OnEndLoading() { worldEvent('OnEndLoading: the other player is in the area'); }
void EndLoading() { worldEvent('EndLoading: the player is in'); }
void WriteChatById(id, text) { worldEvent('WriteChatById: ' + id + ' ' + text); }
class WorldHero item3d {
    void SelfInitScp(mapType) {
        window.worldEvent('SelfInitScp: map type ' + mapType);
        window.hudSelfIn(this);
        var line = window.find('world');
        if (line) line.color('#80FF80');
    }
}
class WorldOther item3d {
    void OnInitInburst(inburst, team) {
        window.worldEvent('ChatInit: the other player, team ' + team);
        window.hudOtherIn(this);
    }
}
// The world's one display map: the characters find the world's logic map
// and game map through it, and the names above them its camera.
class WorldMap DisplayMap {
    var _LogicMap = new LogicMap { name = "KsLogicMap"; };
    var _GameMap = new GameMap { name = "game"; };
}

// The HUD (world.lml). Its life bar shows the player's life (rolescp
// field 2) of the most it can have (rolessvp field 6, the full life)
// whenever the server sends the player's rows.
void hudLife() {
    var bar = window.find('life');
    var me = new Lumo2DBRow;
    me.InitByInt("GameUI.mdb", "selfdt", 7, -1, 0);
    var role = me.IsReady() ? tonumber(me.GetData(1)) : 0;
    me.Release();
    if (!bar || role <= 0) return;
    var scp = new Lumo2DBRow;
    scp.InitByInt("k_g_server.mdb", "rolescp", 0, role, 0);
    var ssvp = new Lumo2DBRow;
    ssvp.InitByInt("k_g_server.mdb", "rolessvp", 0, role, 0);
    if (scp.IsReady() && ssvp.IsReady() && tonumber(ssvp.GetData(6)) > 0)
        bar.InitValue(tonumber(scp.GetData(2)), tonumber(ssvp.GetData(6)));
    scp.Release();
    ssvp.Release();
}
void UpDataOtherAttribute(kind) { hudLife(); }
// The name above a character: shown while the settings show it, the
// figure is not faded out and the camera is near.
class RoleNameText Text {
    void SetDataT(n) {
        src(n);
        // As wide as the name, in the middle of its panel.
        var w = tonumber(DocumentWidth);
        size(w, 22);
        pos((120 - w) / 2, 0);
    }
}
class RoleName GamingRoleInfo {
    var _configshow = 0;
    var _alphashow = 1;
    var near = 1;
    size = "120,22";
    visible = 0;
    void apply() { visible(_configshow != 0 && _alphashow != 0 && near != 0); }
    void SetShow() { apply(); }
    void SetDisShow(v) { near = v; apply(); }
    void OnCreated() {
        var label = new RoleNameText { name = "label"; pos = "0,0"; size = "120,22";
            font = "DejaVu Sans,-1,16"; color = "#FFFFFF"; src = ""; };
        label.parent(this);
        SetText(label);
        setUpV(26);
    }
}
// The chat: lines of the chat server (the sample's test game server) come
// out in the chat frame as page markup, a face for each face code, item
// links in their colour; Enter takes the focus into the input line, and
// Enter there says the line to the other player and gives the keyboard
// back to the game. While the line has the keyboard, the up and down
// arrows (scan codes 200 and 208 of the game input, which tells the line
// its keys) bring back the lines said before, older and newer; other keys
// type as they do anywhere.
class ChatBrowImg Images { void SetImgname(n) { src(n); } void SetNum(n) { } void SetSpeed(n) { } }
class ChatLine InputChatEdit {
    var recalled = "";
    void OnEnter() {
        var t = src;
        if (t != "" && window.chatTo) {
            window.chatSender.AddContent(t);
            window.chatSys.SendMessage(window.chatTo, window.chatName, t);
            src("");
            // The player's own line shows among the others, its markup
            // escaped as theirs is.
            var frame = window.find('chatframe');
            if (frame)
                frame.appendHtml(window.chatConv.ChangeStringToAppendHtml(0, 0, 0, t, 0, window.chatName, "c", "", 0, 0, 0));
        }
        hot(0);
    }
    void DI_ONKEYDOWN(k, d) {
        if (d != 0 || (k != 200 && k != 208) || !window.chatSender || isFocus() == 0) return;
        // A line typed over is not replaced; a recalled one steps on.
        if (src != "" && src != recalled) return;
        var older = 0;
        if (k == 200) older = 1;
        var pre = window.chatSender.GetPreContent(older);
        if (pre != "") { src(pre); recalled = pre; }
    }
}
class ChatConv ChatStringProcess {
    void ComposeFront(k, a4, a5, a6, a7, a9, a10) { return "<font color=#FFE040>" + a5 + ": </font>"; }
    void ComposeLink(a, b, c, d) { return "<font color=#40C0FF>[" + a + "]</font>"; }
    void ComposeEnd() { return "<br>"; }
}
class ChatReceiver Item {
    void OnTikoRecvMessage(c, b, f, t, s, col) {
        var frame = window.find('chatframe');
        if (c == 0 && frame) {
            window.chatTo = f;
            frame.appendHtml(window.chatConv.ChangeStringToAppendHtml(0, 0, 0, b, 0, s, col, "", 0, 0, 0));
        }
    }
}
class ChatLogin FriendSys { void LoginOK() { window.chatIn = 1; } }
// The chat window's layout: its frames and the channels each shows, kept
// in the player's chat layout file beside the settings file. Without one
// the layout is one frame, "All", showing every channel, written at once.
class ChatLayout ChatConfig {
    void LoadDefault() {
        SetFrameName(0, "All");
        var c = 0;
        while (c < 20) { SetFrameChannel(0, c, 1); c = c + 1; }
        window.chatLayoutMade = 1;
    }
}
void hudChat(role, name) {
    if (window.chatSys) return;
    chatLayoutMade = 0;
    chatLayout = new ChatLayout;
    if (chatLayout.GetFrameName(0) != "" && chatLayoutMade) chatLayout.SaveConfig();
    var ini = new ReadIni;
    var port = ini.Get("player.ini", "chat", "port");
    if (port == "") return;
    g_DirtyFilter_Chat = new DirtyFilter;
    g_DirtyFilter_Chat.AddKeyFile("chatwords.txt", 3);
    _MsgWhoName = "";
    chatSender = new ChatSend;
    chatConv = new ChatConv;
    chatCollector = new JidCollector;
    chatReceiver = new ChatReceiver;
    chatName = name;
    chatSys = new ChatLogin;
    chatSys.SetJidCollector(chatCollector);
    chatSys.SetScriptReceiver(chatReceiver);
    chatSys.SetJidAndNkName("" + role, name);
    chatSys.SetEdition(2);
    chatSys.Open("udp://127.0.0.1:" + port);
    var line = window.find('chatinput');
    if (line && window.gameInput) window.gameInput.addUser(line, 0);
}
// The key settings page (world.lml's "keyset"): F10, a shortcut of the
// game input, opens it; a click on a shortcut's row selects its key cell,
// the next key released binds it, and Save stores the bindings in the
// player's settings file and closes the page.
class KeyCell Text {
    font = "DejaVu Sans,-1,14";
    color = "#E0E8F0";
    size = "120,20";
    var row = -1;
    void OnDataExchange(r, text) { row = r; src(text); }
    void OnSelect() { if (window.keyMgr) window.keyMgr.SetSelect(2, row); }
}
class KeyList LM2ListCtrl {
    columclass(1, "KeyCell");
    columclass(2, "KeyCell");
    colfilter("1,2");
    // A click selects a row.
    selecttype(1);
}
class HudShortcuts Item {
    void DI_ShortcutKey(id) { if (id == 20) window.keysOpen(); }
}
void keysOpen() {
    if (keysShown) return;
    keysShown = 1;
    find('keyset').visible(1);
    if (!keyMgr) {
        keyMgr = new KeySetMgr;
        gameInput.addUser(keyMgr, 0);
    }
    // The list shows the shortcuts' table while the page is open.
    gameDb.RegDbTable(find("shortcuts"), "GameUI.mdb", "ShortcutKeySet1", "shortcuts");
    gameDb.SelectByRegDbTable("shortcuts", "GameUI.mdb", "SELECT * FROM ShortcutKeySet1 ORDER BY id");
}
void keysSave() {
    if (!keysShown) return;
    keyMgr.Save();
    gameDb.ReMoveRegDbTable(find("shortcuts"));
    find('keyset').visible(0);
    keysShown = 0;
}
void hudSetUp() {
    keysShown = 0;
    gameInput = new GameInput;
    hudShortcuts = new HudShortcuts;
    gameInput.AddShortcutUser(hudShortcuts);
    var bar = window.find('life');
    bar.SetMaxSize(200, 12);
    bar.SetImg(bar.find('lifebar'));
    bar.SetAddAni(0);
    bar.SetSubAni(0);
    bar.InitValue(0, 1);
    var view = window.find('mapview');
    var sm = new HudSmallMap { name = "smallmap"; size(128, 128); };
    sm.parent(view);
    sm.SetSmallItem(view.find('mapframe'));
    sm.SetSmallImg(view.find('mappic'));
    sm.SetSmallView(0);
    window.smallMap = sm;
}
// The small map's markers: the player's (the small map makes it) and the
// other player's.
class MyRole Images { src("myrole.tga"); size(10, 10); var _arrow = new Images { src("myarrow.tga"); size(4, 4); }; }
class MateMark Images { src("mate.tga"); size(8, 8); var _arrow = new Images { src("matearrow.tga"); size(4, 4); }; }
// A name is bound to its character's figure and role once the character is
// in the world.
void hudName(panel, group, role) {
    if (!panel) return;
    panel.SetBindObj(group.find('Action'));
    panel.SETBODYID(role);
}
void hudSelfIn(group) {
    var me = new Lumo2DBRow;
    me.InitByInt("GameUI.mdb", "selfdt", 7, -1, 0);
    var role = me.IsReady() ? tonumber(me.GetData(1)) : 0;
    me.Release();
    if (role <= 0) return;
    hudName(window.find('heroname'), group, role);
    hudLife();
    me = new Lumo2DBRow;
    me.InitByInt("GameUI.mdb", "selfdt", 7, -1, 0);
    hudChat(role, me.GetData(2));
    me.Release();
    // The small map of the player's area, following the player's position
    // row; placed at once where the player stands.
    var sm = window.smallMap;
    if (!sm) return;
    var scp = new Lumo2DBRow;
    scp.InitByInt("k_g_server.mdb", "rolescp", 0, role, 0);
    var area = scp.IsReady() ? tonumber(scp.GetData(9)) : 0;
    scp.Release();
    sm.SetCurMap(area / 10);
    sm.SetCurArea(area % 10);
    sm.InitSmallMap();
    sm.BindingEventDB("k_g_server.mdb", "role_pos_rote", 0, role);
    // In map coordinates: x from the area's origin, and the origin's z less
    // the player's.
    var origin = new Lumo2DBRow;
    origin.InitByInt("k_g_clinet.mdb", "mapareadef", 3, area, 0);
    var pos = new Lumo2DBRow;
    pos.InitByInt("k_g_server.mdb", "role_pos_rote", 0, role, 0);
    if (pos.IsReady() && origin.IsReady())
        sm.SetRoleInitPos(tonumber(pos.GetData(1)) - tonumber(origin.GetData(4)),
                          tonumber(origin.GetData(6)) - tonumber(pos.GetData(3)));
    pos.Release();
    origin.Release();
}
void hudOtherIn(group) {
    var chat = group.find('other');
    var role = tonumber(chat.GetRoleId());
    hudName(window.find('othername'), group, role);
    // Its marker on the small map, kept where its figure is twice a second
    // (its position row keeps the place it came in at).
    var sm = window.smallMap;
    if (!sm || role <= 0) return;
    var at = group.find('Action').pos;
    sm.AddNPC("mate", "MateMark", at.x, at.z, role, 0);
    window.mateRole = role;
    timer(500, "hudMate();", "hudmate", 0);
}
void hudMate() {
    var sm = window.smallMap;
    var figure = window.find('othergroup');
    if (!sm || !figure || !window.mateRole) return;
    var at = figure.find('Action').pos;
    sm.SetNPCPos(window.mateRole, at.x, at.z);
}
// The page's own part of a marker's move (the small map has placed it):
// nothing more.
class HudSmallMap SmallMap { void SetNPCPos(id, x, z) { } }
importex("guardnpc.gml");

// The web pages' browser window: the launcher opens it over the game's
// window, beside the web control, showing a page beside the program (the
// folder "./" addresses are read from; the launcher serves the commands of
// those pages, such as the window's Close).
void openWebWindow() {
    webWindow = new Web2 { border = "no"; src = "./webwindow.html"; pos = "340,250"; size = "270,190"; };
}
