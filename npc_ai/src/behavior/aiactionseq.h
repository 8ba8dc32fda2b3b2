#pragma once
// Plans as numbered lists of steps, and each brain's table of them.
//
// A sequence holds its steps by counted reference: copying a sequence adds
// a reference to each step, destroying it releases them, so the plan
// executor can run a copy while the table is redefined underneath it. The
// steps a sequence parses are constructed together in its step block.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "behavior/aiaction.h"
#include "prefetchlines.h"

class AIConfig;

namespace script
{
class MemberArgs;
}

// A sequence's steps: a vector of step references whose every changing
// access (a non-const element, iterator or data, any insertion, removal or
// assignment) marks it edited. While unmarked, the owning sequence knows its
// steps are exactly the first steps of its parsed block, which lets a plan's
// start look at that block without comparing the lists (see
// AI_ActionSeq::ExactBlock). Reading through a const list never marks it.
class AIStepList
{
public:
    using Items = std::vector<AIActionRef>;
    using value_type = AIActionRef;
    using size_type = Items::size_type;
    using iterator = Items::iterator;
    using const_iterator = Items::const_iterator;
    using reference = AIActionRef&;
    using const_reference = const AIActionRef&;

    AIStepList() = default;
    AIStepList(std::initializer_list<AIActionRef> items) : m_edited(true), m_items(items) {}
    // Made from another list it keeps that list's mark (a sequence made
    // from another takes its block hint too). Assigned, it is marked: it
    // says nothing of the block of the sequence it is in, and a whole
    // sequence's assignment carries the mark itself. A changing reading
    // (a non-const element, or the list as a plain vector) marks it too.
    AIStepList(const AIStepList& other) = default;
    AIStepList(AIStepList&& other) noexcept : m_edited(other.m_edited), m_items(std::move(other.m_items))
    {
        other.m_items.clear();
        other.m_edited = true;
    }
    AIStepList& operator=(const AIStepList& other)
    {
        m_edited = true;
        m_items = other.m_items;
        return *this;
    }
    AIStepList& operator=(AIStepList&& other) noexcept
    {
        if (this != &other)
        {
            m_items = std::move(other.m_items);
            other.m_items.clear();
            other.m_edited = true;
        }
        m_edited = true;
        return *this;
    }
    AIStepList& operator=(std::initializer_list<AIActionRef> items)
    {
        m_edited = true;
        m_items = items;
        return *this;
    }

