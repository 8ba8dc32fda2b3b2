// The image-name registry.
#include "imagenames.h"

#include <mutex>

int ImageNameRegistry::idOf(const char* name)
{
    if (!name)
        return 0;
    std::lock_guard<xlock> hold(m_lock);
    // The offered id is the count plus one: with three names held, a new one gets 4 and lands at
    // index 3. A known name keeps its id.
    auto [it, added] = m_ids.try_emplace(name, int(m_names.size()) + 1);
    if (added)
        m_names.emplace_back(name);
    return it->second;
}

const char* ImageNameRegistry::nameOf(int id)
{
    if (id == 0)
        return nullptr;
    std::lock_guard<xlock> hold(m_lock);
    // With three names held, only ids 1 to 3 pass.
    if (id < 0 || size_t(id) > m_names.size())
        return nullptr;
    return m_names[size_t(id) - 1].c_str();
}

size_t ImageNameRegistry::size()
{
    std::lock_guard<xlock> hold(m_lock);
    return m_names.size();
}

ImageNameRegistry& ImageNameRegistry::Instance()
{
    static ImageNameRegistry registry;
    return registry;
}
