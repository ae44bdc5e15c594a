/*
 * Reads a deployment's two cipher keys and its window status text from an INI file, on top of the
 * defaults of CipherKeys. Load checks that the file can be read, then passes each key through
 * ReadKey, which checks it is hexadecimal, of the right length and free of zero bytes. Both keys
 * are read into locals, so the members change only once every key has passed. DefaultPath chooses
 * which file Load is given.
 */
#include "deploymentsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace {

// Strips a trailing "; comment" and blanks in case the INI reader left them.
QString WithoutComment(QString text)
{
    const qsizetype semicolon = text.indexOf(u';');
    if (semicolon >= 0)
        text.truncate(semicolon);
    return text.trimmed();
}

bool IsHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Reads the key `name` of [cipher]: absent leaves *key alone; present it must
// be exactly `length` bytes in hexadecimal, none of them zero.
bool ReadKey(const QSettings &settings, const QString &name, int length, QByteArray *key,
             QString *error)
{
    const QString entry = QStringLiteral("cipher/") + name;
    // An absent entry returns true and leaves both *key and *error untouched, so the caller's
    // default stays.
    if (!settings.contains(entry))
        return true;
    const QVariant value = settings.value(entry);
    const auto fail = [&](const QString &why) {
        *error = QStringLiteral("Deployment setting \"%1\": %2").arg(name, why);
        return false;
    };
    // A comma makes the INI reader return a list: not a hexadecimal key.
    if (value.typeId() != QMetaType::QString)
        return fail(QStringLiteral("not hexadecimal"));
    const QString text = WithoutComment(value.toString());
    for (const QChar c : text)
        if (!IsHexDigit(c))
            return fail(QStringLiteral("not hexadecimal"));
    // Length is checked after the digits, so a 22-digit fieldKey fails with "must be 12 bytes (24
    // hexadecimal digits), found 22 digits".
    if (text.size() != 2 * length)
        return fail(QStringLiteral("must be %1 bytes (%2 hexadecimal digits), found %3 digits")
                        .arg(length)
                        .arg(2 * length)
                        .arg(text.size()));
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    // A zero byte would cut the key short, because DesCipher::SetKey measures the key with
    // strnlen. A pair such as "00" is refused for that reason.
    if (bytes.contains('\0'))
        return fail(QStringLiteral("holds a zero byte"));
    *key = bytes;
    return true;
}

} // namespace

DeploymentSettings::DeploymentSettings()
    : m_dataKey(CipherKeys::Defaults().dataKey()), m_fieldKey(CipherKeys::Defaults().fieldKey())
{
}

bool DeploymentSettings::Load(const QString &path)
{
    m_errorString.clear();
    // A missing file is not an error: every setting keeps its default.
    if (!QFileInfo::exists(path))
        return true;
    if (!QFileInfo(path).isReadable()) {
        m_errorString = QStringLiteral("Deployment settings %1 cannot be read")
                            .arg(QDir::toNativeSeparators(path));
        return false;
    }
    const QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        m_errorString = QStringLiteral("Deployment settings %1 cannot be read")
                            .arg(QDir::toNativeSeparators(path));
        return false;
    }
    // These are copies, so a broken fieldKey leaves m_dataKey at its old value even after dataKey
    // has parsed.
    QByteArray dataKey = m_dataKey;
    QByteArray fieldKey = m_fieldKey;
    if (!ReadKey(settings, QStringLiteral("dataKey"), 8, &dataKey, &m_errorString) ||
        !ReadKey(settings, QStringLiteral("fieldKey"), 12, &fieldKey, &m_errorString))
        return false;
    // The current text is the fallback, so a missing statusText entry keeps it unchanged.
    const QVariant status = settings.value(QStringLiteral("window/statusText"), m_statusText);
    // An unquoted comma splits the value into a list; the text is meant whole.
    m_statusText = status.typeId() == QMetaType::QStringList
                       ? status.toStringList().join(QStringLiteral(", "))
                       : status.toString();
    m_dataKey = dataKey;
    m_fieldKey = fieldKey;
    return true;
}

QString DeploymentSettings::errorString() const
{
    return m_errorString;
}

QByteArray DeploymentSettings::dataKey() const
{
    return m_dataKey;
}

QByteArray DeploymentSettings::fieldKey() const
{
    return m_fieldKey;
}

QString DeploymentSettings::statusText() const
{
    return m_statusText;
}

QString DeploymentSettings::DefaultPath()
{
    // An empty variable counts as unset.
    const QString fromEnv = qEnvironmentVariable("TOLVA_DEPLOYMENT");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/deployment.ini");
}
