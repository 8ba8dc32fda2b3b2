// The stereo display settings item: six values the 3D objects read in
// place from the window's variable SurroundConfig.
#include <cstdlib>
#include <string>

#include "webpage.h"
#include "window.h"

// Items have no copy operations: a copy is a new item with the six values.
SurroundConfig::SurroundConfig(const SurroundConfig& other)
    : Item(), Type(other.Type), EyeDistance(other.EyeDistance), FocusDistance(other.FocusDistance),
      LeftEyeColor(other.LeftEyeColor), RightEyeColor(other.RightEyeColor), UiEyeDistance(other.UiEyeDistance)
{
}

// Copies the six values and leaves the Item part alone, so the target keeps its own place in the
// tree and its own variables.
SurroundConfig& SurroundConfig::operator=(const SurroundConfig& other)
{
    Type = other.Type;
    EyeDistance = other.EyeDistance;
    FocusDistance = other.FocusDistance;
    LeftEyeColor = other.LeftEyeColor;
    RightEyeColor = other.RightEyeColor;
    UiEyeDistance = other.UiEyeDistance;
    return *this;
}

// Publishes this item under the window's variable, where the 3D objects look for it. An item
// without a window is not published.
void SurroundConfig::OnCreat()
{
    if (Window* window = getWindow())
        window->setVar("SurroundConfig", this);
    Item::OnCreat();
}

// The value is cut to 16 bits first and checked for its sign after that. So -1 gives 0, 40000
// wraps to -25536 and also gives 0, and 70000 wraps to 4464.
void SurroundConfig::setType(long value)
{
    const auto cut = static_cast<int16_t>(value);
    Type = cut < 0 ? static_cast<int16_t>(0) : cut;
}

namespace
{
// Picks the field at compile time, so one template each for store, method and setter serves all
// six. A new value needs an entry here, a case in store and its lines in the member table.
enum class Field
{
    Type,
    EyeDistance,
    FocusDistance,
    LeftEyeColor,
    RightEyeColor,
    UiEyeDistance
};

// The value as the field takes it: a whole number or a float, read from
// the argument's text so that "0.065" and 0.065 give the same float.
template <Field F> void store(SurroundConfig& s, script::MemberArgs& a)
{
    // The copy makes sure strtol and strtod get zero-terminated text. Both read as far as the
    // number goes: "12px" gives 12, and text with no number gives 0, without an error.
    const std::string text(a.text(0));
    switch (F)
    {
    case Field::Type:
        // The type goes through setType to get its range check; the other fields are written
        // directly.
        s.setType(std::strtol(text.c_str(), nullptr, 10));
        break;
    case Field::EyeDistance:
        s.EyeDistance = static_cast<float>(std::strtod(text.c_str(), nullptr));
        break;
    case Field::FocusDistance:
        s.FocusDistance = static_cast<float>(std::strtod(text.c_str(), nullptr));
        break;
    case Field::UiEyeDistance:
        s.UiEyeDistance = static_cast<float>(std::strtod(text.c_str(), nullptr));
        break;
    case Field::LeftEyeColor:
        // Colours are read in base 10, so "255" works, while "0xFF" stops at the x and gives 0.
        s.LeftEyeColor = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
        break;
    case Field::RightEyeColor:
        s.RightEyeColor = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
        break;
    }
}

// The call form: with no argument it alerts, reports an error and leaves the field unchanged.
// Arguments after the first are ignored.
template <Field F> script::Ret method(SurroundConfig& s, script::MemberArgs& a)
{
    if (a.count() < 1)
    {
        s.alert("立体效果参数不对,至少1个");
        return script::Ret::err();
    }
    store<F>(s, a);
    return script::Ret::ok();
}

// The assignment form of method, without the argument count check.
template <Field F> bool setter(SurroundConfig& s, script::MemberArgs& a)
{
    store<F>(s, a);
    return true;
}
} // namespace

const script::MemberTable& SurroundConfig::scriptMemberTable()
{
    using M = script::Members<SurroundConfig>;
    // Each value can be called or assigned, but Type is the one with a getter here.
    static const script::MemberTable t = script::MemberTable::make<SurroundConfig, Item>({
        M::method("Type", &method<Field::Type>).doc("(type) the stereo mode, 0 (off) or more"),
        M::method("EyeDistance", &method<Field::EyeDistance>)
            .doc("(distance) how far apart the two eyes are, in scene units"),
        M::method("FocusDistance", &method<Field::FocusDistance>)
            .doc("(distance) how far away the eyes meet, in scene units"),
        M::method("LeftEyeColor", &method<Field::LeftEyeColor>)
            .doc("(colour) the colour mask of the left eye's picture"),
        M::method("RightEyeColor", &method<Field::RightEyeColor>)
            .doc("(colour) the colour mask of the right eye's picture"),
        M::method("UiEyeDistance", &method<Field::UiEyeDistance>)
            .doc("(distance) the eye distance used for the pages drawn over the scene"),
        M::setter("Type", &setter<Field::Type>).doc("as Type(type)"),
        M::setter("EyeDistance", &setter<Field::EyeDistance>).doc("as EyeDistance(distance)"),
        M::setter("FocusDistance", &setter<Field::FocusDistance>).doc("as FocusDistance(distance)"),
        M::setter("LeftEyeColor", &setter<Field::LeftEyeColor>).doc("as LeftEyeColor(colour)"),
        M::setter("RightEyeColor", &setter<Field::RightEyeColor>).doc("as RightEyeColor(colour)"),
        M::setter("UiEyeDistance", &setter<Field::UiEyeDistance>).doc("as UiEyeDistance(distance)"),
        M::getter("Type", [](SurroundConfig& s) -> long { return s.Type; }).doc("the stereo mode"),
    });
    return t;
}
