// Searches boolean circuits for the eight S-boxes of the cipher and writes
// them as C++ templates over any word type with &, |, ^ and ~ (one bit of
// each word per block). Not part of the build; run by hand:
//
//   g++ -O2 -std=c++20 -pthread -o /tmp/sboxgen scripts/sboxgen.cpp
//   /tmp/sboxgen 100000 4 2 > src/engine/dessboxes.h   # restarts, threads, search
//   clang-format-14 -i src/engine/dessboxes.h
//
// which gives the circuits checked in (some 8 minutes on 4 threads). The
// tests check each circuit against its table on all inputs.
//
// A function of the six S-box inputs is held as its truth table, a 64-bit
// word whose bit c is the value for the input combination c (bit i of c is
// input bit b(i+1)). The outputs are in the variant's order: output t is bit
// t of the table entry. The gates are AND, OR, XOR, AND-NOT (~a & b) and NOT.
//
// Two searches, both greedy with random choices and restarted many times;
// the smallest circuit found wins (search 1: the first, 2: the second, 0:
// both). The first keeps a list of targets (the outputs and parts of them)
// and builds whatever target is one or two gates from what is built, else
// splits a target on an input. The second, which finds the smaller circuits,
// builds one output after the other by recursive splits whose parts may
// take any value where the split does not look at them (see Recursive).

#include "../src/engine/destables.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using DesTables::kS;

enum Op { kInput, kAnd, kOr, kXor, kAndNot, kNot };

struct Node
{
    uint64_t tt;
    Op op;
    int a, b; // operands; kAndNot is ~a & b
};

uint64_t Apply(Op op, uint64_t a, uint64_t b)
{
    switch (op) {
    case kAnd:
        return a & b;
    case kOr:
        return a | b;
    case kXor:
        return a ^ b;
    case kAndNot:
        return ~a & b;
    case kNot:
        return ~a;
    default:
        return 0;
    }
}

uint64_t InputTable(int i)
{
    uint64_t t = 0;
    for (int c = 0; c < 64; ++c)
        if ((c >> i) & 1)
            t |= uint64_t(1) << c;
    return t;
}

// The function with input v fixed at value: a table that no longer depends
// on v.
uint64_t Cofactor(uint64_t t, int v, int value)
{
    const uint64_t m = InputTable(v);
    const int shift = 1 << v;
    if (value)
        return (t & m) | ((t & m) >> shift);
    return (t & ~m) | ((t & ~m) << shift);
}

struct Circuit
{
    std::vector<Node> nodes;
    int out[4];
};

// The circuit of the nodes that the four outputs (node indices) use, in
// their order, inputs kept.
Circuit KeepUsed(const std::vector<Node> &nodes, const int (&outputs)[4])
{
    std::vector<char> used(nodes.size(), 0);
    for (int t = 0; t < 4; ++t)
        used[outputs[t]] = 1;
    for (int i = int(nodes.size()) - 1; i >= 0; --i) {
        if (!used[i] || nodes[i].op == kInput)
            continue;
        used[nodes[i].a] = 1;
        if (nodes[i].op != kNot)
            used[nodes[i].b] = 1;
    }
    Circuit c;
    std::vector<int> remap(nodes.size(), -1);
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!used[i] && nodes[i].op != kInput)
            continue;
        Node n = nodes[i];
        if (n.op != kInput) {
            n.a = remap[n.a];
            n.b = n.op == kNot ? -1 : remap[n.b];
        }
        remap[i] = int(c.nodes.size());
        c.nodes.push_back(n);
    }
    for (int t = 0; t < 4; ++t)
        c.out[t] = remap[outputs[t]];
    return c;
}

