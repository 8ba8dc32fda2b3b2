// The HTTP client against a server in this process on 127.0.0.1: the exact
// request bytes, redirects, range continuation, response heads in pieces
// and in lower case, chunked bodies, refusals before connecting, time-outs,
// and the bytes that end up in the local file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http_test_server.h"
#include "httpfile/httpfile.h"
#include "trustedorigin.h"

using qfx_singlebyte::XString;

namespace
{
// The request the client must send, byte for byte.
std::string Request(const std::string& escapedPath, long offset = 0)
{
    std::string r = "GET " + escapedPath +
                    " HTTP/1.1\nHost: 127.0.0.1\nAccept: */*\n"
                    "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\n";
    if (offset > 0)
        r += "Range:bytes=" + std::to_string(offset) + "-\n";
    return r + "Connection: close\n\n";
}

std::string Head(const std::string& status, const std::string& headers = "")
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n";
}

std::string WithLength(const std::string& status, const std::string& body)
{
    return Head(status, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
}

std::string Bytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

// Every file the tests touch goes through these two.
enum class Disk
{
    Read,
    Write
};
bool DiskFile(Disk op, const std::string& name, std::string& bytes)
{
    if (op == Disk::Write)
    {
        std::ofstream f(name, std::ios::binary | std::ios::trunc);
        f << bytes;
        return bool(f);
    }
    std::ifstream f(name, std::ios::binary);
    if (!f)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

std::string Contents(const std::string& name)
{
    std::string bytes;
    return DiskFile(Disk::Read, name, bytes) ? bytes : "<missing>";
}

std::string ScratchFile(const std::string& tag)
{
    return testing::TempDir() + "httpfile_" + std::to_string(getpid()) + "_" + tag;
}

struct Reply
{
    std::vector<std::string> pieces; // "{port}" becomes the server's port
    bool silent = false;
};

Reply Say(std::string text)
{
    return Reply{{std::move(text)}, false};
}

std::string WithPort(std::string text, int port)
{
    const std::string mark = "{port}";
    for (size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, mark.size(), std::to_string(port));
    return text;
}

// A server that gives the replies in order, one per connection.
httptest::Server::Handler Canned(std::vector<Reply> replies, int* port)
{
    return [replies = std::move(replies), port](httptest::Connection& c)
    {
        const Reply& r = replies[static_cast<size_t>(c.index())];
        if (r.silent)
        {
            c.WaitForClose();
            return;
        }
        for (size_t i = 0; i < r.pieces.size(); ++i)
        {
            // A pause between pieces so that they reach the client as
            // separate segments; the result does not depend on it.
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!c.Send(WithPort(r.pieces[i], *port)))
                return;
        }
    };
}

struct Case
{
    const char* name;
    std::string path;
    std::vector<Reply> replies;
    bool ok;
    std::string file;
    std::vector<std::string> requests;
    int timeoutMs = 10000;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kBig = Bytes(300000, 7);
const std::string kLongHeader = "X-Pad: " + std::string(1100, 'a') + "\r\n";
// A head of exactly 1,024 bytes.
const std::string kFullHead = []
{
    const std::string start = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Pad: ";
    return start + std::string(1024 - start.size() - 4, 'p') + "\r\n\r\n";
}();

std::vector<Case> Cases()
{
    const std::string p = "/dir/file.txt";
    const Reply redirect = Say(Head("302 Found", "Location: /dir/file.txt\r\n"));
    return {
        {"OkWithContentLength", p, {Say(WithLength("200 OK", "hello"))}, true, "hello", {Request(p)}},
        {"OkReadUntilClose", p, {Say("HTTP/1.0 200 OK\r\n\r\n" + kBig)}, true, kBig, {Request(p)}},
        {"BytesBeyondContentLengthAreNotStored",
         p,
         {Say(Head("200 OK", "Content-Length: 3\r\n") + "abcdef")},
         true,
         "abc",
         {Request(p)}},
        {"PartialAnswerContinuedByRangeRequestsUntil200",
         p,
         {Say(Head("206 Partial Content") + "ab"), Say(WithLength("206 Partial Content", "cde")),
          Say(WithLength("200 OK", "fgh"))},
         true,
         "abcdefgh",
         {Request(p), Request(p, 2), Request(p, 5)}},
        {"RedirectToAbsoluteLocation",
         "/a/b.txt",
         {Say(Head("302 Found", "Location: http://127.0.0.1:{port}/other/x.bin\r\n")),
          Say(WithLength("200 OK", "X"))},
         true,
         "X",
         {Request("/a/b.txt"), Request("/other/x.bin")}},
        {"RedirectToRelativeLocationKeepsHost",
         "/a/b.txt",
         {Say(Head("302 Found", "Location: /rel/y.txt\r\n")), Say(WithLength("200 OK", "Y"))},
         true,
         "Y",
         {Request("/a/b.txt"), Request("/rel/y.txt")}},
        {"ThreeRedirectsThenOk",
         p,
         {redirect, redirect, redirect, Say(WithLength("200 OK", "ok"))},
         true,
         "ok",
         {Request(p), Request(p), Request(p), Request(p)}},
        {"FourRedirectsFail",
         p,
         // A fifth try would be answered.
         {redirect, redirect, redirect, redirect, Say(WithLength("200 OK", "no"))},
         false,
         "",
         {Request(p), Request(p), Request(p), Request(p)}},
        {"RedirectWithoutLocationFails", p, {Say(Head("302 Found"))}, false, "", {Request(p)}},
        {"PartialThen416FailsKeepingData",
         p,
         {Say(WithLength("206 Partial Content", "abc")), Say(Head("416 Range Not Satisfiable"))},
         false,
         "abc",
         {Request(p), Request(p, 3)}},
        {"EmptyPartialAnswerEndsTheContinuation",
         p,
         {Say(WithLength("206 Partial Content", "abc")), Say(WithLength("206 Partial Content", "")),
          Say(WithLength("206 Partial Content", "")), Say(WithLength("200 OK", ""))},
         false,
         "abc",
         {Request(p), Request(p, 3)}},
        {"HeadArrivingInPieces",
         p,
         {Reply{{"HTTP/1.1 20", "0 OK\r\nContent-Le", "ngth: 4\r\n", "\r", "\nbo", "dy"}, false}},
         true,
         "body",
         {Request(p)}},
        {"HeadOfExactly1024BytesIsRead", p, {Say(kFullHead + "zz")}, true, "zz", {Request(p)}},
        {"HeadLongerThan1024BytesFails",
         p,
         {Say(Head("200 OK", kLongHeader) + "body")},
         false,
         "",
         {Request(p)}},
        {"HeadWithBareLineFeeds",
         p,
         {Say("HTTP/1.1 200 OK\nContent-Length: 2\n\nhi")},
         true,
         "hi",
         {Request(p)}},
        {"LowerCaseHeaderNames",
         p,
         {Say(Head("302 Found", "location: /x/y\r\n")),
          Say(Head("200 OK", "content-length: 3\r\n") + "abcdef")},
         true,
         "abc",
         {Request(p), Request("/x/y")}},
        {"ChunkedBodyIsDecoded",
         p,
         {Say(Head("200 OK", "Transfer-Encoding: chunked\r\n") +
              "5;name=value\r\nhello\r\nA\r\n, chunked!\r\n0\r\nX-Trailer: t\r\n\r\n")},
         true,
         "hello, chunked!",
         {Request(p)}},
        {"ChunkedBodyLargerThanTheBuffer",
         p,
         {Say(Head("200 OK", "transfer-encoding: Chunked\r\n") + "bb8\r\n" + kBig.substr(0, 3000) + "\r\n" +
              "7d0\r\n" + kBig.substr(3000, 2000) + "\r\n0\r\n\r\n")},
         true,
         kBig.substr(0, 5000),
         {Request(p)}},
        {"ChunkedBodyCutShortFails",
         p,
         {Say(Head("200 OK", "Transfer-Encoding: chunked\r\n") + "5\r\nhel")},
         false,
         "hel",
         {Request(p)}},
        {"ChunkedBodyWithBadSizeFails",
         p,
         {Say(Head("200 OK", "Transfer-Encoding: chunked\r\n") + "2\r\nok\r\nzz\r\n")},
         false,
         "ok",
         {Request(p)}},
        {"BodyShorterThanContentLengthFails",
         p,
         {Say(Head("200 OK", "Content-Length: 10\r\n") + "abc")},
         false,
         "abc",
         {Request(p)}},
        {"MissingStatusLineFails", p, {Say("garbage\r\n\r\nbody")}, false, "", {Request(p)}},
        {"NotFoundStoresNothing", p, {Say(WithLength("404 Not Found", "missing"))}, false, "", {Request(p)}},
        {"ColonInThePath",
         "/a:b/c:d.txt",
         {Say(WithLength("200 OK", ":"))},
         true,
         ":",
         {Request("/a:b/c:d.txt")}},
        {"GbkNameIsEscaped",
         "/图片/文件 名.png",
         {Say(WithLength("200 OK", "png"))},
         true,
         "png",
         {Request("/%CD%BC%C6%AC/%CE%C4%BC%FE%20%C3%FB.png")}},
        {"ControlBytesAndDeleteAreEscaped",
         "/x/a\tb\x7F~.txt",
         {Say(WithLength("200 OK", "e"))},
         true,
         "e",
         {Request("/x/a%09b%7F~.txt")}},
        {"FileDirectlyBelowHostGetsDoubleSlash",
         "/top.txt",
         {Say(WithLength("200 OK", "t"))},
         true,
         "t",
         {Request("//top.txt")}},
        {"SilentServerTimesOut", p, {Reply{{}, true}}, false, "", {Request(p)}, 300},
    };
}

class HttpDownload : public testing::TestWithParam<Case>
{
protected:
    void TearDown() override { HttpSetTimeout(0); }
};

TEST_P(HttpDownload, StoresWhatTheServerSent)
{
    const Case& c = GetParam();
    HttpSetTimeout(c.timeoutMs);
    int port = 0;
    httptest::Server server(Canned(c.replies, &port), static_cast<int>(c.replies.size()));
    port = server.port();
    const std::string local = ScratchFile(c.name);
    std::remove(local.c_str());

    EXPECT_EQ(HttpDownloadToFile(server.url(c.path).c_str(), local.c_str(), 0), c.ok);
    const std::vector<std::string>& seen = server.Finish();
    EXPECT_EQ(Contents(local), c.file);
    ASSERT_EQ(seen.size(), c.requests.size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], c.requests[i]) << "request " << i;
    std::remove(local.c_str());
}

INSTANTIATE_TEST_SUITE_P(Answers, HttpDownload, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info)
                         { return std::string(info.param.name); });

