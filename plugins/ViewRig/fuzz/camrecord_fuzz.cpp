// Arbitrary bytes as a camera record file: the reader takes them or
// refuses them. A taken file has as many frames as its count says and its
// bytes hold; a refused one leaves the record list as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "camrecord.h"

namespace
{
void check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input, so that a read past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    std::vector<VViewRig::CamRecord> records(1);
    records[0].nameId = 7;
    records[0].frames.resize(2);
    const int index = VViewRig::AddCamRecord(records, 9, bytes.data(), bytes.size());
    check(records[0].nameId == 7 && records[0].frames.size() == 2);
    if (index < 0)
    {
        check(index == -1 && records.size() == 1);
        return 0;
    }
    check(index == 1 && records.size() == 2);
    const VViewRig::CamRecord& r = records[1];
    check(r.nameId == 9 && !r.frames.empty());
    check(size >= VViewRig::kCamRecHeader +
                    r.frames.size() * (VViewRig::kCamRecFrameBytes + VViewRig::kCamRecViewBytes));
    int32_t count = 0;
    std::memcpy(&count, data + 8, 4);
    check(count > 0 && size_t(count) == r.frames.size());
    return 0;
}
