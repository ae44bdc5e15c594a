#pragma once

#include <QByteArray>

// A plain implementation of the cipher for cross-checking the engine: bits
// one per byte, every permutation looked up position by position. Slow on
// purpose; only tests use it.
class DesReference
{
public:
    // key as for DesCipher::SetKey; false when refused.
    static bool Encrypt(const QByteArray &key, const QByteArray &in, QByteArray *out);
    static bool Decrypt(const QByteArray &key, const QByteArray &in, QByteArray *out);

private:
    static bool Crypt(const QByteArray &key, const QByteArray &in, QByteArray *out, bool decipher);
};
