/*
 * Implements the reference cipher with one bit per array element, so that every permutation is a
 * plain table lookup. Crypt builds one or two 16-round key schedules from the key. It runs each
 * full 8-byte block through Block once, or three times when the key is long, and passes leftover
 * tail bytes through Tail. Block applies the tables in this order: initial permutation, sixteen
 * rounds of RoundFunction, then the final permutation.
 */
#include "desreference.h"

#include <cstring>

namespace {

// Position tables, 1-based as Permute reads them: kIp is applied before the rounds and kFp after
// them, kE widens 32 bits to 48 and kP reorders the S-box output. kPc1 picks 56 key bits and kPc2
// picks 48 of those per round. kShifts gives the rotation per round and kS holds eight boxes of
// four rows by sixteen columns.
const int kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                     62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                     57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                     61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
const int kFp[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                     38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                     36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                     34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
const int kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
const int kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
const int kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                      35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                      46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const int kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                      26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                      51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
const int kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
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

using Bits = unsigned char;

// Bit j of byte i (j = 0 the least significant) goes to position 8i + j + 1,
// stored here at index 8i + j.
void BytesToBits(const unsigned char *in, int bytes, Bits *out)
{
    for (int i = 0; i < bytes; ++i)
        for (int j = 0; j < 8; ++j)
            out[8 * i + j] = (in[i] >> j) & 1;
}

// The exact inverse of BytesToBits, rebuilding each byte with the least significant bit first.
void BitsToBytes(const Bits *in, int bytes, unsigned char *out)
{
    for (int i = 0; i < bytes; ++i) {
        out[i] = 0;
        for (int j = 0; j < 8; ++j)
            out[i] |= in[8 * i + j] << j;
    }
}

// Table entries count from 1, hence the -1; n is the length of the output, which may differ from
// the length of the input.
void Permute(Bits *out, const Bits *in, const int *table, int n)
{
    for (int k = 0; k < n; ++k)
        out[k] = in[table[k] - 1];
}

// Rotates a 28-bit half left by moving every bit one place toward index 0 and wrapping the first
// bit to 27, repeated by times.
void RotateLeft(Bits *half, int by)
{
    for (int s = 0; s < by; ++s) {
        const Bits first = half[0];
        for (int i = 0; i < 27; ++i)
            half[i] = half[i + 1];
        half[27] = first;
    }
}

// The two 28-bit halves of cd rotate separately, and the rotations accumulate from round to round.
// The shifts add up to 28 (four 1s and twelve 2s), so after round 16 each half is back where it
// started.
void KeySchedule(const unsigned char key[8], Bits sub[16][48])
{
    Bits bits[64], cd[56];
    BytesToBits(key, 8, bits);
    Permute(cd, bits, kPc1, 56);
    for (int i = 0; i < 16; ++i) {
        RotateLeft(cd, kShifts[i]);
        RotateLeft(cd + 28, kShifts[i]);
        Permute(sub[i], cd, kPc2, 48);
    }
}

void RoundFunction(const Bits r[32], const Bits k[48], Bits out[32])
{
    Bits e[48], s[32];
    Permute(e, r, kE, 48);
    for (int i = 0; i < 48; ++i)
        e[i] ^= k[i];
    for (int box = 0; box < 8; ++box) {
        const Bits *b = e + 6 * box;
        // The outer bits choose the row and the middle four choose the column. For example, bits
        // 1,0,0,0,0,1 give row 3, column 0, which for box 0 is 15, stored as bits 1,1,1,1 with the
        // least significant first.
        const int row = 2 * b[0] + b[5];
        const int col = 8 * b[1] + 4 * b[2] + 2 * b[3] + b[4];
        const int v = kS[box][row][col];
        for (int t = 0; t < 4; ++t)
            s[4 * box + t] = (v >> t) & 1;
    }
    Permute(out, s, kP, 32);
}

// The rounds work in place on the halves a and b, which are not swapped before the final
// permutation.
void Block(unsigned char block[8], Bits sub[16][48], bool decipher)
{
    Bits bits[64], ab[64], f[32], t[32];
    BytesToBits(block, 8, bits);
    Permute(ab, bits, kIp, 64);
    Bits *a = ab, *b = ab + 32;
    for (int n = 0; n < 16; ++n) {
        // Each encipher round turns (a, b) into (b, a ^ f(b)).
        if (!decipher) {
            RoundFunction(b, sub[n], f);
            for (int i = 0; i < 32; ++i) {
                t[i] = b[i];
                b[i] = a[i] ^ f[i];
                a[i] = t[i];
            }
        } else {
            // Each decipher round undoes one encipher round: with the subkeys in reverse order,
            // (a, b) becomes (b ^ f(a), a), which recovers the earlier halves.
            RoundFunction(a, sub[15 - n], f);
            for (int i = 0; i < 32; ++i) {
                t[i] = a[i];
                a[i] = b[i] ^ f[i];
                b[i] = t[i];
            }
        }
    }
    Permute(bits, ab, kFp, 64);
    BitsToBytes(bits, 8, block);
}

// Used for bytes past the last full block: it keeps the top two bits and reverses the order of the
// low six. For example, 0x01 becomes 0x20. Doing this twice gives the byte back, so Encrypt and
// Decrypt apply the same step.
unsigned char Tail(unsigned char x)
{
    unsigned char r = x & 0xC0;
    for (int i = 0; i < 6; ++i)
        if ((x >> i) & 1)
            r |= 1 << (5 - i);
    return r;
}

} // namespace

bool DesReference::Encrypt(const QByteArray &key, const QByteArray &in, QByteArray *out)
{
    return Crypt(key, in, out, false);
}

bool DesReference::Decrypt(const QByteArray &key, const QByteArray &in, QByteArray *out)
{
    return Crypt(key, in, out, true);
}

bool DesReference::Crypt(const QByteArray &key, const QByteArray &in, QByteArray *out,
                         bool decipher)
{
    // The key ends at its first NUL byte. Reading at most 17 bytes is enough to tell an over-long
    // key, which is refused along with an empty one.
    const size_t n = strnlen(key.constData(), 17);
    if (n == 0 || n > 16)
        return false;
    // A key shorter than 8 or 16 bytes is padded with zero bytes.
    unsigned char keyBuf[16] = {};
    std::memcpy(keyBuf, key.constData(), n);
    Bits sub[2][16][48];
    KeySchedule(keyBuf, sub[0]);
    // A key of 9 to 16 bytes takes its first 8 bytes as one key and the rest, zero-padded, as the
    // second. For example, a 10-byte key gives a second key of bytes 8 and 9 followed by six
    // zeros.
    const bool triple = n > 8;
    if (triple)
        KeySchedule(keyBuf + 8, sub[1]);

    *out = in;
    auto *data = reinterpret_cast<unsigned char *>(out->data());
    const int len = int(in.size());
    // The largest multiple of 8: with len 13, m is 8, so one block is enciphered and five bytes go
    // through Tail.
    const int m = len - len % 8;
    for (int pos = 0; pos < m; pos += 8) {
        Block(data + pos, sub[0], decipher);
        if (triple) {
            // Enciphering runs K1 forward, K2 backward, K1 forward, and deciphering flips each
            // direction. Because the pattern is symmetric, the same order of calls undoes it.
            Block(data + pos, sub[1], !decipher);
            Block(data + pos, sub[0], decipher);
        }
    }
    for (int pos = m; pos < len; ++pos)
        data[pos] = Tail(data[pos]);
    return true;
}
