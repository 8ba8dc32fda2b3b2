// The "UserCmd" record reader on arbitrary bytes, for every kind.
//
// Input: the first byte picks the kind (modulo 5); the rest is the record
// after the kind byte, copied into a block of exactly its length. Checks:
// Parse answers 0 or a length within the record; a parsed move's target is
// finite; a parsed record written again gives back the bytes it read.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "game/user/cmd/usercmd.h"
#include "xkeel.h"
#include "xmem.h"
#include "xprobenull.h"
#include "xservice.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()

namespace
{
// The command traces go to a probe that keeps nothing.
const struct Publisher
{
    Publisher() { xservice::publish("ixprobe", static_cast<ixprobe*>(new xprobenull), "2010/2/11"); }
} g_publisher;

void check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const int32_t kind = data[0] % CUserCmd::kKinds;
    const size_t n = size - 1;
    std::unique_ptr<uint8_t[]> record(new uint8_t[n ? n : 1]);
    std::memcpy(record.get(), data + 1, n);
    std::unique_ptr<CUserCmd> cmd = CUserCmd::Create(kind, nullptr);
    check(cmd != nullptr);
    const int used = cmd->Parse(n ? record.get() : nullptr, int(n));
    check(used >= 0 && size_t(used) <= n);
    if (used == 0)
        return 0;
    check(used >= 2);
    if (kind == CUserCmd::kMove)
    {
        const float* t = static_cast<CUcMove*>(cmd.get())->target();
        for (int i = 0; i < 3; ++i)
            check(std::isfinite(t[i]));
        return 0; // a move without a body writes no position
    }
    xmem out(__FILE__, __LINE__, "fuzz", 16, 16);
    cmd->Serialize(out);
    check(out.size() == size_t(used) && std::memcmp(out.getBuf(), record.get(), size_t(used)) == 0);
    return 0;
}
