/*
 * Builds encrypted containers by hand whose stored file paths point outside the chosen restore
 * folder, runs a decrypt job on each, and checks that nothing outside the restore folder changes.
 * WriteCrafted writes the header, entry records and encrypted blocks itself with the current data
 * key, so paths that a normal backup would never store reach the job unchanged. Snapshot records
 * files, links and folders, with their contents or targets, for before-and-after comparison. One
 * test works through a table of stored paths and links made in advance. The other changes the
 * folder tree while the job runs, from a slot connected directly to the job's thumbnail signal.
 */
#include "cipherkeys.h"
#include "descipher.h"
#include "encheader.h"
#include "encryptthread.h"
#include "fakejobowner.h"
#include "gbktext.h"
#include "jobfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using namespace JobFixture;
using Outcome = EncryptThread::Outcome;

namespace {

// Base directory written into the header and into each entry. A stored path that starts with it
// restores relative to the restore folder, as before.txt and after.txt do.
const QString kBase = QStringLiteral("/home/u/docs/");
// Only the crafted entry carries these bytes, so finding them in a file shows where that entry
// landed.
const QByteArray kCrafted("crafted data");

// A path as it is stored in the container, plus the plain bytes to encrypt for it.
struct Entry
{
    QString storedPath;
    QByteArray content;
};

// A container as a hostile writer could make it: every stored path chosen
// freely, records and data otherwise well-formed.
bool WriteCrafted(const QString &path, const QList<Entry> &entries)
{
    const std::unique_ptr<EncHeader> header = CreateEncHeader(kBase, path, 1, 128);
    if (!header)
        return false;
    // The header states how many entry records follow.
    header->setFileCount(qint32(entries.size()));
    // Text in the container is GBK-encoded, so the password and each path pass through
    // GbkText::Encode.
    header->setFieldText(EncHeader::Field::Passwd, GbkText::Encode(QStringLiteral("Pw-crafted-1")));
    EncHeader stored;
    // ToStored produces the form of the header written to disk; if it fails, no container is
    // written.
    if (!header->ToStored(&stored))
        return false;
    QByteArray bytes = stored.toByteArray();
    const QByteArray key = CipherKeys::Current().dataKey();
    for (const Entry &e : entries) {
        const std::unique_ptr<EncFileEntry> entry = NewEncFileEntry();
        if (!entry->setSrcPath(GbkText::Encode(e.storedPath)) ||
            !entry->setBaseDir(GbkText::Encode(kBase)))
            return false;
        entry->setFileSize(quint32(e.content.size()));
        bytes += entry->toByteArray();
        // Content is encrypted in blocks of the entry's block size, with the last block shorter.
        // For example, 12 bytes with a block size of 8 give an 8-byte block and then a 4-byte one,
        // each appended straight after the entry record.
        const int blockSize = entry->blockSize();
        for (int off = 0; off < e.content.size(); off += blockSize) {
            const int chunk = qMin(blockSize, int(e.content.size()) - off);
            QByteArray block(chunk, '\0');
            if (!EncryptBuffer(e.content.constData() + off, block.data(), chunk, key.constData()))
                return false;
            bytes += block;
        }
    }
    QFile file(path);
    // Returns false unless every byte reaches the file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every file and link below dir with what it holds or points at.
QMap<QString, QByteArray> Snapshot(const QString &dir)
{
    QMap<QString, QByteArray> state;
    for (const QString &p : Tree(dir)) {
        const QFileInfo info(dir + QLatin1Char('/') + p);
        // Links are recorded by their target and not followed, so a link swapped in or retargeted
        // shows as a change even if the bytes behind it are the same.
        if (info.isSymLink())
            state.insert(p, "-> " + info.symLinkTarget().toUtf8());
        else if (info.isFile())
            state.insert(p, ReadBytes(info.filePath()));
        else
            state.insert(p, "dir");
    }
    return state;
}

} // namespace

// Containers whose stored paths try to leave the chosen restore folder.
class TestCraftedContainers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void nothingLandsOutside_data();
    void nothingLandsOutside();
    void swappedForALinkMidJob_data();
    void swappedForALinkMidJob();
};

void TestCraftedContainers::initTestCase()
{
    // Every container stores GBK text, so the run stops at once if that codec is not available.
    QVERIFY(GbkText::Available());
}