// Splits of a target t on a literal l (an input v, or its complement):
// with a = t where l = 0 and b = t where l = 1 (neither depends on v),
//   kXorSplit  t = a ^ (l & (a ^ b))      parts a, a ^ b   2 gates
//   kOrSplit   t = a | (l & b)            parts a, b       2 gates, a <= b
//   kAndSplit  t = a & ~(l & ~b)          parts a, b       2 gates, b <= a
//   kMuxSplit  t = (~l & a) | (l & b)     parts a, b       3 gates
enum SplitForm { kXorSplit, kOrSplit, kAndSplit, kMuxSplit };

struct Split
{
    uint64_t t;
    int v, pol;
    SplitForm form;
    uint64_t x, y; // the parts
};

int Support(uint64_t t)
{
    int n = 0;
    for (int v = 0; v < 6; ++v)
        n += Cofactor(t, v, 0) != Cofactor(t, v, 1);
    return n;
}

class Search
{
public:
    Search(const uint64_t outputs[4], std::mt19937_64 &rng) : m_rng(rng)
    {
        for (int i = 0; i < 6; ++i)
            Add({InputTable(i), kInput, -1, -1});
        for (int t = 0; t < 4; ++t)
            m_outputs[t] = outputs[t];
        m_targets.assign(outputs, outputs + 4);
    }

    bool Run(int limit)
    {
        for (;;) {
            Prune();
            if (m_targets.empty())
                return true;
            if (int(m_nodes.size()) > limit)
                return false;
            Step();
        }
    }

    Circuit Result() const
    {
        int outputs[4];
        for (int t = 0; t < 4; ++t)
            outputs[t] = Index(m_outputs[t]);
        return KeepUsed(m_nodes, outputs);
    }

private:
    // Open addressing over the truth tables built so far.
    static constexpr size_t kSlots = 4096;

    static size_t Hash(uint64_t t) { return size_t((t * 0x9E3779B97F4A7C15ull) >> 52); }

    int Index(uint64_t t) const
    {
        for (size_t h = Hash(t);; h = (h + 1) % kSlots) {
            const int i = m_slot[h];
            if (i < 0)
                return -1;
            if (m_nodes[i].tt == t)
                return i;
        }
    }

    bool Has(uint64_t t) const { return Index(t) >= 0; }

    int Add(const Node &n)
    {
        const int have = Index(n.tt);
        if (have >= 0)
            return have;
        m_nodes.push_back(n);
        const int i = int(m_nodes.size()) - 1;
        size_t h = Hash(n.tt);
        while (m_slot[h] >= 0)
            h = (h + 1) % kSlots;
        m_slot[h] = i;
        return i;
    }

    int Gate(Op op, int a, int b)
    {
        const uint64_t ta = m_nodes[a].tt;
        const uint64_t tb = op == kNot ? 0 : m_nodes[b].tt;
        return Add({Apply(op, ta, tb), op, a, op == kNot ? -1 : b});
    }

    // The node for a literal: input v itself, or its complement, for which
    // the callers use kAndNot instead.
    void Prune()
    {
        std::vector<uint64_t> open;
        for (uint64_t t : m_targets)
            if (!Has(t) && t != 0 && std::find(open.begin(), open.end(), t) == open.end())
                open.push_back(t);
        m_targets = open;
        std::vector<Split> pending;
        for (const Split &sp : m_pending)
            if (!Has(sp.t))
                pending.push_back(sp);
        m_pending = pending;
    }

    // A part of all ones stands for the literal itself (see Step).
    bool Ready(uint64_t part) const { return part == 0 || ~part == 0 || Has(part); }

