#include "gbktext.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace GbkText {

namespace {

// One converter of each kind per thread, made once: making one opens the
// system's converter, which cost more than converting the text of a
// container entry. Per thread, because a converter keeps a state between
// calls; each call starts from a clean one.
QStringEncoder &Encoder()
{
    thread_local QStringEncoder encoder("GBK");
    encoder.resetState();
    return encoder;
}

QStringDecoder &Decoder()
{
    thread_local QStringDecoder decoder("GBK");
    decoder.resetState();
    return decoder;
}

} // namespace

bool Available()
{
    return Encoder().isValid() && Decoder().isValid();
}

QByteArray Encode(const QString &text, bool *ok)
{
    QStringEncoder &encoder = Encoder();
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
    QStringDecoder &decoder = Decoder();
    if (!decoder.isValid())
        return QString();
    return decoder.decode(bytes);
}

} // namespace GbkText
