/*
 * Encodes the text to GBK and compares the byte count with the field's limit.
 */
#include "gbkfield.h"

#include "gbktext.h"

bool FitsGbkField(const QString &text, EncHeader::Field field)
{
    bool ok = false;
    const QByteArray bytes = GbkText::Encode(text, &ok);
    return ok && bytes.size() <= EncHeader::FieldLimit(field);
}
