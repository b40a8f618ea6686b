#pragma once

#include <QDebug>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace zav::test {

// What poppler's tools read back from a PDF file the client wrote.

inline QString toolOutput(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << tool << arguments << "failed:" << process.errorString() << process.readAllStandardError();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline int pdfPageCount(const QString &pdf)
{
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s*(\\d+)"), QRegularExpression::MultilineOption);
    return pages.match(toolOutput(QStringLiteral("pdfinfo"), {pdf})).captured(1).toInt();
}

// The first page's size in points.
inline QSizeF pdfPageSize(const QString &pdf)
{
    static const QRegularExpression size(QStringLiteral("^Page size:\\s*([\\d.]+) x ([\\d.]+)"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = size.match(toolOutput(QStringLiteral("pdfinfo"), {pdf}));
    return QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
}

// One page's text with its layout kept (columns stay apart on each line).
inline QString pdfPageText(const QString &pdf, int page)
{
    return toolOutput(QStringLiteral("pdftotext"),
                      {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                       QString::number(page), pdf, QStringLiteral("-")});
}

} // namespace zav::test