void TestCraftedContainers::nothingLandsOutside_data()
{
    // In stored paths %BASE is the stored base directory and %OUT a folder
    // beside the restore folder; in links %OUT and %IN (the restore folder).
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("link");    // "name -> target" made in the restore folder
    QTest::addColumn<QString>("landsAt"); // below the restore folder; empty: refused

    // An absolute path outside the base is not refused. It is restored below the restore folder at
    // its full path without the leading slash, which is what %OUTREL gives.
    QTest::newRow("absolute path outside the base") << "%OUT/victim.txt"
                                                    << ""
                                                    << "%OUTREL/victim.txt";
    // The drive prefix is dropped, so C:/other/x.txt restores as other/x.txt.
    QTest::newRow("drive path outside the base") << "C:/other/x.txt"
                                                 << ""
                                                 << "other/x.txt";
    // Any '..', '.' or empty component, and a path naming the base itself or the root, makes the
    // entry refused instead of rewritten.
    QTest::newRow("parent components below the base") << "%BASE../../../..%OUT/victim.txt"
                                                      << ""
                                                      << "";
    QTest::newRow("relative path climbing out") << "../outside/victim.txt"
                                                << ""
                                                << "";
    QTest::newRow("absolute path with parent components") << "%OUT/../outside/victim.txt"
                                                          << ""
                                                          << "";
    QTest::newRow("dot component") << "%BASE./x.txt"
                                   << ""
                                   << "";
    QTest::newRow("empty component") << "%BASEa//x.txt"
                                     << ""
                                     << "";
    QTest::newRow("the base itself") << "%BASE"
                                     << ""
                                     << "";
    QTest::newRow("the root") << "/"
                              << ""
                              << "";
    // The link is made in the restore folder before the job starts, so the stored path can reach
    // outside only by following it, and each such entry must be refused.
    QTest::newRow("link to a folder outside") << "%BASElink/victim.txt"
                                              << "link -> %OUT"
                                              << "";
    QTest::newRow("link to a folder outside, new file") << "%BASElink/new.txt"
                                                        << "link -> %OUT"
                                                        << "";
    QTest::newRow("relative link to a folder outside") << "%BASElink/victim.txt"
                                                       << "link -> ../outside"
                                                       << "";
    QTest::newRow("nested link to a folder outside") << "%BASEd/link/sub/new.txt"
                                                     << "d/link -> %OUT"
                                                     << "";
    QTest::newRow("link to the root") << "%BASEr%OUT/victim.txt"
                                      << "r -> /"
                                      << "";
    // A name that is itself a link leading out must not be written through, even when the link's
    // target does not exist yet.
    QTest::newRow("link to a file outside") << "%BASEx.txt"
                                            << "x.txt -> %OUT/victim.txt"
                                            << "";
    QTest::newRow("dangling link leading out") << "%BASEx.txt"
                                               << "x.txt -> %OUT/new.txt"
                                               << "";
    // A link whose target stays inside the restore folder is followed, so the entry written at
    // in/x.txt ends up in real/x.txt.
    QTest::newRow("link to a folder inside") << "%BASEin/x.txt"
                                             << "in -> %IN/real"
                                             << "in/x.txt";
    // Backslashes are not taken as separators, so the name is kept whole and not split into '..'
    // components.
    QTest::newRow("backslashes are part of a name") << "%BASE..\\..\\x.txt"
                                                    << ""
                                                    << "..\\..\\x.txt";
}

