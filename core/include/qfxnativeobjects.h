#pragma once
// The process-wide table of native objects handed to scripts as numbers.
//
// A script never sees an address: where native code hands an object (an
// interface, a record) to a script, it registers the object here under a
// type (an interface id or a record kind) and hands out the handle. On the
// way back the handle is looked up under the type the caller expects, so a
// stale, unknown or foreign-typed number answers null and can never become a
// pointer. Handles count up from 1 and are never reused.
//
// The table does not own or count its objects: whoever registers one removes
// it before the object goes (its destructor), and an entry made for the
// length of one call goes when the call returns (NativeCallHandle). There is
// one table per process, published in the service registry under
// kNativeObjectTableKey, so every library finds the same one.
#include <cstdint>
#include <map>
#include <mutex>

#include "orvanecore_api.h"

namespace qfx
{
inline constexpr const char* kNativeObjectTableKey = "OrvaneCore::NativeObjectTable";

class ORVANECORE_API NativeObjectTable
{
public:
    NativeObjectTable() = default;
    NativeObjectTable(const NativeObjectTable&) = delete;
    NativeObjectTable& operator=(const NativeObjectTable&) = delete;

    // A new handle for the object under the type; 0 (no handle) for null.
    int64_t add(uint64_t type, void* object);
    // Drops the entry; false when the handle was not live.
    bool remove(int64_t handle);
    // Drops every entry of the object, whatever its type (for its destructor).
    void removeObject(const void* object);
    // The object of a live handle registered under exactly this type, else
    // null.
    void* find(int64_t handle, uint64_t type) const;
    // Live entries.
    size_t size() const;

    // The process's table: the one in the service registry, made and
    // published on first use. Never destroyed, as other libraries keep it.
    static NativeObjectTable& instance();

private:
    struct Entry
    {
        uint64_t type;
        void* object;
    };
    mutable std::mutex m_lock;
    std::map<int64_t, Entry> m_entries;
    int64_t m_next = 1;
};

// A handle that lives for one call: registered on construction, removed on
// destruction.
class NativeCallHandle
{
public:
    NativeCallHandle(uint64_t type, void* object) : m_handle(NativeObjectTable::instance().add(type, object))
    {
    }
    ~NativeCallHandle()
    {
        if (m_handle)
            NativeObjectTable::instance().remove(m_handle);
    }
    NativeCallHandle(const NativeCallHandle&) = delete;
    NativeCallHandle& operator=(const NativeCallHandle&) = delete;
    int64_t handle() const { return m_handle; }

private:
    int64_t m_handle;
};
} // namespace qfx
