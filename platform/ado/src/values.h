#pragma once
// Value forms shared by the providers: declared column types, exact
// decimals, date texts, and the conversions of a VARIANT to what a column
// of a given type stores.
#include <string>
#include <string_view>

#include "ado.h"

namespace ado_detail
{
struct DeclaredType
{
    DataTypeEnum type;
    uint32_t length; // character columns: the declared length, 0 for none
    bool hasLength;  // the schema reports CHARACTER_MAXIMUM_LENGTH
};
// The column type a declared type name stands for (README.md has the table).
DeclaredType MapDeclaredType(std::string_view declared);

// Decimals: [+-]digits[.digits][e[+-]digits], magnitude below 2^96, scale up to 28.
bool ParseDecimal(std::string_view text, DECIMAL& out);
std::string DecimalText(const DECIMAL& d);
DECIMAL DecimalFromInt(int64_t value);
bool DecimalFromDouble(double value, DECIMAL& out);
// Rounded half away from zero; false when it does not fit.
bool DecimalToInt64(const DECIMAL& d, int64_t& out);
// In ten-thousandths, rounded half away from zero.
bool DecimalToCurrency(const DECIMAL& d, int64_t& out);
std::string CurrencyText(int64_t tenThousandths);

// "YYYY-MM-DD HH:MM:SS", also with '/' or 'T', without seconds or time, with
// a fraction of a second that is dropped.
bool ParseDateText(std::string_view text, DATE& out);
// Empty for a date out of range.
std::string DateText(DATE date);

// Numbers and texts a VARIANT holds, converted the way a column of that kind
// takes them; false when the value does not convert.
bool VariantToInt64(const VARIANT& v, int64_t& out, HRESULT& why);
bool VariantToDouble(const VARIANT& v, double& out);
bool VariantToDecimal(const VARIANT& v, DECIMAL& out);
bool VariantToBool(const VARIANT& v, bool& out);
bool VariantToDate(const VARIANT& v, DATE& out);
// UTF-8 text of a scalar value; false for arrays and pointers.
bool VariantToText(const VARIANT& v, std::string& utf8);
} // namespace ado_detail