    // Builds t from its split once both parts exist.
    void BuildSplit(const Split &sp)
    {
        const int v = sp.v;
        const auto lit = [&](int part) { // l & part
            return sp.pol ? Gate(kAndNot, v, part) : Gate(kAnd, v, part);
        };
        const int x = sp.x ? Index(sp.x) : -1;
        const int y = sp.y ? Index(sp.y) : -1;
        switch (sp.form) {
        case kXorSplit:
        case kOrSplit: {
            if (y < 0 && sp.y == 0) // the part under l is empty: t = x
                return;
            const int ly = ~sp.y == 0 ? v : lit(y); // l & 1 = l, only for l = v
            if (x >= 0)
                Gate(sp.form == kXorSplit ? kXor : kOr, x, ly);
            return;
        }
        case kAndSplit: {
            // l & ~b, then ~that & a.
            const int nb = y >= 0 ? y : -1;
            int lnb;
            if (nb < 0) {
                lnb = v; // b = 0: l & ~b = l
                if (sp.pol) {
                    Gate(kAnd, v, x); // t = a & ~(~v) = a & v
                    return;
                }
            } else {
                lnb = sp.pol ? Gate(kOr, v, nb) : Gate(kAndNot, nb, v);
                if (sp.pol) { // ~v & ~b = ~(v | b)
                    Gate(kAnd, lnb, x);
                    return;
                }
            }
            Gate(kAndNot, lnb, x);
            return;
        }
        case kMuxSplit: {
            const int lx = x < 0 ? -1 : (sp.pol ? Gate(kAnd, v, x) : Gate(kAndNot, v, x));
            const int ly = y < 0 ? -1 : lit(y);
            if (lx >= 0 && ly >= 0)
                Gate(kOr, lx, ly);
            return;
        }
        }
    }

    struct Way
    {
        Op op;
        int a, b;
    };

    // Gates on two built nodes that give t.
    void OneGate(uint64_t t, std::vector<Way> &ways) const
    {
        const int n = int(m_nodes.size());
        for (int i = 0; i < n; ++i) {
            const uint64_t a = m_nodes[i].tt;
            if (~a == t)
                ways.push_back({kNot, i, -1});
            const int x = Index(a ^ t);
            if (x > i)
                ways.push_back({kXor, i, x});
            const bool sub = (t & ~a) == 0, super = (a & ~t) == 0, off = (a & t) == 0;
            if (!sub && !super && !off)
                continue;
            for (int j = 0; j < n; ++j) {
                const uint64_t b = m_nodes[j].tt;
                if (sub && j > i && (a & b) == t)
                    ways.push_back({kAnd, i, j});
                if (super && j > i && (a | b) == t)
                    ways.push_back({kOr, i, j});
                if (off && (~a & b) == t)
                    ways.push_back({kAndNot, i, j});
            }
        }
    }

    bool OneGateAway(uint64_t t) const
    {
        std::vector<Way> ways;
        OneGate(t, ways);
        return !ways.empty();
    }

