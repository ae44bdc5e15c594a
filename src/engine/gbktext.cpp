#include "gbktext.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>

namespace GbkText {

namespace {

// One converter of each kind per thread, made once: making one opens the
// system's converter, which cost more than converting the text of a
// container entry. Stateless, so that each text is converted on its own, as
// a new converter would; per thread, because a converter is not shared.
constexpr QStringConverter::Flags kFlags = QStringConverter::Flag::Stateless;

// Made anew after a text it could not convert: a converter keeps its error.
QStringEncoder &Encoder(bool fresh = false)
{
    thread_local std::optional<QStringEncoder> encoder;
    if (fresh || !encoder)
        encoder.emplace("GBK", kFlags);
    return *encoder;
}

QStringDecoder &Decoder()
{
    thread_local QStringDecoder decoder("GBK", kFlags);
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
    if (encoder.hasError()) {
        Encoder(true);
        if (ok)
            *ok = false;
        return bytes;
    }
    if (ok)
        *ok = true;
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
