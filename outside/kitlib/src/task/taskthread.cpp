// Task threads on stackful fibers (Boost.Context). Each task gets its own
// 128 KiB stack with a guard page below it when it first runs; the stack is
// freed when the body returns, is reset or the task is closed, so an idle
// task holds no stack.
//
// The running tasks form a stack: RunTaskThread pushes the task it resumes
// and pops it when the task comes back, so YieldThread always goes back to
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

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "ixprobe.h"

namespace ctx = boost::context;

namespace
{
constexpr std::size_t kStackSize = 128 * 1024;
constexpr int kIndexBits = 16;
constexpr int kSlotCount = 1 << kIndexBits;
constexpr int kIndexMask = kSlotCount - 1;
constexpr int kLastGeneration = 0x7fff;

struct Task
{
    void* object = nullptr;
    TaskThreadEntry entry = nullptr;
    int index = 0;
    std::string name;
    ctx::fiber self;   // the suspended run; empty before the first run and after the body ended
    ctx::fiber caller; // while running: where YieldThread goes back to
    bool running = false;
    bool unwinding = false;
    bool resetPending = false;
    bool closePending = false;
};

struct Slot
{
    std::unique_ptr<Task> task;
    int generation = 1;
};

struct Tasks
{
    std::vector<Slot> slots;
    std::vector<int> freeSlots;
    std::vector<Task*> running; // innermost last
    int count = 0;
};

// Never destroyed: a task still suspended at exit must not be unwound while
// the rest of the process is being torn down.
Tasks& State()
{
    static Tasks* const tasks = new Tasks;
    return *tasks;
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

Task* Find(int handle, const char* what)
{
    Tasks& s = State();
    if (handle >= 0)
    {
        const size_t index = static_cast<size_t>(handle & kIndexMask);
        if (index < s.slots.size())
        {
            Slot& slot = s.slots[index];
            if (slot.task && slot.generation == (handle >> kIndexBits) && !slot.task->closePending)
                return slot.task.get();
        }
    }
    ixprobe::getInstance()->trace("%s: no task thread %d\n", what, handle);
    return nullptr;
}

// The body's frame on the task's own stack.
ctx::fiber StartFiber(Task* t)
{
    return ctx::fiber(std::allocator_arg, ctx::protected_fixedsize_stack(kStackSize),
                      [t](ctx::fiber&& caller)
                      {
                          t->caller = std::move(caller);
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
                          return std::move(t->caller);
                      });
}

// Unwinds a suspended run; the task counts as running meanwhile, so the
// destructors of its locals cannot run it, and cannot yield out of it.
void Unwind(Task* t)
{
    if (!t->self)
        return;
    Tasks& s = State();
    t->running = true;
    t->unwinding = true;
    s.running.push_back(t);
    {
        ctx::fiber abandoned = std::move(t->self);
    }
    s.running.pop_back();
    t->unwinding = false;
    t->running = false;
}

void Free(Task* t)
{
    Tasks& s = State();
    Unwind(t);
    Slot& slot = s.slots[static_cast<size_t>(t->index)];
    const int index = t->index;
    slot.task.reset();
    if (slot.generation < kLastGeneration)
        s.freeSlots.push_back(index);
    else
        slot.generation = 0; // retired
    if (slot.generation)
        ++slot.generation;
    --s.count;
}
} // namespace

int CreateTaskThread(void* object, TaskThreadEntry entry, bool)
{
    Tasks& s = State();
    if (!entry)
    {
        ixprobe::getInstance()->trace("CreateTaskThread: no entry\n");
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
    }
    else
    {
        ixprobe::getInstance()->trace("CreateTaskThread: no task thread handle left\n");
        return -1;
    }
    Slot& slot = s.slots[static_cast<size_t>(index)];
    slot.task = std::make_unique<Task>();
    slot.task->object = object;
    slot.task->entry = entry;
    slot.task->index = index;
    ++s.count;
    return (slot.generation << kIndexBits) | index;
}

TaskThreadState RunTaskThread(int handle)
{
    Task* t = Find(handle, "RunTaskThread");
    if (!t)
        return TASKTHREAD_REFUSED;
    if (t->running)
    {
        ixprobe::getInstance()->trace("RunTaskThread: task thread [%s] is running already\n", NameOf(t));
        return TASKTHREAD_REFUSED;
    }
    Tasks& s = State();
    if (!t->self)
        t->self = StartFiber(t);
    t->running = true;
    s.running.push_back(t);
    t->self = std::move(t->self).resume();
    s.running.pop_back();
    t->running = false;
    const TaskThreadState state = t->self ? TASKTHREAD_SUSPENDED : TASKTHREAD_FINISHED;
    if (t->closePending)
        Free(t);
    else if (t->resetPending)
    {
        t->resetPending = false;
        Unwind(t);
    }
    return state;
}

void ResetThread(int handle)
{
    Task* t = Find(handle, "ResetThread");
    if (!t)
        return;
    if (t->running)
        t->resetPending = !t->unwinding;
    else
        Unwind(t);
}

void YieldThread()
{
    Tasks& s = State();
    if (s.running.empty())
    {
        ixprobe::getInstance()->trace("YieldThread: not inside a task thread\n");
        return;
    }
    Task* t = s.running.back();
    if (t->unwinding)
    {
        ixprobe::getInstance()->trace("YieldThread: task thread [%s] is being unwound\n", NameOf(t));
        return;
    }
    t->caller = std::move(t->caller).resume();
}

void CloseTaskThread(int handle)
{
    Task* t = Find(handle, "CloseTaskThread");
    if (!t)
        return;
    // From here on the handle is refused.
    t->closePending = true;
    if (!t->running)
        Free(t);
}

void SetTaskThreadName(const char* name)
{
    Tasks& s = State();
    if (s.running.empty())
    {
        ixprobe::getInstance()->trace("SetTaskThreadName: not inside a task thread\n");
        return;
    }
    s.running.back()->name = name ? name : "";
}

const char* GetTaskThreadName(int handle)
{
    Task* t = Find(handle, "GetTaskThreadName");
    return t ? t->name.c_str() : nullptr;
}

int GetTaskThreadCount()
{
    return State().count;
}