    // First gates y = op(a, b) from which some target is one gate away.
    void TwoGates(std::vector<Way> &ways) const
    {
        const int n = int(m_nodes.size());
        const Op ops[] = {kAnd, kOr, kXor, kAndNot};
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                if (i == j)
                    continue;
                for (const Op op : ops) {
                    if (op != kAndNot && j < i)
                        continue;
                    const uint64_t y = Apply(op, m_nodes[i].tt, m_nodes[j].tt);
                    if (y == 0 || Has(y))
                        continue;
                    for (uint64_t t : m_targets) {
                        bool found = ~y == t || Has(y ^ t);
                        const bool inY = (t & ~y) == 0, overY = (y & ~t) == 0, offY = (t & y) == 0;
                        for (int x = 0; !found && (inY || overY || offY) && x < n; ++x) {
                            const uint64_t v = m_nodes[x].tt;
                            found = (inY && ((v & y) == t || (~v & y) == t)) ||
                                    (overY && (v | y) == t) || (offY && (~y & v) == t);
                        }
                        if (found) {
                            ways.push_back({op, i, j});
                            break;
                        }
                    }
                }
            }
        }
    }

    template <class T> const T &Pick(const std::vector<T> &v)
    {
        return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(m_rng)];
    }

    // How hard a part looks: nothing when built, a little when one gate
    // away, else by the inputs it depends on.
    int Cost(uint64_t part) const
    {
        if (Ready(part))
            return 0;
        if (OneGateAway(part))
            return 2;
        return 4 + 2 * Support(part);
    }

    void Step()
    {
        for (const Split &sp : m_pending) {
            if (Ready(sp.x) && Ready(sp.y)) {
                BuildSplit(sp);
                return;
            }
        }
        std::vector<Way> ways;
        for (uint64_t t : m_targets)
            OneGate(t, ways);
        if (!ways.empty()) {
            const Way &w = Pick(ways);
            Gate(w.op, w.a, w.b);
            return;
        }
        TwoGates(ways);
        if (!ways.empty()) {
            const Way &w = Pick(ways);
            Gate(w.op, w.a, w.b);
            return;
        }
        // Split a target that no split is pending for.
        std::vector<uint64_t> free;
        for (uint64_t t : m_targets) {
            bool pending = false;
            for (const Split &sp : m_pending)
                pending = pending || sp.t == t;
            if (!pending)
                free.push_back(t);
        }
        if (free.empty()) {
            // Every target waits for parts that are targets themselves and
            // split; cannot happen, as parts depend on fewer inputs.
            std::fprintf(stderr, "stuck\n");
            std::exit(1);
        }
        const uint64_t t = Pick(free);
        std::vector<Split> splits;
        std::vector<int> costs;
        for (int v = 0; v < 6; ++v) {
            const uint64_t c0 = Cofactor(t, v, 0), c1 = Cofactor(t, v, 1);
            if (c0 == c1)
                continue;
            for (int pol = 0; pol < 2; ++pol) {
                const uint64_t a = pol ? c1 : c0, b = pol ? c0 : c1;
                splits.push_back({t, v, pol, kXorSplit, a, a ^ b});
                costs.push_back(2);
                if ((a & ~b) == 0) {
                    splits.push_back({t, v, pol, kOrSplit, a, b});
                    costs.push_back(2);
                }
                if ((b & ~a) == 0) {
                    splits.push_back({t, v, pol, kAndSplit, a, b});
                    costs.push_back(2);
                }
                if (pol == 0) {
                    splits.push_back({t, v, pol, kMuxSplit, a, b});
                    costs.push_back(3);
                }
            }
        }
        int best = 1 << 30;
        // Parts of all ones only where l & part is l itself, l = v.
        for (size_t i = 0; i < splits.size(); ++i) {
            const Split &sp = splits[i];
            if (~sp.x == 0 ||
                (~sp.y == 0 && (sp.pol || sp.form == kAndSplit || sp.form == kMuxSplit)))
                costs[i] = 1 << 29;
        }
        for (size_t i = 0; i < splits.size(); ++i) {
            costs[i] += Cost(splits[i].x) + Cost(splits[i].y);
            best = std::min(best, costs[i]);
        }
        const int slack = std::uniform_int_distribution<int>(0, 2)(m_rng);
        std::vector<Split> near;
        for (size_t i = 0; i < splits.size(); ++i)
            if (costs[i] <= best + slack)
                near.push_back(splits[i]);
        const Split sp = Pick(near);
        m_pending.push_back(sp);
        for (uint64_t part : {sp.x, sp.y})
            if (!Ready(part))
                m_targets.push_back(part);
    }

    std::mt19937_64 &m_rng;
    std::vector<Node> m_nodes;
    std::vector<int> m_slot = std::vector<int>(kSlots, -1);
    std::vector<uint64_t> m_targets;
    std::vector<Split> m_pending;
    uint64_t m_outputs[4];
};

// The second search builds each output recursively and lets the parts of a
// split leave values open: a target is a table with a care mask, and any
// built node that agrees on the care bits serves. Splitting t on literal l
// (L its table) over care C:
//   mux   a agrees with t on C & ~L, b on C & L:  t = (~l & a) | (l & b)
//   xor   a on C & ~L, then y = t ^ a on C & L:    t = a ^ (l & y)
//   or    as xor, when a <= t on C & L; y = t on C & L & ~a:  t = a | (l & y)
//   and   as xor, when a >= t on C & L; y = ~t on C & L & a:  t = a & ~(l & y)
// Constants stand for themselves and fold away.
class Recursive
{
public:
    Recursive(const uint64_t outputs[4], std::mt19937_64 &rng) : m_rng(rng)
    {
        for (int i = 0; i < 6; ++i)
            m_nodes.push_back({InputTable(i), kInput, -1, -1});
        for (int t = 0; t < 4; ++t)
            m_outputs[t] = outputs[t];
    }

