/*
 * Tests the DES engine and the helpers built on it. Enc, Dec, EncWith and DecWith wrap
 * DesCipher::Encrypt and Decrypt so that each result is a QByteArray of the input's size. Several
 * rules are checked: how a key string of 1 to 16 bytes picks single or triple mode, how bytes past
 * the last whole block are transformed, and that every kernel gives the same output as
 * DesReference. The tests also cover the length-prefixed record functions, the buffer wrappers and
 * the nibble and hex converters. Some tests install their own CipherKeys, so cleanup uninstalls
 * them after each test function.
 */
#include "cipherkeys.h"
#include "descipher.h"
#include "desreference.h"
#include "dessboxes.h"
#include "destables.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

namespace {

// Keys of a test deployment, unlike the defaults.
class TestKeys : public CipherKeys
{
public:
    // Both keys differ from the default set, so a test can tell which set a function used when it
    // was given no key.
    QByteArray dataKey() const override { return QByteArrayLiteral("TestData"); }
    QByteArray fieldKey() const override { return QByteArrayLiteral("Test.FieldKy"); }
};

// The output is sized like the input because the cipher keeps the length. A refusal returns the
// text "refused", so it fails a later QCOMPARE instead of leaving an untouched buffer that might
// pass. A null key means the engine uses its current key.
QByteArray Enc(DesCipher &engine, const QByteArray &in, const char *key = nullptr)
{
    QByteArray out(in.size(), '\0');
    if (!engine.Encrypt(out.data(), in.constData(), uint32_t(in.size()), key))
        return QByteArray("refused");
    return out;
}

QByteArray Dec(DesCipher &engine, const QByteArray &in, const char *key = nullptr)
{
    QByteArray out(in.size(), '\0');
    if (!engine.Decrypt(out.data(), in.constData(), uint32_t(in.size()), key))
        return QByteArray("refused");
    return out;
}

// A fresh engine each call, so no key set by an earlier call can leak into the result.
QByteArray EncWith(const QByteArray &key, const QByteArray &in)
{
    DesCipher engine;
    return Enc(engine, in, key.constData());
}

QByteArray DecWith(const QByteArray &key, const QByteArray &in)
{
    DesCipher engine;
    return Dec(engine, in, key.constData());
}

// With nonZero set, bytes come from 1 to 255. Key strings need this because a zero byte ends a key
// (see keyEndsAtZeroByte) and would silently shorten it.
QByteArray RandomBytes(QRandomGenerator &gen, int n, bool nonZero = false)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(nonZero ? gen.bounded(1, 256) : gen.bounded(256));
    return b;
}

// The seed depends only on n, so every test that asks for the same length gets the same bytes. For
// example, n = 37 seeds 37 * 7919 + 1 = 293004.
QByteArray Sample(int n)
{
    QRandomGenerator gen(uint32_t(n) * 7919u + 1);
    return RandomBytes(gen, n);
}

// A record field with guard bytes on both sides to catch stray writes.
struct GuardedBuffer
{
    // The vector holds size + 32 bytes. The first 16 and the last 16 are set to kMark and the
    // interior keeps fill, so a write before or after the field shows up in guardsIntact.
    explicit GuardedBuffer(int size, char fill) : bytes(size + 2 * kGuard, fill)
    {
        std::fill(bytes.begin(), bytes.begin() + kGuard, kMark);
        std::fill(bytes.end() - kGuard, bytes.end(), kMark);
    }
    char *data() { return bytes.data() + kGuard; }
    // Checks the front guard forward from index 0 and the back guard backward from the last index
    // in the same loop.
    bool guardsIntact() const
    {
        for (int i = 0; i < kGuard; ++i)
            if (bytes[i] != kMark || bytes[bytes.size() - 1 - i] != kMark)
                return false;
        return true;
    }
    static constexpr int kGuard = 16;
    static constexpr char kMark = char(0xA5);
    std::vector<char> bytes;
};

} // namespace

class TestDesCipher : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function, so a key set installed by one test cannot affect the next.
    void cleanup() { CipherKeys::Install(nullptr); }

    void newEngineVectors_data();
    void newEngineVectors();
    void shortBufferIgnoresKey_data();
    void shortBufferIgnoresKey();
    void emptyLength();
    void refusedKeyKeepsEngine_data();
    void refusedKeyKeepsEngine();
    void nullBuffersRefused();
    void eightByteKeyIsSingle();
    void nineByteKeyIsTriple();
    void keyEndsAtZeroByte();
    void mostSignificantKeyBitsIgnored();
    void equalHalvesAreSingle();
    void tailTransform_data();
    void tailTransform();
    void tailTransformIsInvolution();
    void wholeEqualsPieces();
    void inPlace();
    void roundTripEveryLength();
    void matchesReference_data();
    void matchesReference();
    void kernelsMatchReference_data();
    void kernelsMatchReference();
    void sboxCircuits_data();
    void sboxCircuits();

    void recordLayout();
    void recordRoundTrip_data();
    void recordRoundTrip();
    void recordUsesInstalledFieldKey();
    void encryptToRecordRefused_data();
    void encryptToRecordRefused();
    void decryptRecordRefused_data();
    void decryptRecordRefused();

    void bufferDefaultsToFieldKey();
    void decryptBufferInPlace();
    void bufferRefusedKey();
    void xorScramble();
    void makeRandomKey();

    void packNibbles_data();
    void packNibbles();
    void unpackNibbles();
    void hexToNibbles();
    void nibblesToHex();
    void nibbleHelpersRefuseNull();
};

