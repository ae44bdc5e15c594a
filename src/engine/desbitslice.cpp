#include "desbitslice.h"

#include "dessboxes.h"
#include "destables.h"

#include <bit>
#include <cstring>

// A batch is 64 words W. Word i holds sizeof(W) / 8 consecutive blocks as
// little-endian uint64 elements, which puts bit j of byte i of a block at bit
// 8i + j, the variant's bit numbering (position p at bit p - 1). A 64 x 64
// bit transposition inside every element position turns this into 64 planes:
// plane b holds bit b of every block of the batch. The rounds then work on
// planes, and the permutations are only index tables:
//
// - IP is a renaming: half h, position k + 1 of the permuted block is plane
//   kIp[32h + k] - 1, where it stays for all rounds. As FP is the inverse of
//   IP and the halves are not exchanged at the end, the planes hold the
//   enciphered block in place and are transposed straight back.
// - E picks the planes that feed each S-box, P the planes that its outputs
//   are xored into; the variant's order of S-box output bits is in the
//   circuits (output t is bit t of the table entry).
// - With one key for all blocks, each round key bit is a word of all zeros or
//   all ones. Round key bit j of round r is one bit of the 8 key bytes
//   (Wiring::keyBit); PC-1, the rotations and PC-2 are that table alone.

namespace {

using namespace DesTables;

#if defined(__GNUC__)
#define TOLVA_INLINE inline __attribute__((always_inline))
#else
#define TOLVA_INLINE inline
#endif

constexpr int HalfPlane(int half, int k)
{
    return kIp[32 * half + k] - 1;
}

struct Wiring
{
    // Plane of each of the 48 S-box inputs when the round reads half h.
    int in[2][48] = {};
    // Plane that S-box output position q + 1 is xored into when the round
    // writes half h.
    int out[2][32] = {};
    // Bit of the key word of round key bit j in round r.
    unsigned char keyBit[16][48] = {};

    constexpr Wiring()
    {
        for (int h = 0; h < 2; ++h) {
            for (int j = 0; j < 48; ++j)
                in[h][j] = HalfPlane(h, kE[j] - 1);
            // P: output position k + 1 of f takes S-box output kP[k].
            for (int k = 0; k < 32; ++k)
                out[h][kP[k] - 1] = HalfPlane(h, k);
        }
        int shift = 0;
        for (int r = 0; r < 16; ++r) {
            shift += kShifts[r];
            for (int j = 0; j < 48; ++j) {
                // Position q of C and D after the rotations holds position
                // orig before them; PC-1 took that from the key.
                const int q = kPc2[j];
                const int orig = q <= 28 ? (q - 1 + shift) % 28 + 1 : 29 + (q - 29 + shift) % 28;
                keyBit[r][j] = static_cast<unsigned char>(kPc1[orig - 1] - 1);
            }
        }
    }
};

constexpr Wiring kWiring;

template <class W> constexpr size_t kElements = sizeof(W) / sizeof(uint64_t);

// The helpers take vector words by reference only: passed by value, they
// would need the vector ABI of a width that the generic code lacks.
template <class W> TOLVA_INLINE void Splat(W &w, uint64_t x)
{
    if constexpr (kElements<W> == 1) {
        w = x;
    } else {
        W v = {};
        for (size_t i = 0; i < kElements<W>; ++i)
            v[i] = x;
        w = v;
    }
}

// Exchanges bit r of the word index with bit r of the bit index in every
// element, for r = 5 down to 0: a transposition of each element position's
// 64 x 64 bit matrix, its own inverse. Each stage is unrolled, with shifts by
// a constant.
template <int J, class W> TOLVA_INLINE void TransposeStage(W *a, uint64_t mask)
{
    W m;
    Splat(m, mask);
    for (int base = 0; base < 64; base += 2 * J) {
        for (int k = base; k < base + J; ++k) {
            const W t = ((a[k] >> J) ^ a[k + J]) & m;
            a[k + J] ^= t;
            a[k] ^= t << J;
        }
    }
}

template <class W> TOLVA_INLINE void Transpose(W *a)
{
    TransposeStage<32>(a, 0x00000000FFFFFFFFull);
    TransposeStage<16>(a, 0x0000FFFF0000FFFFull);
    TransposeStage<8>(a, 0x00FF00FF00FF00FFull);
    TransposeStage<4>(a, 0x0F0F0F0F0F0F0F0Full);
    TransposeStage<2>(a, 0x3333333333333333ull);
    TransposeStage<1>(a, 0x5555555555555555ull);
}

// With one key for every block, a key bit is a word of all zeros or all
// ones: km[b] for bit b of the 8 key bytes, made once per call.
using KeyMasks = uint64_t[64];

// One round: S-box inputs from half `from` xor the round key, outputs xored
// into the other half.
template <int From, class W> TOLVA_INLINE void Round(W *p, const KeyMasks &km, int round)
{
    constexpr const int *in = kWiring.in[From];
    constexpr const int *out = kWiring.out[1 - From];
    const unsigned char *kb = kWiring.keyBit[round];
    W x[6];
#define TOLVA_BOX(n, s)                                                                            \
    for (int i = 0; i < 6; ++i) {                                                                  \
        Splat(x[i], km[kb[6 * s + i]]);                                                            \
        x[i] ^= p[in[6 * s + i]];                                                                  \
    }                                                                                              \
    Sbox##n(x[0], x[1], x[2], x[3], x[4], x[5], p[out[4 * s]], p[out[4 * s + 1]],                  \
            p[out[4 * s + 2]], p[out[4 * s + 3]])
    TOLVA_BOX(1, 0);
    TOLVA_BOX(2, 1);
    TOLVA_BOX(3, 2);
    TOLVA_BOX(4, 3);
    TOLVA_BOX(5, 4);
    TOLVA_BOX(6, 5);
    TOLVA_BOX(7, 6);
    TOLVA_BOX(8, 7);
#undef TOLVA_BOX
}

