#pragma once

#include <QDate>
#include <QDateTime>
#include <QDialog>

#include <functional>
#include <optional>

#include "deathnoticereport.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RegistrySession;
namespace zav {
class ClientDataSet;
class DataGrid;
class DateEdit;
class FarmChooser;
class PageControl;
class ReportEngine;
} // namespace zav

// Tells the registry that an animal of one of the member's farms has died or has been removed
// from racing from a given date on. Unlike the other entries a notice is not pending and not
// paid: confirmed with the member's signature word, it is written at once into ZQCOMUNICADO3,
// free of charge, and its protocol is offered as a PDF file and on the printer.
//
// Pages: the farm and its living animals; the kind and the date; the summary and the
// signature word.
class DeathNoticeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DeathNoticeDialog(RegistrySession &session, QWidget *parent = nullptr);

    // Tests put a stand-in for the print preview here.
    void setPreview(std::function<void(const zav::ReportEngine &)> preview) { m_preview = std::move(preview); }

    // The form's parts, named as their objectName; public so tests can drive them.
    zav::PageControl *pages;
    QWidget *animalPage;
    QWidget *kindAndDatePage;
    QWidget *signaturePage;

    zav::FarmChooser *farmChooser;
    zav::DataGrid *animalsGrid;
    QLabel *animalNameLabel;
    QComboBox *kindCombo; // description shown, "morto" or "afastado" as item data
    zav::DateEdit *effectiveDateEdit;
    QPushButton *summaryButton;
    QPushButton *backButton;
    QLabel *summaryLabel;
    QLineEdit *signatureEdit;
    QPushButton *confirmButton;
    QPushButton *cancelButton;

    zav::ClientDataSet *animals;      // the farm's animals neither dead nor removed
    zav::ClientDataSet *ownership;    // whether the chosen animal is still the farm's
    zav::ClientDataSet *noticeWriter; // runs the INSERT of a new notice
    zav::ClientDataSet *notices;      // ZQCOMUNICADO3: the new notice, read back and completed

    // The server's clock at the last confirmation, and the protocol number it produced.
    QDateTime filedAt;
    QString protocolNumber;

public slots:
    void chooseFarm();
    void chooseAnimal();
    void showSummary();
    void backToAnimals();
    void confirmNotice();

private:
    struct ChosenAnimal
    {
        QString registration;
        QString name;
    };

    // A notice as it was sent to be written, kept until the server's answer says what became
    // of it.
    struct SentNotice
    {
        QString registration;
        QString effectiveFrom; // as the SQL text writes it
        QString code;          // the notice's own, the last part of its protocol number
        DeathNoticeProtocol protocol;
    };

    void buildAnimalPage();
    void buildKindAndDatePage();
    void buildSignaturePage();
    bool refuseIfIncomplete();
    bool refuseIfNoLongerOfTheFarm();
    void writeNotice(const SentNotice &notice);
    void completeNotice(const QString &code);
    bool settleLostAnswer(bool justLost);
    DeathNoticeProtocol recordedProtocol();
    void offerProtocol(const DeathNoticeProtocol &notice);

    RegistrySession &m_session;
    ChosenAnimal m_animal;
    std::optional<SentNotice> m_unsettled; // sent, and what became of it not yet known
    std::function<void(const zav::ReportEngine &)> m_preview;
};
