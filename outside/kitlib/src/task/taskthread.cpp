// Task threads on stackful fibers (Boost.Context). Each task gets its own
// 128 KiB stack with a guard page below it when it first runs; the stack is
// given back when the body returns, is reset or the task is closed, so an
// idle task holds no stack. Given-back stacks are kept for reuse by the
// thread (up to kPooledStacks of them): mapping a fresh stack and its guard
// page for every run, and faulting its pages in, costs more than a short
// body does when many tasks start and end every tick.
//
// The running tasks form a stack, linked through each task's outer: the
// task RunTaskThread resumes becomes the innermost until it comes back, so
// YieldThread always goes back to
// the RunTaskThread call of the innermost running task, however deeply tasks
// drive one another. A run that is abandoned (reset or close) is unwound by
// destroying its fiber: Boost throws its unwinding exception at the point
// where the task yielded, so the destructors of the body's locals run.
//
// Handles: slot index in the low 16 bits, the slot's generation above. A
// slot's generation grows at every close; a slot whose generation would
// wrap is retired, so no handle is ever handed out twice.
#include "taskthread.h"

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <boost/context/stack_context.hpp>

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "ixprobe.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KITLIB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define KITLIB_ASAN 1
#endif
#endif

namespace ctx = boost::context;

namespace
{
constexpr std::size_t kStackSize = 128 * 1024;
constexpr int kIndexBits = kitlib::kTaskIndexBits;
constexpr int kSlotCount = 1 << kIndexBits;
constexpr int kLastGeneration = 0x7fff;
// Free stacks a thread keeps: 256 MiB of address space at most, of which only
// the pages bodies have touched are resident.
constexpr std::size_t kPooledStacks = 2048;

// Set once the thread's pool is gone: a stack given back later (a task
// closed by a static object's destructor at exit) is unmapped at once.
thread_local bool t_poolGone = false;

// The thread's free stacks, unmapped when the thread ends.
struct StackPool
{
    std::vector<ctx::stack_context> free;
    ~StackPool()
    {
        t_poolGone = true;
        ctx::protected_fixedsize_stack maker(kStackSize);
        for (ctx::stack_context& stack : free)
            maker.deallocate(stack);
    }
};

// Null once the thread's pool is gone.
std::vector<ctx::stack_context>* Pool()
{
    if (t_poolGone)
        return nullptr;
    thread_local StackPool pool;
    return &pool.free;
}

// The fibers' stack allocator: guarded stacks of kStackSize, reused.
class PooledStack
{
public:
    ctx::stack_context allocate()
    {
        std::vector<ctx::stack_context>* free = Pool();
        if (!free || free->empty())
            return ctx::protected_fixedsize_stack(kStackSize).allocate();
        ctx::stack_context stack = free->back();
        free->pop_back();
#ifdef KITLIB_ASAN
        // The frames of the stack's last body may have left poisoned
        // redzones behind (an unwound run never pops them).
        __asan_unpoison_memory_region(static_cast<char*>(stack.sp) - stack.size, stack.size);
#endif
        return stack;
    }
    void deallocate(ctx::stack_context& stack) noexcept
    {
        std::vector<ctx::stack_context>* free = Pool();
        if (free && free->size() < kPooledStacks)
        {
            try
            {
                free->push_back(stack);
                return;
            }
            catch (...)
            {
            }
        }
        ctx::protected_fixedsize_stack(kStackSize).deallocate(stack);
    }
};

// The library's record of a task. Its switching state is its own core or
// the one its owner keeps (CreateTaskThreadAt).
struct Task
{
    kitlib::TaskCore own;
    kitlib::TaskCore* core = &own;
    void* object = nullptr;
    TaskThreadEntry entry = nullptr;
    int index = 0;
    std::string name;
};

struct Tasks
{
    std::vector<kitlib::TaskSlot> slots;
    std::vector<int> freeSlots;
    int count = 0;
};

// Never destroyed: a task still suspended at exit must not be unwound while
// the rest of the process is being torn down.
Tasks* const g_tasks = new Tasks;

Task* RecordOf(const kitlib::TaskCore* core)
{
    return core ? static_cast<Task*>(core->record) : nullptr;
}

Task* Current()
{
    return RecordOf(kitlib::g_runningTask);
}

// The readable name of an exception's type.
std::string TypeName(const std::type_info& type)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : type.name();
    std::free(readable);
    return name;
}

const char* NameOf(const Task* t)
{
    return t->name.empty() ? "?" : t->name.c_str();
}

[[gnu::noinline, gnu::cold]] void TraceNoTask(const char* what, int handle)
{
    ixprobe::getInstance()->trace("%s: no task thread %d\n", what, handle);
}

Task* Find(int handle, const char* what)
{
    Task* t = RecordOf(kitlib::LookupTask(handle));
    if (!t)
        TraceNoTask(what, handle);
    return t;
}

// The body's frame on the task's own stack.
ctx::fiber StartFiber(Task* t)
{
    return ctx::fiber(std::allocator_arg, PooledStack(),
                      [t](ctx::fiber&& caller)
                      {
                          t->core->caller = std::move(caller);
                          try
                          {
                              t->entry(t->object);
                          }
                          catch (const ctx::detail::forced_unwind&)
                          {
                              throw; // an abandoned run being unwound
                          }
                          catch (const std::exception& e)
                          {
                              ixprobe::getInstance()->trace("task thread [%s] ended by an exception %s: %s\n",
                                                            NameOf(t), TypeName(typeid(e)).c_str(), e.what());
                          }
                          catch (...)
                          {
                              ixprobe::getInstance()->trace("task thread [%s] ended by an exception\n",
                                                            NameOf(t));
                          }
                          return std::move(t->core->caller);
                      });
}