    // Reading.
    size_type size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    const AIActionRef& operator[](size_type i) const { return m_items[i]; }
    const AIActionRef& at(size_type i) const { return m_items.at(i); }
    const AIActionRef& front() const { return m_items.front(); }
    const AIActionRef& back() const { return m_items.back(); }
    const AIActionRef* data() const { return m_items.data(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    const_iterator cbegin() const { return m_items.cbegin(); }
    const_iterator cend() const { return m_items.cend(); }
    const Items& items() const { return m_items; }
    operator const Items&() const { return m_items; }

    // Changing (each marks the list edited).
    AIActionRef& operator[](size_type i) { return Edit()[i]; }
    AIActionRef& at(size_type i) { return Edit().at(i); }
    AIActionRef& front() { return Edit().front(); }
    AIActionRef& back() { return Edit().back(); }
    AIActionRef* data() { return Edit().data(); }
    iterator begin() { return Edit().begin(); }
    iterator end() { return Edit().end(); }
    Items& items() { return Edit(); }
    operator Items&() { return Edit(); }
    void push_back(const AIActionRef& step) { Edit().push_back(step); }
    void push_back(AIActionRef&& step) { Edit().push_back(std::move(step)); }
    template <class... Args>
    AIActionRef& emplace_back(Args&&... args)
    {
        return Edit().emplace_back(std::forward<Args>(args)...);
    }
    void pop_back() { Edit().pop_back(); }
    void clear() { Edit().clear(); }
    void resize(size_type n) { Edit().resize(n); }
    void reserve(size_type n) { m_items.reserve(n); }
    iterator erase(const_iterator at) { return Edit().erase(at); }
    iterator erase(const_iterator first, const_iterator last) { return Edit().erase(first, last); }
    iterator insert(const_iterator at, const AIActionRef& step) { return Edit().insert(at, step); }
    template <class It>
    iterator insert(const_iterator at, It first, It last)
    {
        return Edit().insert(at, first, last);
    }
    template <class It>
    void assign(It first, It last)
    {
        Edit().assign(first, last);
    }
    void swap(AIStepList& other) noexcept
    {
        m_items.swap(other.m_items);
        m_edited = other.m_edited = true;
    }

private:
    friend class AI_ActionSeq;
    Items& Edit()
    {
        m_edited = true;
        return m_items;
    }
    // Cleared only by the owning sequence, when it knows the steps are its
    // parsed block's first ones. First, beside the block hint a start reads
    // with it (see AI_ActionSeq).
    bool m_edited = false;
    Items m_items;
};

inline void swap(AIStepList& a, AIStepList& b) noexcept
{
    a.swap(b);
}

class AI_ActionSeq
{
public:
    AI_ActionSeq() = default;
    AI_ActionSeq(const AI_ActionSeq&) = default;
    AI_ActionSeq(AI_ActionSeq&&) = default;
    // Member by member, the steps' mark taken with the block hint it
    // speaks of.
    AI_ActionSeq& operator=(const AI_ActionSeq& other);
    AI_ActionSeq& operator=(AI_ActionSeq&& other) noexcept;
    virtual ~AI_ActionSeq() = default;

    // Parses text into a step and appends it; false (the sequence unchanged,
    // a log line while DebugPlan is on) when the text gives no step.
    bool AddAction(const char* text, AIConfig* config);
    void ClearSteps()
    {
        steps.m_items.clear();
        steps.m_edited = false;
        m_block.Reset(nullptr);
    }
    // Room for about that many steps in the block the next steps go into.
    void ReserveSteps(size_t count) { m_reserve = count > UINT32_MAX ? UINT32_MAX : uint32_t(count); }

    // The block the last step parsed went into, for comparing with the
    // steps only: it may hold none of them (the list is the callers' to
    // edit) or no step at all any more.
    const AIStepBlock* ParsedBlock() const { return m_block.get(); }
    // That block when the steps are exactly its first steps, as parsed and
    // not edited since; null when that is not known (the steps may still
    // be such a run: compare them).
    const AIStepBlock* ExactBlock() const { return steps.m_edited ? nullptr : m_block.get(); }

    // What a plan's start reads (the block hint, the steps' mark and
    // count, the name) comes first and together: with the table's key in
    // front of it, two cache lines wherever the entry's node lies.
private:
    // Appended to while the last step parsed is still the last.
    AIStepBlockHint m_block;

public:
    AIStepList steps;
    std::string name;
    int32_t id = 0;
    int32_t tag = 0;

private:
    uint32_t m_reserve = 0;
};

class AIMethodDefine
{
public:
    AIMethodDefine() = default;
    // Not copied: the last plan found is a node of this table. Nothing
    // derives from it, so it has no virtual table: the brain's layout
    // stays as it was with the last-found entry in its place.
    AIMethodDefine(const AIMethodDefine&) = delete;
    AIMethodDefine& operator=(const AIMethodDefine&) = delete;

    // The script form (id, name, [tag,] step texts...): needs three values;
    // a third value starting with a digit is the tag. Replaces the entry.
    bool DefineFromArgs(script::MemberArgs& args, AIConfig* config);
    // The same from values already read as texts (the script form's core).
    bool DefineFromTexts(const std::vector<std::string>& values, AIConfig* config);
    bool DefineFromList(int32_t id, const char* name, const std::vector<std::string>& texts,
                        AIConfig* config);
    // The stored sequence or null; valid until the entry is replaced.
    // A brain asks for the plan it runs again and again (a repeat is
    // looked up too), so the last one found is answered without the walk:
    // an entry is replaced in its own node, and no node is ever removed
    // but with the whole table.
    AI_ActionSeq* Find(int32_t id)
    {
        if (m_found && m_found->first == id)
            return &m_found->second;
        return FindInTable(id);
    }
    // Asks for the lines of the entry found last that a start reads, from
    // its key to its sequence's name (always inline: a call of a function
    // with no effect but prefetches is dropped by the optimiser).
    __attribute__((always_inline)) void PrefetchLastFound() const
    {
        if (m_found)
            PrefetchLines(m_found, reinterpret_cast<const char*>(&m_found->second.name) + sizeof(std::string) - 1);
    }
    // Empties every sequence's steps; the entries, names and tags stay.
    void Clear();

    const std::map<int32_t, AI_ActionSeq>& Entries() const { return m_seqs; }

private:
    bool Store(int32_t id, const std::vector<std::string>& values, AIConfig* config);
    AI_ActionSeq* FindInTable(int32_t id);
    std::map<int32_t, AI_ActionSeq> m_seqs;
    std::pair<const int32_t, AI_ActionSeq>* m_found = nullptr;
};