    bool Run(int limit)
    {
        m_limit = limit;
        int order[4] = {0, 1, 2, 3};
        std::shuffle(order, order + 4, m_rng);
        for (int t : order) {
            const int n = Build(m_outputs[t], ~uint64_t(0));
            if (n < 0 || m_over)
                return false;
            m_out[t] = n;
        }
        return true;
    }

    Circuit Result() const { return KeepUsed(m_nodes, m_out); }

private:
    static constexpr int kZero = -2, kOne = -3;

    uint64_t Table(int n) const
    {
        return n == kZero ? 0 : n == kOne ? ~uint64_t(0) : m_nodes[n].tt;
    }

    int Find(uint64_t t, uint64_t care) const
    {
        if ((t & care) == 0)
            return kZero;
        if ((~t & care) == 0)
            return kOne;
        for (size_t i = 0; i < m_nodes.size(); ++i)
            if (((m_nodes[i].tt ^ t) & care) == 0)
                return int(i);
        return -1;
    }

    int Raw(Op op, int a, int b)
    {
        const uint64_t tt = Apply(op, m_nodes[a].tt, op == kNot ? 0 : m_nodes[b].tt);
        for (size_t i = 0; i < m_nodes.size(); ++i)
            if (m_nodes[i].tt == tt)
                return int(i);
        m_nodes.push_back({tt, op, a, op == kNot ? -1 : b});
        if (int(m_nodes.size()) > m_limit)
            m_over = true;
        return int(m_nodes.size()) - 1;
    }

    int Not(int a) { return a == kZero ? kOne : a == kOne ? kZero : Raw(kNot, a, -1); }
    int And(int a, int b)
    {
        if (a == kZero || b == kZero)
            return kZero;
        if (a == kOne)
            return b;
        if (b == kOne)
            return a;
        return Raw(kAnd, a, b);
    }
    int Or(int a, int b)
    {
        if (a == kOne || b == kOne)
            return kOne;
        if (a == kZero)
            return b;
        if (b == kZero)
            return a;
        return Raw(kOr, a, b);
    }
    int Xor(int a, int b)
    {
        if (a == kZero)
            return b;
        if (b == kZero)
            return a;
        if (a == kOne)
            return Not(b);
        if (b == kOne)
            return Not(a);
        return Raw(kXor, a, b);
    }
    int AndNot(int a, int b) // ~a & b
    {
        if (a == kZero)
            return b;
        if (a == kOne || b == kZero)
            return kZero;
        if (b == kOne)
            return Not(a);
        return Raw(kAndNot, a, b);
    }
    // l & x and ~l & x for the literal l = v (pol 0) or ~v (pol 1).
    int LitAnd(int v, int pol, int x) { return pol ? AndNot(v, x) : And(v, x); }
    int NotLitAnd(int v, int pol, int x) { return pol ? And(v, x) : AndNot(v, x); }

    // A node that agrees with t on care, by one gate on built nodes.
    int OneGate(uint64_t t, uint64_t care)
    {
        const int n = int(m_nodes.size());
        std::vector<std::pair<Op, std::pair<int, int>>> ways;
        for (int i = 0; i < n; ++i) {
            const uint64_t a = m_nodes[i].tt;
            if (((~a ^ t) & care) == 0)
                ways.push_back({kNot, {i, -1}});
            for (int j = 0; j < n; ++j) {
                if (i == j)
                    continue;
                const uint64_t b = m_nodes[j].tt;
                if (j > i && (((a & b) ^ t) & care) == 0)
                    ways.push_back({kAnd, {i, j}});
                if (j > i && (((a | b) ^ t) & care) == 0)
                    ways.push_back({kOr, {i, j}});
                if (j > i && (((a ^ b) ^ t) & care) == 0)
                    ways.push_back({kXor, {i, j}});
                if ((((~a & b) ^ t) & care) == 0)
                    ways.push_back({kAndNot, {i, j}});
            }
        }
        if (ways.empty())
            return -1;
        const auto &w = ways[std::uniform_int_distribution<size_t>(0, ways.size() - 1)(m_rng)];
        return Raw(w.first, w.second.first, w.second.second);
    }