void TestDesCipher::newEngineVectors_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    // Expected output of an engine that was never given a key. The second row shares its first 8
    // bytes with the first row, because blocks are independent, and its last two bytes come from
    // the tail transform.
    QTest::newRow("one block") << QByteArray("abcdefgh") << QByteArray::fromHex("7c748c2b3cf46d48");
    QTest::newRow("block and tail")
        << QByteArray("abcdefghij") << QByteArray::fromHex("7c748c2b3cf46d486555");
}

void TestDesCipher::newEngineVectors()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    DesCipher engine;
    QCOMPARE(Enc(engine, plain), cipher);
    QCOMPARE(Dec(engine, cipher), plain);
}

void TestDesCipher::shortBufferIgnoresKey_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("one byte") << QByteArray("k");
    QTest::newRow("eight bytes") << QByteArray("Vrl.Data");
    QTest::newRow("twelve bytes") << QByteArray("Vrl.FieldKey");
    QTest::newRow("sixteen bytes") << QByteArray("0123456789abcdef");
}

// A buffer shorter than 8 bytes has only a tail, and the tail transform uses no key. So every key
// length, from 1 byte to the 16-byte maximum, gives the same three bytes.
void TestDesCipher::shortBufferIgnoresKey()
{
    QFETCH(QByteArray, key);
    QCOMPARE(EncWith(key, "abc"), QByteArray("aQq"));
    QCOMPARE(DecWith(key, "aQq"), QByteArray("abc"));
    // The tail of a longer buffer depends on no key either.
    QCOMPARE(EncWith(key, "12345678abc").mid(8), QByteArray("aQq"));
}

// Length 0 succeeds even with a key given, and writes nothing: dst keeps its four marker bytes.
void TestDesCipher::emptyLength()
{
    DesCipher engine;
    char dst[4] = {'x', 'y', 'z', 'w'};
    QVERIFY(engine.Encrypt(dst, "abcd", 0, "key"));
    QVERIFY(engine.Decrypt(dst, "abcd", 0));
    QCOMPARE(QByteArray(dst, 4), QByteArray("xyzw"));
}

void TestDesCipher::refusedKeyKeepsEngine_data()
{
    QTest::addColumn<QByteArray>("badKey");
    QTest::addColumn<bool>("isNull");
    QTest::newRow("null") << QByteArray() << true;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("17 bytes") << QByteArray(17, 'k') << false;
    QTest::newRow("40 bytes") << QByteArray(40, 'k') << false;
}

// Null, empty and over-16-byte keys are refused. SetKey returns false and keeps the earlier key,
// which the last QCOMPARE proves against a fresh engine. The null row skips Encrypt and Decrypt
// because a null key there means "use the current key", not a refusal.
void TestDesCipher::refusedKeyKeepsEngine()
{
    QFETCH(QByteArray, badKey);
    QFETCH(bool, isNull);
    const char *bad = isNull ? nullptr : badKey.constData();
    const QByteArray plain = Sample(37);
    const QByteArray expected = EncWith("Secret12Key", plain);

    DesCipher engine;
    QVERIFY(engine.SetKey("Secret12Key"));
    QCOMPARE(engine.SetKey(bad), false);
    if (!isNull) {
        QByteArray dst(plain.size(), '#');
        // On a refused key, Encrypt and Decrypt return false before touching dst, so it still
        // holds only '#'.
        QVERIFY(!engine.Encrypt(dst.data(), plain.constData(), uint32_t(plain.size()), bad));
        QVERIFY(!engine.Decrypt(dst.data(), plain.constData(), uint32_t(plain.size()), bad));
        QCOMPARE(dst, QByteArray(plain.size(), '#'));
    }
    QCOMPARE(Enc(engine, plain), expected);
}

void TestDesCipher::nullBuffersRefused()
{
    DesCipher engine;
    char dst[8] = {};
    // Each of the four calls passes one null buffer with a non-zero length, and all must be
    // refused.
    QVERIFY(!engine.Encrypt(nullptr, "abcdefgh", 8));
    QVERIFY(!engine.Encrypt(dst, nullptr, 8));
    QVERIFY(!engine.Decrypt(nullptr, "abcdefgh", 8));
    QVERIFY(!engine.Decrypt(dst, nullptr, 8));
}

