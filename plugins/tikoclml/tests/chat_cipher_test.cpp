// The RC4 layer of the chat stream: plain until a key arrives, both
// directions from the same state after it, and a refused key leaves the
// stream plain while the connection still goes on.
#include <gtest/gtest.h>

#include <string>

#include "xmpp/xlumoplugcallback_tiko.h"
#include "xobject.h"

namespace
{
// Counts the ready reports, so a test can tell how many InstallKey calls got as far as announcing
// themselves, whether or not the key was accepted.
class Layer : public xlumoplugcallback_tiko
{
public:
    void OnKeyReady() override { ++ready; }
    int ready = 0;
};

// Builds n bytes that climb from seed and start over after 50 values, so key(40, 'A') runs from
// 'A' to 'h'. With the seeds used here each byte stays printable ASCII.
std::string key(size_t n, char seed)
{
    std::string k;
    for (size_t i = 0; i < n; ++i)
        k.push_back(static_cast<char>(seed + static_cast<char>(i % 50)));
    return k;
}

void install(Layer& layer, const std::string& k)
{
    layer.InstallKey(reinterpret_cast<const unsigned char*>(k.data()), static_cast<uint32_t>(k.size()));
}

// The keystream the runtime's RC4 gives for a key, as a peer computes it.
std::string keystream(const std::string& k, size_t n)
{
    Ctx_ARC4_t ctx{};
    EXPECT_EQ(CStreamEncrypt_Arc4::CreateCtx(&ctx, reinterpret_cast<const unsigned char*>(k.data()), k.size()), 1);
    // RC4 XORs its keystream into the data, so enciphering zero bytes leaves the bare keystream in
    // the buffer.
    std::string zeros(n, '\0');
    CStreamEncrypt_Arc4::Encrypt(&ctx, reinterpret_cast<unsigned char*>(zeros.data()), n);
    return zeros;
}

// Works on its own copy of bytes, which the layer changes in place: the same pointer and an
// unchanged size must come back. The size travels as 16 bits, so a block may hold at most 65535
// bytes.
std::string run(Layer& layer, bool out, std::string bytes)
{
    uint16_t size = static_cast<uint16_t>(bytes.size());
    char* r = out ? layer.encryptOut(0, bytes.data(), &size) : layer.decryptIn(0, bytes.data(), &size);
    EXPECT_EQ(r, bytes.data());
    EXPECT_EQ(size, bytes.size());
    return bytes;
}

// ks must be at least as long as a, since it is indexed without a check.
std::string xorWith(const std::string& a, const std::string& ks)
{
    std::string r = a;
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<char>(r[i] ^ ks[i]);
    return r;
}
} // namespace

TEST(ChatCipher, BlocksPassUnchangedUntilAKeyIsInstalled)
{
    Layer layer;
    layer.AddRef();
    EXPECT_EQ(layer.GetKeyCtx(0), nullptr);
    EXPECT_EQ(run(layer, true, "<iquid>5</iquid>"), "<iquid>5</iquid>");
    EXPECT_EQ(run(layer, false, "<a/>"), "<a/>");
}

TEST(ChatCipher, BothDirectionsStartFromTheSameStateAndThenRunApart)
{
    Layer layer;
    layer.AddRef();
    const std::string k = key(40, 'A');
    install(layer, k);
    EXPECT_EQ(layer.ready, 1);
    ASSERT_NE(layer.GetKeyCtx(0), nullptr);
    ASSERT_NE(layer.GetKeyCtx(1), nullptr);
    EXPECT_EQ(layer.GetKeyCtx(2), nullptr);
    const std::string ks = keystream(k, 20);
    const std::string a = "0123456789", b = "abcdefghij";
    EXPECT_EQ(run(layer, true, a), xorWith(a, ks.substr(0, 10)));
    // The inbound block uses keystream bytes 0 to 9 again, although the outbound one has just used
    // them. With one shared context it would get bytes 10 to 19.
    EXPECT_EQ(run(layer, false, b), xorWith(b, ks.substr(0, 10)));
    // Each direction went on from where its last block left it.
    EXPECT_EQ(run(layer, true, a), xorWith(a, ks.substr(10, 10)));
    uint16_t zero = 0;
    char byte = 'x';
    layer.encryptOut(0, &byte, &zero);
    EXPECT_EQ(byte, 'x');
}

TEST(ChatCipher, ASecondKeyRestartsBothDirections)
{
    Layer layer;
    layer.AddRef();
    install(layer, key(40, 'A'));
    // Moves only the outbound state on by five bytes, so the two directions are out of step when
    // the second key arrives.
    run(layer, true, "spent");
    const std::string k2 = key(256, '!');
    install(layer, k2);
    EXPECT_EQ(layer.ready, 2);
    const std::string ks = keystream(k2, 5);
    EXPECT_EQ(run(layer, true, "hello"), xorWith("hello", ks));
    EXPECT_EQ(run(layer, false, "hello"), xorWith("hello", ks));
}

TEST(ChatCipher, RefusedOrMissingKeysLeaveTheStreamPlainAndStillReportReady)
{
    // Lengths 39 and 257 sit just outside the 40 and 256 that the other tests install
    // successfully. The last case passes a null pointer with a nonzero length.
    struct Case
    {
        std::string k;
        bool given;
    } cases[] = {{key(39, 'A'), true}, {key(257, 'A'), true}, {"", true}, {"", false}};
    for (const Case& c : cases)
    {
        Layer layer;
        layer.AddRef();
        install(layer, key(40, 'B')); // a working key first: it is dropped
        if (c.given)
            install(layer, c.k);
        else
            layer.InstallKey(nullptr, 5);
        // One report comes from the working key and one from the refused one.
        EXPECT_EQ(layer.ready, 2) << c.k.size();
        EXPECT_EQ(layer.GetKeyCtx(1), nullptr);
        EXPECT_EQ(run(layer, true, "plain"), "plain");
    }
}

TEST(ChatCipher, DeleteKeyDropsBothContexts)
{
    Layer layer;
    layer.AddRef();
    install(layer, key(64, 'C'));
    layer.DeleteKey();
    EXPECT_EQ(layer.GetKeyCtx(0), nullptr);
    EXPECT_EQ(run(layer, false, "plain"), "plain");
}