// The 16 rounds with one key. Two rounds a step leave the halves where they
// were (see DesCipher's table engine).
template <class W> TOLVA_INLINE void Rounds(W *p, const KeyMasks &km, bool decipher)
{
    if (!decipher) {
        for (int r = 0; r < 16; r += 2) {
            Round<1>(p, km, r);
            Round<0>(p, km, r + 1);
        }
    } else {
        for (int r = 15; r > 0; r -= 2) {
            Round<0>(p, km, r);
            Round<1>(p, km, r - 1);
        }
    }
}

// The rounds of one width, compiled for it; not inlined, as triple mode
// calls them three times a batch.
using PassFn = void (*)(void *planes, const KeyMasks &km, bool decipher);

template <class W> TOLVA_INLINE void Load(W *p, const unsigned char *src)
{
    for (int i = 0; i < 64; ++i) {
        std::memcpy(&p[i], src + i * sizeof(W), sizeof(W));
        if constexpr (std::endian::native == std::endian::big)
            p[i] = __builtin_bswap64(p[i]); // only the portable width runs there
    }
}

template <class W> TOLVA_INLINE void Store(unsigned char *dst, const W *p)
{
    for (int i = 0; i < 64; ++i) {
        W v = p[i];
        if constexpr (std::endian::native == std::endian::big)
            v = __builtin_bswap64(v);
        std::memcpy(dst + i * sizeof(W), &v, sizeof(W));
    }
}

struct Job
{
    KeyMasks km[2];
    bool is3Des;
    bool decipher;
};

template <class W, PassFn Pass>
TOLVA_INLINE void Batch(unsigned char *dst, const unsigned char *src, const Job &job)
{
    W p[64];
    Load(p, src);
    Transpose(p);
    // FP followed by IP is the identity, so triple mode's three passes run
    // back to back on the planes.
    Pass(p, job.km[0], job.decipher);
    if (job.is3Des) {
        Pass(p, job.km[1], !job.decipher);
        Pass(p, job.km[0], job.decipher);
    }
    Transpose(p);
    Store(dst, p);
}

// Whole batches from the start; returns the blocks done.
template <class W, PassFn Pass>
TOLVA_INLINE size_t WholeBatches(unsigned char *dst, const unsigned char *src, size_t blocks,
                                 const Job &job)
{
    constexpr size_t kLanes = 64 * kElements<W>;
    size_t done = 0;
    for (; done + kLanes <= blocks; done += kLanes)
        Batch<W, Pass>(dst + 8 * done, src + 8 * done, job);
    return done;
}

// Fewer blocks than a batch: zero lanes whose results are dropped.
template <class W, PassFn Pass>
TOLVA_INLINE void PartialBatch(unsigned char *dst, const unsigned char *src, size_t blocks,
                               const Job &job)
{
    unsigned char buf[8 * 64 * kElements<W>] = {};
    std::memcpy(buf, src, 8 * blocks);
    Batch<W, Pass>(buf, buf, job);
    std::memcpy(dst, buf, 8 * blocks);
}

template <class W, PassFn Pass>
TOLVA_INLINE void CryptAll(unsigned char *dst, const unsigned char *src, size_t blocks,
                           const Job &job)
{
    const size_t done = WholeBatches<W, Pass>(dst, src, blocks, job);
    if (done < blocks)
        PartialBatch<W, Pass>(dst + 8 * done, src + 8 * done, blocks - done, job);
}

void PassPortable(void *planes, const KeyMasks &km, bool decipher)
{
    Rounds(static_cast<uint64_t *>(planes), km, decipher);
}

void CryptPortable(unsigned char *dst, const unsigned char *src, size_t blocks, const Job &job)
{
    CryptAll<uint64_t, PassPortable>(dst, src, blocks, job);
}

#if defined(__x86_64__) || defined(__i386__)
#define TOLVA_HAVE_X86_WIDTHS 1

typedef uint64_t V128 __attribute__((vector_size(16)));
typedef uint64_t V256 __attribute__((vector_size(32)));
typedef uint64_t V512 __attribute__((vector_size(64)));

