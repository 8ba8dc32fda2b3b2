// The chat end to end, through the real runtime on the HUD page helper: a gml
// chat page loads the word filter, the chat plug-in and the game library,
// hands its JidCollector to FriendSys and logs in to the test chat server on
// loopback. Keys typed into the page send a line, which gives the keyboard
// back to the game, and the up arrow recalls it; the server's
// lines come out in the chat frame as page markup (a face, an item link, the
// listed word filtered, markup of another player escaped) drawn on the
// headless EGL device; a kept message reaches MsgChatReceive and the friend
// chat report.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "chatserver.h"
#include "edit.h"
#include "hudpage.h"
#include "screen.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmsgbox.h"
#include "xlumo.h"

namespace
{
const std::string kKey = "FriendSysTestKey-0123456789abcdefghijklmnopqrs";

// Where the page puts things, in pixels of the 640 x 480 frame.
constexpr uint32_t kGround = 0x203048;
// The same value stands as bgcolor in the RichEdit markup of kStart, and kText stands there as
// color. The pixel checks compare against these constants, so a colour changed on one side must be
// changed on the other.
constexpr uint32_t kFrameGround = 0x102030;
constexpr uint32_t kFace = 0xE02020; // smile.tga, the face of "#smile"
constexpr uint32_t kLink = 0x40C0FF; // the item link's colour
constexpr uint32_t kText = 0xE0E8F0; // the frame's plain text
// Equals pos="20,20" size="600,300" of the chatframe markup: columns 20 to 619, rows 20 to 319.
// The input line starts at row 340, so what is typed there never enters a pixel count.
constexpr game::Area kFrameBox = {"the chat frame", 20, 20, 600, 300, kText, kFrameGround, 0};

// The script's callbacks only leave results in page variables (loggedIn, notices, loaded), which
// the C++ steps read back with gmlText. The databases, the word filter and the receiver are set up
// before any step calls fs.Open, so the first message already finds them. An incoming line goes
// from OnTikoRecvMessage through conv's ChangeStringToAppendHtml to the chat frame, and only when
// its first argument is 0.
const char kStart[] = R"(STOPAUTOLOADDLL
load("lumo2ex.lpl");
load("WordSieve.lpl");
load("tikoclml.lpl");
load("ks_c.lpl");
var gameDb = new DbManage;
gameDb.SetDBDriver("GameUI.mdb", "Access");
gameDb.SetRowKey("GameUI.mdb", "CHAT_BROW", 0, 1);
gameDb.SetRowKey("GameUI.mdb", "CHAT_PRIVATENAME", 0, 0);
gameDb.SetRowKey("GameUI.mdb", "MsgChatReceive", 0, 0);
gameDb.SetDBDriver("k_g_server.mdb", "Access");
gameDb.SetRowKey("k_g_server.mdb", "chatReceive", 0, 0);
gameDb.SetRowKey("k_g_server.mdb", "FriendDT", 0, 0);
var g_DirtyFilter_Chat = new DirtyFilter;
g_DirtyFilter_Chat.AddKeyFile("chatwords.txt", 3);
var _MsgWhoName = "";
var loggedIn = 0;
var notices = 0;
var loaded = "";
// A face of the chat: the picture of the row, still.
class ChatBrowImg Images { void SetImgname(n) { src(n); } void SetNum(n) { } void SetSpeed(n) { } }
// The input line: Enter sends the line and gives the keyboard back; while
// the line has it, the up and down arrows (the game input's scan codes 200
// and 208) bring back the lines sent before.
class ChatLine InputChatEdit {
    var recalled = "";
    void OnEnter() {
        var t = src;
        if (t != "") { sender.AddContent(t); fs.SendMessage("8002", "Me", t); src(""); }
        hot(0);
    }
    void DI_ONKEYDOWN(k, d) {
        if (d != 0 || (k != 200 && k != 208) || isFocus() == 0) return;
        if (src != "" && src != recalled) return;
        var older = 0;
        if (k == 200) older = 1;
        var pre = sender.GetPreContent(older);
        if (pre != "") { src(pre); recalled = pre; }
    }
}
lml('<Item name=back pos="0,0" size="640,480" bgcolor=#203048></Item><RichEdit name=chatframe pos="20,20" size="600,300" bgcolor=#102030 color=#E0E8F0 font="DejaVu Sans Mono,-1,18"></RichEdit><ChatLine name=chatinput pos="20,340" size="600,30" bgcolor=#304060 color=#FFFFFF font="DejaVu Sans Mono,-1,18"></ChatLine>');
var chatframe = find("chatframe");
var chatinput = find("chatinput");
var sender = new ChatSend;
var gi = new GameInput;
gi.addUser(chatinput, 0);
var collector = new JidCollector;
var conv = new ChatStringProcess {
    void ComposeFront(k, a4, a5, a6, a7, a9, a10) { return "<font color=#FFE040>" + a5 + ": </font>"; }
    void ComposeLink(a, b, c, d) { return "<font color=#40C0FF>[" + a + "]</font>"; }
    void ComposeEnd() { return "<br>"; }
};
var receiver = new Item {
    void OnTikoRecvMessage(c, b, f, t, s, col) {
        if (c == 0) chatframe.appendHtml(conv.ChangeStringToAppendHtml(0, 0, 0, b, 0, s, col, "", 0, 0, 0));
    }
};
class CountingReporter Item { void NewMsgCome() { window.notices = window.notices + 1; } }
var box = new Item {
    var _reporter = new CountingReporter;
    var report = new FriendChatReport {
        void LoadRelationChat(n, q, f) { window.loaded = n + "|" + q + "|" + f; }
    };
};
var fs = new FriendSys { void LoginOK() { window.loggedIn = 1; } };
fs.SetJidCollector(collector);
fs.SetScriptReceiver(receiver);
fs.SetJidAndNkName("7001", "Me");
fs.SetEdition(2);
)";

