// The stanzas the client builds, byte for byte, and how received blocks reach
// the friend system's handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tikotext.h"
#include "xmpp/xmpptextcodec.h"
#include "xmpp/xmppuser.h"

namespace
{
// Records what the builders hand to the connect part.
struct SentPart : FriendSysConnectPartInterface
{
    // Whole stanzas in the order they were sent, one entry for each SendToSelf call, so a test can
    // check the count as well as the text.
    std::vector<std::string> sent;
    std::string key;
    int keys = 0;
    void SetJidAndNkName(const char*, const char*) override {}
    void SetXmppUser(CXmppUser*) override {}
    void SetOwner(script::ScrivoObject*) override {}
    void Login(std::string&) override {}
    void LoginU(const char*, int32_t) override {}
    void SetKey(const unsigned char* k, uint32_t length) override
    {
        // The bytes are copied by length rather than as a C string, so a zero byte inside a key
        // would not cut it short.
        key.assign(reinterpret_cast<const char*>(k), length);
        ++keys;
    }
    int32_t SendToSelf(const char* text, int32_t length) override
    {
        sent.emplace_back(text, static_cast<size_t>(length));
        return 0;
    }
    void EnableLogin(bool) override {}
    void EnableLoginU(bool) override {}
    bool IsConnect() override { return true; }
};

// Records every handler call in order.
struct Handlers : TikoXmppCommunicateInterface
{
    // One shared list of names keeps the order across the different handlers; the typed lists
    // below only keep the order within one kind. Each parameter object is copied, so tests can
    // read it after OnRecv has returned.
    std::vector<std::string> calls;
    std::vector<XmppFriendsParam> presences;
    std::vector<XmppMsgParam> messages;
    std::vector<XmppIqParam> results;
    std::vector<XmppFriendListParam> items;
    std::vector<XmppNewFriendParam> others;
    std::vector<int32_t> quits;
    void DisposeXmppFriendsPart(XmppFriendsParam& p) override
    {
        calls.push_back("presence");
        presences.push_back(p);
    }
    void DisposeXmppMessagePart(XmppMsgParam& p) override
    {
        calls.push_back("message");
        messages.push_back(p);
    }
    void DisposeXmppResultPart(XmppIqParam& p) override
    {
        calls.push_back("result");
        results.push_back(p);
    }
    void DisposeXmppFriendListPart(XmppFriendListParam& p) override
    {
        calls.push_back("item");
        items.push_back(p);
    }
    void DisposeXmppNewFriendPart(XmppNewFriendParam& p) override
    {
        calls.push_back("other");
        others.push_back(p);
    }
    void QuitToLogin(int32_t code) override
    {
        calls.push_back("quit");
        quits.push_back(code);
    }
};

// A client wired to both recorders. The user object holds pointers to its sibling members, so a
// Client must not be copied or moved. The recorders are declared before the user and therefore
// outlive it on destruction.
struct Client
{
    SentPart part;
    Handlers handlers;
    CXmppUserClient user;
    Client()
    {
        user.SetConnectPart(&part);
        user.SetCommunicate(&handlers);
    }
    // Feeds one received block and answers the number of bytes the client used up, which tests
    // compare with the block size.
    uint32_t recv(const std::string& block)
    {
        return user.OnRecv(block.data(), static_cast<uint32_t>(block.size()));
    }
};
} // namespace

TEST(XmppStanzaOut, AuthIqStoresTheJidAndEncodedNicknameAndSharesTheIdCounter)
{
    Client c;
    // The nickname is trimmed first and then encoded: " Big Bear " becomes "Big%BBear" with one
    // leading space. That space is not left over from the input; it marks the text as encoded.
    EXPECT_EQ(c.user.SendAuthIq("u1@chat", " Big Bear ", false), 0);
    c.user.SendChatMessage("to1", "Me", "hi", 0, 0);
    // The fourth argument is the kind of message and the last is the commtype, hence commtype='7'
    // in the third stanza.
    c.user.SendChatMessage("to2", "Me", "yo", 0, 7);
    EXPECT_EQ(c.user.SendAuthIq("u1@chat", "", true), 0);
    ASSERT_EQ(c.part.sent.size(), 4u);
    EXPECT_EQ(c.part.sent[0], "<iq id='1' type='get'><query xmlns='jabber:iq:auth'><username>u1@chat</username>"
                              "<nkname> Big%BBear</nkname></query></iq>");
    EXPECT_EQ(c.part.sent[1], "<message id='2' commtype='0' from='u1@chat' sendername='Me' to='to1' "
                              "xml:lang='en'><body>hi</body></message>");
    // Thirty characters reach just past the commtype attribute, which is enough to check the id
    // and the commtype.
    EXPECT_EQ(c.part.sent[2].substr(0, 30), "<message id='3' commtype='7' f");
    EXPECT_EQ(c.part.sent[3], "<iq id='4' type='del'><query xmlns='jabber:iq:auth'><username>u1@chat</username>"
                              "<nkname></nkname></query></iq>");
    EXPECT_EQ(c.user.GetJid(), "u1@chat");

    // A refused call sends nothing and leaves the stored jid alone: the second one passes "x" as
    // jid, yet GetJid still answers "u1@chat".
    EXPECT_EQ(c.user.SendAuthIq(nullptr, "x", false), kTikoRefused);
    EXPECT_EQ(c.user.SendAuthIq("x", nullptr, false), kTikoRefused);
    EXPECT_EQ(c.part.sent.size(), 4u);
    EXPECT_EQ(c.user.GetJid(), "u1@chat");
}

