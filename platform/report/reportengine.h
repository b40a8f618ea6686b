#pragma once

#include <QDateTime>
#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>

#include <deque>

#include "platform/report/reportband.h"
#include "platform/report/reportsection.h"

class QPagedPaintDevice;
class QWidget;

namespace zav {

class ReportDataSource;

// A banded report painted with QPainter, to a PDF file or through the print preview.
//
// A page header and a page footer on every page; a title once at the start and a summary once
// at the end; between them the sections, one after the other, each over its own data source.
// Positions and sizes are in millimetres; fonts default to "Arial" 9 pt (see
// installReportFontSubstitutes()). The report is laid out twice per output: once to count the
// pages, so that "Página n de m" is right, and once to paint them.
//
// Data sources are not owned and must outlive the report's printing.
class ReportEngine
{
public:
    ReportEngine();

    void setPageSize(const QPageSize &size) { m_pageSize = size; }
    QPageSize pageSize() const { return m_pageSize; }
    void setOrientation(QPageLayout::Orientation orientation) { m_orientation = orientation; }
    QPageLayout::Orientation orientation() const { return m_orientation; }
    void setMargins(const QMarginsF &millimetres) { m_margins = millimetres; }
    QMarginsF margins() const { return m_margins; }
    void setDefaultFont(const QFont &font) { m_defaultFont = font; }
    QFont defaultFont() const { return m_defaultFont; }
    // The PDF's title and the print job's name.
    void setDocumentTitle(const QString &title) { m_documentTitle = title; }
    QString documentTitle() const { return m_documentTitle; }
    // The moment printed by the date/time system values; when unset, the moment of printing.
    void setPrintDateTime(const QDateTime &moment) { m_printDateTime = moment; }
    QDateTime printDateTime() const { return m_printDateTime; }

    ReportBand &pageHeader() { return m_pageHeader; }
    ReportBand &pageFooter() { return m_pageFooter; }
    ReportBand &title() { return m_title; }
    ReportBand &summary() { return m_summary; }
    const ReportBand &pageHeader() const { return m_pageHeader; }
    const ReportBand &pageFooter() const { return m_pageFooter; }
    const ReportBand &title() const { return m_title; }
    const ReportBand &summary() const { return m_summary; }

    ReportSection &addSection(const ReportDataSource *source);
    const std::deque<ReportSection> &sections() const { return m_sections; }

    // The page size and orientation with no device margins: the report draws its own.
    QPageLayout pageLayout() const;

    // Lays the report out on `device` and paints all its pages there. The device must be
    // unpainted and set to paint from the paper's corner (no margins, or a full-page printer);
    // its page size is taken as it is, so a size or orientation chosen in the print preview
    // wins. Returns false when painting could not begin.
    bool paint(QPagedPaintDevice *device) const;
    bool printToPdf(const QString &fileName, QString *error = nullptr) const;
    // Shows the pages in a modal print preview; its print button goes through the print dialog.
    void preview(QWidget *parent) const;

private:
    QPageSize m_pageSize;
    QPageLayout::Orientation m_orientation = QPageLayout::Portrait;
    QMarginsF m_margins;
    QFont m_defaultFont;
    QString m_documentTitle;
    QDateTime m_printDateTime;
    ReportBand m_pageHeader;
    ReportBand m_pageFooter;
    ReportBand m_title;
    ReportBand m_summary;
    std::deque<ReportSection> m_sections;
};

} // namespace zav
