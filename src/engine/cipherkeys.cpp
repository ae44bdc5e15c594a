#include "cipherkeys.h"

#include <atomic>

namespace {

// The keys every deployment uses unless its settings name others. Containers
// written with them open only with them, so they never change.
class DefaultKeys final : public CipherKeys
{
public:
    QByteArray dataKey() const override { return QByteArrayLiteral("Vrl.Data"); }
    QByteArray fieldKey() const override { return QByteArrayLiteral("Vrl.FieldKey"); }
};

std::atomic<const CipherKeys *> g_installed{nullptr};

} // namespace

const CipherKeys &CipherKeys::Current()
{
    const CipherKeys *keys = g_installed.load(std::memory_order_acquire);
    return keys ? *keys : Defaults();
}

void CipherKeys::Install(const CipherKeys *keys)
{
    g_installed.store(keys, std::memory_order_release);
}

const CipherKeys &CipherKeys::Defaults()
{
    static const DefaultKeys defaults;
    return defaults;
}