TEST(XmppStanzaOut, ChatMessagesWithColourSenderKindExtraAndPage)
{
    Client c;
    // This stores the jid that later messages use as their sender, and it takes id 1. Clearing the
    // record does not reset the counter, so the first message below has id 2.
    c.user.SendAuthIq("me@x", "n", false);
    c.part.sent.clear();
    // Both the colour and the sender are empty here. The colour is still written as an empty
    // attribute, while the sender falls back to the stored jid "me@x".
    c.user.SendChatMessage2("a b", "S'n", "  word  ", 3, -2, "", "", "7", "<x/>");
    // A body of blanks is trimmed to nothing but still sent, kind 9 adds no marker, and an
    // explicit sender replaces the stored jid.
    c.user.SendChatMessage("t", "S", "   ", 9, 0, nullptr, "other@x");
    // A null recipient, sender name or body sends nothing, so only two stanzas are expected in
    // all.
    c.user.SendChatMessage(nullptr, "S", "b", 0, 0);
    c.user.SendChatMessage("t", nullptr, "b", 0, 0);
    c.user.SendChatMessage("t", "S", nullptr, 0, 0);
    ASSERT_EQ(c.part.sent.size(), 2u);
    // The quote in the sender name and the extra text are escaped like the
    // recipient and the body.
    EXPECT_EQ(c.part.sent[0],
              "<message2 id='2' commtype='-2' color='' from='me@x' sendername=' S%En' to=' a%Bb' "
              "xml:lang='en'><body>word</body><gm roll='1' /> %Gx%C%H<pg>7</pg></message2>");
    EXPECT_EQ(c.part.sent[1], "<message id='3' commtype='0' from='other@x' sendername='S' to='t' "
                              "xml:lang='en'><body></body></message>");
}

TEST(XmppStanzaOut, KindMarkers)
{
    // Indexed by kind. Kinds 0 and 6, the two ends of the loop, add no marker to the stanza.
    const char* markers[] = {"", "<horn/>", "<gm/>", "<gm roll='1' />", "<horn gm='1' />", "<requestitem/>", ""};
    for (int kind = 0; kind <= 6; ++kind)
    {
        // A fresh client for each kind keeps exactly one stanza in the record.
        Client c;
        c.user.SendChatMessage("t", "s", "b", kind, 0);
        ASSERT_EQ(c.part.sent.size(), 1u);
        const std::string& s = c.part.sent[0];
        // Seven is the length of "</body>", so the comparison starts right after the body and
        // covers the marker and the closing tag.
        const size_t at = s.find("</body>") + 7;
        EXPECT_EQ(s.substr(at), std::string(markers[kind]) + "</message>") << kind;
    }
}

