// The thread's own context record for Boost.Context's ucontext fibers, which
// the sanitizer build uses (only they tell AddressSanitizer about stack
// switches). The distribution's library is built for the assembler fibers
// and leaves this record out, so the library that uses the fibers keeps it.
#include <boost/context/fiber.hpp>

namespace boost::context::detail
{
namespace
{
// The record of the context a thread started on, made when the thread
// first switches and dropped when it ends.
struct ThreadRecord
{
    fiber_activation_record* record = new fiber_activation_record();
    ~ThreadRecord() { delete record; }
};
} // namespace

// Exported: the fibers' inline code in the library's users calls it too.
__attribute__((visibility("default"))) fiber_activation_record*& fiber_activation_record::current() noexcept
{
    thread_local ThreadRecord own;
    thread_local fiber_activation_record* running = own.record;
    return running;
}
} // namespace boost::context::detail