    bool OneGateAway(uint64_t t, uint64_t care) const
    {
        const int n = int(m_nodes.size());
        for (int i = 0; i < n; ++i) {
            const uint64_t a = m_nodes[i].tt;
            if (((~a ^ t) & care) == 0)
                return true;
            for (int j = 0; j < n; ++j) {
                const uint64_t b = m_nodes[j].tt;
                if ((((a & b) ^ t) & care) == 0 || (((a | b) ^ t) & care) == 0 ||
                    (((a ^ b) ^ t) & care) == 0 || (((~a & b) ^ t) & care) == 0)
                    return true;
            }
        }
        return false;
    }

    // Inputs that t depends on within care.
    static int Support(uint64_t t, uint64_t care)
    {
        int n = 0;
        for (int v = 0; v < 6; ++v) {
            const int shift = 1 << v;
            const uint64_t both = (care & ~InputTable(v)) & (care >> shift);
            n += ((t ^ (t >> shift)) & both) != 0;
        }
        return n;
    }

    int PartCost(uint64_t t, uint64_t care) const
    {
        if (Find(t, care) != -1)
            return 0;
        if (OneGateAway(t, care))
            return 1;
        return 2 + 2 * Support(t, care);
    }

    int Build(uint64_t t, uint64_t care)
    {
        if (m_over)
            return kZero;
        const int have = Find(t, care);
        if (have != -1)
            return have;
        const int one = OneGate(t, care);
        if (one >= 0)
            return one;
        // Inputs that t depends on within care.
        std::vector<int> vars;
        for (int v = 0; v < 6; ++v) {
            const uint64_t m = InputTable(v);
            const int shift = 1 << v;
            // Pairs of combinations that differ in v, both cared for.
            const uint64_t both = (care & ~m) & (care >> shift);
            if ((((t ^ (t >> shift)) & both) != 0))
                vars.push_back(v);
        }
        if (vars.empty()) {
            // No pair differs only in v with both cared for, yet t is no
            // constant: split on any input that cuts the care set.
            for (int v = 0; v < 6; ++v)
                if ((care & InputTable(v)) && (care & ~InputTable(v)))
                    vars.push_back(v);
        }
        // Score each split by how far its parts look from what is built;
        // take one of the best, with a little slack for variety.
        struct Choice
        {
            int v, pol, form, cost;
        };
        std::vector<Choice> choices;
        int best = 1 << 30;
        for (int v : vars) {
            for (int pol = 0; pol < 2; ++pol) {
                const uint64_t l = pol ? ~InputTable(v) : InputTable(v);
                const int ca = PartCost(t, care & ~l);
                const int cb = PartCost(t, care & l);
                choices.push_back({v, pol, 0, 3 + ca + cb});
                int cx = 2 + ca + 2 + Support(t, care & l);
                const int a = Find(t, care & ~l);
                if (a != -1) {
                    const uint64_t ta = Table(a), onL = care & l;
                    cx = 2 + PartCost(t ^ ta, onL);
                    if ((ta & ~t & onL) == 0)
                        cx = std::min(cx, 2 + PartCost(t, onL & ~ta));
                    if ((~ta & t & onL) == 0)
                        cx = std::min(cx, 2 + PartCost(~t, onL & ta));
                }
                choices.push_back({v, pol, 1, cx});
                best = std::min({best, 3 + ca + cb, cx});
            }
        }
        const int slack = std::uniform_int_distribution<int>(0, 1)(m_rng);
        std::vector<Choice> near;
        for (const Choice &c : choices)
            if (c.cost <= best + slack)
                near.push_back(c);
        const Choice pick = near[std::uniform_int_distribution<size_t>(0, near.size() - 1)(m_rng)];
        const int v = pick.v, pol = pick.pol, form = pick.form;
        const uint64_t lit = pol ? ~InputTable(v) : InputTable(v);
        if (form == 0) {
            int a, b;
            if (std::uniform_int_distribution<int>(0, 1)(m_rng)) {
                a = Build(t, care & ~lit);
                b = Build(t, care & lit);
            } else {
                b = Build(t, care & lit);
                a = Build(t, care & ~lit);
            }
            if (m_over)
                return kZero;
            return Or(NotLitAnd(v, pol, a), LitAnd(v, pol, b));
        }
        const int a = Build(t, care & ~lit);
        if (m_over)
            return kZero;
        const uint64_t ta = Table(a);
        const uint64_t onL = care & lit;
        std::vector<int> forms = {0};
        if ((ta & ~t & onL) == 0)
            forms.push_back(1);
        if ((~ta & t & onL) == 0)
            forms.push_back(2);
        // The form whose second part looks nearest, ties broken at random.
        std::shuffle(forms.begin(), forms.end(), m_rng);
        int f = forms[0], fc = 1 << 30;
        for (const int g : forms) {
            const int c = g == 0   ? PartCost(t ^ ta, onL)
                          : g == 1 ? PartCost(t, onL & ~ta)
                                   : PartCost(~t, onL & ta);
            if (c < fc) {
                fc = c;
                f = g;
            }
        }
        if (f == 0) {
            const int y = Build(t ^ ta, onL);
            return m_over ? kZero : Xor(a, LitAnd(v, pol, y));
        }
        if (f == 1) {
            const int y = Build(t, onL & ~ta);
            return m_over ? kZero : Or(a, LitAnd(v, pol, y));
        }
        const int y = Build(~t, onL & ta);
        return m_over ? kZero : AndNot(LitAnd(v, pol, y), a);
    }