TEST(XmppStanzaOut, TypedStanzasDropTrailingEmptyAndMissingParameters)
{
    Client c;
    // An empty parameter between filled ones keeps its place as an empty <p>, while the null and
    // the empty one after "B" disappear.
    c.user.SendTypeMessage("wt", "t", "A", "", "B", nullptr, "");
    // A null in the middle is skipped without leaving an empty <p>, so "B" moves up to second
    // place. Callers that need the position kept must pass an empty string.
    c.user.SendTypeMessage("wt", "t", "A", nullptr, "B");
    c.user.SendTypeMessage("wt", "t", "", "", "", "", "");
    c.user.SendTypeMessage("wt", "t");
    c.user.SendTypeMessage("wt", "t", "a/b");
    // A null stanza name sends nothing, and neither does the null friend below: ten calls give
    // eight stanzas.
    c.user.SendTypeMessage(nullptr, "t", "A");
    // The missing group name is dropped like any other trailing parameter, leaving only the group
    // number.
    c.user.SendModifyGroupName(3, nullptr);
    c.user.SendAddFriend("f@x", 2);
    c.user.SendDelFriend("f@x", -1);
    c.user.SendAddFriend(nullptr, 2);
    const std::vector<std::string> expected = {
        "<wt id='' type='t'><p>A</p><p></p><p>B</p></wt>",
        "<wt id='' type='t'><p>A</p><p>B</p></wt>",
        "<wt id='' type='t'></wt>",
        "<wt id='' type='t'></wt>",
        "<wt id='' type='t'><p> a%Cb</p></wt>",
        "<fr id='' type='modifygname'><p>3</p></fr>",
        "<fr id='' type='add'><p>f@x</p><p>2</p></fr>",
        "<fr id='' type='delfriend'><p>f@x</p><p>-1</p></fr>",
    };
    EXPECT_EQ(c.part.sent, expected);
}

TEST(XmppStanzaOut, PresencesAndQuit)
{
    Client c;
    c.user.SendAuthIq("me", "n", false);
    c.part.sent.clear();
    // The second argument never appears in the stanza, but it must not be null: the same call with
    // nullptr is refused below.
    EXPECT_EQ(c.user.RequestFriendInfo("you", "unused"), 0);
    EXPECT_EQ(c.user.SendSelfInfo("you", " a<b "), 0);
    EXPECT_EQ(c.user.RequestFriendInfo("you", nullptr), kTikoRefused);
    // The null recipient is answered with a plain 1 here, and no stanza is sent.
    EXPECT_EQ(c.user.SendSelfInfo(nullptr, "x"), 1);
    c.user.SendQuit();
    const std::vector<std::string> expected = {
        "<presence from='me' to='you' type='expansion'></presence>",
        "<presence from='me' to='you' type='expansion'> a%Gb</presence>",
        "<stream:quit/>",
    };
    EXPECT_EQ(c.part.sent, expected);
}

