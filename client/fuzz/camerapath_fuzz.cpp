// The camera path file reader of the path simulation over arbitrary bytes,
// copied into a block of exactly their length so that a read past it is
// caught. The count word is the file's: the reader registers at most that
// many records and never one that is not whole in the buffer; it answers 1
// exactly when it registered some. The registered path is then followed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gamelib/action/actionsimulate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<char[]> block(size ? new char[size] : nullptr);
    if (size)
        std::memcpy(block.get(), data, size);

    CActionSimulate sim;
    const int result = sim.LoadCameraData(3, block.get(), size, 0);
    int32_t count = 0;
    if (size >= 4)
        std::memcpy(&count, data, 4);
    const size_t whole = size >= 4 ? (size - 4) / CActionSimulate::kCameraRecordSize : 0;
    const size_t expected = count > 0 ? (size_t(count) < whole ? size_t(count) : whole) : 0;
    const std::vector<SimPoint>* path = sim.Path(3);
    const size_t registered = path ? path->size() : 0;
    if (registered != expected || result != (expected ? 1 : -1))
        std::abort();

    sim.SetActive(true);
    sim.SetPathIndex(3); // above the count: refused
    sim.SetLoop(3, false);
    for (size_t i = 0; i <= registered && i < 64; ++i)
        (void)sim.GetPosition();
    return 0;
}
