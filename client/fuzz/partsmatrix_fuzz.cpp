// The matrix texts of PartsBreak on arbitrary bytes: the offset reader
// (ParseFloats) and the ";"-separated reader.
//
// Input: the first byte is the count asked of ParseFloats (modulo 17); the
// rest is the text, copied into a block of exactly its length plus the end.
// Checks: ParseFloats writes no element past the count and answers true
// exactly when it filled them all; both readers keep the identity's values
// where the text gives none (an empty text gives the identity).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gamelib/cbody/parts/partsmatrix.h"

namespace
{
void check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int n = data[0] % 17;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* c = text.c_str();

    // Two runs with different guards: an element either run left alone
    // was not written.
    const float guards[2] = {-12345.0f, 54321.0f};
    int written[2] = {0, 0};
    bool complete[2] = {false, false};
    for (int run = 0; run < 2; ++run)
    {
        float out[20];
        for (float& f : out)
            f = guards[run];
        complete[run] = partsmatrix::ParseFloats(c, out, n);
        for (int i = n; i < 20; ++i)
            check(std::memcmp(&out[i], &guards[run], sizeof(float)) == 0);
        while (written[run] < n && std::memcmp(&out[written[run]], &guards[run], sizeof(float)) != 0)
            ++written[run];
    }
    const int filled = written[0] > written[1] ? written[0] : written[1];
    check(complete[0] == complete[1]);
    check(complete[0] == (filled == n));

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const D3DXMATRIX offset = partsmatrix::ReadOffsetText(c);
    const D3DXMATRIX listed = partsmatrix::ReadMatrixText(c);
    if (text.empty() || text[0] == '\0')
    {
        check(offset == identity);
        check(listed == identity);
    }
    // The offset reader fills a prefix: elements after the first number it
    // cannot read are the identity's.
    float prefix[16];
    std::memcpy(prefix, &identity._11, sizeof prefix);
    partsmatrix::ParseFloats(c, prefix, 16);
    check(std::memcmp(prefix, &offset._11, sizeof prefix) == 0);
    return 0;
}
