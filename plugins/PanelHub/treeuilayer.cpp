// TreeUILayer and its GenTree.
#include "treeuilayer.h"

// The parent is kept in the child's slot, so a node has one parent but a parent can have many
// children. Both indexes are checked here because InSameTree follows stored parents without
// checking them again.
void GenTree::SetParent(long p, long c)
{
    if (!has(p) || !has(c) || p == c)
        return;
    m_parent[size_t(c)] = int(p);
}

// The walk climbs from b, so the order of the arguments matters: with 0 over 1 over 2, (0, 2)
// visits 2, 1, 0 and is true, while (2, 0) visits only 0 and is false.
bool GenTree::InSameTree(long a, long b) const
{
    if (!has(a) || !has(b))
        return false;
    // A walk of more steps than nodes has gone round a cycle.
    long node = b;
    // A parent of -1 ends the loop at a root. The limit allows size() + 1 visits, and a path
    // without a cycle has at most size() nodes, so no real ancestor is cut off.
    for (int steps = 0; node >= 0 && steps <= size(); ++steps)
    {
        if (node == a)
            return true;
        node = m_parent[size_t(node)];
    }
    return false;
}

// The table is built on the first call and shared by all instances, so the lambdas capture nothing
// and reach their object through l.
const script::MemberTable& TreeUILayer::scriptMemberTable()
{
    using M = script::Members<TreeUILayer>;
    static const script::MemberTable t = script::MemberTable::make<TreeUILayer, Item>({
        M::method("LayerNumber",
                  [](TreeUILayer& l, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() != 1)
                          return script::Ret::err();
                      // A count beyond any UI's layers is refused (no tree is
                      // made) rather than allocated.
                      const long n = a.toLong(0);
                      // An existing tree is kept, since a new one would lose its links. A count of
                      // 0 or -1 passes and makes an empty tree, which also blocks later calls.
                      if (!l.m_tree && n <= kMaxLayers)
                          l.m_tree = std::make_unique<GenTree>(int(n));
                      return script::Ret::ok();
                  })
            .doc("(count) makes the tree's layers, 0 to count - 1, once"),
        M::method("SetParent",
                  [](TreeUILayer& l, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() != 2)
                          return script::Ret::err();
                      if (l.m_tree)
                          l.m_tree->SetParent(a.toLong(0), a.toLong(1));
                      return script::Ret::ok();
                  })
            .doc("(layer, parent) hangs the layer under the parent layer"),
        M::method("InSameTree",
                  [](TreeUILayer& l, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() != 2)
                          return script::Ret::err();
                      // Success without a value lets a script tell "no tree yet" from the answer
                      // 0.
                      if (!l.m_tree)
                          return script::Ret::ok();
                      return script::Ret::integer(l.m_tree->InSameTree(a.toLong(0), a.toLong(1)) ? 1 : 0);
                  })
            .doc("(a, b) 1 when layer a is layer b or lies on b's way to the root, else 0"),
    });
    return t;
}
