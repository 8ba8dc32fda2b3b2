// The sample game's start script: the title page fills the window. The
// runtime has loaded the plug-ins beside it: the database binding and the
// controls the title page's list of heroes uses.

// The game's tables: GameUI.mdb in the game's folder (no data folder is
// set, so the database reads from the current one), the heroes table held
// whole in memory, keyed by its first field.
var gameDb = new DbManage;
gameDb.SetDBDriver("GameUI.mdb", "Access");
gameDb.SetRowKey("GameUI.mdb", "heroes", 0, 1);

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