__attribute__((target("sse2"))) void PassSse2(void *planes, const KeyMasks &km, bool decipher)
{
    Rounds(static_cast<V128 *>(planes), km, decipher);
}

__attribute__((target("sse2"))) void CryptSse2(unsigned char *dst, const unsigned char *src,
                                               size_t blocks, const Job &job)
{
    CryptAll<V128, PassSse2>(dst, src, blocks, job);
}

__attribute__((target("avx2"))) void PassAvx2(void *planes, const KeyMasks &km, bool decipher)
{
    Rounds(static_cast<V256 *>(planes), km, decipher);
}

__attribute__((target("avx2"))) void CryptAvx2(unsigned char *dst, const unsigned char *src,
                                               size_t blocks, const Job &job)
{
    CryptAll<V256, PassAvx2>(dst, src, blocks, job);
}

// AVX-512 gives three-input logic operations and 32 registers to the
// 256-bit words too; a last batch of up to 256 blocks takes those, which on
// CPUs that split 512-bit operations in two costs half of a 512-bit batch.
#define TOLVA_AVX512 target("avx2,avx512f,avx512vl")

__attribute__((TOLVA_AVX512)) void PassAvx512(void *planes, const KeyMasks &km, bool decipher)
{
    Rounds(static_cast<V512 *>(planes), km, decipher);
}

__attribute__((TOLVA_AVX512)) void PassAvx512Narrow(void *planes, const KeyMasks &km, bool decipher)
{
    Rounds(static_cast<V256 *>(planes), km, decipher);
}

__attribute__((TOLVA_AVX512)) void CryptAvx512(unsigned char *dst, const unsigned char *src,
                                               size_t blocks, const Job &job)
{
    const size_t done = WholeBatches<V512, PassAvx512>(dst, src, blocks, job);
    const size_t rest = blocks - done;
    if (rest > 256)
        PartialBatch<V512, PassAvx512>(dst + 8 * done, src + 8 * done, rest, job);
    else if (rest > 0)
        PartialBatch<V256, PassAvx512Narrow>(dst + 8 * done, src + 8 * done, rest, job);
}
#endif

uint64_t KeyWord(const unsigned char *key)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | key[i];
    return v;
}

} // namespace

bool DesBitslice::Runs(Width width)
{
#ifdef TOLVA_HAVE_X86_WIDTHS
    // Fills in the CPU model should this run before the runtime's own
    // constructor has (from another static initializer).
    __builtin_cpu_init();
#endif
    switch (width) {
    case Width::Portable:
        return true;
#ifdef TOLVA_HAVE_X86_WIDTHS
    case Width::Sse2:
        return __builtin_cpu_supports("sse2");
    case Width::Avx2:
        return __builtin_cpu_supports("avx2");
    case Width::Avx512:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512vl");
#else
    default:
        return false;
#endif
    }
    return false;
}

DesBitslice::Width DesBitslice::Widest()
{
    // Asked once; the answer does not change while the program runs.
    static const Width widest = Runs(Width::Avx512) ? Width::Avx512
                                : Runs(Width::Avx2) ? Width::Avx2
                                : Runs(Width::Sse2) ? Width::Sse2
                                                    : Width::Portable;
    return widest;
}

size_t DesBitslice::Lanes(Width width)
{
    switch (width) {
    case Width::Sse2:
        return 128;
    case Width::Avx2:
        return 256;
    case Width::Avx512:
        return 512;
    default:
        return 64;
    }
}

size_t DesBitslice::MinPartial(Width width)
{
    // Where a padded batch costs about what the table engine takes for the
    // blocks, counted in instructions: the table engine takes about 670 a
    // block; a batch, with its share of the set-up of a call, about 23600 of
    // uint64_t words, 23100 of SSE2 words, 18600 of AVX2 words, and, from the
    // code's length, some 16000 of AVX-512's 256-bit words.
    switch (width) {
    case Width::Sse2:
        return 36;
    case Width::Avx2:
        return 32;
    case Width::Avx512:
        return 24;
    default:
        return 40;
    }
}

void DesBitslice::Crypt(Width width, unsigned char *dst, const unsigned char *src, size_t blocks,
                        const unsigned char key[16], bool is3Des, bool decipher)
{
    Job job;
    job.is3Des = is3Des;
    job.decipher = decipher;
    for (int s = 0; s < (is3Des ? 2 : 1); ++s) {
        const uint64_t k = KeyWord(key + 8 * s);
        for (int b = 0; b < 64; ++b)
            job.km[s][b] = 0 - ((k >> b) & 1);
    }
    switch (width) {
#ifdef TOLVA_HAVE_X86_WIDTHS
    case Width::Sse2:
        CryptSse2(dst, src, blocks, job);
        return;
    case Width::Avx2:
        CryptAvx2(dst, src, blocks, job);
        return;
    case Width::Avx512:
        CryptAvx512(dst, src, blocks, job);
        return;
#endif
    default:
        CryptPortable(dst, src, blocks, job);
        return;
    }
}