// Addresses and paths refused before any connection: the server sees none,
// and no local file is made.
TEST(HttpDownloadRefusal, BadAddressesNeverConnect)
{
    httptest::Server server([](httptest::Connection&) {}, 1);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string tooLong = base + "/" + std::string(1000, 'a') + "/" + std::string(10, 'b');
    const std::string escapesTooLong = base + "/d/" + std::string(340, ' ');
    const std::string local = ScratchFile("refused");
    for (const std::string& url : {base, tooLong, escapesTooLong, std::string("127.0.0.1/a.txt"),
                                   base.substr(0, 7), std::string("http://user@127.0.0.1:1/a")})
    {
        std::remove(local.c_str());
        EXPECT_FALSE(HttpDownloadToFile(url.c_str(), local.c_str(), 0)) << url.substr(0, 60);
        EXPECT_EQ(Contents(local), "<missing>") << url.substr(0, 60);
    }
    EXPECT_TRUE(server.Finish().empty());
}

TEST(HttpDownloadRefusal, RequestOf1024BytesIsSentAndOneMoreIsRefused)
{
    const std::string path = "/d/" + std::string(1024 - Request("").size() - 3, 'c');
    int port = 0;
    httptest::Server server(Canned({Say(WithLength("200 OK", "fit"))}, &port), 1);
    port = server.port();
    ASSERT_EQ(Request(path).size(), 1024u);
    const std::string local = ScratchFile("fits");
    EXPECT_FALSE(HttpDownloadToFile(server.url(path + "c").c_str(), local.c_str(), 0));
    EXPECT_TRUE(HttpDownloadToFile(server.url(path).c_str(), local.c_str(), 0));
    const std::vector<std::string>& seen = server.Finish();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], Request(path));
    EXPECT_EQ(Contents(local), "fit");
    std::remove(local.c_str());
}

