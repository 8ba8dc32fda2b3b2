// The brain's script members on arbitrary names, argument counts and value
// kinds, on a brain bound to a proxy. The first byte picks the member (a
// name of the brain's table, or a name made of input bytes), the second how
// it is reached (call, read or write) and how many arguments it gets; each
// argument is one kind byte and its bytes. The arguments lie in an array of
// exactly their count, so a member that read past them is caught by the
// sanitizers; no input may crash the brain.
//
// Members that write files or run the given text as script are left out:
// their inputs are paths and programs, not data.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "aiproxy/aiproxy.h"
#include "brain/newai4.h"
#include "scrivomembers.h"
#include "scrivoobject.h"
#include "scriptvalue.h"

namespace
{
bool Skipped(std::string_view name)
{
    return name == "SaveActRec" || name == "randomrun" || name == "setuserdb";
}

// The brain's own member names, once.
const std::vector<std::string>& Names()
{
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> out;
        for (const script::MemberEntry& e : NewAI4::scriptMemberTable().entries())
            if (e.name && !Skipped(e.name))
                out.emplace_back(e.name);
        return out;
    }();
    return names;
}

struct Reader
{
    const uint8_t* p;
    size_t n;
    uint8_t Byte()
    {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    int32_t Int()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(Byte()) << (8 * i);
        return int32_t(v);
    }
    std::string Text()
    {
        const size_t len = Byte() % 48;
        std::string s;
        for (size_t i = 0; i < len && n; ++i)
            s += char(Byte());
        return s;
    }
};

// One argument of the kind the next byte names.
script::VREF Value(Reader& r, NewAI4* brain, CAIProxy* proxy, Item* other)
{
    switch (r.Byte() % 8)
    {
    case 0:
        return script::VREF(new script::LongObject(r.Int()));
    case 1:
    {
        const int32_t bits = r.Int();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return script::VREF(new script::DoubleObject(f));
    }
    case 2:
        return script::VREF(new script::StringObject(r.Text().c_str()));
    case 3:
    {
        // Small numbers joined by commas: what the property writes split.
        std::string s;
        const int fields = r.Byte() % 9;
        for (int i = 0; i < fields; ++i)
            s += (i ? "," : "") + std::to_string(int8_t(r.Byte()));
        return script::VREF(new script::StringObject(s.c_str()));
    }
    case 4:
        return script::VREF(proxy);
    case 5:
        return script::VREF(brain);
    case 6:
        return script::VREF(other);
    default:
        return script::VREF();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 1024)
        return 0;
    Reader r{data, size};
    const uint8_t pick = r.Byte();
    const uint8_t how = r.Byte();

    std::string name;
    const std::vector<std::string>& names = Names();
    if (pick < 0xF0 && !names.empty())
        name = names[pick % names.size()];
    else
    {
        name = r.Text();
        if (Skipped(name))
            return 0;
    }

    script::VREFT<CAIProxy> proxy(new CAIProxy());
    script::VREFT<NewAI4> brain(new NewAI4());
    script::VREFT<Item> other(new Item());
    brain->SetAIProxy(proxy.get());
    brain->data.selfThink = how & 0x80 ? 1 : 0;

    const int id = script::idOf(name);
    const int count = how & 0x0F;
    std::vector<script::VREF> held;
    for (int i = 0; i < count; ++i)
        held.push_back(Value(r, brain.get(), proxy.get(), other.get()));
    // Exactly count slots, on the heap: a read past them is caught.
    std::vector<script::ScriptObject*> slots(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        slots[size_t(i)] = held[size_t(i)].get();
    const script::Argument args(count ? slots.data() : nullptr, count);

    switch ((how >> 4) & 3)
    {
    case 0:
    case 3:
        brain->script_callfunc(id, args, nullptr);
        break;
    case 1:
        brain->script_getvalue(id);
        break;
    case 2:
        brain->script_setvalue(id, count ? slots[0] : nullptr, name.c_str(), brain.get());
        break;
    }

    held.clear();
    brain = nullptr;
    proxy = nullptr;
    other = nullptr;
    script::ScrivoObject::collectGarbage();
    return 0;
}
