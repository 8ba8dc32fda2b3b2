// Protected data files: the codec, the runtime's decoder, and protected
// files read through the file library.
#include <gtest/gtest.h>

#include <cstring>

#include "ixmalloc.h"
#include "xleafdecode.h"
#include "xleafdes.h"
#include "xleaffactory.h"
#include "xleafprotect.h"
#include "xleaf_test_util.h"

using namespace xleaftest;
using xleafprotect::Kind;

namespace
{
// Takes exactly four bytes from marker, so the zero inside a literal such as "DES\0" is kept,
// where a plain C string conversion would stop at it. The length follows low byte first:
// header("DES\0", 5) gives 'D' 'E' 'S' 0 5 0 0 0.
std::string header(const char* marker, uint32_t length)
{
    std::string h(marker, 4);
    putU32(h, length);
    return h;
}

// Lays the key out low byte first, the order the cipher and the XOR both take it in:
// 0x0123456789ABCDEF becomes EF CD AB 89 67 45 23 01.
std::string keyBytes(uint64_t key)
{
    std::string k;
    for (int i = 0; i < 8; ++i)
        k.push_back(static_cast<char>(key >> (8 * i)));
    return k;
}

struct Decoded
{
    // Pointer identity, not equal contents: true when the decoder handed back the very buffer it
    // was given.
    bool same;         // the bytes passed in came back
    std::string bytes; // what the reader sees
};

// Runs the decoder as the file library does, on a copy with its zero byte.
Decoded runDecoder(const std::string& file)
{
    std::vector<char> in(file.begin(), file.end());
    in.push_back('\0');
    // Goes in as the file's length without the added zero byte and comes back as the length of
    // what the decoder returns.
    uint32_t size = static_cast<uint32_t>(file.size());
    xref<xleafDecode> decoder(new xleafDecode);
    char* out = decoder->OnFileCreated("test", in.data(), &size);
    // The bytes are copied here because out is either freed below or belongs to the local vector.
    Decoded d{out == in.data(), std::string(out, size)};
    EXPECT_EQ(out[size], '\0');
    if (!d.same)
    {
        // A new buffer comes from ixmalloc and is the caller's to free. It must have room for the
        // zero byte after the data, hence size + 1.
        EXPECT_GE(ixmalloc::getInstance()->blockSize(out), size + 1u);
        ixmalloc::getInstance()->free(out, __FILE__, __LINE__, "runDecoder");
    }
    else
    {
        EXPECT_EQ(size, file.size());
    }
    return d;
}
} // namespace

TEST(XleafProtect, TheDecoderPassesOnWhatIsNotACompleteProtectedFile)
{
    // One whole block of filler, so that in the marker cases only the marker can be the reason for
    // passing the file on.
    const std::string block8(8, '\x5A');
    struct Case
    {
        const char* what;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"seven bytes", std::string("DES\0\1\0\0", 7)},
        {"another first word", header("ABC\0", 8) + block8},
        {"a marker without its zero", header("DESX", 8) + block8},
        {"length beyond the data", header("DES\0", 17) + block8 + block8},
        {"XOR length beyond the data", header("XOR\0", 9) + block8},
        // The last block is cut: reading it would run past the file.
        {"a short last block", header("DES\0", 12) + block8 + "abcd"},
        {"a short last XOR block", header("XOR\0", 3) + "ab"},
    };
    for (const Case& c : cases)
    {
        const Decoded d = runDecoder(c.file);
        // Checks both halves: the same pointer came back, and the decoder did not alter the bytes
        // in place before giving up.
        EXPECT_TRUE(d.same) << c.what;
        EXPECT_EQ(d.bytes, c.file) << c.what;
    }
}

TEST(XleafProtect, DesFilesDecodeBlockByBlockToTheirPlainLength)
{
    const uint64_t key = xleafprotect::key();
    // The key is shared by the whole process. A test that changed it without restoring it would
    // show up here and not as a puzzling mismatch below.
    ASSERT_EQ(key, xleafprotect::defaultKey());
    // L = 5 in one 8-byte block: five bytes and the zero byte come out.
    const std::string file = header("DES\0", 5) + [&]
    {
        // The block is built with the cipher directly, not with encode, so the decoder is checked
        // apart from the encoder. The three zeros fill the block and must not appear in the
        // result.
        unsigned char block[8] = {'h', 'e', 'l', 'l', 'o', 0, 0, 0};
        const std::string k = keyBytes(key);
        xleafdes::Schedule s;
        xleafdes::keySchedule(reinterpret_cast<const unsigned char*>(k.data()), xleafdes::Direction::Encipher,
                              s);
        xleafdes::block(s, block, block);
        return std::string(reinterpret_cast<char*>(block), 8);
    }();
    const Decoded d = runDecoder(file);
    EXPECT_FALSE(d.same);
    EXPECT_EQ(d.bytes, "hello");

    // Longer texts, with and without a partial last block, and bytes after
    // the blocks the length needs.
    for (const std::string& plain : {std::string("exactly sixteen!"), std::string(1000, '\x95') + "tail",
                                     std::string("\0\1\2\3\4\5\6\7\x08", 9)})
    {
        const std::vector<unsigned char> enc =
            xleafprotect::encode(Kind::Des, plain.data(), plain.size(), key);
        // An 8-byte header, then the text rounded up to whole blocks: 16 bytes give 24, 1004 give
        // 8 + 1008 = 1016, and 9 give 24.
        ASSERT_EQ(enc.size(), 8 + (plain.size() + 7) / 8 * 8);
        EXPECT_EQ(runDecoder(std::string(enc.begin(), enc.end())).bytes, plain);
        // "trailing" is itself a whole block, so only the length in the header tells the decoder
        // to leave it out.
        EXPECT_EQ(runDecoder(std::string(enc.begin(), enc.end()) + "trailing").bytes, plain);
    }
}

