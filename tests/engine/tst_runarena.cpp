#include "runarena.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

struct Live
{
    char *at;
    qint64 len;
};

// Whether some gap of len contiguous bytes lies between the live slices,
// in [0, capacity), where a ring that keeps its order may place it: after
// the newest slice, or before the oldest once the newest has wrapped.
bool RoomFor(const std::vector<Live> &inOrder, char *base, qint64 capacity, qint64 len)
{
    if (inOrder.empty())
        return len <= capacity;
    const qint64 tail = inOrder.front().at - base;
    const qint64 head = inOrder.back().at + inOrder.back().len - base;
    if (head > tail)
        return capacity - head >= len || tail >= len;
    return tail - head >= len;
}

} // namespace

// The arena that holds a read-ahead's runs: slices never overlap and never
// leave the buffer, room comes back as slices are given back in any order,
// and a slice is refused only when no gap of its size is left.
class TestRunArena : public QObject
{
    Q_OBJECT
private slots:
    void takesInOrderAndWraps();
    void refusesWhatCannotFit_data();
    void refusesWhatCannotFit();
    void randomUseKeepsSlicesApart_data();
    void randomUseKeepsSlicesApart();
};

void TestRunArena::takesInOrderAndWraps()
{
    RunArena arena(100);
    char *a = arena.Take(40);
    char *b = arena.Take(40);
    QVERIFY(a && b);
    QCOMPARE(b - a, 40);
    QVERIFY(!arena.Take(30)); // 20 left at the end, none at the start
    arena.Give(a);
    char *c = arena.Take(30); // wraps to the start
    QCOMPARE(c, a);
    QVERIFY(!arena.Take(20)); // 10 between the new slice and b
    char *d = arena.Take(10);
    QCOMPARE(d, a + 30);
    arena.Give(b);
    arena.Give(c);
    arena.Give(d);
    QCOMPARE(arena.Take(100), a); // all given back: the whole buffer again
}

void TestRunArena::refusesWhatCannotFit_data()
{
    QTest::addColumn<qint64>("len");
    QTest::addColumn<bool>("taken");
    QTest::newRow("nothing") << qint64(0) << false;
    QTest::newRow("negative") << qint64(-1) << false;
    QTest::newRow("the whole buffer") << qint64(64) << true;
    QTest::newRow("more than the buffer") << qint64(65) << false;
}

void TestRunArena::refusesWhatCannotFit()
{
    QFETCH(qint64, len);
    QFETCH(bool, taken);
    RunArena arena(64);
    QCOMPARE(arena.Take(len) != nullptr, taken);
}

void TestRunArena::randomUseKeepsSlicesApart_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("inOrder"); // give back oldest first, as the job does
    for (quint32 seed = 1; seed <= 4; ++seed) {
        QTest::addRow("seed %u, given back in order", seed) << seed << true;
        QTest::addRow("seed %u, given back in any order", seed) << seed << false;
    }
}

void TestRunArena::randomUseKeepsSlicesApart()
{
    QFETCH(quint32, seed);
    QFETCH(bool, inOrder);
    constexpr qint64 capacity = 1000;
    RunArena arena(capacity);
    QRandomGenerator random(seed);
    std::vector<Live> live; // in the order taken
    char *base = nullptr;
    for (int step = 0; step < 20000; ++step) {
        if (!live.empty() && random.bounded(3) == 0) {
            const size_t k = inOrder ? 0 : random.bounded(quint32(live.size()));
            arena.Give(live[k].at);
            live.erase(live.begin() + qsizetype(k));
            continue;
        }
        const qint64 len = 1 + random.bounded(300);
        char *slice = arena.Take(len);
        if (!base && slice)
            base = slice; // the first slice starts the buffer
        if (!slice) {
            // Refused only when a ring could not place it; slices given
            // back out of order leave holes it does not reuse until the
            // older ones go too, so this holds for in-order use only.
            if (inOrder)
                QVERIFY(!RoomFor(live, base, capacity, len));
            continue;
        }
        QVERIFY(slice >= base && slice + len <= base + capacity);
        for (const Live &other : live)
            QVERIFY(slice + len <= other.at || other.at + other.len <= slice);
        live.push_back({slice, len});
    }
}

QTEST_GUILESS_MAIN(TestRunArena)
#include "tst_runarena.moc"