void TestDesCipher::eightByteKeyIsSingle()
{
    const QByteArray plain = Sample(64);
    // A shorter key is the same key padded with zero bytes to 8: single mode.
    DesCipher padded;
    QVERIFY(padded.SetKey("Key12345"));
    QCOMPARE(EncWith("Key12345", plain), Enc(padded, plain));
    QVERIFY(EncWith("Key12", plain) != EncWith("Key12345", plain));
    // Single mode round trip through two engines.
    QCOMPARE(DecWith("Key12345", EncWith("Key12345", plain)), plain);
}

void TestDesCipher::nineByteKeyIsTriple()
{
    const QByteArray plain = Sample(80);
    DesCipher first, second;
    QVERIFY(first.SetKey("Key12345"));
    QVERIFY(second.SetKey("Z")); // 'Z' and seven zero bytes
    const QByteArray ede = Enc(first, Dec(second, Enc(first, plain.left(80))));
    QCOMPARE(EncWith("Key12345Z", plain), ede);
    QCOMPARE(DecWith("Key12345Z", ede), plain);
    QVERIFY(EncWith("Key12345Z", plain) != EncWith("Key12345", plain));
}

// Key bytes after the first zero byte are ignored. The 19-byte array is not refused as too long,
// because only the 8 bytes before the zero count.
void TestDesCipher::keyEndsAtZeroByte()
{
    const QByteArray plain = Sample(48);
    const QByteArray withTail("abc\0xyzuvw12345", 15);
    QCOMPARE(EncWith(withTail, plain), EncWith("abc", plain));
    const QByteArray longTail("Key12345\0"
                              "0123456789",
                              19);
    QCOMPARE(EncWith(longTail, plain), EncWith("Key12345", plain));
}

// Flipping bit 7 of key bytes 0, 5 and 11 changes neither direction's output. The engine does not
// use the most significant bit of any key byte.
void TestDesCipher::mostSignificantKeyBitsIgnored()
{
    const QByteArray plain = Sample(56);
    const QByteArray key("Vrl.FieldKey");
    QByteArray flipped = key;
    flipped[0] = char(flipped[0] ^ 0x80);
    flipped[5] = char(flipped[5] ^ 0x80);
    flipped[11] = char(flipped[11] ^ 0x80);
    QCOMPARE(EncWith(flipped, plain), EncWith(key, plain));
    QCOMPARE(DecWith(flipped, plain), DecWith(key, plain));
}

// With equal halves, encipher, decipher, encipher under the same key cancels to one encipher. So a
// 16-byte key made of one 8-byte key twice matches that 8-byte key in single mode.
void TestDesCipher::equalHalvesAreSingle()
{
    const QByteArray plain = Sample(72);
    QCOMPARE(EncWith("ABCDEFGHABCDEFGH", plain), EncWith("ABCDEFGH", plain));
    QCOMPARE(DecWith("ABCDEFGHABCDEFGH", plain), DecWith("ABCDEFGH", plain));
}

void TestDesCipher::tailTransform_data()
{
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::newRow("0x01") << 0x01 << 0x20;
    QTest::newRow("0x20") << 0x20 << 0x01;
    QTest::newRow("0x21") << 0x21 << 0x21;
    QTest::newRow("0x3F") << 0x3F << 0x3F;
    QTest::newRow("0xC0") << 0xC0 << 0xC0;
    QTest::newRow("0xFF") << 0xFF << 0xFF;
    QTest::newRow("0x42") << 0x42 << 0x50;
}

// A one-byte buffer is all tail, and the tail transform is the same in both directions. The rows
// swap 0x01 and 0x20, map 0x42 to 0x50, and leave the other bytes shown as they are.
void TestDesCipher::tailTransform()
{
    QFETCH(int, in);
    QFETCH(int, out);
    DesCipher engine;
    const QByteArray byte(1, char(in));
    QCOMPARE(Enc(engine, byte), QByteArray(1, char(out)));
    QCOMPARE(Dec(engine, byte), QByteArray(1, char(out)));
}

// Applying the transform twice gives back every byte value 0 to 255, so it is its own inverse. The
// last group starts at 252 and holds only 4 bytes.
void TestDesCipher::tailTransformIsInvolution()
{
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    // Groups of 7 keep every byte in a tail.
    DesCipher engine;
    for (int start = 0; start < 256; start += 7) {
        const QByteArray piece = all.mid(start, 7);
        QCOMPARE(Enc(engine, Enc(engine, piece)), piece);
    }
}

