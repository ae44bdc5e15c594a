#pragma once

#include <QByteArray>

// The two keys of the cipher are settings of the deployment. The engine reads
// them through this interface; the program installs the loaded deployment
// settings, tests install keys of their own.
class CipherKeys
{
public:
    virtual ~CipherKeys() = default;
    // Each key is returned without a terminating zero; QByteArray keeps one
    // behind its data, so constData() can be passed as a zero-ended key.
    virtual QByteArray dataKey() const = 0;  // 8 bytes, single DES
    virtual QByteArray fieldKey() const = 0; // 12 bytes, two-key triple DES

    // The keys in force: the installed ones, or the defaults when nothing is
    // installed. The installed object must outlive its use.
    static const CipherKeys &Current();
    static void Install(const CipherKeys *keys); // nullptr restores the defaults
    static const CipherKeys &Defaults();
};
