#pragma once
// TreeUILayer ("TreeUILayer"): a numbered tree of UI layers that scripts
// build once and then ask whether one layer lies on another's path to the
// root.
#include <memory>
#include <vector>

#include "item.h"
#include "scrivomembers.h"

// Nodes 0 to n-1, each with at most one parent (-1: none).
class GenTree
{
public:
    explicit GenTree(int count) : m_parent(size_t(count > 0 ? count : 0), -1) {}
    int size() const { return int(m_parent.size()); }
    bool has(long index) const { return index >= 0 && index < long(m_parent.size()); }
    // Hangs c under p, replacing c's parent; out-of-range or equal indexes
    // change nothing. Cycles are not refused: InSameTree stops on them.
    void SetParent(long p, long c);
    // Whether a is b or one of b's ancestors.
    bool InSameTree(long a, long b) const;

private:
    std::vector<int> m_parent;
};

class TreeUILayer : public Item
{
    LUMO_SCRIPT_CLASS(TreeUILayer, "TreeUILayer", Item, Item)
    SCRIVO_MEMBER_TABLE(TreeUILayer, Item)

public:
    TreeUILayer() = default;
    ~TreeUILayer() override = default;

    bool OnDelete() override
    {
        m_tree.reset();
        return true;
    }
    GenTree* tree() const { return m_tree.get(); }
    static constexpr long kMaxLayers = 1 << 20;

private:
    std::unique_ptr<GenTree> m_tree;
};
