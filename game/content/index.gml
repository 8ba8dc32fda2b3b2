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
gameDb.SetRowKey("GameUI.mdb", "selfdt", 7, 0);
// The maps' areas, read only, keyed by the area.
gameDb.SetDBDriver("k_g_clinet.mdb", "Access");
gameDb.SetRowKey("k_g_clinet.mdb", "mapareadef", 3, 1);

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
        var line = window.find('world');
        if (line) line.color('#80FF80');
    }
}
class WorldOther item3d {
    void OnInitInburst(inburst, team) { window.worldEvent('ChatInit: the other player, team ' + team); }
}

// The web pages' browser window: the launcher opens it over the game's
// window, beside the web control, showing a page beside the program (the
// folder "./" addresses are read from; the launcher serves the commands of
// those pages, such as the window's Close).
void openWebWindow() {
    webWindow = new Web2 { border = "no"; src = "./webwindow.html"; pos = "340,250"; size = "270,190"; };
}
