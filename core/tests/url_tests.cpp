// The one reading of a web address: the parts of ordinary addresses, and the
// hostile forms where two readers used to find two different servers.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "qfxurl.h"

using qfx::url::ParseWebAddress;

namespace
{
std::string part(const std::string& text, qfx::url::Span span)
{
    return text.substr(span.at, span.length);
}

struct Read
{
    const char* text;
    const char* origin; // nullptr: refused
    const char* user = "";
    const char* password = "";
    const char* rest = "";
};

// Each address with the origin it is read as (scheme, host, effective port),
// the user information and what follows the server part.
const Read kReads[] = {
    {"http://example.com/a/b.gml", "http://example.com:80", "", "", "/a/b.gml"},
    {"HTTP://Example.COM:8080/A.gml", "http://example.com:8080", "", "", "/A.gml"},
    {"https://h", "https://h:443", "", "", ""},
    {"ws://h:81?x", "ws://h:81", "", "", "?x"},
    {"ftp://u:p@10.0.0.1/pub", "ftp://10.0.0.1:21", "u", "p", "/pub"},
    {"x-y.z://h/", "x-y.z://h:-1", "", "", "/"},
    // The authority ends at the first of / \ ? #: what follows is path,
    // query or fragment, whatever '@' or ':' stands in it.
    {"http://trusted?:x@evil/evil.gml", "http://trusted:80", "", "", "?:x@evil/evil.gml"},
    {"http://trusted#@evil/evil.gml", "http://trusted:80", "", "", "#@evil/evil.gml"},
    {"http://trusted\\@evil/evil.gml", "http://trusted:80", "", "", "\\@evil/evil.gml"},
    {"http://trusted/@evil/evil.gml", "http://trusted:80", "", "", "/@evil/evil.gml"},
    {"http://trusted:81\\evil.gml", "http://trusted:81", "", "", "\\evil.gml"},
    // User information: the host follows the last '@'; the password is
    // everything after the first ':' of it.
    {"http://trusted@evil/x.gml", "http://evil:80", "trusted", "", "/x.gml"},
    {"http://trusted:80@evil/x.gml", "http://evil:80", "trusted", "80", "/x.gml"},
    {"http://a@b@evil:81/x", "http://evil:81", "a@b", "", "/x"},
    {"http://u:p:q@h/f", "http://h:80", "u", "p:q", "/f"},
    {"http://:@h/", "http://h:80", "", "", "/"},
    // IPv6 literals keep their brackets; a ':' inside them is no port.
    {"http://[::1]/x", "http://[::1]:80", "", "", "/x"},
    {"http://[::FFFF:127.0.0.1]:8080/x", "http://[::ffff:127.0.0.1]:8080", "", "", "/x"},
    {"http://[::1", nullptr},
    {"http://[::1]x/", nullptr},
    {"http://[]/", nullptr},
    {"http://[::1%25eth0]/", nullptr},
    {"http://[evil.com]/", nullptr},
    // Ports: digits, 1 to 65535.
    {"http://h:65535/", "http://h:65535", "", "", "/"},
    {"http://h:0/", nullptr},
    {"http://h:65536/", nullptr},
    {"http://h:/", nullptr},
    {"http://h:8x/", nullptr},
    {"http://h:+80/", nullptr},
    {"http://h:080080/", nullptr},
    {"http://h:80:81/", nullptr},
    // Empty hosts.
    {"http:///x", nullptr},
    {"http://u:p@/x", nullptr},
    {"http://:80/x", nullptr},
    {"http://", nullptr},
    // Percent escapes and bytes a browser decodes or drops in the host.
    {"http://trusted%2fevil/", nullptr},
    {"http://%74rusted/", nullptr},
    {"http://trusted%40evil/", nullptr},
    {"http://trusted%40@evil/", "http://evil:80", "trusted%40", "", "/"},
    {"http://tru sted/", nullptr},
    {"http://tru\tsted/", nullptr},
    {"http://trusted\n/", nullptr},
    {"http://u\r@h/", nullptr},
    {"http://tru\x7Fsted/", nullptr},
    {"http://tr\xD3\x5C@evil/", nullptr},
    {"http://u\xB0\x40@h/", nullptr},
    {"http://tr<u>sted/", nullptr},
    {"http://tr^usted/", nullptr},
    {"http://trusted,evil/", nullptr},
    // Control bytes after the server part are the path's, escaped by
    // whoever sends it.
    {"http://h/a\tb", "http://h:80", "", "", "/a\tb"},
    // No scheme, or not "scheme://".
    {"//evil/x", nullptr},
    {"evil/x", nullptr},
    {"http:evil/x", nullptr},
    {"http:/evil/x", nullptr},
    {"1http://h/", nullptr},
    {" http://h/", nullptr},
    {"ht tp://h/", nullptr},
    {"lpack<a>://x", nullptr},
    {"", nullptr},
};

TEST(WebAddress, ReadsEachFormAsOneServerOrRefusesIt)
{
    for (const Read& r : kReads)
    {
        const std::string text(r.text);
        const auto parsed = ParseWebAddress(text);
        if (!r.origin)
        {
            EXPECT_FALSE(parsed) << text << " read as " << parsed->origin();
            continue;
        }
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(parsed->origin(), r.origin) << text;
        EXPECT_EQ(part(text, parsed->user), r.user) << text;
        EXPECT_EQ(part(text, parsed->password), r.password) << text;
        EXPECT_EQ(text.substr(parsed->restAt), r.rest) << text;
        // The host as written is the host read, in any case.
        std::string host = part(text, parsed->hostSpan);
        for (char& c : host)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(host, parsed->host) << text;
    }
}

TEST(WebAddress, ExplicitAndDefaultPortsGiveOneOrigin)
{
    EXPECT_EQ(ParseWebAddress("http://h/")->origin(), ParseWebAddress("HTTP://H:80")->origin());
    EXPECT_EQ(ParseWebAddress("https://h:443/")->origin(), ParseWebAddress("https://h")->origin());
    EXPECT_NE(ParseWebAddress("http://h/")->origin(), ParseWebAddress("https://h:80/")->origin());
    EXPECT_EQ(ParseWebAddress("http://h/")->port, -1);
    EXPECT_EQ(ParseWebAddress("http://h:80/")->port, 80);
}

TEST(WebAddress, UserInformationIsToldApart)
{
    const auto none = ParseWebAddress("http://h/");
    EXPECT_FALSE(none->hasUserInfo);
    const auto userOnly = ParseWebAddress("http://u@h/");
    EXPECT_TRUE(userOnly->hasUserInfo);
    EXPECT_FALSE(userOnly->hasPassword);
    const auto both = ParseWebAddress("http://u:@h/");
    EXPECT_TRUE(both->hasPassword);
    EXPECT_EQ(both->password.length, 0u);
}
} // namespace
