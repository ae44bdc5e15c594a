#include "descipher.h"

#include "cipherkeys.h"
#include "destables.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QtEndian>

#include <array>
#include <cstring>
#include <vector>

// The table engine works on machine words. A block of 8 bytes is read as a
// little-endian uint64, which puts bit j of byte i at bit 8i + j: exactly the
// bit numbering of this variant (position p at bit p - 1). Every permutation,
// the combined S-box and P step and the key schedule use tables computed once,
// at compile time, from the FIPS 46 tables (destables.h). The halves of the
// block are kept rotated left by one bit so that each S-box's six input bits
// lie side by side in a word (see F()). Runs of blocks long enough to fill
// most of a batch go to the bitsliced engine (DesBitslice) instead; this one
// takes the rest, and every block when a caller asks for the table kernel.

namespace {

using namespace DesTables;

// A bit permutation as Chunks look-ups of Width input bits each.
// src[o] is the input bit that output bit o takes, -1 for none.
template <int Chunks, int Width> struct ChunkPerm
{
    uint64_t t[Chunks][1 << Width] = {};

    constexpr explicit ChunkPerm(const std::array<int, 64> &src)
    {
        for (int o = 0; o < 64; ++o) {
            const int in = src[o];
            if (in < 0)
                continue;
            const int chunk = in / Width;
            const int bit = in % Width;
            for (int v = 0; v < (1 << Width); ++v)
                if ((v >> bit) & 1)
                    t[chunk][v] |= uint64_t(1) << o;
        }
    }

    uint64_t apply(uint64_t x) const
    {
        uint64_t r = 0;
        for (int i = 0; i < Chunks; ++i)
            r |= t[i][(x >> (i * Width)) & ((1u << Width) - 1)];
        return r;
    }
};

// Bit index of position q (1..64) of a half-pair held as two rotated halves:
// word = rotl(A, 1) | rotl(B, 1) << 32.
constexpr int HalfBit(int q)
{
    return q <= 32 ? q % 32 : 32 + (q - 32) % 32;
}

constexpr std::array<int, 64> IpSource()
{
    std::array<int, 64> s{};
    for (int k = 1; k <= 64; ++k)
        s[HalfBit(k)] = kIp[k - 1] - 1;
    return s;
}

constexpr std::array<int, 64> FpSource()
{
    std::array<int, 64> s{};
    for (int o = 0; o < 64; ++o)
        s[o] = HalfBit(kFp[o]);
    return s;
}

// PC-1 from the key word to C in bits 0-27 and D in bits 28-55.
constexpr std::array<int, 64> Pc1Source()
{
    std::array<int, 64> s{};
    s.fill(-1);
    for (int k = 0; k < 56; ++k)
        s[k] = kPc1[k] - 1;
    return s;
}

// Output bit of round-key position k (1..48): S-boxes 1, 3, 5, 7 take bytes
// 0-3 of the low word, S-boxes 2, 4, 6, 8 bytes 0-3 of the high word; inside
// a byte bit b holds the S-box's input bit b + 1.
constexpr int KeyBit(int k)
{
    const int s = (k - 1) / 6; // 0-based S-box
    const int b = (k - 1) % 6;
    return (s % 2 == 0 ? 0 : 32) + 8 * (s / 2) + b;
}

// PC-2 from C (bits 0-27) and D (bits 28-55) to the packed round key.
constexpr std::array<int, 64> Pc2Source()
{
    std::array<int, 64> s{};
    s.fill(-1);
    for (int k = 1; k <= 48; ++k)
        s[KeyBit(k)] = kPc2[k - 1] - 1;
    return s;
}

struct SpTables
{
    uint32_t sp[8][64] = {};