    std::mt19937_64 &m_rng;
    std::vector<Node> m_nodes;
    uint64_t m_outputs[4];
    int m_out[4] = {};
    int m_limit = 0;
    bool m_over = false;
};

uint64_t OutputTable(int s, int t)
{
    uint64_t tt = 0;
    for (int c = 0; c < 64; ++c) {
        const int b1 = c & 1, b2 = (c >> 1) & 1, b3 = (c >> 2) & 1;
        const int b4 = (c >> 3) & 1, b5 = (c >> 4) & 1, b6 = (c >> 5) & 1;
        const int v = kS[s][2 * b1 + b6][8 * b2 + 4 * b3 + 2 * b4 + b5];
        if ((v >> t) & 1)
            tt |= uint64_t(1) << c;
    }
    return tt;
}

int Gates(const Circuit &c)
{
    int g = 0;
    for (const Node &n : c.nodes)
        g += n.op != kInput;
    return g;
}

bool Check(const Circuit &c, int s)
{
    for (int t = 0; t < 4; ++t)
        if (c.nodes[c.out[t]].tt != OutputTable(s, t))
            return false;
    return true;
}

// Prints the gates in the order in which the outputs need them, one output's
// cone after the other, which keeps fewer values alive at once than the
// order of the search.
std::string Print(const Circuit &c, int s)
{
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line, "// %d gates\n", Gates(c));
    text += line;
    std::snprintf(line, sizeof line,
                  "template <class W>\nTOLVA_SBOX_INLINE void Sbox%d(const W &x0, const W &x1, "
                  "const W &x2, const W &x3, const W &x4,\n                              const W "
                  "&x5, W &y0, W &y1, W &y2, W &y3)\n{\n",
                  s + 1);
    text += line;
    std::vector<int> order;
    std::vector<char> placed(c.nodes.size(), 0);
    const std::function<void(int)> place = [&](int i) {
        if (placed[i])
            return;
        placed[i] = 1;
        const Node &n = c.nodes[i];
        if (n.op != kInput) {
            place(n.a);
            if (n.op != kNot)
                place(n.b);
        }
        order.push_back(i);
    };
    for (int t = 0; t < 4; ++t)
        place(c.out[t]);
    std::vector<std::string> name(c.nodes.size());
    int temp = 0;
    for (const int i : order) {
        const Node &n = c.nodes[i];
        if (n.op == kInput) {
            name[i] = "x" + std::to_string(i);
            continue;
        }
        name[i] = "t" + std::to_string(temp++);
        const std::string &a = name[n.a];
        std::string expr;
        switch (n.op) {
        case kAnd:
            expr = a + " & " + name[n.b];
            break;
        case kOr:
            expr = a + " | " + name[n.b];
            break;
        case kXor:
            expr = a + " ^ " + name[n.b];
            break;
        case kAndNot:
            expr = "~" + a + " & " + name[n.b];
            break;
        case kNot:
            expr = "~" + a;
            break;
        default:
            break;
        }
        text += "    const W " + name[i] + " = " + expr + ";\n";
    }
    for (int t = 0; t < 4; ++t)
        text += "    y" + std::to_string(t) + " ^= " + name[c.out[t]] + ";\n";
    text += "}\n\n";
    return text;
}

