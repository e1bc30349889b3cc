/*
 * Turns an XML property list into nested Qt values by recursive descent over one stream reader.
 * readValue() picks the type from the element name and calls readDict() or readArray() for
 * containers, which call it back for their members. Each reader must finish on the end of its own
 * element, or its caller would lose its place. A shared ok flag stops the loops at the first bad
 * value.
 */
#include "update/property_list.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

namespace {

// Reads the value whose start element the reader stands on; leaves the reader
// on that element's end. Sets ok false on anything unexpected.
QVariant readValue(QXmlStreamReader& xml, bool& ok);

// Expects keys and values in turn. readNextStartElement() gives false at the end of the dict,
// which ends the loop normally.
QVariantMap readDict(QXmlStreamReader& xml, bool& ok) {
    QVariantMap map;
    while (ok && xml.readNextStartElement()) {
        if (xml.name() != u"key") {
            ok = false;
            break;
        }
        const QString key = xml.readElementText();
        // A key followed by the end of the dict has no value, which is an error.
        if (!xml.readNextStartElement()) {
            ok = false;
            break;
        }
        // When a key occurs twice, the later value replaces the earlier one.
        map.insert(key, readValue(xml, ok));
    }
    return map;
}

QVariantList readArray(QXmlStreamReader& xml, bool& ok) {
    QVariantList list;
    while (ok && xml.readNextStartElement()) list.append(readValue(xml, ok));
    return list;
}

QVariant readValue(QXmlStreamReader& xml, bool& ok) {
    const auto name = xml.name();
    if (name == u"dict") return readDict(xml, ok);
    if (name == u"array") return readArray(xml, ok);
    if (name == u"true" || name == u"false") {
        const bool value = name == u"true";
        // Moves to the closing tag, as the caller expects.
        xml.skipCurrentElement();
        return value;
    }
    // A child element inside a plain value raises an error in the reader, which
    // parsePropertyList() finds at the end.
    const QString text = xml.readElementText();
    if (name == u"string") return text;
    if (name == u"integer") {
        // The conversion sets ok itself: "12x" or a number beyond 64 bits makes the whole list
        // fail.
        const qint64 value = text.trimmed().toLongLong(&ok);
        return value;
    }
    if (name == u"real") {
        const double value = text.trimmed().toDouble(&ok);
        return value;
    }
    // Base64 data is usually wrapped and indented, so all white space is removed first.
    if (name == u"data") return QByteArray::fromBase64(text.simplified().remove(' ').toLatin1());
    if (name == u"date") {
        const QDateTime value = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        ok = value.isValid();
        return value;
    }
    ok = false;
    return {};
}

} // namespace

std::optional<QVariantMap> parsePropertyList(const QByteArray& data) {
    QXmlStreamReader xml(data);
    if (!xml.readNextStartElement() || xml.name() != u"plist") return std::nullopt;
    if (!xml.readNextStartElement() || xml.name() != u"dict") return std::nullopt;
    bool ok = true;
    QVariantMap map = readDict(xml, ok);
    // An XML error, such as a file cut short, ends the loops just like a closing tag, with ok
    // still true; only hasError() shows the difference.
    if (!ok || xml.hasError()) return std::nullopt;
    return map;
}

std::optional<QVariantMap> readPropertyList(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return parsePropertyList(file.readAll());
}
