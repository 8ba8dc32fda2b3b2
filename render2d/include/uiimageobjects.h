#pragma once
// The image objects the 2D engine's users hand to scripts by number. A
// script never holds an object's address: whoever owns an object registers
// it here and passes the handle on; an image item asks the table for the
// object of a handle and draws nothing for a number the table does not
// know. The owner removes the handle before it destroys the object.
//
// One table per process, shared by every module through the service
// registry; made on first use. Main thread only.
#include <map>

#include "xservice.h"

class UITexture;

class UIImageObjects
{
public:
    // The process's table.
    static UIImageObjects& instance()
    {
        static UIImageObjects* cached = nullptr;
        if (!cached)
        {
            cached = static_cast<UIImageObjects*>(
                xservice::lookup(kName, nullptr, kDate, xservice::OnMissing::ReturnNull));
            if (!cached)
            {
                cached = new UIImageObjects();
                xservice::publish(kName, cached, kDate);
            }
        }
        return *cached;
    }

    // A new handle (1 and up) for the object; 0 for a null object.
    int add(UITexture* object)
    {
        if (!object)
            return 0;
        const int handle = m_next++;
        m_objects[handle] = object;
        return handle;
    }
    // The object of a handle; null for 0 or a handle not (or no longer)
    // registered.
    UITexture* find(int handle) const
    {
        const auto it = m_objects.find(handle);
        return it == m_objects.end() ? nullptr : it->second;
    }
    // Forgets the handle; false when it was not registered.
    bool remove(int handle) { return m_objects.erase(handle) != 0; }

private:
    UIImageObjects() = default;

    static constexpr const char* kName = "UIImageObjects";
    static constexpr const char* kDate = "2010年2月9日11:07:04";

    std::map<int, UITexture*> m_objects;
    int m_next = 1;
};
