#pragma once
// CSSCLASS: one style class of a page: the declarations of a style block as
// an ordered list of (property, value) texts. The page keeps each one as a
// script variable named "STYLE_" and the selector upper-cased; items replay
// it through Item2D::__addCssClass.
#include <string>
#include <utility>
#include <vector>

#include "lumo2_api.h"
#include "scriptobject.h"

class LUMO2_API CSSCLASS : public script::ScriptObject
{
public:
    CSSCLASS() = default;
    ~CSSCLASS() override = default;

    void add(const char* property, const char* value)
    {
        m_pairs.emplace_back(property ? property : "", value ? value : "");
    }
    int size() const { return static_cast<int>(m_pairs.size()); }
    const std::pair<std::string, std::string>& at(int i) const { return m_pairs[static_cast<size_t>(i)]; }
    void clear() { m_pairs.clear(); }

    qfx_singlebyte::XString type_name() override { return qfx_singlebyte::XString("CSSCLASS"); }

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
};
