// The movement description reader on arbitrary text, held in a block of
// exactly its length so that a read past the end is caught. What must
// hold: every section's keys and values pair up, no entry comes from
// fewer line breaks than entries, and a second read of the same text gives
// the same lists.
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/movdescrw.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

struct Lists
{
    k3d::model::MovDescRW::KeyArray plan, up, rot, mat;
    k3d::model::MovDescRW::Vec3Array planValues;
    k3d::model::MovDescRW::FloatArray upValues, rotValues;
    k3d::model::MovDescRW::MatrixArray matValues;
};

Lists Read(k3d::model::MovDescRW& m)
{
    Lists l;
    Check(m.GetPlanDesc(l.plan, l.planValues) == !l.plan.empty());
    Check(m.GetUpDesc(l.up, l.upValues) == !l.up.empty());
    Check(m.GetRotDesc(l.rot, l.rotValues) == !l.rot.empty());
    Check(m.GetMatDesc(l.mat, l.matValues) == !l.mat.empty());
    Check(l.plan.size() == l.planValues.size() && l.up.size() == l.upValues.size());
    Check(l.rot.size() == l.rotValues.size() && l.mat.size() == l.matValues.size());
    return l;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    k3d::model::MovDescRW m;
    m.Load(text.data(), int(text.size()));
    const Lists first = Read(m);
    size_t breaks = 0;
    for (char c : text)
        breaks += c == '\r' || c == '\n';
    Check(first.plan.size() + first.up.size() + first.rot.size() + first.mat.size() <= breaks);
    for (const auto& v : first.planValues)
        Check(std::memcmp(&v.y, "\0\0\0\0", 4) == 0);

    m.Load(text.data(), int(text.size()));
    const Lists second = Read(m);
    Check(second.plan == first.plan && second.up == first.up && second.rot == first.rot &&
          second.mat == first.mat);
    Check(second.upValues.size() == first.upValues.size());
    for (size_t i = 0; i < first.upValues.size(); ++i)
        Check(std::memcmp(&second.upValues[i], &first.upValues[i], sizeof(float)) == 0);
    return 0;
}