    constexpr SpTables()
    {
        // Which f output position (rotated word bit) each S-box output
        // position feeds: P gives output k the S output position kP[k - 1].
        int dest[33] = {};
        for (int k = 1; k <= 32; ++k)
            dest[kP[k - 1]] = k % 32;
        for (int s = 0; s < 8; ++s) {
            for (int c = 0; c < 64; ++c) {
                // c holds b1 in bit 0 ... b6 in bit 5.
                const int b1 = c & 1, b2 = (c >> 1) & 1, b3 = (c >> 2) & 1;
                const int b4 = (c >> 3) & 1, b5 = (c >> 4) & 1, b6 = (c >> 5) & 1;
                const int v = kS[s][2 * b1 + b6][8 * b2 + 4 * b3 + 2 * b4 + b5];
                uint32_t out = 0;
                for (int t = 0; t < 4; ++t)
                    if ((v >> t) & 1)
                        out |= uint32_t(1) << dest[4 * s + 1 + t];
                sp[s][c] = out;
            }
        }
    }
};

// The E expansion is the regular overlap of 6-bit windows that the rotated
// half and its rotation by 4 more expose; check that it is the FIPS table.
constexpr bool ExpansionMatches()
{
    for (int k = 1; k <= 48; ++k) {
        const int s = (k - 1) / 6, b = (k - 1) % 6;
        // Bit of the rotated half read for this position.
        const int bit = (4 * s + b) % 32;
        // The rotated half holds position q at bit q % 32.
        const int q = bit == 0 ? 32 : bit;
        if (kE[k - 1] != q)
            return false;
    }
    return true;
}
static_assert(ExpansionMatches());

constexpr ChunkPerm<8, 8> kIpPerm{IpSource()};
constexpr ChunkPerm<8, 8> kFpPerm{FpSource()};
constexpr ChunkPerm<8, 8> kPc1Perm{Pc1Source()};
constexpr ChunkPerm<8, 7> kPc2Perm{Pc2Source()};
constexpr SpTables kSp;

inline uint32_t Rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

inline uint32_t F(uint32_t r, uint64_t k)
{
    const uint32_t x = r ^ uint32_t(k);
    const uint32_t y = Rotr(r, 4) ^ uint32_t(k >> 32);
    return kSp.sp[0][x & 63] ^ kSp.sp[2][(x >> 8) & 63] ^ kSp.sp[4][(x >> 16) & 63] ^
           kSp.sp[6][(x >> 24) & 63] ^ kSp.sp[1][y & 63] ^ kSp.sp[3][(y >> 8) & 63] ^
           kSp.sp[5][(y >> 16) & 63] ^ kSp.sp[7][(y >> 24) & 63];
}

// N blocks side by side, so the independent look-up chains overlap. Two
// rounds per step leave the halves in their places, so the loop needs no
// exchange; A and B end as the variant's FP wants them (no final swap).
template <int N>
inline void Rounds(uint32_t (&a)[N], uint32_t (&b)[N], const uint64_t *k, bool decipher)
{
    if (!decipher) {
        for (int i = 0; i < 16; i += 2) {
            for (int j = 0; j < N; ++j)
                a[j] ^= F(b[j], k[i]);
            for (int j = 0; j < N; ++j)
                b[j] ^= F(a[j], k[i + 1]);
        }
    } else {
        for (int i = 15; i > 0; i -= 2) {
            for (int j = 0; j < N; ++j)
                b[j] ^= F(a[j], k[i]);
            for (int j = 0; j < N; ++j)
                a[j] ^= F(b[j], k[i - 1]);
        }
    }
}

inline uint64_t Load(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

inline void Store(unsigned char *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

template <int N>
inline void CryptBlocks(unsigned char *dst, const unsigned char *src, const uint64_t (&keys)[2][16],
                        bool is3Des, bool decipher)
{
    uint32_t a[N], b[N];
    for (int j = 0; j < N; ++j) {
        const uint64_t v = kIpPerm.apply(Load(src + 8 * j));
        a[j] = uint32_t(v);
        b[j] = uint32_t(v >> 32);
    }
    // FP followed by IP is the identity, so the three passes of triple mode
    // run back to back between one IP and one FP.
    Rounds<N>(a, b, keys[0], decipher);
    if (is3Des) {
        Rounds<N>(a, b, keys[1], !decipher);
        Rounds<N>(a, b, keys[0], decipher);
    }
    for (int j = 0; j < N; ++j)
        Store(dst + 8 * j, kFpPerm.apply(uint64_t(a[j]) | uint64_t(b[j]) << 32));
}

constexpr int kInterleave = 4;

// The bitsliced width a kernel names; Best and Table name none.
bool NamedWidth(DesCipher::Kernel kernel, DesBitslice::Width *width)
{
    switch (kernel) {
    case DesCipher::Kernel::Portable:
        *width = DesBitslice::Width::Portable;
        return true;
    case DesCipher::Kernel::Sse2:
        *width = DesBitslice::Width::Sse2;
        return true;
    case DesCipher::Kernel::Avx2:
        *width = DesBitslice::Width::Avx2;
        return true;
    case DesCipher::Kernel::Avx512:
        *width = DesBitslice::Width::Avx512;
        return true;
    default:
        return false;
    }
}

// The width a kernel runs with here: the one it names when this CPU runs
// it, else the widest.
DesBitslice::Width BitsliceWidth(DesCipher::Kernel kernel)
{
    DesBitslice::Width width;
    return NamedWidth(kernel, &width) && DesBitslice::Runs(width) ? width : DesBitslice::Widest();
}

} // namespace

bool DesCipher::Runs(Kernel kernel)
{
    DesBitslice::Width width;
    return !NamedWidth(kernel, &width) || DesBitslice::Runs(width);
}

DesCipher::DesCipher() : m_subKeys{}, m_keyBuf{} {}

bool DesCipher::SetKey(const char *key)
{
    if (!key)
        return false;
    const size_t n = strnlen(key, 17);
    if (n == 0 || n > 16)
        return false;
    std::memset(m_keyBuf, 0, sizeof m_keyBuf);
    std::memcpy(m_keyBuf, key, n);
    DesKeySchedule(m_keyBuf, m_subKeys[0]);
    m_is3Des = n > 8;
    if (m_is3Des)
        DesKeySchedule(m_keyBuf + 8, m_subKeys[1]);
    return true;
}

void DesCipher::DesKeySchedule(const unsigned char key[8], uint64_t subKeys[16])
{
    const uint64_t cd = kPc1Perm.apply(Load(key));
    uint32_t c = uint32_t(cd & 0x0FFFFFFF);
    uint32_t d = uint32_t(cd >> 28);
    for (int i = 0; i < 16; ++i) {
        // Position 1 sits at bit 0, so a left rotation of positions is a
        // rotation of the 28-bit word towards bit 0.
        const int s = kShifts[i];
        c = ((c >> s) | (c << (28 - s))) & 0x0FFFFFFF;
        d = ((d >> s) | (d << (28 - s))) & 0x0FFFFFFF;
        subKeys[i] = kPc2Perm.apply(uint64_t(c) | uint64_t(d) << 28);
    }
}

uint64_t DesCipher::DesBlock(uint64_t block, const uint64_t subKeys[16], bool decipher) const
{
    const uint64_t v = kIpPerm.apply(block);
    uint32_t a[1] = {uint32_t(v)};
    uint32_t b[1] = {uint32_t(v >> 32)};
    Rounds<1>(a, b, subKeys, decipher);
    return kFpPerm.apply(uint64_t(a[0]) | uint64_t(b[0]) << 32);
}

unsigned char DesCipher::TailTransform(unsigned char x)
{
    static constexpr auto table = [] {
        std::array<unsigned char, 256> t{};
        for (int i = 0; i < 256; ++i) {
            unsigned char r = i & 0xC0;
            for (int b = 0; b < 6; ++b)
                if ((i >> b) & 1)
                    r |= 1 << (5 - b);
            t[i] = r;
        }
        return t;
    }();
    return table[x];
}

bool DesCipher::Encrypt(char *dst, const char *src, uint32_t len, const char *key)
{
    return Crypt(dst, src, len, key, false);
}

bool DesCipher::Decrypt(char *dst, const char *src, uint32_t len, const char *key)
{
    return Crypt(dst, src, len, key, true);
}

bool DesCipher::Crypt(char *dst, const char *src, uint32_t len, const char *key, bool decipher)
{
    if (!dst || !src)
        return false;
    if (key && !SetKey(key))
        return false;
    // Equal buffers are fine block by block; a partial overlap is not.
    std::vector<char> copy;
    if (dst != src && dst < src + len && src < dst + len) {
        copy.assign(src, src + len);
        src = copy.data();
    }
    auto *out = reinterpret_cast<unsigned char *>(dst);
    const auto *in = reinterpret_cast<const unsigned char *>(src);
    const uint32_t m = len - len % 8;
    uint32_t pos = 0;
    if (m_kernel != Kernel::Table) {
        // Whole batches, and a last partial one where it pays, go through the
        // bitsliced engine; the table engine takes what is left.
        const DesBitslice::Width width = BitsliceWidth(m_kernel);
        const size_t blocks = m / 8;
        const size_t partial = blocks % DesBitslice::Lanes(width);
        const size_t bulk = partial >= DesBitslice::MinPartial(width) ? blocks : blocks - partial;
        if (bulk > 0)
            DesBitslice::Crypt(width, out, in, bulk, m_keyBuf, m_is3Des, decipher);
        pos = static_cast<uint32_t>(8 * bulk);
    }
    for (; pos + 8 * kInterleave <= m; pos += 8 * kInterleave)
        CryptBlocks<kInterleave>(out + pos, in + pos, m_subKeys, m_is3Des, decipher);
    for (; pos < m; pos += 8) {
        uint64_t block = DesBlock(Load(in + pos), m_subKeys[0], decipher);
        if (m_is3Des) {
            block = DesBlock(block, m_subKeys[1], !decipher);
            block = DesBlock(block, m_subKeys[0], decipher);
        }
        Store(out + pos, block);
    }
    for (; pos < len; ++pos)
        out[pos] = TailTransform(in[pos]);
    return true;
}

namespace {

bool ReadyEngine(DesCipher &engine, const char *key)
{
    if (key)
        return engine.SetKey(key);
    const QByteArray fieldKey = CipherKeys::Current().fieldKey();
    return engine.SetKey(fieldKey.constData());
}

} // namespace

bool EncryptToRecord(const char *plain, char *rec, int len, const char *key, int fieldSize)
{
    if (!plain || !rec || len < 0 || fieldSize < 4 || len > fieldSize - 4)
        return false;
    DesCipher engine;
    if (!ReadyEngine(engine, key))
        return false;
    std::vector<char> temp(static_cast<size_t>(len) + 1); // never a null data()
    if (!engine.Encrypt(temp.data(), plain, static_cast<uint32_t>(len)))
        return false;
    qToLittleEndian<qint32>(len, rec);
    if (len > 0)
        std::memcpy(rec + 4, temp.data(), static_cast<size_t>(len));
    std::memset(rec + 4 + len, 0, static_cast<size_t>(fieldSize - 4 - len));
    return true;
}

bool DecryptRecord(const char *rec, char *out, const char *key, int fieldSize, int outSize)
{
    if (!rec || !out || outSize <= 0)
        return false;
    if (fieldSize < 4) {
        std::memset(out, 0, static_cast<size_t>(outSize));
        return false;
    }
    const qint32 n = qFromLittleEndian<qint32>(rec);
    if (n < 0 || n > fieldSize - 4 || n >= outSize) {
        // Follow no length that leaves the field or the buffer; hand back
        // empty text rather than whatever the buffer held.
        std::memset(out, 0, static_cast<size_t>(outSize));
        return false;
    }
    DesCipher engine;
    if (!ReadyEngine(engine, key) || !engine.Decrypt(out, rec + 4, static_cast<uint32_t>(n))) {
        std::memset(out, 0, static_cast<size_t>(n));
        return false;
    }
    return true;
}

bool EncryptBuffer(const char *in, char *out, int len, const char *key)
{
    if (len < 0)
        return false;
    DesCipher engine;
    if (!ReadyEngine(engine, key))
        return false;
    return engine.Encrypt(out, in, static_cast<uint32_t>(len));
}

bool DecryptBuffer(const char *in, char *out, int len, const char *key)
{
    if (len < 0)
        return false;
    DesCipher engine;
    // The output is overwritten whole on success; it is cleared only on a
    // failure, so deciphering in place works.
    if (!ReadyEngine(engine, key) || !engine.Decrypt(out, in, static_cast<uint32_t>(len))) {
        if (out)
            std::memset(out, 0, static_cast<size_t>(len));
        return false;
    }
    return true;
}

bool XorScramble(const char *in, char *out, int len)
{
    if (!in || !out || len < 0)
        return false;
    unsigned char k[16] = {};
    const QByteArray fieldKey = CipherKeys::Current().fieldKey();
    std::memcpy(k, fieldKey.constData(), std::min<size_t>(fieldKey.size(), 12));
    for (int i = 0; i < len; ++i)
        out[i] = static_cast<char>(static_cast<unsigned char>(in[i]) ^ k[i % 16]);
    return true;
}

char *MakeRandomKey(char *out)
{
    if (!out)
        return nullptr;
    QRandomGenerator *gen = QRandomGenerator::system();
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<char>(gen->bounded(1, 256)); // never a zero byte
    out[8] = 0;
    return out;
}

bool PackNibbles(char *dst, const char *src, uint32_t n)
{
    if (!dst || !src)
        return false;
    const auto *s = reinterpret_cast<const unsigned char *>(src);
    for (uint32_t i = 0; i < n / 2; ++i)
        dst[i] = static_cast<char>(s[2 * i] | (s[2 * i + 1] << 4));
    if (n % 2)
        dst[n / 2] = src[n - 1];
    return true;
}

bool UnpackNibbles(char *dst, const char *src, uint32_t n)
{
    if (!dst || !src)
        return false;
    const auto *s = reinterpret_cast<const unsigned char *>(src);
    for (uint32_t i = 0; i < n; ++i) {
        dst[2 * i] = static_cast<char>(s[i] & 0x0F);
        dst[2 * i + 1] = static_cast<char>((s[i] >> 4) & 0x0F);
    }
    return true;
}

int HexToNibbles(char *dst, const char *src, uint32_t n)
{
    if (!dst || !src)
        return 0;
    int count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const char c = src[i];
        int v = -1;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        if (v >= 0)
            dst[count++] = static_cast<char>(v);
    }
    return count;
}

int NibblesToHex(char *dst, const char *src, uint32_t n)
{
    if (!dst || !src)
        return 0;
    static constexpr char digits[] = "0123456789ABCDEF";
    int count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const auto v = static_cast<unsigned char>(src[i]);
        if (v < 16)
            dst[count++] = digits[v];
    }
    dst[count] = 0;
    return count;
}
