#pragma once

#include "desbitslice.h"

#include <cstdint>

// A DES variant on 8-byte blocks in ECB mode: single DES for keys of 1-8
// bytes, two-key triple DES (E-D-E) for keys of 9-16 bytes, and a keyless
// transform for the bytes that do not fill a last block. It differs from
// FIPS 46 in bit order within bytes, S-box output order and the missing final
// swap, so no library DES can replace it.
class DesCipher
{
public:
    DesCipher(); // all-zero round keys, single mode

    // key ends at its first zero byte; refused when null, empty or > 16 bytes.
    bool SetKey(const char *key);
    // dst may equal src. A null key keeps the key in force.
    bool Encrypt(char *dst, const char *src, uint32_t len, const char *key = nullptr);
    bool Decrypt(char *dst, const char *src, uint32_t len, const char *key = nullptr);

    // The engine for whole blocks. Best: the widest bitsliced one this CPU
    // runs, with the table engine for what does not fill enough of a batch.
    // The others are for tests and benchmarks, which compare them; a kernel
    // the CPU cannot run (see Runs) is taken as Best.
    enum class Kernel { Best, Table, Portable, Sse2, Avx2, Avx512 };
    void UseKernel(Kernel kernel) { m_kernel = kernel; }
    static bool Runs(Kernel kernel);

private:
    // Implementation-defined: the round keys in packed form.
    void DesKeySchedule(const unsigned char key[8], uint64_t subKeys[16]);
    uint64_t DesBlock(uint64_t block, const uint64_t subKeys[16], bool decipher) const;
    static unsigned char TailTransform(unsigned char x);
    bool Crypt(char *dst, const char *src, uint32_t len, const char *key, bool decipher);

    uint64_t m_subKeys[2][16];
    bool m_is3Des = false;
    unsigned char m_keyBuf[16];
    Kernel m_kernel = Kernel::Best;
};

// CryptRecord: an int32 little-endian byte count followed by that many
// enciphered bytes, at the start of a text field of fieldSize bytes; the rest
// of the field is zero. A null key stands for the deployment's fieldKey.

// Writes the record of len bytes of plain into the field rec[0..fieldSize).
// Refused (false, field untouched) when len < 0 or len > fieldSize - 4, so
// a text too long for its field is never cut. The rest of the field is zeroed.
bool EncryptToRecord(const char *plain, char *rec, int len, const char *key, int fieldSize);

// Deciphers the record in rec[0..fieldSize) into out[0..outSize). Refused
// (false) when the record's length is negative, beyond fieldSize - 4, or not
// below outSize (the caller reads the result as zero-terminated text); out is
// then cleared whole. On success exactly the record's bytes of out are
// written; no terminating zero is added.
bool DecryptRecord(const char *rec, char *out, const char *key, int fieldSize, int outSize);

bool EncryptBuffer(const char *in, char *out, int len, const char *key);
bool DecryptBuffer(const char *in, char *out, int len, const char *key);

bool XorScramble(const char *in, char *out, int len);
char *MakeRandomKey(char *out); // 9 bytes: 8 non-zero key bytes and a zero

bool PackNibbles(char *dst, const char *src, uint32_t n);
bool UnpackNibbles(char *dst, const char *src, uint32_t n);
int HexToNibbles(char *dst, const char *src, uint32_t n);
int NibblesToHex(char *dst, const char *src, uint32_t n);
