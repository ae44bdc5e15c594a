// Searches boolean circuits for the eight S-boxes of the cipher and writes
// them as C++ templates over any word type with &, |, ^ and ~ (one bit of
// each word per block). Not part of the build; run by hand:
//
//   g++ -O2 -std=c++20 -o /tmp/sboxgen scripts/sboxgen.cpp
//   /tmp/sboxgen [restarts] > src/engine/dessboxes.h
//   clang-format-14 -i src/engine/dessboxes.h
//
// A function of the six S-box inputs is held as its truth table, a 64-bit
// word whose bit c is the value for the input combination c (bit i of c is
// input bit b(i+1)). The outputs are in the variant's order: output t is bit
// t of the table entry.
//
// The search is greedy with random choices, restarted many times; the
// smallest circuit found wins. Each step takes a target (an output, or a
// part of one) that is one or two gates from what is built, else splits a
// target t on an input v into t = X ^ (v & Y) (or ~v) and makes X and Y
// targets too. The gates are AND, OR, XOR, AND-NOT (~a & b) and NOT.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const int kS[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
                           {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
                           {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
                           {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
                          {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
                           {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
                           {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
                           {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
                          {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
                           {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
                           {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
                           {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
                          {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
                           {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
                           {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
                           {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
                          {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
                           {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
                           {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
                           {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
                          {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
                           {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
                           {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
                           {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
                          {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
                           {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
                           {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
                           {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
                          {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
                           {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
                           {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
                           {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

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
        while (!m_targets.empty()) {
            if (int(m_nodes.size()) > limit)
                return false;
            Step();
        }
        return true;
    }

    Circuit Result() const
    {
        // Keep only what the outputs use.
        std::vector<char> used(m_nodes.size(), 0);
        for (int t = 0; t < 4; ++t)
            used[m_index.at(m_outputs[t])] = 1;
        for (int i = int(m_nodes.size()) - 1; i >= 0; --i) {
            if (!used[i] || m_nodes[i].op == kInput)
                continue;
            used[m_nodes[i].a] = 1;
            if (m_nodes[i].op != kNot)
                used[m_nodes[i].b] = 1;
        }
        Circuit c;
        std::vector<int> remap(m_nodes.size(), -1);
        for (size_t i = 0; i < m_nodes.size(); ++i) {
            if (!used[i] && m_nodes[i].op != kInput)
                continue;
            Node n = m_nodes[i];
            if (n.op != kInput) {
                n.a = remap[n.a];
                n.b = n.op == kNot ? -1 : remap[n.b];
            }
            remap[i] = int(c.nodes.size());
            c.nodes.push_back(n);
        }
        for (int t = 0; t < 4; ++t)
            c.out[t] = remap[m_index.at(m_outputs[t])];
        return c;
    }

private:
    int Add(const Node &n)
    {
        const auto it = m_index.find(n.tt);
        if (it != m_index.end())
            return it->second;
        m_nodes.push_back(n);
        m_index[n.tt] = int(m_nodes.size()) - 1;
        return int(m_nodes.size()) - 1;
    }

    bool Has(uint64_t t) const { return m_index.count(t) != 0; }

    struct Way
    {
        Op op;
        int a, b;
    };

    // Every gate on two built nodes that gives t.
    std::vector<Way> OneGate(uint64_t t) const
    {
        std::vector<Way> ways;
        const int n = int(m_nodes.size());
        for (int i = 0; i < n; ++i) {
            const uint64_t a = m_nodes[i].tt;
            if (~a == t)
                ways.push_back({kNot, i, -1});
            if (a == t)
                continue;
            const auto x = m_index.find(a ^ t);
            if (x != m_index.end() && x->second > i)
                ways.push_back({kXor, i, x->second});
            for (int j = 0; j < n; ++j) {
                if (j == i)
                    continue;
                const uint64_t b = m_nodes[j].tt;
                if (j > i && (a & b) == t)
                    ways.push_back({kAnd, i, j});
                if (j > i && (a | b) == t)
                    ways.push_back({kOr, i, j});
                if ((~a & b) == t)
                    ways.push_back({kAndNot, i, j});
            }
        }
        return ways;
    }

    // Two gates: t = op1(x, y) with y = op2(a, b) new. Returns the new y's
    // ways; the second gate is then found by OneGate.
    std::vector<Way> TwoGates(uint64_t t) const
    {
        std::vector<Way> ways;
        const int n = int(m_nodes.size());
        const Op ops[] = {kAnd, kOr, kXor, kAndNot, kAndNot};
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                if (i == j)
                    continue;
                for (int k = 0; k < 5; ++k) {
                    const Op op = ops[k];
                    if (op != kAndNot && j < i)
                        continue;
                    const uint64_t y = Apply(op, m_nodes[i].tt, m_nodes[j].tt);
                    if (Has(y))
                        continue;
                    if (~y == t || Has(y ^ t)) {
                        ways.push_back({op, i, j});
                        continue;
                    }
                    // The second gate's other operand must exist; cheap
                    // subset tests rule out most y first.
                    const bool inY = (t & ~y) == 0, overY = (y & ~t) == 0, offY = (t & y) == 0;
                    if (!inY && !overY && !offY)
                        continue;
                    for (int x = 0; x < n; ++x) {
                        const uint64_t v = m_nodes[x].tt;
                        if ((inY && ((v & y) == t || (~v & y) == t)) || (overY && (v | y) == t) ||
                            (offY && (~y & v) == t)) {
                            ways.push_back({op, i, j});
                            break;
                        }
                    }
                }
            }
        }
        return ways;
    }

    template <class T> const T &Pick(const std::vector<T> &v)
    {
        return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(m_rng)];
    }

    void Step()
    {
        // Drop targets already built.
        std::vector<uint64_t> open;
        for (uint64_t t : m_targets)
            if (!Has(t) && t != 0)
                open.push_back(t);
        m_targets = open;
        if (m_targets.empty())
            return;

        // Anything one gate away: build it.
        std::vector<std::pair<uint64_t, Way>> one;
        for (uint64_t t : m_targets)
            for (const Way &w : OneGate(t))
                one.push_back({t, w});
        if (!one.empty()) {
            const auto &[t, w] = Pick(one);
            const uint64_t b = w.op == kNot ? 0 : m_nodes[w.b].tt;
            Add({Apply(w.op, m_nodes[w.a].tt, b), w.op, w.a, w.b});
            (void)t;
            return;
        }
        std::vector<Way> two;
        for (uint64_t t : m_targets)
            for (const Way &w : TwoGates(t))
                two.push_back(w);
        if (!two.empty()) {
            const Way &w = Pick(two);
            Add({Apply(w.op, m_nodes[w.a].tt, m_nodes[w.b].tt), w.op, w.a, w.b});
            return;
        }
        // Split a target on an input it depends on.
        const uint64_t t = Pick(m_targets);
        std::vector<std::pair<int, int>> splits;
        for (int v = 0; v < 6; ++v) {
            if (Cofactor(t, v, 0) == Cofactor(t, v, 1))
                continue;
            splits.push_back({v, 0});
            splits.push_back({v, 1});
        }
        // Prefer splits whose parts are built already or cost nothing.
        std::vector<std::pair<int, int>> best;
        int bestScore = -1;
        for (const auto &[v, pol] : splits) {
            const uint64_t x = Cofactor(t, v, pol); // where the selecting literal is 0
            const uint64_t y = Cofactor(t, v, 0) ^ Cofactor(t, v, 1);
            const int score = (Has(x) || x == 0) + (Has(y) || ~y == 0);
            if (score > bestScore) {
                bestScore = score;
                best.clear();
            }
            if (score == bestScore)
                best.push_back({v, pol});
        }
        const auto [v, pol] = Pick(best);
        const uint64_t x = Cofactor(t, v, pol);
        const uint64_t y = Cofactor(t, v, 0) ^ Cofactor(t, v, 1);
        if (x != 0 && !Has(x))
            m_targets.push_back(x);
        if (~y != 0 && !Has(y))
            m_targets.push_back(y);
        if (!Has(x) && x != 0)
            return;
        // With the parts in hand, t is two gates away; a constant part makes
        // it one.
        (void)y;
    }

    std::mt19937_64 &m_rng;
    std::vector<Node> m_nodes;
    std::unordered_map<uint64_t, int> m_index;
    std::vector<uint64_t> m_targets;
    uint64_t m_outputs[4];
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

void Print(const Circuit &c, int s)
{
    std::printf("// %d gates\n", Gates(c));
    std::printf("template <class W>\nTOLVA_SBOX_INLINE void Sbox%d(const W &x0, const W &x1, const W "
                "&x2, const W &x3, const W &x4,\n                              const W &x5, W &y0, "
                "W &y1, W &y2, W &y3)\n{\n",
                s + 1);
    std::vector<std::string> name(c.nodes.size());
    int temp = 0;
    for (size_t i = 0; i < c.nodes.size(); ++i) {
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
        std::printf("    const W %s = %s;\n", name[i].c_str(), expr.c_str());
    }
    for (int t = 0; t < 4; ++t)
        std::printf("    y%d ^= %s;\n", t, name[c.out[t]].c_str());
    std::printf("}\n\n");
}

} // namespace

int main(int argc, char **argv)
{
    const int restarts = argc > 1 ? std::atoi(argv[1]) : 200;
    std::mt19937_64 rng(20240611);
    std::printf("// Generated by scripts/sboxgen.cpp; do not edit.\n"
                "//\n"
                "// S-box s as a circuit: inputs x0..x5 are its input bits b1..b6 (b1 and b6\n"
                "// choose the row), and yt receives bit t of the table entry, xored in.\n\n"
                "#pragma once\n\n"
                "#if defined(__GNUC__)\n"
                "#define TOLVA_SBOX_INLINE inline __attribute__((always_inline))\n"
                "#else\n"
                "#define TOLVA_SBOX_INLINE inline\n"
                "#endif\n\n");
    int total = 0;
    for (int s = 0; s < 8; ++s) {
        uint64_t outputs[4];
        for (int t = 0; t < 4; ++t)
            outputs[t] = OutputTable(s, t);
        Circuit best;
        int bestGates = 1 << 30;
        for (int r = 0; r < restarts; ++r) {
            Search search(outputs, rng);
            if (!search.Run(bestGates + 6))
                continue;
            const Circuit c = search.Result();
            if (Gates(c) < bestGates && Check(c, s)) {
                best = c;
                bestGates = Gates(c);
            }
        }
        std::fprintf(stderr, "S%d: %d gates\n", s + 1, bestGates);
        total += bestGates;
        Print(best, s);
    }
    std::fprintf(stderr, "total %d\n", total);
    return 0;
}