// Blocks are enciphered independently, so splitting at any multiple of 8 and joining the pieces
// gives the whole result. The buffer has 32773 bytes; with piece 32768 the second piece is just
// the 5-byte tail.
void TestDesCipher::wholeEqualsPieces()
{
    const QByteArray plain = Sample(32768 + 5);
    const QByteArray whole = EncWith("Vrl.Data", plain);
    for (const int piece : {8, 24, 1024, 32768}) {
        QByteArray joined;
        for (int pos = 0; pos < plain.size(); pos += piece)
            joined += EncWith("Vrl.Data", plain.mid(pos, piece));
        QCOMPARE(joined, whole);
    }
}

// Source and destination share one pointer. Decrypt passes no key, so it uses the key that the
// Encrypt call stored in the engine.
void TestDesCipher::inPlace()
{
    const QByteArray plain = Sample(203);
    QByteArray buf = plain;
    DesCipher engine;
    QVERIFY(engine.Encrypt(buf.data(), buf.constData(), uint32_t(buf.size()), "Vrl.FieldKey"));
    QCOMPARE(buf, EncWith("Vrl.FieldKey", plain));
    QVERIFY(engine.Decrypt(buf.data(), buf.constData(), uint32_t(buf.size())));
    QCOMPARE(buf, plain);
}

// Covers 16 key lengths times lengths 0 to 130, which spans every tail of 0 to 7 bytes for up to
// 16 whole blocks. Each cipher keeps the plain text's size and deciphers back to it.
void TestDesCipher::roundTripEveryLength()
{
    QRandomGenerator gen(42);
    for (int keyLen = 1; keyLen <= 16; ++keyLen) {
        const QByteArray key = RandomBytes(gen, keyLen, true);
        for (int len = 0; len <= 130; ++len) {
            const QByteArray plain = RandomBytes(gen, len);
            const QByteArray cipher = EncWith(key, plain);
            QCOMPARE(cipher.size(), plain.size());
            QCOMPARE(DecWith(key, cipher), plain);
        }
    }
}

// A fixed seed keeps the 165 rows the same on every run. The first 160 rows cycle key lengths 1 to
// 16 with random lengths 0 to 399; five more rows use 32 KiB buffers at chosen key lengths.
void TestDesCipher::matchesReference_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QRandomGenerator gen(20240501);
    for (int i = 0; i < 160; ++i) {
        const int keyLen = 1 + i % 16;
        const int len = gen.bounded(0, 400);
        QTest::addRow("key %d, %d bytes, #%d", keyLen, len, i)
            << RandomBytes(gen, keyLen, true) << RandomBytes(gen, len);
    }
    for (const int keyLen : {1, 8, 9, 12, 16})
        QTest::addRow("key %d, 32 KiB", keyLen)
            << RandomBytes(gen, keyLen, true) << RandomBytes(gen, 32768);
}

// The reference result is computed for both directions on the same data. Deciphering random bytes
// is checked as a transform in its own right, not as a round trip.
void TestDesCipher::matchesReference()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QByteArray expected;
    QVERIFY(DesReference::Encrypt(key, data, &expected));
    QCOMPARE(EncWith(key, data), expected);
    QVERIFY(DesReference::Decrypt(key, data, &expected));
    QCOMPARE(DecWith(key, data), expected);
}

// Gives 6 kernels times 16 key lengths, 96 rows. The batch column feeds maxBlocks in
// kernelsMatchReference.
void TestDesCipher::kernelsMatchReference_data()
{
    QTest::addColumn<int>("kernel");
    QTest::addColumn<int>("batch"); // blocks a batch; the widest for Best
    QTest::addColumn<int>("keyLen");
    const struct
    {
        const char *name;
        DesCipher::Kernel kernel;
        int batch;
    } kernels[] = {
        {"best", DesCipher::Kernel::Best, 512},        {"table", DesCipher::Kernel::Table, 64},
        {"portable", DesCipher::Kernel::Portable, 64}, {"sse2", DesCipher::Kernel::Sse2, 128},
        {"avx2", DesCipher::Kernel::Avx2, 256},        {"avx512", DesCipher::Kernel::Avx512, 512}};
    for (const auto &k : kernels)
        for (int keyLen = 1; keyLen <= 16; ++keyLen)
            QTest::addRow("%s, key %d", k.name, keyLen) << int(k.kernel) << k.batch << keyLen;
}