int g_mode = 0; // 1: the first search only, 2: the second only, 0: both

// The smallest circuit of the restarts for S-box s; each S-box has a seed
// of its own, so the result does not depend on the threads.
Circuit Best(int s, int restarts)
{
    std::mt19937_64 rng(20240611 + s);
    uint64_t outputs[4];
    for (int t = 0; t < 4; ++t)
        outputs[t] = OutputTable(s, t);
    Circuit best;
    int bestGates = 1 << 30;
    const auto consider = [&](const Circuit &c) {
        if (Gates(c) < bestGates && Check(c, s)) {
            best = c;
            bestGates = Gates(c);
        }
    };
    for (int r = 0; r < restarts; ++r) {
        if (g_mode != 2) {
            Search search(outputs, rng);
            if (search.Run(bestGates + 6))
                consider(search.Result());
        }
        if (g_mode != 1) {
            Recursive recursive(outputs, rng);
            if (recursive.Run(bestGates + 6 + 40))
                consider(recursive.Result());
        }
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    const int restarts = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
    g_mode = argc > 3 ? std::atoi(argv[3]) : 0;
    Circuit circuits[8];
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&] {
            for (int s; (s = next++) < 8;)
                circuits[s] = Best(s, restarts);
        });
    for (std::thread &t : pool)
        t.join();

    std::printf("// Generated by scripts/sboxgen.cpp (%d restarts); do not edit.\n"
                "//\n"
                "// S-box s as a circuit: inputs x0..x5 are its input bits b1..b6 (b1 and b6\n"
                "// choose the row), and yt receives bit t of the table entry, xored in.\n\n"
                "#pragma once\n\n"
                "#if defined(__GNUC__)\n"
                "#define TOLVA_SBOX_INLINE inline __attribute__((always_inline))\n"
                "#else\n"
                "#define TOLVA_SBOX_INLINE inline\n"
                "#endif\n\n",
                restarts);
    int total = 0;
    for (int s = 0; s < 8; ++s) {
        if (!Check(circuits[s], s)) {
            std::fprintf(stderr, "S%d: no circuit\n", s + 1);
            return 1;
        }
        std::fprintf(stderr, "S%d: %d gates\n", s + 1, Gates(circuits[s]));
        total += Gates(circuits[s]);
        std::fputs(Print(circuits[s], s).c_str(), stdout);
    }
    std::fprintf(stderr, "total %d\n", total);
    return 0;
}
