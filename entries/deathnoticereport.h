#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace zav {
class ReportEngine;
} // namespace zav

// What the protocol of a death or removal notice prints.
struct DeathNoticeProtocol
{
    QString protocolNumber;  // "WE.yyyymmdd.00000.nnnnnn.001" and the notice's code
    QDateTime filedAt;       // the server's clock when the notice was confirmed
    double fee = 0;          // a notice is free of charge
    QString signedBy;        // the member's name
    QString kindDescription; // "Morto" or "Afastado das atividades do Turf"
    QString animalName;
    QDate effectiveFrom; // the date the animal counts as dead or removed from
};

// The protocol of one death or removal notice: A4 portrait, Arial Narrow 10, one box with the
// protocol, its date, the fee and who signed it, and one box saying what was communicated.
// Replaces whatever the engine held; the values are written into the layout, so the engine
// needs no data source.
void buildDeathNoticeProtocolReport(zav::ReportEngine &report, const DeathNoticeProtocol &notice);
