#pragma once
// The one statement shape a recordset writes back through:
//   SELECT * FROM <table> [WHERE <column>=<literal>]
// Identifiers are plain words or bracketed; the literal is an integer, a
// decimal, or a single-quoted text with doubled quotes. The parts come back
// separately so that the provider can quote the names and bind the value.
#include <optional>
#include <string>
#include <string_view>

namespace ado_detail
{
struct EditableSelect
{
    enum class Literal
    {
        None,
        Integer,
        Decimal,
        Text
    };
    std::u16string table;
    std::u16string column;
    Literal kind = Literal::None;
    std::u16string literal; // the text without quotes, doubled quotes made single
};

std::optional<EditableSelect> ParseEditableSelect(std::u16string_view text);
} // namespace ado_detail
