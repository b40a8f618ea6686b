#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class RegistrySession;
namespace zav {
class MarkingsEditor;
}

// The birth form's markings page: the foal's markings drawn in red over the horse chart with
// the tools, line widths and ready-made signs, or a scanned chart loaded; "Transmitir a
// Resenha" and "Cancelar Lançamento" are the form's to handle.
class MarkingsPage : public QWidget
{
    Q_OBJECT
public:
    MarkingsPage(RegistrySession &session, QWidget *parent = nullptr);

    // The page's parts, named as their objectName; public so tests can drive them.
    zav::MarkingsEditor *editor;
    QPushButton *loadScannedButton;
    QPushButton *transmitButton;
    QPushButton *clearButton;
    QPushButton *cancelButton;
    QPushButton *zoomInButton;
    QPushButton *zoomOutButton;
    QPushButton *undoButton;
    QPushButton *redoButton;
    QList<QToolButton *> toolButtons; // pan, pen, line, rectangle, ellipse, text
    QToolButton *textToolButton;
    QList<QToolButton *> widthButtons; // 1, 2, 4 and 6 pixels
    QList<QToolButton *> signButtons;  // the twelve signs
    QLabel *mousePositionLabel;

    // Where "res.jpg" and "sinal.bmp" are written, with a trailing separator.
    QString workingFolder;

    // The sign pictures, in the order of signButtons.
    static QStringList signResources();

public slots:
    // A new birth starts from the clean chart, drawn in red with transparent fills.
    void prepare();
    void clearPicture();
    void loadScannedChart();
    void chooseTool(int mode);
    void chooseLineWidth(int width);
    void pasteSign(int index);
    void placeText(const QPoint &at);
    void showMousePosition(const QPoint &at);
    void zoomIn();
    void zoomOut();

private:
    QWidget *buildTools();
    QWidget *buildSigns();
    // Writes the chart to "res.jpg" and loads it; false (with the member told why) when the
    // working folder does not take the file.
    bool loadCleanChart();
    bool writeWorkingFile(const QString &name, const QByteArray &bytes);

    RegistrySession &m_session;
};
