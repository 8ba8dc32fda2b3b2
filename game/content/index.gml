STOPAUTOLOADDLL
// The sample game's start script: the title page fills the window.
importex("title.lml");

// The echo service started with the game: a listening connection on
// loopback whose accepted connections answer each hello by running the
// caller's status procedure. The port is the game's setting.
echoPort = 47391;
class EchoPeer XIo {
    void hello(text) { too("scriptprc", "status," + text); }
}
// The game's own connection: says hello once the handshake is done and
// shows the answer on the title page's status line.
class EchoClient XIo {
    void OnConnected() { too("scriptprc", "hello,hello from the game"); }
    void status(text) {
        var line = window.find('status');
        if (line) { line.color('#80FF80'); line.src('Echo: connected (' + text + ')'); }
    }
}
var echoServer = new XIo { open("tcps://127.0.0.1:" + echoPort + ";class=EchoPeer"); };
var echoClient = new EchoClient { open("tcp://127.0.0.1:" + echoPort); };