// Unwinds a suspended run; the task counts as running meanwhile, so the
// destructors of its locals cannot run it, and cannot yield out of it.
void Unwind(Task* task)
{
    kitlib::TaskCore* t = task->core;
    if (!t->self)
        return;
    t->running = true;
    t->unwinding = true;
    t->outer = kitlib::g_runningTask;
    kitlib::g_runningTask = t;
    {
        ctx::fiber abandoned = std::move(t->self);
    }
    kitlib::g_runningTask = t->outer;
    t->unwinding = false;
    t->running = false;
}

void Free(Task* t)
{
    Unwind(t);
    kitlib::TaskSlot& slot = g_tasks->slots[static_cast<size_t>(t->index)];
    const int index = t->index;
    slot.task = nullptr;
    // An owner's core outlives the record: it stays refused.
    t->core->closePending = true;
    t->core->record = nullptr;
    delete t;
    if (slot.generation < kLastGeneration)
    {
        ++slot.generation;
        g_tasks->freeSlots.push_back(index);
    }
    else
        slot.generation = 0; // retired: its handles are never handed out again
    --g_tasks->count;
}

} // namespace

namespace kitlib
{
TaskCore* g_runningTask = nullptr;
TaskSlot* g_taskSlots = nullptr;
size_t g_taskSlotCount = 0;

TaskThreadState RefuseRun(int handle)
{
    if (TaskCore* t = LookupTask(handle))
        ixprobe::getInstance()->trace("RunTaskThread: task thread [%s] is running already\n",
                                      NameOf(RecordOf(t)));
    else
        TraceNoTask("RunTaskThread", handle);
    return TASKTHREAD_REFUSED;
}

TaskThreadState RefuseCore(TaskCore* core)
{
    if (const Task* t = RecordOf(core); t && !core->closePending)
        ixprobe::getInstance()->trace("RunTaskThread: task thread [%s] is running already\n", NameOf(t));
    else
        ixprobe::getInstance()->trace("RunTaskThread: the task thread is closed\n");
    return TASKTHREAD_REFUSED;
}

void StartRun(TaskCore* t)
{
    t->self = StartFiber(RecordOf(t));
}

// A reset or close asked for while the task was running.
void AfterSlice(TaskCore* core)
{
    Task* t = RecordOf(core);
    if (core->closePending)
        Free(t);
    else
    {
        core->resetPending = false;
        Unwind(t);
    }
}

void RefuseYield()
{
    if (const Task* t = Current())
        ixprobe::getInstance()->trace("YieldThread: task thread [%s] is being unwound\n", NameOf(t));
    else
        ixprobe::getInstance()->trace("YieldThread: not inside a task thread\n");
}
} // namespace kitlib

namespace
{
int Create(kitlib::TaskCore* core, void* object, TaskThreadEntry entry, const char* what)
{
    Tasks& s = *g_tasks;
    if (!entry)
    {
        ixprobe::getInstance()->trace("%s: no entry\n", what);
        return -1;
    }
    if (core && (core->record || core->self || core->running))
    {
        ixprobe::getInstance()->trace("%s: the core belongs to a task\n", what);
        return -1;
    }
    int index;
    if (!s.freeSlots.empty())
    {
        index = s.freeSlots.back();
        s.freeSlots.pop_back();
    }
    else if (s.slots.size() < static_cast<size_t>(kSlotCount))
    {
        index = static_cast<int>(s.slots.size());
        s.slots.emplace_back();
        kitlib::g_taskSlots = s.slots.data();
        kitlib::g_taskSlotCount = s.slots.size();
    }
    else
    {
        ixprobe::getInstance()->trace("%s: no task thread handle left\n", what);
        return -1;
    }
    kitlib::TaskSlot& slot = s.slots[static_cast<size_t>(index)];
    Task* t = new Task;
    if (core)
    {
        t->core = core;
        core->outer = nullptr;
        core->unwinding = false;
        core->resetPending = false;
        core->closePending = false;
    }
    t->core->record = t;
    t->object = object;
    t->entry = entry;
    t->index = index;
    slot.task = t->core;
    ++s.count;
    return (slot.generation << kIndexBits) | index;
}
} // namespace

int CreateTaskThread(void* object, TaskThreadEntry entry, bool)
{
    return Create(nullptr, object, entry, "CreateTaskThread");
}

int kitlib::CreateTaskThreadAt(TaskCore* core, void* object, TaskThreadEntry entry)
{
    if (!core)
    {
        ixprobe::getInstance()->trace("CreateTaskThreadAt: no core\n");
        return -1;
    }
    return Create(core, object, entry, "CreateTaskThreadAt");
}

void ResetThread(int handle)
{
    Task* t = Find(handle, "ResetThread");
    if (!t)
        return;
    if (t->core->running)
        t->core->resetPending = !t->core->unwinding;
    else
        Unwind(t);
}

void CloseTaskThread(int handle)
{
    Task* t = Find(handle, "CloseTaskThread");
    if (!t)
        return;
    // From here on the handle is refused.
    t->core->closePending = true;
    if (!t->core->running)
        Free(t);
}

void SetTaskThreadName(const char* name)
{
    Task* t = Current();
    if (!t)
    {
        ixprobe::getInstance()->trace("SetTaskThreadName: not inside a task thread\n");
        return;
    }
    t->name = name ? name : "";
}

const char* GetTaskThreadName(int handle)
{
    Task* t = Find(handle, "GetTaskThreadName");
    return t ? t->name.c_str() : nullptr;
}

int GetTaskThreadCount()
{
    return g_tasks->count;
}
