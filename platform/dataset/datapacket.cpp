/*
 * Reads an XML data packet in one pass, collecting each FIELD element as a field definition and
 * each ROW element's attributes, then rebuilds the dataset from them. The whole file is parsed
 * before the dataset is touched, so a file that fails to parse, or has no DATAPACKET or no named
 * field, throws and leaves the dataset as it was.
 */
#include "datapacket.h"

#include <QFile>
#include <QXmlStreamReader>

namespace zav {

namespace {

// Compares case-insensitively, so "I4" and "i4" both give Integer; any type not listed here falls
// back to String.
wire::FieldType typeOf(const QString &fieldtype)
{
    const QString t = fieldtype.toLower();
    if (t == QLatin1String("i4") || t == QLatin1String("i2") || t == QLatin1String("i8"))
        return wire::FieldType::Integer;
    if (t == QLatin1String("r8") || t == QLatin1String("fixed"))
        return wire::FieldType::Float;
    if (t == QLatin1String("boolean"))
        return wire::FieldType::Boolean;
    if (t == QLatin1String("date") || t == QLatin1String("datetime") || t == QLatin1String("sqldatetime"))
        return wire::FieldType::DateTime;
    return wire::FieldType::String;
}

} // namespace

void loadDataPacket(ClientDataSet &dataSet, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw DataSetError(QStringLiteral("Não foi possível abrir o arquivo %1").arg(fileName));
    QXmlStreamReader xml(&file);
    QList<wire::FieldDef> fields;
    QList<QXmlStreamAttributes> rows;
    bool sawPacket = false;
    while (!xml.atEnd()) {
        // Only start elements are handled; FIELD and ROW are recognized by name wherever they sit
        // in the tree.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("DATAPACKET")) {
            sawPacket = true;
        } else if (name == QLatin1String("FIELD")) {
            const auto attributes = xml.attributes();
            wire::FieldDef def;
            def.name = attributes.value(QLatin1String("attrname")).toString();
            def.type = typeOf(attributes.value(QLatin1String("fieldtype")).toString());
            // A missing or non-numeric WIDTH reads as 0.
            def.size = attributes.value(QLatin1String("WIDTH")).toInt();
            // A FIELD without attrname is dropped, so its values in the rows are never read.
            if (!def.name.isEmpty())
                fields << def;
        } else if (name == QLatin1String("ROW")) {
            rows << xml.attributes();
        }
    }
    if (xml.hasError() || !sawPacket || fields.isEmpty())
        throw DataSetError(QStringLiteral("O arquivo %1 não é um pacote de dados válido").arg(fileName));

    // Closing and recreating happens only after every check above has passed.
    dataSet.close();
    dataSet.setFieldDefs(fields);
    dataSet.createDataSet();
    for (const QXmlStreamAttributes &row : rows) {
        dataSet.append();
        for (const wire::FieldDef &def : fields)
            if (row.hasAttribute(def.name))
                dataSet.fieldByName(def.name).setValue(row.value(def.name).toString());
        dataSet.post();
    }
    dataSet.first();
}

} // namespace zav
