// Movement descriptions: the line reader, the field readers and the writer.
//
// The reader works on views of the caller's text: a line ends at its CR or
// LF, a field at its delimiter or the end of the line, and no read looks
// past either. Numbers are read with from_chars (no locale) and written
// under the C locale.
#include "model/movdescrw.h"

#include <cfloat>
#include <cmath>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "k3dalloc.h"
#include "qfxdiskname.h"
#include "qfxformat.h"
#include "qfxsavefile.h"

namespace k3d::model
{
namespace
{
enum class Section
{
    Plan,
    Up,
    Rot,
    Mat,
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The C locale, for the writer's number formatting.
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// Where the digits of a field's number begin: after its leading blanks and
// its sign, if any.
size_t NumberStart(std::string_view field, bool& negative)
{
    size_t i = 0;
    while (i < field.size() && IsBlank(field[i]))
        ++i;
    negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-'))
        negative = field[i++] == '-';
    return i;
}

// The decimal integer at the start of a field (blanks, a sign, digits; the
// number ends at the first other character), kept within 32 bits; 0 when
// there is none.
int32_t ReadKey(std::string_view field)
{
    bool negative;
    size_t i = NumberStart(field, negative);
    int64_t value = 0;
    for (; i < field.size() && IsDigit(field[i]); ++i)
        if (value <= int64_t(INT32_MAX) + 1)
            value = value * 10 + (field[i] - '0');
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

// The decimal real number at the start of a field (blanks, a sign, digits,
// a decimal point, an exponent); 0 when there is none.
float ReadValue(std::string_view field)
{
    bool negative;
    const size_t i = NumberStart(field, negative);
    // Decimal forms only: no hexadecimal, infinity or NaN spellings.
    if (i == field.size() || !(IsDigit(field[i]) || field[i] == '.'))
        return 0.0f;
    const char* first = field.data() + i;
    const char* last = field.data() + field.size();
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range)
    {
        // Too large or too small for a double: what strtod makes of it.
        const std::string digits(first, end);
        value = strtod_l(digits.c_str(), nullptr, CLocale());
    }
    else if (error != std::errc())
    {
        return 0.0f;
    }
    if (negative)
        value = -value;
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    return float(value);
}

// The fields of a data line, in order; a field that is not there is empty.
class Fields
{
public:
    explicit Fields(std::string_view line) : m_rest(line) {}
    // The text up to the first of delimiters (skipped) or the end of the line.
    std::string_view Next(const char* delimiters)
    {
        const size_t at = m_rest.find_first_of(delimiters);
        const std::string_view field = m_rest.substr(0, at);
        m_rest = at == std::string_view::npos ? std::string_view() : m_rest.substr(at + 1);
        return field;
    }
    float Value() { return ReadValue(Next(",;")); }

private:
    std::string_view m_rest;
};

void AppendLine(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendLine(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    out += _qfxVFormatStringA(format, args);
    va_end(args);
}
} // namespace

MovDescRW::MovDescRW()
    : m_PlanKeys(KeyArray::allocator_type(__FILE__, __LINE__, "k3d::model::MovDescRW")),
      m_PlanValues(Vec3Array::allocator_type(__FILE__, __LINE__, "k3d::model::MovDescRW")),
      m_UpKeys(KeyArray::allocator_type(__FILE__, __LINE__, "k3d::model::MovDescRW")),
      m_UpValues(FloatArray::allocator_type(__FILE__, __LINE__, "k3d::model::MovDescRW")),
      m_RotKeys(KeyArray::allocator_type(__FILE__, __LINE__, "k3d::model::MovDescRW")),
      m_RotValues(FloatArray::allocator_type(__FILE__, __LINE__, "k3d::model::MovDescRW")),
      m_MatKeys(KeyArray::allocator_type(__FILE__, __LINE__, "k3d::model::MovDescRW")),
      m_MatValues(MatrixArray::allocator_type(__FILE__, __LINE__, "k3d::model::MovDescRW"))
{
}

void MovDescRW::Load(const char* fileName)
{
    FILE* file = fileName ? qfx::disk::FOpen(fileName, "rb") : nullptr;
    if (!file)
        return;
    struct stat info
    {
    };
    if (fstat(fileno(file), &info) != 0 || info.st_size < 0 || info.st_size > INT32_MAX)
    {
        std::fclose(file);
        return;
    }
    const size_t size = size_t(info.st_size);
    char* text = static_cast<char*>(_EngineAlloc(size ? size : 1, "k3dcore\\model\\src\\movdescrw", __LINE__,
                                                 "k3d::model::MovDescRW::Load"));
    const size_t got = text ? std::fread(text, 1, size, file) : 0;
    const bool failed = !text || std::ferror(file);
    std::fclose(file);
    if (!failed)
        Load(text, int(got));
    _EngineFree(text, "k3dcore\\model\\src\\movdescrw", __LINE__, "k3d::model::MovDescRW::Load");
}

void MovDescRW::Load(const char* text, int length)
{
    m_PlanKeys.clear();
    m_PlanValues.clear();
    m_UpKeys.clear();
    m_UpValues.clear();
    m_RotKeys.clear();
    m_RotValues.clear();
    m_MatKeys.clear();
    m_MatValues.clear();
    if (!text || length <= 0)
        return;

    const std::string_view all(text, size_t(length));
    Section section = Section::Plan;
    size_t pos = 0;
    while (pos < all.size())
    {
        const size_t end = all.find_first_of("\r\n", pos);
        // A last line without its line break is not read.
        if (end == std::string_view::npos)
            break;
        const std::string_view line = all.substr(pos, end - pos);
        pos = all.find_first_not_of("\r\n", end);
        if (pos == std::string_view::npos)
            pos = all.size();
        if (line.empty())
            continue;

        if (line[0] == '[')
        {
            if (line.find("plan") != std::string_view::npos)
                section = Section::Plan;
            else if (line.find("up") != std::string_view::npos)
                section = Section::Up;
            else if (line.find("roty") != std::string_view::npos)
                section = Section::Rot;
            else if (line.find("mat") != std::string_view::npos)
                section = Section::Mat;
            continue;
        }

        Fields fields(line);
        const int32_t key = ReadKey(fields.Next(":"));
        switch (section)
        {
        case Section::Plan:
        {
            const float x = fields.Value();
            const float z = fields.Value();
            m_PlanKeys.push_back(key);
            m_PlanValues.push_back(D3DXVECTOR3(x, 0.0f, z));
            break;
        }
        case Section::Up:
            m_UpKeys.push_back(key);
            m_UpValues.push_back(fields.Value());
            break;
        case Section::Rot:
            m_RotKeys.push_back(key);
            m_RotValues.push_back(fields.Value());
            break;
        case Section::Mat:
        {
            D3DXMATRIX m;
            for (int i = 0; i < 16; ++i)
                m.m[i / 4][i % 4] = fields.Value();
            m_MatKeys.push_back(key);
            m_MatValues.push_back(m);
            break;
        }
        }
    }
}

bool MovDescRW::Save(const char* fileName) const
{
    std::string text;
    {
        // "%f" with a decimal point, whatever locale the thread runs in.
        const locale_t previous = uselocale(CLocale());
        text += "[plan]\r\n";
        for (size_t i = 0; i < m_PlanKeys.size() && i < m_PlanValues.size(); ++i)
            AppendLine(text, "%d:%f,%f;\r\n", m_PlanKeys[i], double(m_PlanValues[i].x),
                       double(m_PlanValues[i].z));
        text += "[up]\r\n";
        for (size_t i = 0; i < m_UpKeys.size() && i < m_UpValues.size(); ++i)
            AppendLine(text, "%d:%f;\r\n", m_UpKeys[i], double(m_UpValues[i]));
        text += "[roty]\r\n";
        for (size_t i = 0; i < m_RotKeys.size() && i < m_RotValues.size(); ++i)
            AppendLine(text, "%d:%f;\r\n", m_RotKeys[i], double(m_RotValues[i]));
        text += "[matrix]\r\n";
        for (size_t i = 0; i < m_MatKeys.size() && i < m_MatValues.size(); ++i)
        {
            const D3DXMATRIX& m = m_MatValues[i];
            AppendLine(text, "%d:%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f;\r\n", m_MatKeys[i],
                       double(m._11), double(m._12), double(m._13), double(m._14), double(m._21),
                       double(m._22), double(m._23), double(m._24), double(m._31), double(m._32),
                       double(m._33), double(m._34), double(m._41), double(m._42), double(m._43),
                       double(m._44));
        }
        uselocale(previous);
    }
    qfx::VSaveFile save;
    if (!fileName || !save.Begin(fileName))
        return false;
    return save.Write(text.data(), text.size()) && save.Commit();
}

namespace
{
// A section's lists into the caller's: true when it has an entry.
template <class Keys, class Values>
bool CopyOut(const Keys& keys, const Values& values, Keys& outKeys, Values& outValues)
{
    outKeys = keys;
    outValues = values;
    return !keys.empty();
}

template <class Keys, class Values>
bool CopyIn(Keys& keys, Values& values, const Keys& inKeys, const Values& inValues)
{
    keys = inKeys;
    values = inValues;
    return true;
}
} // namespace

bool MovDescRW::GetPlanDesc(KeyArray& keys, Vec3Array& values)
{
    return CopyOut(m_PlanKeys, m_PlanValues, keys, values);
}

bool MovDescRW::GetUpDesc(KeyArray& keys, FloatArray& values)
{
    return CopyOut(m_UpKeys, m_UpValues, keys, values);
}

bool MovDescRW::GetRotDesc(KeyArray& keys, FloatArray& values)
{
    return CopyOut(m_RotKeys, m_RotValues, keys, values);
}

bool MovDescRW::GetMatDesc(KeyArray& keys, MatrixArray& values)
{
    return CopyOut(m_MatKeys, m_MatValues, keys, values);
}

bool MovDescRW::SetPlanDesc(const KeyArray& keys, const Vec3Array& values)
{
    return CopyIn(m_PlanKeys, m_PlanValues, keys, values);
}

bool MovDescRW::SetUpDesc(const KeyArray& keys, const FloatArray& values)
{
    return CopyIn(m_UpKeys, m_UpValues, keys, values);
}

bool MovDescRW::SetRotDesc(const KeyArray& keys, const FloatArray& values)
{
    return CopyIn(m_RotKeys, m_RotValues, keys, values);
}

bool MovDescRW::SetMatDesc(const KeyArray& keys, const MatrixArray& values)
{
    return CopyIn(m_MatKeys, m_MatValues, keys, values);
}
} // namespace k3d::model