// Every count of whole blocks up to three batches and one more, each with a
// tail of (count mod 8) bytes: so every fill of a last, partial batch, on
// either side of the point below which the table engine takes it, and every
// tail length. Each length both ways, into another buffer and in place. In
// ECB the reference's output for the longest buffer, cut to the whole blocks
// of a length and followed by the tail transform of its last bytes, is the
// expected output for that length.
void TestDesCipher::kernelsMatchReference()
{
    QFETCH(int, kernel);
    QFETCH(int, batch);
    QFETCH(int, keyLen);
    const auto k = DesCipher::Kernel(kernel);
    // Kernels that need instructions the CPU lacks are skipped, not failed.
    if (!DesCipher::Runs(k))
        QSKIP("this CPU does not run the kernel");
    QRandomGenerator gen(uint32_t(1000 * kernel + keyLen));
    const QByteArray key = RandomBytes(gen, keyLen, true);
    // Gives 3 batches plus one block. With a batch of 64, maxBlocks is 193 and plain has 193 * 8 +
    // 7 = 1551 bytes, enough for the longest length that check asks for.
    const int maxBlocks = 3 * batch + 1;
    const QByteArray plain = RandomBytes(gen, 8 * maxBlocks + 7);
    QByteArray encAll, decAll;
    QVERIFY(DesReference::Encrypt(key, plain.left(8 * maxBlocks), &encAll));
    QVERIFY(DesReference::Decrypt(key, plain.left(8 * maxBlocks), &decAll));

    DesCipher engine;
    engine.UseKernel(k);
    QVERIFY(engine.SetKey(key.constData()));
    const auto check = [&](int len) {
        // Gives the number of bytes in whole blocks. For len 109, whole is 104 and the tail is the
        // last 5 bytes.
        const int whole = len - len % 8;
        const QByteArray in = plain.left(len);
        QByteArray tail;
        // The reference enciphers the tail bytes alone, which gives just their tail transform.
        QVERIFY(DesReference::Encrypt(key, in.mid(whole), &tail));
        const QByteArray enc = encAll.left(whole) + tail;
        // The deciphered expectation reuses the enciphered tail, because the tail transform is the
        // same in both directions.
        const QByteArray dec = decAll.left(whole) + tail;
        QByteArray out(len, '\0');
        QVERIFY(engine.Encrypt(out.data(), in.constData(), uint32_t(len)));
        QVERIFY2(out == enc, qPrintable(QString("enciphering %1 bytes").arg(len)));
        QVERIFY(engine.Decrypt(out.data(), in.constData(), uint32_t(len)));
        QVERIFY2(out == dec, qPrintable(QString("deciphering %1 bytes").arg(len)));
        out = in;
        char *buf = out.data(); // a copy of its own, then one pointer for both
        QVERIFY(engine.Encrypt(buf, buf, uint32_t(len)));
        QVERIFY2(out == enc, qPrintable(QString("enciphering %1 bytes in place").arg(len)));
        out = in;
        buf = out.data();
        QVERIFY(engine.Decrypt(buf, buf, uint32_t(len)));
        QVERIFY2(out == dec, qPrintable(QString("deciphering %1 bytes in place").arg(len)));
    };
    // Each block count gets a tail of blocks % 8 bytes. For example, 13 blocks gives 8 * 13 + 5 =
    // 109 bytes. The loop stops at the first failure so that one fault does not repeat for
    // hundreds of lengths.
    for (int blocks = 0; blocks <= maxBlocks; ++blocks) {
        check(8 * blocks + blocks % 8);
        if (QTest::currentTestFailed())
            return;
    }
}

void TestDesCipher::sboxCircuits_data()
{
    QTest::addColumn<int>("box");
    for (int s = 0; s < 8; ++s)
        QTest::addRow("S%d", s + 1) << s;
}

// Each circuit on all 64 inputs at once: bit c of input word i is bit i of
// the input c (b1 ... b6), so bit c of output word t must be bit t of the
// table entry for c, row 2 b1 + b6 and column 8 b2 + 4 b3 + 2 b4 + b5.
void TestDesCipher::sboxCircuits()
{
    QFETCH(int, box);
    uint64_t x[6] = {};
    for (int c = 0; c < 64; ++c)
        for (int i = 0; i < 6; ++i)
            if ((c >> i) & 1)
                x[i] |= uint64_t(1) << c;
    // The outputs must start at zero because the circuits xor their results into them.
    uint64_t y[4] = {};
    // One template instance per box, each working on 64 inputs in parallel, one per bit of a
    // uint64_t. The array lets the data row select a box by index.
    void (*const circuits[8])(const uint64_t &, const uint64_t &, const uint64_t &,
                              const uint64_t &, const uint64_t &, const uint64_t &, uint64_t &,
                              uint64_t &, uint64_t &, uint64_t &) = {
        Sbox1<uint64_t>, Sbox2<uint64_t>, Sbox3<uint64_t>, Sbox4<uint64_t>,
        Sbox5<uint64_t>, Sbox6<uint64_t>, Sbox7<uint64_t>, Sbox8<uint64_t>};
    circuits[box](x[0], x[1], x[2], x[3], x[4], x[5], y[0], y[1], y[2], y[3]);
    for (int c = 0; c < 64; ++c) {
        const int b1 = c & 1, b2 = (c >> 1) & 1, b3 = (c >> 2) & 1;
        const int b4 = (c >> 3) & 1, b5 = (c >> 4) & 1, b6 = (c >> 5) & 1;
        const int v = DesTables::kS[box][2 * b1 + b6][8 * b2 + 4 * b3 + 2 * b4 + b5];
        for (int t = 0; t < 4; ++t)
            QVERIFY2(int((y[t] >> c) & 1) == ((v >> t) & 1),
                     qPrintable(QString("input %1, output bit %2").arg(c).arg(t)));
    }
    // The outputs are xored in: a second pass clears them.
    circuits[box](x[0], x[1], x[2], x[3], x[4], x[5], y[0], y[1], y[2], y[3]);
    QCOMPARE(y[0] | y[1] | y[2] | y[3], uint64_t(0));
}

