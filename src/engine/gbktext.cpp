#include "gbktext.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace GbkText {

bool Available()
{
    return QStringEncoder("GBK").isValid() && QStringDecoder("GBK").isValid();
}

QByteArray Encode(const QString &text, bool *ok)
{
    QStringEncoder encoder("GBK");
    if (!encoder.isValid()) {
        if (ok)
            *ok = false;
        return QByteArray();
    }
    QByteArray bytes = encoder.encode(text);
    if (ok)
        *ok = !encoder.hasError();
    return bytes;
}

QString Decode(const QByteArray &bytes)
{
    QStringDecoder decoder("GBK");
    if (!decoder.isValid())
        return QString();
    return decoder.decode(bytes);
}

} // namespace GbkText