// The pixels of one colour in the chat frame.
int pixelsOf(const hudpage::Shot& shot, uint32_t colour, int tolerance = 24)
{
    int n = 0;
    for (int y = kFrameBox.top; y < kFrameBox.top + kFrameBox.height; ++y)
        for (int x = kFrameBox.left; x < kFrameBox.left + kFrameBox.width; ++x)
            if (hudpage::near(shot.At(x, y), colour, tolerance))
                ++n;
    return n;
}

// What the steps hand on to each other. The lambdas capture it by reference, so it has to live
// until page.run returns.
struct ChatRun
{
    // Filled by the connecting step; until then it is null, and so are server and slot.
    xlumoctr* ctr = nullptr;
    xref<chattest::ChatServer> server;
    ixlumoslot* slot = nullptr;
    // The face count of the last look: first 0 before Bob speaks, then the count with his one
    // face, which the markup step takes as its reference.
    int facePixels = 0;
    // The newest connection, or null while there is no server or nobody has connected. Steps that
    // send call it without a null check, which holds because the log-in step has already found a
    // block on it.
    chattest::ServerConn* conn()
    {
        return server && !server->conns.empty() ? server->conns.back().get() : nullptr;
    }
    // Looks through the blocks of the newest connection, one at a time, so a part split over two
    // blocks is not found. Blocks are not used up by a match: a text that came earlier matches
    // again, and a step needs a part that no earlier stanza holds.
    bool got(const std::string& part)
    {
        chattest::ServerConn* c = conn();
        if (!c)
            return false;
        for (const std::string& b : c->blocks)
            if (b.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// The calls below only line up steps; they run in this order inside page.run(kStart) at the end. A
// step that returns false is waiting for its condition, and one that returns true lets the next
// begin. "return p.fail" leaves a step at once, while a bare p.fail notes the failure and carries
// on, so that later steps still get the input they depend on.
TEST(ChatEndToEnd, APageSendsRecallsReceivesFiltersAndDrawsChatLines)
{
    // A message box is answered with IDOK at once and its text goes to stderr, since nobody is
    // there to click it. The former hook is kept to be put back at the end.
    platform_win::MessageBoxHook oldBoxes = platform_win::SetMessageBoxHook(
        [](const platform_win::MessageBoxCall& call)
        {
            std::fprintf(stderr, "box: %s\n", std::string(call.text).c_str());
            return IDOK;
        });
    hudpage::HudPage page("chat_end_to_end");
    // The script opens the databases, the word list and the picture by these names, so they must
    // be in place before page.run.
    page.copyFile(KSC_FIXTURE_GAMEUI, "GameUI.mdb");
    page.copyFile(KSC_FIXTURE_SERVER, "k_g_server.mdb");
    // 20 by 20 gives 400 pixels of the face colour; the drawing step below asks for at least 300
    // of them.
    page.writeImage("smile.tga", 20, 20, kFace);
    page.writeFile("chatwords.txt", "darn ****\n");
    ChatRun run;

    page.step("the page is shown", [](hudpage::HudPage& p) { return p.presents() > 0; });
    page.step("the page opens the connection to the test server",
              [&run](hudpage::HudPage& p)
              {
                  run.ctr = xlumoctr::getInstance();
                  run.server = new chattest::ChatServer(*run.ctr, kKey);
                  // Port 0 lets the system pick a free one, so parallel runs do not collide. The
                  // number is known only after listen, which is why the page's Open is put
                  // together from getPort afterwards.
                  run.slot = run.ctr->listen("udp://127.0.0.1:0", run.server);
                  if (!run.slot)
                      return p.fail("the test server does not listen");
                  p.gml("fs.Open(\"udp://127.0.0.1:" + std::to_string(run.slot->getPort()) + "\");");
                  return true;
              });
    page.step("the server hears the log-in and accepts it",
              [&run](hudpage::HudPage&)
              {
                  // False until the log-in stanza is there. The answer is sent in the same call
                  // that returns true, so it goes out once; it leads to LoginOK, which sets
                  // loggedIn.
                  if (!run.got("<query xmlns='jabber:iq:auth'><username>7001</username>"))
                      return false;
                  run.conn()->send("<iq type='result'>0</iq>");
                  return true;
              });
    page.step("the page is logged in",
              [](hudpage::HudPage& p) { return p.gmlText("return loggedIn;") == "1"; });
    page.step("Enter takes the focus into the input line",
              [](hudpage::HudPage& p)
              {
                  p.key(13);
                  return true;
              });
    page.settle(10);
    page.step("the input line has the focus",
              [](hudpage::HudPage& p)
              {
                  // Asks the Edit object itself, not the script. The cast also gives null when
                  // something else bears the name. The letters are typed only once the focus is
                  // certain, as they would otherwise go to the game.
                  auto* input =
                      dynamic_cast<Edit*>(Screen::screen ? Screen::screen->find("chatinput", 10) : nullptr);
                  if (!input)
                      return p.fail("no input line");
                  if (!input->isFocus())
                      return p.fail("Enter did not focus the input line");
                  p.type("hi");
                  return true;
              });
    page.settle(5);
    // The comma drops what key returns and ends the step with true, so Enter is pressed exactly
    // once. OnEnter then stores the line in sender, which the up arrow later draws on, sends it,
    // empties the line and lets go of the focus.
    page.step("Enter sends the line", [](hudpage::HudPage& p) { return p.key(13), true; });
    page.step("the server receives the stanza",
              [&run](hudpage::HudPage&) { return run.got("<body>hi</body>"); });
    page.step("the line is empty again and has given the keyboard back",
              [](hudpage::HudPage& p)
              {
                  if (p.gmlText("return chatinput.src;") != "")
                      return false;
                  // OnEnter empties the line and drops the focus in one call, so an empty line
                  // that still has the focus is a failure and not something to wait for.
                  if (p.gmlText("return chatinput.isFocus();") != "0")
                      return p.fail("the input line kept the focus after sending");
                  return true;
              });
    page.step("a key typed after sending goes to the game",
              [](hudpage::HudPage& p) { return p.key('Q'), true; });
    page.settle(5);
    page.step("the line stays empty",
              [](hudpage::HudPage& p)
              {
                  const std::string text = p.gmlText("return chatinput.src;");
                  if (text != "")
                      p.fail("the key after sending put \"" + text + "\" into the input line");
                  // Pressed even if the check above failed, because the next step expects this
                  // Enter to bring the focus back.
                  p.key(13);
                  return true;
              });
    page.settle(10);
    page.step("Enter takes the keyboard again, the line still empty",
              [](hudpage::HudPage& p)
              {
                  if (p.gmlText("return chatinput.isFocus();") != "1")
                      return p.fail("Enter did not focus the input line again");
                  const std::string text = p.gmlText("return chatinput.src;");
                  if (text != "")
                      p.fail("opening the line put \"" + text + "\" into it");
                  p.key('X');
                  return true;
              });
    page.settle(10);
    page.step("a plain key on the empty line types itself",
              [](hudpage::HudPage& p)
              {
                  const std::string text = p.gmlText("return chatinput.src;");
                  // The key code 'X' without Shift types a small x.
                  if (text != "x")
                      p.fail("the key typed \"" + text + "\" into the empty line");
                  // Backspace clears the line again. DI_ONKEYDOWN recalls only when the line is
                  // empty or still shows the last recalled text, so a leftover "x" would block the
                  // up arrow.
                  p.key(8);
                  return true;
              });
    page.settle(10);
    page.step("the line is empty once more",
              [](hudpage::HudPage& p) { return p.gmlText("return chatinput.src;") == ""; });
    // The game input reads the keyboard frame by frame: the arrow is held.
    page.step("the up arrow goes down",
              [](hudpage::HudPage&) { return platform_win::InjectKey(VK_UP, true), true; });
    // Keeps the arrow down between the two injected events, long enough for the game input to see
    // it pressed.
    page.settle(10);
    page.step("the up arrow comes up",
              [](hudpage::HudPage&) { return platform_win::InjectKey(VK_UP, false), true; });
    page.settle(5);
    page.step("the recalled line is in the input line",
              [&run](hudpage::HudPage& p)
              {
                  const std::string text = p.gmlText("return chatinput.src;");
                  if (text != "hi")
                      return p.fail("the input line holds \"" + text + "\"");
                  // Must be zero before Bob's line, otherwise a later count would not show that
                  // his face code drew the picture.
                  run.facePixels = pixelsOf(p.look("sent"), kFace);
                  if (run.facePixels != 0)
                      return p.fail("a face before any line came");
                  // Bob's line: a face code, an item link and the listed word,
                  // in the chat's percent code (%E a space, %L a percent).
                  run.conn()->send(
                      "<message from='8002' to='7001' sendername='Bob' color='blue'><body>"
                      "hey%E#smile%Elook%E%L$#@[sword*12*blue*3]%Edarn</body><pg>cs</pg></message>");
                  return true;
              });
    // The pair comes from the message's sendername and from attributes. Waiting for it also shows
    // that the message has been taken in before the frame is looked at.
    page.step("the collector learns Bob's address",
              [](hudpage::HudPage& p) { return p.gmlText("return collector.GetJid(\"Bob\");") == "8002"; });
    page.settle(10);
    page.step("the line is drawn: the face where its code stood, the link, the filtered word",
              [&run](hudpage::HudPage& p)
              {
                  const hudpage::Shot shot = p.look("bob_line");
                  run.facePixels = pixelsOf(shot, kFace);
                  if (run.facePixels < 300)
                      p.fail("the face shows " + std::to_string(run.facePixels) + " pixels of its colour");
                  // Where the code stood: in the first line, after "Bob:hey".
                  int left = 640, top = 480, right = -1, bottom = -1;
                  // Finds the box around the face pixels. The start values are reversed so that
                  // the first match sets all four: a face over columns 120 to 139 and rows 22 to
                  // 41 gives the middle (129, 31).
                  for (int y = kFrameBox.top; y < kFrameBox.top + kFrameBox.height; ++y)
                      for (int x = kFrameBox.left; x < kFrameBox.left + kFrameBox.width; ++x)
                          if (hudpage::near(shot.At(x, y), kFace, 24))
                              left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                              bottom = std::max(bottom, y);
                  // Without a single face pixel left stays 640 and top 480, so this branch reports
                  // it and the probe is not tried at a meaningless point.
                  if (top > 30 || left < 60 || left > 200)
                      p.fail("the face is at (" + std::to_string(left) + ", " + std::to_string(top) + ")");
                  else
                      p.expect(shot, game::Probe{"the face where its code stood", (left + right) / 2,
                                                 (top + bottom) / 2, kFace});
                  // Letters are thin and their edges blend into the ground, hence the wider
                  // tolerance of 48 and the low demand of 20 pixels.
                  if (pixelsOf(shot, kLink, 48) < 20)
                      p.fail("no ink of the item link");
                  p.expect(shot, game::Area{"the line's text", 20, 20, 600, 40, kText, kFrameGround, 40});
                  return true;
              });
    page.step("the server sends a line of markup",
              [&run](hudpage::HudPage&)
              {
                  // The body names ChatBrowImg and smile.tga, the class and picture of a real
                  // face. Were it built as markup, the count of face pixels would rise.
                  run.conn()->send(
                      "<message from='8002' to='7001' sendername='Bob' color='blue'><body>"
                      "%JButton%Eonclick%Mx%N%K%E%JChatBrowImg%ESetImgname%Msmile.tga%N%E/%K</body>"
                      "<pg>cs</pg></message>");
                  return true;
              });
    // Nothing new is expected to appear that a step could wait for, so the line simply gets time
    // to be drawn.
    page.settle(20);
    page.step(
        "the markup shows as text and makes nothing",
        [&run](hudpage::HudPage& p)
        {
            const hudpage::Shot shot = p.look("markup_line");
            const int faces = pixelsOf(shot, kFace);
            // Equality covers both directions: a second face would raise the count, and Bob's
            // first one scrolling away or being painted over would lower it.
            if (faces != run.facePixels)
                p.fail("the markup line made a face: " + std::to_string(faces) + " pixels, " +
                       std::to_string(run.facePixels) + " before");
            p.expect(shot, game::Area{"the markup line's text", 20, 40, 600, 60, kText, kFrameGround, 100});
            if (p.gmlText("return typeof(chatframe.find(\"Button\"));") == "object")
                p.fail("a button was made");
            // A message kept for the absent player.
            run.conn()->send("<message from='8002' to='7001' sendername='Bob' commtype='-2' color='c'>"
                             "<body>later</body></message>");
            return true;
        });
    // Any count but 0 will do, since how often the reporter is called does not matter here.
    page.step(
        "the report raises NewMsgCome",
        [](hudpage::HudPage& p) { return p.gmlText("return notices;") != "0"; }, 3000);
    page.step("GetMsg hands Bob's conversation to the page",
              [](hudpage::HudPage& p)
              {
                  p.gml("box.report.GetMsg();");
                  // Read straight after GetMsg with no waiting, so LoadRelationChat has to be
                  // called before GetMsg returns. The text is its three arguments joined by "|":
                  // the name, the query and the address.
                  const std::string loaded = p.gmlText("return loaded;");
                  if (loaded !=
                      "Bob|SELECT * FROM MsgChatReceive WHERE senderName='Bob' ORDER BY sort ASC|8002")
                      p.fail("LoadRelationChat got \"" + loaded + "\"");
                  return true;
              });
    // The page's end closes first, then the listening slot, and the server reference goes last,
    // all while the page is still running.
    page.step("the connection closes",
              [&run](hudpage::HudPage& p)
              {
                  p.gml("fs.Close();");
                  if (run.slot)
                      run.slot->close();
                  run.server = nullptr;
                  return true;
              });

    EXPECT_EQ(page.run(kStart), 0);
    // Failures noted inside the steps become test failures only here, each under its own text.
    for (const std::string& f : page.failureList())
        ADD_FAILURE() << f;
    // Reached even when checks fail, because EXPECT_EQ and ADD_FAILURE do not leave the function;
    // an ASSERT above would skip it and leave the hook in place for later tests.
    platform_win::SetMessageBoxHook(oldBoxes);
}
} // namespace