// A record is a 4-byte little-endian length, here 19 for the 19-byte path, then the text
// enciphered with the default field key, then zero bytes. Those zeros replace the 0x77 fill up to
// 64 bytes, and nothing beyond the field is written.
void TestDesCipher::recordLayout()
{
    const QByteArray plain("C:/backup/some path");
    GuardedBuffer field(64, char(0x77));
    QVERIFY(EncryptToRecord(plain.constData(), field.data(), int(plain.size()), nullptr, 64));
    QVERIFY(field.guardsIntact());
    const QByteArray rec(field.data(), 64);
    QCOMPARE(rec.left(4), QByteArray::fromHex("13000000"));
    QCOMPARE(rec.mid(4, plain.size()), EncWith(CipherKeys::Defaults().fieldKey(), plain));
    QCOMPARE(rec.mid(4 + plain.size()), QByteArray(64 - 4 - plain.size(), '\0'));
}

// The "fills field" row uses exactly 4 prefix bytes plus 196 text bytes, 200 in all. The "empty"
// row stores only a zero prefix in an 8-byte field.
void TestDesCipher::recordRoundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<int>("fieldSize");
    QTest::newRow("empty") << QByteArray() << 8;
    QTest::newRow("short") << QByteArray("pw") << 204;
    QTest::newRow("fills field") << QByteArray(196, 'p') << 200;
    QTest::newRow("gbk text") << QByteArray::fromHex("c4e3bac3cac0bde7") << 40;
}

void TestDesCipher::recordRoundTrip()
{
    QFETCH(QByteArray, plain);
    QFETCH(int, fieldSize);
    std::vector<char> field(size_t(fieldSize), '\0');
    QVERIFY(
        EncryptToRecord(plain.constData(), field.data(), int(plain.size()), nullptr, fieldSize));
    // One extra byte leaves room for the terminating zero, so the result can be read as a C
    // string. The guards show whether DecryptRecord wrote past that byte.
    GuardedBuffer out(int(plain.size()) + 1, '\0');
    QVERIFY(DecryptRecord(field.data(), out.data(), nullptr, fieldSize, int(plain.size()) + 1));
    QCOMPARE(QByteArray(out.data()), plain);
    QVERIFY(out.guardsIntact());
}

void TestDesCipher::recordUsesInstalledFieldKey()
{
    const QByteArray plain("secret text");
    char withDefaults[32] = {}, withTest[32] = {}, withGiven[32] = {};
    // With a null key, the record uses the field key of the installed set, or of the defaults when
    // none is installed. So the same text gives different records before and after Install.
    QVERIFY(EncryptToRecord(plain.constData(), withDefaults, int(plain.size()), nullptr, 32));
    TestKeys keys;
    CipherKeys::Install(&keys);
    QVERIFY(EncryptToRecord(plain.constData(), withTest, int(plain.size()), nullptr, 32));
    QVERIFY(EncryptToRecord(plain.constData(), withGiven, int(plain.size()), "Test.FieldKy", 32));
    QVERIFY(QByteArray(withDefaults, 32) != QByteArray(withTest, 32));
    QCOMPARE(QByteArray(withGiven, 32), QByteArray(withTest, 32));
    char out[32] = {};
    // DecryptRecord with a null key also takes the installed set's key, so it reads back a record
    // written the same way.
    QVERIFY(DecryptRecord(withTest, out, nullptr, 32, 32));
    QCOMPARE(QByteArray(out), plain);
}

// A 40-byte field holds at most 36 text bytes after the prefix, so 37 is one too many. A 3-byte
// field cannot even hold the prefix.
void TestDesCipher::encryptToRecordRefused_data()
{
    QTest::addColumn<int>("len");
    QTest::addColumn<int>("fieldSize");
    QTest::newRow("negative length") << -1 << 40;
    QTest::newRow("one byte too long") << 37 << 40;
    QTest::newRow("far too long") << 100 << 40;
    QTest::newRow("field below length prefix") << 0 << 3;
}