TEST(HttpDownloadMode, WritingOverALongerFileLeavesNoOldByte)
{
    struct
    {
        int mode;
        std::vector<Reply> replies;
        bool ok;
        std::string file;
    } cases[] = {
        {1, {Say(WithLength("200 OK", "0123456789"))}, true, "0123456789"},
        {0, {Say(WithLength("200 OK", "0123456789"))}, true, "0123456789"},
        // A failed download keeps what arrived, without the old tail.
        {1,
         {Say(WithLength("206 Partial Content", "abc")), Say(Head("416 Range Not Satisfiable"))},
         false,
         "abc"},
    };
    const std::string local = ScratchFile("mode");
    for (auto& c : cases)
    {
        std::string old(100, 'X');
        ASSERT_TRUE(DiskFile(Disk::Write, local, old));
        int port = 0;
        httptest::Server server(Canned(c.replies, &port), static_cast<int>(c.replies.size()));
        port = server.port();
        EXPECT_EQ(HttpDownloadToFile(server.url("/m/f.bin").c_str(), local.c_str(), c.mode), c.ok) << c.mode;
        server.Finish();
        EXPECT_EQ(Contents(local), c.file) << c.mode;
    }
    std::remove(local.c_str());
}

TEST(HttpDownloadMode, WritingOverAMissingFileFailsBeforeConnecting)
{
    httptest::Server server([](httptest::Connection&) {}, 1);
    const std::string local = ScratchFile("absent");
    std::remove(local.c_str());
    EXPECT_FALSE(HttpDownloadToFile(server.url("/a/b").c_str(), local.c_str(), 1));
    EXPECT_TRUE(server.Finish().empty());
    EXPECT_EQ(Contents(local), "<missing>");
}

