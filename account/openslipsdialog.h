#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class RegistrySession;
namespace zav {
class Browser;
class ClientDataSet;
class DataGrid;
class FarmChooser;
class PageControl;
} // namespace zav

// The open bank slips of a farm: the slips the registry issued to one of the member's farms
// that are still unpaid, earliest due date first; a double click (or Enter) on one shows the
// bank's slip page in the embedded browser, where the member prints and pays it.
class OpenSlipsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit OpenSlipsDialog(RegistrySession &session, QWidget *parent = nullptr);

    // Tests put a recording browser here.
    void setBrowser(zav::Browser *browser);

    // The bank's slip page of a slip number, as the bank expects it: the merchant identifier in
    // the path and again as Merchantid, the slip number unpadded as orderid.
    QString slipAddress(qint64 slipNumber) const;

    // The form's parts, named as their objectName; public so tests can drive them.
    zav::PageControl *pages;
    QWidget *slipsPage;
    QWidget *slipPage;
    zav::FarmChooser *farmChooser;
    QPushButton *processButton;
    QPushButton *closeButton;
    zav::DataGrid *slipsGrid;
    QLabel *totalLabel;
    QPushButton *backButton;
    zav::Browser *browser;

    zav::ClientDataSet *openSlips; // zqbolint2

public slots:
    void processSlips();
    void showSlip();
    void backToSlips();

private:
    void buildSlipsPage();
    void buildSlipPage();
    void showTotal();

    RegistrySession &m_session;
};