TEST(XleafProtect, XorFilesAreTheirDataXoredWithTheRepeatingKey)
{
    const std::string k = keyBytes(xleafprotect::key());
    std::string data;
    for (int i = 0; i < 24; ++i)
        data.push_back(static_cast<char>(i * 7));
    // A length of 20 reaches into the third block, and the last four of the 24 bytes must be
    // dropped.
    const Decoded d = runDecoder(header("XOR\0", 20) + data);
    ASSERT_EQ(d.bytes.size(), 20u);
    // The key starts again every eight bytes: byte 9, which is 63, is XORed with k[1].
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(d.bytes[i], static_cast<char>(data[i] ^ k[i % 8])) << i;

    const std::vector<unsigned char> enc =
        xleafprotect::encode(Kind::Xor, "xor text", 8, xleafprotect::key());
    EXPECT_EQ(runDecoder(std::string(enc.begin(), enc.end())).bytes, "xor text");
}

TEST(XleafProtect, AnEmptyProtectedFileDecodesToNothing)
{
    for (Kind kind : {Kind::Des, Kind::Xor})
    {
        const std::vector<unsigned char> enc = xleafprotect::encode(kind, nullptr, 0, xleafprotect::key());
        ASSERT_EQ(enc.size(), 8u);
        const Decoded d = runDecoder(std::string(enc.begin(), enc.end()));
        // Header only, yet still a protected file: the result is a new buffer holding just the
        // zero byte, unlike the empty file above, which is passed on as it is.
        EXPECT_FALSE(d.same);
        EXPECT_EQ(d.bytes, "");
    }
}

TEST(XleafProtect, TheKeyIsASettingAndAWrongKeyGivesOtherBytes)
{
    const std::string plain = "settings text";
    const std::vector<unsigned char> enc =
        xleafprotect::encode(Kind::Des, plain.data(), plain.size(), 0x0123456789ABCDEF);
    const std::string file(enc.begin(), enc.end());
    EXPECT_NE(runDecoder(file).bytes, plain);

    xleafprotect::setKey(0x0123456789ABCDEF);
    EXPECT_EQ(runDecoder(file).bytes, plain);
    // Put back for the tests that follow in this process, which expect the default key.
    xleafprotect::setKey(xleafprotect::defaultKey());
    EXPECT_NE(runDecoder(file).bytes, plain);

    EXPECT_TRUE(xleafprotect::encode(Kind::Plain, "x", 1, 0).empty());
}

TEST(XleafProtect, ProtectedFilesReadThroughTheLibraryComeOutPlain)
{
    // Declared before the factory, so it is destroyed after it and the folder outlasts the factory
    // that reads from it.
    TempDir tmp;
    xleafFactoryImp factory;
    factory.getCache()->setDecoder(xref<xleafDecode>(new xleafDecode));
    const std::string script = "void main() { trace(\"protected\"); }";
    const std::vector<unsigned char> des =
        xleafprotect::encode(Kind::Des, script.data(), script.size(), xleafprotect::defaultKey());
    const std::vector<unsigned char> xr =
        xleafprotect::encode(Kind::Xor, "table", 5, xleafprotect::defaultKey());
    writeFile(tmp / "script.gml", std::string(des.begin(), des.end()));
    writeFile(tmp / "plain.gml", script);
    // The table is protected first and packed afterwards, so the package's size and checksum
    // describe the protected bytes. Decoding has to follow the extraction.
    writeFile(tmp / "data.lpk", lpk3Package({{"table.txt", std::string(xr.begin(), xr.end())}}));

    for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
             {tmp / "script.gml", script},
             {tmp / "plain.gml", script},
             {"lpack<" + (tmp / "data.lpk") + ">://table.txt", "table"},
         })
    {
        ixleaf* file = factory.open(name.c_str(), XLEAF_READ, 0);
        ASSERT_EQ(file->getSize(), static_cast<int>(expected.size())) << name;
        // Built without a length, so it reads up to the zero byte the decoder leaves after the
        // text.
        EXPECT_EQ(std::string(file->getData(0)), expected) << name;
        file->release(__FILE__, __LINE__, "test");
    }
}