// Nothing is written outside the restore folder, a refused entry fails the
// job with a reason, and the entries after it are restored all the same.
void TestCraftedContainers::nothingLandsOutside()
{
    QFETCH(QString, stored);
    QFETCH(QString, link);
    QFETCH(QString, landsAt);
    QTemporaryDir tmp;
    const QString outside = tmp.path() + QStringLiteral("/outside");
    const QString restore = tmp.path() + QStringLiteral("/restore");
    QVERIFY(WriteBytes(outside + QStringLiteral("/victim.txt"), "victim"));
    QDir().mkpath(restore + QStringLiteral("/real"));
    // %OUTREL is replaced before %OUT because %OUT is its prefix and would otherwise consume it;
    // mid(1) drops the leading slash.
    auto fill = [&](QString text) {
        return text.replace(QLatin1String("%BASE"), kBase)
            .replace(QLatin1String("%OUTREL"), outside.mid(1))
            .replace(QLatin1String("%OUT"), outside)
            .replace(QLatin1String("%IN"), restore);
    };
    if (!link.isEmpty()) {
        // The link name is the part before " -> ", created below the restore folder after its
        // parent folders are made. The part after it is the target, with the placeholders filled
        // in.
        const QString name =
            restore + QLatin1Char('/') + link.section(QStringLiteral(" -> "), 0, 0);
        QDir().mkpath(QFileInfo(name).absolutePath());
        QVERIFY(QFile::link(fill(link.section(QStringLiteral(" -> "), 1)), name));
    }
    const QString container = tmp.path() + QStringLiteral("/crafted.ENC");
    // The crafted entry sits between two ordinary ones, so a refusal that ended the job early
    // would leave after.txt missing.
    QVERIFY(WriteCrafted(container, {{kBase + QStringLiteral("before.txt"), "before"},
                                     {fill(stored), kCrafted},
                                     {kBase + QStringLiteral("after.txt"), "after"}}));
    const QMap<QString, QByteArray> outsideBefore = Snapshot(outside);
    // This listing is taken after the container is written, so the container is included, and the
    // job must add nothing else beside it.
    const QStringList topBefore =
        QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    FakeJobOwner owner;
    SetUpDecrypt(&owner, restore);
    auto *job = new EncryptThread(container, &owner);
    QVERIFY(Run(job, &owner));

    QCOMPARE(Snapshot(outside), outsideBefore);
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), topBefore);
    QCOMPARE(ReadBytes(restore + QStringLiteral("/before.txt")), QByteArray("before"));
    QCOMPARE(ReadBytes(restore + QStringLiteral("/after.txt")), QByteArray("after"));
    if (landsAt.isEmpty()) {
        QCOMPARE(job->outcome(), Outcome::Failed);
        QVERIFY(!job->failureReason().isEmpty());
        // After a refusal, no plain file in the restore folder may hold the crafted bytes. Links
        // are skipped because reading them would follow them outside.
        for (const QString &p : Tree(restore)) {
            const QFileInfo info(restore + QLatin1Char('/') + p);
            if (info.isFile() && !info.isSymLink())
                QVERIFY2(ReadBytes(info.filePath()) != kCrafted, qPrintable(p));
        }
    } else {
        QCOMPARE(job->outcome(), Outcome::Done);
        // For the rows that are restored, landsAt is filled like the stored path, so %OUTREL
        // becomes the outside folder's path without its leading slash.
        QCOMPARE(ReadBytes(restore + QLatin1Char('/') + fill(landsAt)), kCrafted);
    }
}

void TestCraftedContainers::swappedForALinkMidJob_data()
{
    QTest::addColumn<bool>("folder"); // the folder is swapped, else the file's name
    QTest::newRow("checked folder swapped for a link leading out") << true;
    QTest::newRow("file name made a link leading out") << false;
}

// Once the first file of a folder is restored, its folder is known safe; a
// folder or a name that is then turned into a link leading out still takes
// nothing out of the restore folder.
void TestCraftedContainers::swappedForALinkMidJob()
{
    QFETCH(bool, folder);
    QTemporaryDir tmp;
    const QString outside = tmp.path() + QStringLiteral("/outside");
    const QString restore = tmp.path() + QStringLiteral("/restore");
    QVERIFY(WriteBytes(outside + QStringLiteral("/b.txt"), "victim"));
    QDir().mkpath(restore);
    const QString container = tmp.path() + QStringLiteral("/crafted.ENC");
    QVERIFY(WriteCrafted(container, {{kBase + QStringLiteral("sub/a.txt"), "first"},
                                     {kBase + QStringLiteral("sub/b.txt"), kCrafted}}));
    const QMap<QString, QByteArray> outsideBefore = Snapshot(outside);

    FakeJobOwner owner;
    SetUpDecrypt(&owner, restore);
    auto *job = new EncryptThread(container, &owner);
    const QString sub = restore + QStringLiteral("/sub");
    bool swapped = false;
    // With a direct connection the slot runs in the thread that emits the signal, so the swap is
    // finished before the job goes on to b.txt.
    connect(
        job, &EncryptThread::Siganl_UpdateThumbnail, job,
        [&](const QString &path) {
            // Only the signal for the first file, a.txt, triggers the swap.
            if (!path.endsWith(QLatin1String("a.txt")))
                return;
            if (folder)
                swapped = QDir().rename(sub, restore + QStringLiteral("/moved")) &&
                          QFile::link(outside, sub);
            else
                swapped =
                    QFile::link(outside + QStringLiteral("/b.txt"), sub + QStringLiteral("/b.txt"));
        },
        Qt::DirectConnection);
    QVERIFY(Run(job, &owner));
    // This makes sure the swap really happened, so a pass cannot come from the slot never running.
    QVERIFY(swapped);
    QCOMPARE(Snapshot(outside), outsideBefore);
    // Wherever the crafted bytes were written, the canonical path, with links resolved, must lie
    // inside the restore folder's canonical path.
    for (const QString &p : Tree(restore)) {
        const QFileInfo info(restore + QLatin1Char('/') + p);
        if (info.isFile() && !info.isSymLink() && ReadBytes(info.filePath()) == kCrafted)
            QVERIFY2(info.canonicalFilePath().startsWith(QFileInfo(restore).canonicalFilePath()),
                     qPrintable(p));
    }
}

QTEST_GUILESS_MAIN(TestCraftedContainers)
#include "tst_craftedcontainers.moc"