void TestDesCipher::encryptToRecordRefused()
{
    QFETCH(int, len);
    QFETCH(int, fieldSize);
    const QByteArray plain(128, 'x');
    GuardedBuffer field(fieldSize, char(0x5A));
    // A refused record leaves the field's 0x5A fill and both guards as they were.
    QVERIFY(!EncryptToRecord(plain.constData(), field.data(), len, nullptr, fieldSize));
    QCOMPARE(QByteArray(field.data(), fieldSize), QByteArray(fieldSize, char(0x5A)));
    QVERIFY(field.guardsIntact());
}

// Each row's 4 bytes are a little-endian prefix. The rows give: negative, the most negative value,
// 37 (past the 36 a 40-byte field holds), the largest positive value, and 16 or 32 into a 16-byte
// output. 16 is refused too, because it leaves no room for the terminator.
void TestDesCipher::decryptRecordRefused_data()
{
    QTest::addColumn<QByteArray>("lengthBytes");
    QTest::addColumn<int>("fieldSize");
    QTest::addColumn<int>("outSize");
    QTest::newRow("negative") << QByteArray::fromHex("ffffffff") << 40 << 40;
    QTest::newRow("most negative") << QByteArray::fromHex("00000080") << 40 << 40;
    QTest::newRow("beyond field") << QByteArray::fromHex("25000000") << 40 << 100;
    QTest::newRow("huge") << QByteArray::fromHex("ffffff7f") << 40 << 100;
    QTest::newRow("equals buffer") << QByteArray::fromHex("10000000") << 40 << 16;
    QTest::newRow("beyond buffer") << QByteArray::fromHex("20000000") << 40 << 16;
}

void TestDesCipher::decryptRecordRefused()
{
    QFETCH(QByteArray, lengthBytes);
    QFETCH(int, fieldSize);
    QFETCH(int, outSize);
    GuardedBuffer field(fieldSize, 'c');
    std::memcpy(field.data(), lengthBytes.constData(), 4);
    GuardedBuffer out(outSize, 'o');
    QVERIFY(!DecryptRecord(field.data(), out.data(), nullptr, fieldSize, outSize));
    QVERIFY(out.guardsIntact());
    // Even on refusal, DecryptRecord writes a zero at the start of the output.
    QCOMPARE(out.data()[0], '\0'); // read as text, the result is empty
}

void TestDesCipher::bufferDefaultsToFieldKey()
{
    const QByteArray plain = Sample(100);
    QByteArray out(plain.size(), '\0');
    // A null key here means the default field key, the same key that EncWith is given on the next
    // line.
    QVERIFY(EncryptBuffer(plain.constData(), out.data(), int(plain.size()), nullptr));
    QCOMPARE(out, EncWith("Vrl.FieldKey", plain));
    QVERIFY(EncryptBuffer(plain.constData(), out.data(), int(plain.size()), "Vrl.Data"));
    QCOMPARE(out, EncWith("Vrl.Data", plain));
}

void TestDesCipher::decryptBufferInPlace()
{
    const QByteArray plain = Sample(1024);
    QByteArray buf = EncWith("Vrl.Data", plain);
    // The source and destination are the same bytes, one through a const pointer, and deciphering
    // in place restores the plain text.
    QVERIFY(DecryptBuffer(buf.constData(), buf.data(), int(buf.size()), "Vrl.Data"));
    QCOMPARE(buf, plain);
}

void TestDesCipher::bufferRefusedKey()
{
    const QByteArray plain = Sample(40);
    const QByteArray tooLong(17, 'k');
    QByteArray out(plain.size(), '#');
    QVERIFY(!EncryptBuffer(plain.constData(), out.data(), int(plain.size()), tooLong.constData()));
    QCOMPARE(out, QByteArray(plain.size(), '#'));
    QVERIFY(!DecryptBuffer(plain.constData(), out.data(), int(plain.size()), tooLong.constData()));
    QCOMPARE(out, QByteArray(plain.size(), '\0'));
    QVERIFY(!EncryptBuffer(plain.constData(), out.data(), -1, "Vrl.Data"));
}

// Applying XorScramble twice restores the input. The loop shows each byte is xored with the
// 12-byte field key padded with 4 zero bytes to a 16-byte period, so positions 12 to 15 of each
// period pass through unchanged.
void TestDesCipher::xorScramble()
{
    const QByteArray plain = Sample(50);
    QByteArray once(plain.size(), '\0'), twice(plain.size(), '\0');
    QVERIFY(XorScramble(plain.constData(), once.data(), int(plain.size())));
    QVERIFY(XorScramble(once.constData(), twice.data(), int(once.size())));
    QCOMPARE(twice, plain);
    const QByteArray key("Vrl.FieldKey");
    for (int i = 0; i < plain.size(); ++i) {
        const char k = i % 16 < 12 ? key[i % 16] : '\0';
        QCOMPARE(once[i], char(plain[i] ^ k));
    }
}

