// Address canonicalising and splitting. Transfers are tested by the
// launcher's downloads against a server of their own.
#include <gtest/gtest.h>

#include <string>

#include "wininet.h"

namespace
{
std::string canonical(const char* url, DWORD flags = ICU_BROWSER_MODE)
{
    char buffer[256];
    DWORD n = sizeof buffer;
    if (!InternetCanonicalizeUrlA(url, buffer, &n, flags))
        return "<fail " + std::to_string(GetLastError()) + ">";
    EXPECT_EQ(n, std::string(buffer).size());
    return buffer;
}

TEST(NetCanonical, ByTable)
{
    struct Case
    {
        const char* url;
        const char* expected;
    } cases[] = {
        {"http://h/a b/c.zip", "http://h/a%20b/c.zip"},
        {"http://h/a/./b/../c.zip", "http://h/a/c.zip"},
        {"http://h/../x", "http://h/x"},
        {"http://h/a/..", "http://h/"},
        // Browser mode leaves the query and the fragment alone.
        {"http://h/p q?a b#c d", "http://h/p%20q?a b#c d"},
        {"http://h/\xB0\xA1.zip", "http://h/%B0%A1.zip"},
        {"http://h:8080", "http://h:8080"},
        {"ftp://u:p@h/x y", "ftp://u:p@h/x%20y"},
        // A web path's backslashes are slashes; the server part ends at the
        // first one, as every reader of addresses here takes it.
        {"http://h\\a\\b.zip", "http://h/a/b.zip"},
        {"http://h\\@evil/x", "http://h/@evil/x"},
        {"http://h%2fevil/x", "<fail 12005>"},
        {"file:///tmp/a b.zip", "file:///tmp/a%20b.zip"},
        {"nourl", "<fail 12005>"},
        {"", "<fail 12005>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(canonical(c.url), c.expected) << c.url;
    EXPECT_EQ(canonical("http://h/p?a b", 0), "http://h/p?a%20b");
}

TEST(NetCanonical, TooSmallABufferAsksForTheSizeNeeded)
{
    char small[8];
    DWORD n = sizeof small;
    EXPECT_FALSE(InternetCanonicalizeUrlA("http://host/a b", small, &n, ICU_BROWSER_MODE));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(n, sizeof "http://host/a%20b");
    std::string big(n, '\0');
    EXPECT_TRUE(InternetCanonicalizeUrlA("http://host/a b", big.data(), &n, ICU_BROWSER_MODE));
    EXPECT_STREQ(big.c_str(), "http://host/a%20b");
}

struct Cracked
{
    BOOL ok;
    INTERNET_SCHEME scheme;
    std::string host;
    int port;
    std::string user, password, path;
};

Cracked crack(const char* url)
{
    char host[256] = {}, user[128] = {}, password[128] = {}, path[2048] = {}, scheme[32] = {};
    URL_COMPONENTSA c{};
    c.dwStructSize = sizeof c;
    c.lpszScheme = scheme;
    c.dwSchemeLength = sizeof scheme;
    c.lpszHostName = host;
    c.dwHostNameLength = sizeof host;
    c.lpszUserName = user;
    c.dwUserNameLength = sizeof user;
    c.lpszPassword = password;
    c.dwPasswordLength = sizeof password;
    c.lpszUrlPath = path;
    c.dwUrlPathLength = sizeof path;
    Cracked r{InternetCrackUrlA(url, 0, 0, &c), c.nScheme, host, c.nPort, user, password, path};
    return r;
}

TEST(NetCrack, ByTable)
{
    struct Case
    {
        const char* url;
        BOOL ok;
        INTERNET_SCHEME scheme;
        const char* host;
        int port;
        const char* user;
        const char* password;
        const char* path;
    } cases[] = {
        {"http://example.test/a/b.zip?x=1", TRUE, INTERNET_SCHEME_HTTP, "example.test", 80, "", "",
         "/a/b.zip?x=1"},
        {"https://h:8443/", TRUE, INTERNET_SCHEME_HTTPS, "h", 8443, "", "", "/"},
        {"HTTP://h", TRUE, INTERNET_SCHEME_HTTP, "h", 80, "", "", ""},
        {"ftp://me:secret@files.test/x", TRUE, INTERNET_SCHEME_FTP, "files.test", 21, "me", "secret", "/x"},
        {"http://me@h:81/p", TRUE, INTERNET_SCHEME_HTTP, "h", 81, "me", "", "/p"},
        {"http://[::1]:8000/v6", TRUE, INTERNET_SCHEME_HTTP, "[::1]", 8000, "", "", "/v6"},
        {"gizmo://h/p", TRUE, INTERNET_SCHEME_UNKNOWN, "h", 0, "", "", "/p"},
        {"http://h:99999/", FALSE, INTERNET_SCHEME_HTTP, "", 80, "", "", ""},
        {"http://h:8x/", FALSE, INTERNET_SCHEME_HTTP, "", 80, "", "", ""},
        {"no scheme", FALSE, INTERNET_SCHEME_UNKNOWN, "", 0, "", "", ""},
        // The server part ends at the first of / \\ ? #; the host follows the
        // last '@' before it: the host the trust check reads.
        {"http://good?:x@evil/e.gml", TRUE, INTERNET_SCHEME_HTTP, "good", 80, "", "", "?:x@evil/e.gml"},
        {"http://good#@evil/e.gml", TRUE, INTERNET_SCHEME_HTTP, "good", 80, "", "", "#@evil/e.gml"},
        {"http://good\\@evil/e.gml", TRUE, INTERNET_SCHEME_HTTP, "good", 80, "", "", "\\@evil/e.gml"},
        {"http://good@evil/e.gml", TRUE, INTERNET_SCHEME_HTTP, "evil", 80, "good", "", "/e.gml"},
        {"http://good%2f@evil/e.gml", TRUE, INTERNET_SCHEME_HTTP, "evil", 80, "good%2f", "", "/e.gml"},
        {"http://go\tod/e.gml", FALSE, INTERNET_SCHEME_HTTP, "", 80, "", "", ""},
        {"http://good%2fevil/e.gml", FALSE, INTERNET_SCHEME_HTTP, "", 80, "", "", ""},
        {"http://h:0/", FALSE, INTERNET_SCHEME_HTTP, "", 80, "", "", ""},
        // No server part at all.
        {"file:///tmp/a b.zip", TRUE, INTERNET_SCHEME_FILE, "", 0, "", "", "/tmp/a b.zip"},
    };
    for (const Case& c : cases)
    {
        const Cracked r = crack(c.url);
        EXPECT_EQ(r.ok, c.ok) << c.url;
        if (!c.ok)
            continue;
        EXPECT_EQ(r.scheme, c.scheme) << c.url;
        EXPECT_EQ(r.host, c.host) << c.url;
        EXPECT_EQ(r.port, c.port) << c.url;
        EXPECT_EQ(r.user, c.user) << c.url;
        EXPECT_EQ(r.password, c.password) << c.url;
        EXPECT_EQ(r.path, c.path) << c.url;
    }
}

TEST(NetCrack, AHostLongerThanItsBufferFails)
{
    const std::string url = "http://" + std::string(300, 'h') + "/x";
    const Cracked r = crack(url.c_str());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(NetCrack, PartsWithoutABufferPointIntoTheAddress)
{
    const char* url = "http://h:1/p?q";
    URL_COMPONENTSA c{};
    c.dwStructSize = sizeof c;
    c.dwHostNameLength = 1;
    c.dwUrlPathLength = 1;
    c.dwExtraInfoLength = 1;
    ASSERT_TRUE(InternetCrackUrlA(url, 0, 0, &c));
    EXPECT_EQ(std::string(c.lpszHostName, c.dwHostNameLength), "h");
    EXPECT_EQ(std::string(c.lpszUrlPath, c.dwUrlPathLength), "/p");
    EXPECT_EQ(std::string(c.lpszExtraInfo, c.dwExtraInfoLength), "?q");
    EXPECT_EQ(c.lpszHostName, url + 7);
}

TEST(NetHandles, WrongKindsAreRefused)
{
    HINTERNET session = InternetOpenA("agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(HttpOpenRequestA(session, "GET", "/", "HTTP/1.0", nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    HINTERNET ftp = InternetConnectA(session, "h", 21, nullptr, nullptr, INTERNET_SCHEME_FTP, 0, 0);
    ASSERT_NE(ftp, nullptr);
    EXPECT_EQ(HttpOpenRequestA(ftp, "GET", "/", "HTTP/1.0", nullptr, nullptr, 0, 0), nullptr);
    char b[4];
    DWORD n = 0;
    EXPECT_FALSE(InternetReadFile(ftp, b, sizeof b, &n));
    EXPECT_FALSE(InternetReadFile(nullptr, b, sizeof b, &n));
    EXPECT_TRUE(InternetCloseHandle(session)); // before its connection: allowed
    EXPECT_TRUE(InternetCloseHandle(ftp));
}
} // namespace
