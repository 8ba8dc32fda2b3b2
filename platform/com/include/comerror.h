#pragma once
// The one exception the automation layers raise: a status code and, when the
// source gave one, a description in the system code page (GBK).
#include <exception>
#include <string>

#include "comtypes.h"

class _com_error : public std::exception
{
public:
    explicit _com_error(HRESULT hr, std::string description = {})
        : m_hr(hr), m_description(std::move(description))
    {
    }

    HRESULT Error() const noexcept { return m_hr; }
    // Empty when the source gave none.
    const std::string& Description() const noexcept { return m_description; }
    const char* what() const noexcept override
    {
        return m_description.empty() ? "COM error" : m_description.c_str();
    }

private:
    HRESULT m_hr;
    std::string m_description;
};