TEST(XmppStanzaOut, ATextEndingInHalfACharacterCannotSwallowTheDelimiterAfterIt)
{
    // A lead byte as the last byte of an encoded text would pair with the
    // quote or '<' that follows it and break the stanza's framing: the half
    // character is dropped, and the stanza reads back as it was built.
    Client out;
    out.user.SendAuthIq("me", "Nick\x81", false);
    // The body holds a complete double-byte character followed by a lone lead byte. Only the lone
    // byte may go, so the pair \xc4\xe3 has to survive the trip.
    out.user.SendChatMessage("you\x81", "S", "hi \xc4\xe3\x81", 0, 0);
    out.user.SendTypeMessage("wt", "t", "a\x81", "b");
    out.user.SendSelfInfo("you", "info\xfe");
    ASSERT_EQ(out.part.sent.size(), 4u);
    EXPECT_NE(out.part.sent[0].find("<nkname>Nick</nkname>"), std::string::npos) << out.part.sent[0];
    // A frame end equal to the stanza's size means the quotes and brackets still balance and the
    // stanza ends exactly where it was built to end.
    for (const std::string& stanza : out.part.sent)
        EXPECT_EQ(FindXmppFrameEnd(stanza.data(), static_cast<int32_t>(stanza.size())), stanza.size()) << stanza;

    Client in;
    // The three stanzas go in as one block without separators, so a delimiter swallowed in one
    // would also spoil those after it. The login stanza was checked directly above and is left
    // out.
    EXPECT_EQ(in.recv(out.part.sent[1] + out.part.sent[2] + out.part.sent[3]),
              out.part.sent[1].size() + out.part.sent[2].size() + out.part.sent[3].size());
    ASSERT_EQ(in.handlers.calls, (std::vector<std::string>{"message", "other", "presence"}));
    EXPECT_EQ(in.handlers.messages[0].to, "you");
    EXPECT_EQ(in.handlers.messages[0].sendername, "S");
    EXPECT_EQ(in.handlers.messages[0].body, "hi \xc4\xe3");
    // Two separate values show that the half character at the end of "a" did not merge with the
    // closing tag after it.
    EXPECT_EQ(in.handlers.others[0].values, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(in.handlers.presences[0].text, "info");
}

TEST(XmppStanzaOut, WithoutAConnectPartNothingIsSentButResultsStand)
{
    CXmppUserClient user;
    EXPECT_EQ(user.SendAuthIq("a", "b", false), 0);
    // The login took id 1 although nothing could be sent, so the counter moves on without a
    // connect part.
    EXPECT_EQ(user.GetNextMessageId(), 2);
}

TEST(XmppStanzaIn, MessagesAreDecodedAndTheirKindFound)
{
    Client c;
    const std::string block =
        "<message from='a' to=' x%By' sendername='A' color='red'><body> 50%I%Bof%Ey</body><horn gm='1'/>"
        "<gm roll='2'/><pg>p1</pg></message>"
        "<message2 commtype='3'><body>x%E1</body><present/><gm/></message2>";
    EXPECT_EQ(c.recv(block), block.size());
    ASSERT_EQ(c.handlers.messages.size(), 2u);
    const XmppMsgParam& m = c.handlers.messages[0];
    EXPECT_EQ(m.from, "a");
    EXPECT_EQ(m.to, " x%By"); // not decoded
    EXPECT_EQ(m.sendername, "A");
    // The stanza has no commtype attribute, and the missing value reads as "0" rather than as an
    // empty string.
    EXPECT_EQ(m.commtype, "0");
    EXPECT_EQ(m.color, "red");
    // Unencoded ("50%I%Bof%Ey" -> "50% of'y"), then the percent decoding
    // of what is left ("% o" stays as '%' followed by ' ' -> NUL ends it).
    EXPECT_EQ(m.body, std::string("50", 2) + '\0' + "of'y");
    // The marker's position does not decide the kind: here <horn> comes before <gm> and "gm" is
    // reported, while the second message has <present> before <gm> and reports "present". The roll
    // attribute of <gm> ends up in gmattr.
    EXPECT_EQ(m.kind, "gm");
    EXPECT_EQ(m.gmattr, "2");
    EXPECT_EQ(m.pg, "p1");
    const XmppMsgParam& m2 = c.handlers.messages[1];
    EXPECT_EQ(m2.commtype, "3");
    // Without a leading space the first decoding leaves "x%E1" alone, and the percent decoding
    // then turns %E into a space. In the stanza encoding %E stands for a single quote, so the two
    // codes must not be mixed up.
    EXPECT_EQ(m2.body, "x 1");
    EXPECT_EQ(m2.kind, "present");
    EXPECT_EQ(m2.gmattr, "");
}

TEST(XmppStanzaIn, RostersPresencesResultsAndTypedStanzasInOrder)
{
    Client c;
    const std::string block =
        "<iq type='result'><query xmlns='jabber:iq:roster'>"
        "<item mailto:jid='a@x' name='A'><group>1</group><status>on</status></item>"
        "<item mailto:jid='b@x' name='B'><status>off</status></item>"
        "<item mailto:jid='c@x'><group>2</group></item></query></iq>"
        "<iq type='get'><query xmlns='jabber:iq:roster'><item mailto:jid='z'><group>1</group></item></query></iq>"
        "<iq type='result'><query xmlns='other'><item mailto:jid='z'><group>1</group></item></query></iq>"
        "<presence from='f@x' type='available'> hi%Bthere<group>3</group><status>s</status>"
        "<nkname>Nk</nkname></presence>"
        "<iq type='result'>0<nkname>N</nkname><group>G</group></iq>\n"
        "<wt id='' type='invite'><p>1</p><p> a%Bb</p></wt>";
    EXPECT_EQ(c.recv(block), block.size());
    // Roster items are reported only from a result whose query is the roster one, so the "get" and
    // the "other" query give no call. The item for b@x is skipped because it has no group, whereas
    // c@x lacks only name and status and is kept. A roster result makes no "result" call of its
    // own.
    const std::vector<std::string> calls = {"item", "item", "presence", "result", "other", "other"};
    EXPECT_EQ(c.handlers.calls, calls);
    EXPECT_EQ(c.handlers.items[0].jid, "a@x");
    EXPECT_EQ(c.handlers.items[0].name, "A");
    EXPECT_EQ(c.handlers.items[0].group, "1");
    EXPECT_EQ(c.handlers.items[0].status, "on");
    EXPECT_EQ(c.handlers.items[1].jid, "c@x");
    EXPECT_EQ(c.handlers.items[1].name, "");
    const XmppFriendsParam& p = c.handlers.presences[0];
    EXPECT_EQ(p.text, "hi there");
    EXPECT_EQ(p.from, "f@x");
    EXPECT_EQ(p.type, "available");
    EXPECT_EQ(p.group, "3");
    EXPECT_EQ(p.status, "s");
    EXPECT_EQ(p.nkname, "Nk");
    EXPECT_EQ(c.handlers.results[0].text, "0");
    EXPECT_EQ(c.handlers.results[0].type, "result");
    EXPECT_EQ(c.handlers.results[0].nkname, "N");
    EXPECT_EQ(c.handlers.results[0].group, "G");
    EXPECT_EQ(c.handlers.others[0].name, "\n"); // the text run between stanzas
    EXPECT_EQ(c.handlers.others[1].name, "wt");
    EXPECT_EQ(c.handlers.others[1].type, "invite");
    EXPECT_EQ(c.handlers.others[1].values, (std::vector<std::string>{"1", "a b"}));
}

TEST(XmppStanzaIn, KeyAndQuitGoToTheirReceivers)
{
    Client c;
    const std::string key(40, 'k');
    const std::string block = "<stream:key>" + key + "</stream:key><stream:quituid>12x</stream:quituid>"
                              "<stream:quituid>no</stream:quituid>";
    EXPECT_EQ(c.recv(block), block.size());
    EXPECT_EQ(c.part.keys, 1);
    EXPECT_EQ(c.part.key, key);
    // The number is read from the leading digits: "12x" gives 12. Text without digits still
    // reaches the handler, as 0.
    EXPECT_EQ(c.handlers.quits, (std::vector<int32_t>{12, 0}));

    CXmppUserClient bare; // neither receiver set: ignored
    EXPECT_EQ(bare.OnRecv(block.data(), static_cast<uint32_t>(block.size())), block.size());
}

TEST(XmppStanzaIn, BlocksThatAreDroppedOrHoldNothingWhole)
{
    Client c;
    // The answer tells dropped from unfinished: a refused block counts as used up in full, while 0
    // for a non-empty block means that none of it was consumed. In the second case the quote is
    // still open, so the '>' belongs to the attribute value and ends no tag.
    EXPECT_EQ(c.recv(" <a/>"), 5u);        // not starting with '<': dropped
    EXPECT_EQ(c.recv("<a x='1>"), 0u);     // nothing whole
    EXPECT_EQ(c.recv("</a><b>"), 7u);      // refused by the parser: dropped
    EXPECT_EQ(c.recv(""), 0u);
    EXPECT_TRUE(c.handlers.calls.empty());

    CXmppUser plain; // parses but reports nothing
    const std::string two = "<a/><b/>";
    // Both stanzas count as used up even though this class's own OnParsed answers kTikoRefused.
    EXPECT_EQ(plain.OnRecv(two.data(), 8), 8u);
    CXmppNode root;
    EXPECT_EQ(plain.OnParsed(root, two.data(), 8), kTikoRefused);
}

TEST(XmppStanzaText, EncodingRoundTripsAndKeepsDoubleByteCharactersWhole)
{
    // Every reserved character, a double-byte character whose second byte is
    // a backslash, and text around them.
    const std::string text = "a?b c/d\\e'f\"g<h>i%j(k)l{m}n\xd5\x5cz";
    std::string enc = text;
    xmpptext::EncodeStanzaText(enc);
    // The pair with the reserved second byte goes out as "%", the lead byte,
    // and the escape of the second byte, as the shared library writes it.
    EXPECT_EQ(enc, " a%Ab%Bc%Cd%De%Ef%Fg%Gh%Hi%Ij%Jk%Kl%Lm%Mn%\xd5%Dz");
    std::string back = enc;
    UnEncodeInPlace(back);
    EXPECT_EQ(back, text);

    // Tab and carriage return are trimmed at the ends. Nothing left needs an escape, so no leading
    // space is added.
    std::string plain = "\tplain\r";
    xmpptext::EncodeStanzaText(plain);
    EXPECT_EQ(plain, "plain");
    // A line feed is not among the characters trimmed.
    std::string keepLf = "x\n";
    TrimSpaces(keepLf);
    EXPECT_EQ(keepLf, "x\n");
    // Without the leading space the text counts as not encoded, so "%B" stays as it is.
    std::string untouched = "a%Bb";
    UnEncodeInPlace(untouched);
    EXPECT_EQ(untouched, "a%Bb");

    struct Case
    {
        const char* in;
        // A '%' with nothing after it is dropped, and so is a lead byte with no second byte; a
        // complete pair passes through unchanged.
        std::string out;
    } cases[] = {{"a%Eb", "a b"}, {"100%L", "100%"}, {"end%", "end"}, {"%P%A", "},"}, {"\xc4\xe3%E", "\xc4\xe3 "},
                 {"x\xc4", "x"}};
    for (const Case& c : cases)
    {
        std::string out;
        DecodePercentText(c.in, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}
