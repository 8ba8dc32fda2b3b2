// The trusted web origins: which addresses a list names, read as the one
// address reader reads them, and what is never a web origin at all.
#include <gtest/gtest.h>

#include "qfxtrust.h"

namespace
{
class TrustedOrigins : public ::testing::Test
{
protected:
    void TearDown() override { qfx::trust::SetOrigins(nullptr); }
};

TEST_F(TrustedOrigins, AnAddressIsListedOnlyByItsExactOrigin)
{
    qfx::trust::SetOrigins("https://res.example.com, http://127.0.0.1:8080;http://Good.Example");
    struct Case
    {
        const char* address;
        bool listed;
    };
    const Case cases[] = {
        {"https://res.example.com/page.html", true},
        {"https://res.example.com:443/page.html", true},  // the default port written
        {"http://res.example.com/page.html", false},      // another scheme
        {"https://res.example.com:8443/", false},         // another port
        {"http://127.0.0.1:8080/a?b#c", true},
        {"http://127.0.0.1/", false},
        {"http://good.example/", true},                   // hosts compare in small letters
        {"http://good.example.evil.net/", false},         // a longer host
        {"http://good.example@evil.net/", false},         // user information before another host
        {"file:///home/player/page.html", false},         // files are no web origin
        {"lpack<a.lpk>://index.gml", false},
        {"page.html", false},
        {"http://good.exa\x81mple/", false},              // a refused form
    };
    for (const Case& c : cases)
        EXPECT_EQ(qfx::trust::OriginListed(c.address), c.listed) << c.address;
}

TEST_F(TrustedOrigins, WebSchemesAndOrigins)
{
    EXPECT_TRUE(qfx::trust::IsWebScheme("http://a/"));
    EXPECT_TRUE(qfx::trust::IsWebScheme("HTTPS://a/"));
    EXPECT_FALSE(qfx::trust::IsWebScheme("FILE:///a"));
    EXPECT_FALSE(qfx::trust::IsWebScheme("c:/game/page.html"));
    EXPECT_EQ(qfx::trust::OriginOf("HTTP://Host:80/x").value_or(""), "http://host:80");
    EXPECT_FALSE(qfx::trust::OriginOf("file:///x").has_value());
}

TEST_F(TrustedOrigins, AnEmptyListTrustsNothing)
{
    qfx::trust::SetOrigins("");
    EXPECT_FALSE(qfx::trust::OriginListed("http://127.0.0.1/"));
    // Entries that are no origins are left out, the others kept.
    qfx::trust::SetOrigins("nonsense http://127.0.0.1:9 file:///x");
    EXPECT_TRUE(qfx::trust::OriginListed("http://127.0.0.1:9/page"));
}
} // namespace
