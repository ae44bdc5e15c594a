#pragma once

#include <cstddef>
#include <cstdint>

// The cipher's bulk path: a batch of blocks under one key at once, with bit
// b of every block of the batch in one machine word (bitslicing). The rounds
// become boolean operations on whole words, and every permutation is a choice
// of word. Gives exactly the bytes of the table engine in DesCipher.
class DesBitslice
{
public:
    enum class Width {
        Portable, // uint64_t, 64 blocks a batch, on every CPU
        Sse2,     // 128 blocks a batch, on every x86-64 CPU
        Avx2,     // 256 blocks a batch
        Avx512,   // 512 blocks a batch, a last one of up to 256 in 256-bit words
    };

    // Whether this CPU (and its operating system) runs the width.
    static bool Runs(Width width);
    // The widest width this CPU runs.
    static Width Widest();
    // Blocks a batch.
    static size_t Lanes(Width width);
    // The fewest blocks of a last, partial batch for which a padded batch
    // costs less than the table engine.
    static size_t MinPartial(Width width);

    // Enciphers or deciphers `blocks` blocks of 8 bytes from src into dst
    // with the key set as DesCipher holds it (16 bytes, zero-padded; the
    // second half only in triple mode). dst may equal src; they must not
    // overlap otherwise. The width must be one that Runs().
    static void Crypt(Width width, unsigned char *dst, const unsigned char *src, size_t blocks,
                      const unsigned char key[16], bool is3Des, bool decipher);
};