TEST(HttpConnectTest, OneResponseAtATimeAndResponsesAreReadOnly)
{
    int port = 0;
    httptest::Server server(
        Canned({Say(WithLength("200 OK", "one")), Say(WithLength("200 OK", "two"))}, &port), 2);
    port = server.port();
    HttpConnect connect;
    connect.m_host = "127.0.0.1";
    connect.m_port = port;

    HttpFile* first = connect.OpenFile("/1", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(connect.OpenFile("/2", 0), nullptr);
    EXPECT_EQ(first->GetStatus(), 200);
    EXPECT_EQ(first->Write("x", 1), 0);
    char buffer[16];
    EXPECT_EQ(first->Read(buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "one");
    EXPECT_EQ(first->Read(buffer, sizeof buffer), 0);
    EXPECT_FALSE(first->IsBroken());
    EXPECT_EQ(first->Close(), 1);
    EXPECT_EQ(first->Read(buffer, sizeof buffer), 0);
    delete first;
    EXPECT_EQ(std::string(connect.m_address), "127.0.0.1");

    HttpFile* second = connect.OpenFile("/2", 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Read(buffer, 2), 2);
    EXPECT_EQ(second->Read(buffer + 2, 2), 1);
    EXPECT_EQ(std::string(buffer, 3), "two");
    delete second;
    EXPECT_EQ(server.Finish().size(), 2u);
}

TEST(HttpConnectTest, HeadStaysReadableAfterALongChunkedBody)
{
    const std::string body = kBig.substr(0, 40000);
    int port = 0;
    httptest::Server server(Canned({Say(Head("200 OK", "Transfer-Encoding: chunked\r\nX-Name: value\r\n") +
                                        "9c40\r\n" + body + "\r\n0\r\n\r\n")},
                                   &port),
                            1);
    port = server.port();
    HttpConnect connect;
    connect.m_host = "127.0.0.1";
    connect.m_port = port;
    std::unique_ptr<HttpFile> response(connect.OpenFile("/c", 0));
    ASSERT_NE(response, nullptr);
    std::string got;
    char buffer[3000];
    for (int n; (n = response->Read(buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<size_t>(n));
    EXPECT_FALSE(response->IsBroken());
    EXPECT_EQ(got, body);
    EXPECT_EQ(response->GetStatus(), 200);
    XString value;
    EXPECT_TRUE(response->GetHeader("x-name", value));
    EXPECT_STREQ(value, "value");
}

TEST(SplitUrlTest, TakesServerPartsOnlyBeforeTheFirstSlash)
{
    struct
    {
        const char* url;
        const char* host;
        int port;
        const char* user;
        const char* password;
        const char* folder;
        const char* file;
    } good[] = {
        {"http://user:pw@host:8080/a/b/c.txt", "host", 8080, "user", "pw", "a/b", "c.txt"},
        {"http://h/a:b", "h", 80, "", "", "", "a:b"},
        {"http://h:81/x@y/z", "h", 81, "", "", "x@y", "z"},
        {"http://u:p:q@h/f", "h", 80, "u", "p:q", "", "f"},
        {"http://h\\dir\\f.gml", "h", 80, "", "", "dir", "f.gml"},
        {"http://h/a\\b/c\\d", "h", 80, "", "", "a\\b", "c\\d"},
        {"http://h/", "h", 80, "", "", "", ""},
        {"ftp://10.0.0.1:21/pub/x", "10.0.0.1", 21, "", "", "pub", "x"},
    };
    for (const auto& g : good)
    {
        XString host, user("old"), password("old"), folder, file;
        int port = 80;
        ASSERT_TRUE(SplitUrl(g.url, host, port, user, password, folder, file)) << g.url;
        EXPECT_STREQ(host, g.host) << g.url;
        EXPECT_EQ(port, g.port) << g.url;
        EXPECT_STREQ(user, g.user) << g.url;
        EXPECT_STREQ(password, g.password) << g.url;
        EXPECT_STREQ(folder, g.folder) << g.url;
        EXPECT_STREQ(file, g.file) << g.url;
    }
}

TEST(SplitUrlTest, RefusesAndLeavesTheOutputsAlone)
{
    const char* bad[] = {"h/a",
                         "http://",
                         "http://host",
                         "http://user@h/a",
                         "http://:80/a",
                         "http://h:/a",
                         "http://h:0/a",
                         "http://h:99999/a",
                         "http://h:8x/a",
                         "http://a b/c",
                         "http://h?:x@e/a.gml",
                         "http://h#@e/a.gml",
                         "http://h%2fe/a",
                         "http://h\t/a",
                         "http://[::1]/a",
                         "http://h\xD3\x5C@e/a",
                         nullptr};
    for (const char* url : bad)
    {
        XString host("keep"), user("keep"), password("keep"), folder("keep"), file("keep");
        int port = 1234;
        EXPECT_FALSE(SplitUrl(url, host, port, user, password, folder, file)) << (url ? url : "null");
        EXPECT_STREQ(host, "keep");
        EXPECT_EQ(port, 1234);
        EXPECT_STREQ(file, "keep");
    }
}

// The client connects to the host the trust check judged, or to nothing.
TEST(SplitUrlTest, ReadsTheHostTheTrustCheckJudges)
{
    lumoSetTrustedOrigins("http://good.example");
    const char* addresses[] = {
        "http://good.example?:x@evil.net/a.gml",
        "http://good.example#@evil.net/a.gml",
        "http://good.example\\@evil.net/a.gml",
        "http://good.example/@evil.net/a.gml",
        "http://good.example@evil.net/a.gml",
        "http://good.example:80@evil.net/a.gml",
        "http://evil.net\\@good.example/a.gml",
        "http://evil.net?@good.example/a.gml",
        "http://evil.net%40good.example/a.gml",
        "http://GOOD.example/a.gml",
        "http://good.example:80/a.gml",
        "http://good.example:8080/a.gml",
        "http://good.example./a.gml",
        "http://[::1]@good.example/a.gml",
    };
    for (const char* address : addresses)
    {
        XString host, user, password, folder, file;
        int port = 80;
        if (!SplitUrl(address, host, port, user, password, folder, file))
            continue;
        EXPECT_EQ(host.CompareNoCase("good.example") == 0 && port == 80, lumoIsTrustedOrigin(address))
            << address;
    }
    lumoSetTrustedOrigins(nullptr);
}

TEST(UrlForTraceTest, HidesUserAndPasswordOnly)
{
    const char* cases[][2] = {
        {"http://user:secret@host:81/a/b.txt", "http://***@host:81/a/b.txt"},
        {"http://u:p@h\\d\\f", "http://***@h\\d\\f"},
        {"http://h/mail@example/x", "http://h/mail@example/x"},
        {"http://u:p@h", "http://***@h"},
        // The client reads no user here: nothing is hidden.
        {"http://h?:x@e/f", "http://h?:x@e/f"},
        // Refused by the client: whatever may be a password is hidden.
        {"http://u:p@h:0/f", "http://***@h:0/f"},
        {"no scheme u:p@h/x", "no scheme u:p@h/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(httphead::UrlForTrace(c[0]), c[1]);
    EXPECT_EQ(httphead::UrlForTrace(nullptr), "");
}

// The framing may be cut anywhere between two receives.
TEST(ChunkDecoderTest, SameBodyWhateverTheSplit)
{
    const std::string framed = "3;x=y\r\nabc\r\n10\r\n0123456789abcdef\r\n1\nZ\n0\r\nT: v\r\n\r\nafter";
    const std::string body = "abc0123456789abcdefZ";
    for (size_t piece : {size_t(1), size_t(2), size_t(5), framed.size()})
    {
        httphead::ChunkDecoder d;
        std::string out;
        size_t at = 0;
        while (at < framed.size() && !d.Done() && !d.Bad())
        {
            const int n = static_cast<int>(std::min(piece, framed.size() - at));
            char buffer[4];
            int used = 0;
            const int got = d.Decode(framed.data() + at, n, buffer, sizeof buffer, &used);
            out.append(buffer, static_cast<size_t>(got));
            at += static_cast<size_t>(used);
        }
        EXPECT_TRUE(d.Done()) << piece;
        EXPECT_EQ(out, body) << piece;
        EXPECT_EQ(framed.substr(at), "after") << piece;
    }
}

TEST(ChunkDecoderTest, BadFramingIsReported)
{
    for (const char* framed : {"g\r\n", "\r\n", "3\r\nabcX", "3\rx", "1234567890abcdef0\r\n", "0\r\n\rx"})
    {
        httphead::ChunkDecoder d;
        char buffer[64];
        int used = 0;
        d.Decode(framed, static_cast<int>(std::strlen(framed)), buffer, sizeof buffer, &used);
        EXPECT_TRUE(d.Bad()) << framed;
    }
}
} // namespace

namespace
{
// A listener whose accept queue is full drops new connection attempts, so
// the client's connect waits with no answer at all.
TEST(HttpDownloadTimeout, UnansweredConnectEndsInTheTimeOut)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);

    HttpSetTimeout(300);
    const std::string local = ScratchFile("noconnect");
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/a/b.txt";
    EXPECT_FALSE(HttpDownloadToFile(url.c_str(), local.c_str(), 0));
    HttpSetTimeout(0);
    EXPECT_EQ(HttpGetTimeout(), 30000);
    ::close(filler);
    ::close(listener);
    std::remove(local.c_str());
}

// A resolver of the test: names it knows answer at once; "slow.example"
// waits until the test lets it go.
class SlowResolver
{
public:
    SlowResolver()
    {
        HttpSetResolver(
            [this](const char* host, std::string& dotted)
            {
                std::unique_lock<std::mutex> lock(m_lock);
                ++m_asked;
                if (std::string(host) == "fast.example")
                {
                    dotted = "127.0.0.1";
                    return true;
                }
                ++m_waiting;
                m_changed.wait(lock, [this] { return m_released; });
                --m_waiting;
                m_changed.notify_all();
                return false;
            });
    }
    ~SlowResolver()
    {
        release();
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [this] { return m_waiting == 0; });
        }
        // A lookup after the late ones ended joins their threads.
        const std::string local = ScratchFile("resolve-join");
        (void)HttpDownloadToFile("http://fast.example:1/x", local.c_str(), 0);
        std::remove(local.c_str());
        HttpSetResolver({});
        HttpSetTimeout(0);
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    int waiting()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_waiting;
    }
    int asked()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_asked;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_released = false;
    int m_waiting = 0;
    int m_asked = 0;
};

TEST(HttpResolve, ALookupThatOutlivesTheTimeOutFailsTheRequestWhileItStillRuns)
{
    httptest::Server server([](httptest::Connection& c) { c.Send(WithLength("200 OK", "named")); }, 1, 5000);
    SlowResolver resolver;
    HttpSetTimeout(300);
    const std::string port = std::to_string(server.port());
    const std::string local = ScratchFile("resolve");

    // A name the resolver answers is fetched from the address it gives.
    ASSERT_TRUE(HttpDownloadToFile(("http://fast.example:" + port + "/a/b.txt").c_str(), local.c_str(), 0));
    EXPECT_EQ(Contents(local), "named");
    // A lookup that does not end: the request fails with the lookup still
    // under way.
    EXPECT_FALSE(HttpDownloadToFile(("http://slow.example:" + port + "/a/c.txt").c_str(), local.c_str(), 0));
    EXPECT_EQ(resolver.waiting(), 1);
    EXPECT_EQ(server.Finish().size(), 1u);
    std::remove(local.c_str());
}

TEST(HttpResolve, LateLookupsAreFewAndFurtherNamesFailWithoutOne)
{
    SlowResolver resolver;
    HttpSetTimeout(20);
    const std::string local = ScratchFile("resolve-many");
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE(HttpDownloadToFile("http://slow.example/a/b.txt", local.c_str(), 0));
    // Eight are looked up and left waiting; the rest never reach the resolver.
    EXPECT_EQ(resolver.asked(), 8);
    EXPECT_EQ(resolver.waiting(), 8);
    std::remove(local.c_str());
}
} // namespace