// A null buffer returns null. Otherwise the function returns the buffer it was given, writes 8
// bytes with no zero among them (qstrlen is 8) and a terminator at index 8. The 0x55 fill would
// show any byte left unwritten, and 200 rounds make a stray zero byte likely to appear.
void TestDesCipher::makeRandomKey()
{
    QCOMPARE(MakeRandomKey(nullptr), nullptr);
    for (int round = 0; round < 200; ++round) {
        char key[9];
        std::memset(key, 0x55, sizeof key);
        QCOMPARE(MakeRandomKey(key), key);
        QCOMPARE(key[8], '\0');
        QCOMPARE(qstrlen(key), 8u);
    }
}

// Two nibbles pack into one byte, the first in the low half: 01 and 02 give 0x21, 03 and 0f give
// 0xf3. With an odd count, the last nibble takes a byte of its own.
void TestDesCipher::packNibbles_data()
{
    QTest::addColumn<QByteArray>("src");
    QTest::addColumn<QByteArray>("packed");
    QTest::newRow("even") << QByteArray::fromHex("0102030f") << QByteArray::fromHex("21f3");
    QTest::newRow("odd keeps last") << QByteArray::fromHex("0a0b0c") << QByteArray::fromHex("ba0c");
    QTest::newRow("one") << QByteArray::fromHex("07") << QByteArray::fromHex("07");
    QTest::newRow("none") << QByteArray() << QByteArray();
}

void TestDesCipher::packNibbles()
{
    QFETCH(QByteArray, src);
    QFETCH(QByteArray, packed);
    // One sentinel byte past the expected output shows that PackNibbles writes exactly (count + 1)
    // / 2 bytes.
    QByteArray dst(packed.size() + 1, char(0xEE));
    QVERIFY(PackNibbles(dst.data(), src.constData(), uint32_t(src.size())));
    QCOMPARE(dst.left(packed.size()), packed);
    QCOMPARE(dst.at(packed.size()), char(0xEE));
}

// Unpacking splits each byte into its low nibble, then its high one: 0x21 gives 01 then 02.
// Packing the 8 nibbles back restores the 4 bytes.
void TestDesCipher::unpackNibbles()
{
    const QByteArray src = QByteArray::fromHex("21f3ff00");
    QByteArray dst(8, '\0');
    QVERIFY(UnpackNibbles(dst.data(), src.constData(), 4));
    QCOMPARE(dst, QByteArray::fromHex("0102030f0f0f0000"));
    QByteArray back(4, '\0');
    QVERIFY(PackNibbles(back.data(), dst.constData(), 8));
    QCOMPARE(back, src);
}

// Characters that are not hex digits (':', ' ', 'g', '-') are skipped, and both letter cases are
// read. The return value counts the nibbles written: here 0, a, F, 9, b, so 5.
void TestDesCipher::hexToNibbles()
{
    const QByteArray src("0a:F9 g-b");
    QByteArray dst(src.size(), char(0xEE));
    QCOMPARE(HexToNibbles(dst.data(), src.constData(), uint32_t(src.size())), 5);
    QCOMPARE(dst.left(5), QByteArray::fromHex("000a0f090b"));
}

// Bytes above 0x0f (here 0x10 and 0xff) are skipped. The rest become upper-case digits followed by
// a zero terminator, and the return value, 4, counts the digits.
void TestDesCipher::nibblesToHex()
{
    const QByteArray src = QByteArray::fromHex("000a0f10ff09");
    QByteArray dst(src.size() + 1, char(0xEE));
    QCOMPARE(NibblesToHex(dst.data(), src.constData(), uint32_t(src.size())), 4);
    QCOMPARE(QByteArray(dst.constData()), QByteArray("0AF9"));
}

// Pack and unpack return false on a null pointer, and the hex converters return a count of 0.
void TestDesCipher::nibbleHelpersRefuseNull()
{
    char buf[4] = {};
    QVERIFY(!PackNibbles(nullptr, buf, 2));
    QVERIFY(!PackNibbles(buf, nullptr, 2));
    QVERIFY(!UnpackNibbles(nullptr, buf, 2));
    QVERIFY(!UnpackNibbles(buf, nullptr, 2));
    QCOMPARE(HexToNibbles(nullptr, "ab", 2), 0);
    QCOMPARE(HexToNibbles(buf, nullptr, 2), 0);
    QCOMPARE(NibblesToHex(nullptr, buf, 2), 0);
    QCOMPARE(NibblesToHex(buf, nullptr, 2), 0);
}

QTEST_GUILESS_MAIN(TestDesCipher)
#include "tst_descipher.moc"
