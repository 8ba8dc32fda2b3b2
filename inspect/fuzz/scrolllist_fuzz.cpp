// Bytes as a sequence of operations on the scroll bar's model and on the
// data list's records, as scripts and the pointer drive them with any
// numbers: no value that is not a number ever comes out of the model, its
// total length stays at least 1 and k1 never 0; the records' display order,
// positions, pool and key index stay consistent after every step.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Ui/listdataset.h"
#include "Ui/scrollmodel.h"

namespace
{
void check(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "scrolllist_fuzz: %s\n", what);
        std::abort();
    }
}

class Reader
{
public:
    Reader(const uint8_t* d, size_t n) : m_d(d), m_n(n) {}
    bool more() const { return m_at < m_n; }
    uint8_t byte() { return m_at < m_n ? m_d[m_at++] : 0; }
    int32_t integer()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(byte()) << (8 * i);
        return static_cast<int32_t>(v);
    }
    // Any bit pattern: not-a-number and infinities included.
    float number()
    {
        const uint32_t bits = static_cast<uint32_t>(integer());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const uint8_t* m_d;
    size_t m_n;
    size_t m_at = 0;
};

struct Changes : IDataChgListener
{
    void OnDataChanged(int position) override { last = position; }
    int last = -3;
};

void CheckModel(const ScrollModel& m)
{
    check(!std::isnan(m.GetValue()), "the value is not a number");
    check(m.get_Total() >= 1.0f, "the total length fell below 1");
    check(m.get_K1() != 0.0f && std::isfinite(m.get_K1()), "k1 became 0 or not finite");
    (void)m.ThumbPosition();
    (void)m.ThumbSize();
    (void)m.ThumbTravelEnd();
}

void CheckData(const ListDataSet& d)
{
    size_t used = 0;
    for (const ListRecord& r : d.get_Records())
        used += r.used;
    check(used == static_cast<size_t>(d.Count()), "display order and used records differ");
    for (int p = 0; p < d.Count(); ++p)
    {
        const ListRecord* r = d.At(p);
        check(r && r->used, "a shown record is free");
        check(r->position == p, "a record's position is not its place");
    }
    check(d.At(-1) == nullptr && d.At(d.Count()) == nullptr, "a place outside the order answered");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    ScrollModel model;
    Changes changes;
    ListDataSet records(&changes);
    while (in.more())
    {
        const uint8_t op = in.byte();
        switch (op % 14)
        {
        case 0:
        {
            const float a = in.number();
            model.SetRange(a, in.number());
            break;
        }
        case 1:
        {
            const int a = in.integer();
            model.SetTrack(a, in.integer());
            break;
        }
        case 2:
            model.SetK1(in.number());
            break;
        case 3:
            model.Step(in.number());
            break;
        case 4:
            model.SetValue(in.number());
            break;
        case 5:
            model.SetFromPixel(in.integer());
            break;
        case 6:
            model.SetThumbLength(in.integer() % 100000);
            break;
        case 7:
            model.SetSpan(in.number());
            break;
        case 8:
        {
            // Few keys, so that keys repeat and deletions find records.
            const int key = in.byte() % 8;
            std::vector<std::string> values(in.byte() % 4, std::string(1, char('a' + key)));
            records.Add(key, values);
            check(changes.last == records.Count() - 1, "an add told another position");
            break;
        }
        case 9:
        case 10:
            records.Delete(in.byte() % 8 - 1);
            break;
        case 11:
            records.Clear();
            check(changes.last == -1, "a clear did not tell everything");
            break;
        default:
            model.SetScale(static_cast<float>(in.integer() % 1000) / 7.0f);
            break;
        }
        CheckModel(model);
        CheckData(records);
    }
    return 0;
}
