#pragma once

#include <array>

#include <QMainWindow>
#include <QPointer>

class CrossingAnalysisDialog;
class QGroupBox;
class QLabel;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class RegistrySession;
namespace zav {
class ClientDataSet;
}

// The program's shell: greets the member, offers every function through its menu, shows
// the pending-payment panel, checks hourly for a newer release and cleans up on exit. It
// opens each form with the session and owns it while it is shown.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Built once the member has logged in: it greets him by name.
    explicit MainWindow(RegistrySession &session, QWidget *parent = nullptr);

    // The crossing analysis is made once at start-up and used the first time it is asked for.
    void createCrossingAnalysis();

    QLabel *releaseLabel;
    QLabel *memberNameLabel;
    QLabel *welcomeLabel;
    QLabel *updateCheckLabel;
    QGroupBox *pendingPanel;
    QPushButton *payButton;
    // Entries paid whose commit was interrupted: how many, and the way to finish them.
    QGroupBox *awaitingCommitPanel;
    QLabel *awaitingCommitLabel;
    QPushButton *finishPaymentsButton;
    QPushButton *updateButton;
    QTimer *updateTimer;
    QSystemTrayIcon *trayIcon;

    // The program file the update button starts, in the program's folder.
    static constexpr const char *updaterProgram = "VOVAVAZE_VARIZI.EXE";

public slots:
    // Shows his open entries in the panels; returns the paid ones the registry holds open.
    int countPendingEntries();
    void deletePendingEntries();
    // Opens the payment form when a confirmed payment was interrupted before its commit.
    void finishInterruptedPayments();
    void checkForUpdate();
    void startUpdater();
    void openPayment();
    void openBirthEntry();
    void openPassageEntry();
    void openDeathNotice();
    void openCoveringEntry();
    void openHerd();
    void openPedigree();
    void openCrossingAnalysis();
    void openPlannedMating();
    void openStatement();
    void openOpenSlips();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenu();
    void greet();
    // Steps shared by the menu entries: the refusal while an update is pending, the form with
    // the member's farms and its modal run; false when refused. The entry forms recount the
    // pending entries afterwards.
    template <typename Form> bool runFarmForm(const QString &refusal);
    template <typename Form> void runEntryForm(const QString &refusal);
    bool refuseWhileUpdating(const QString &refusal);
    // Shows how many paid entries wait for their commit (none hides the panel; less than
    // none: some, the number not known while the server is away).
    void showAwaitingCommit(int entries);

    static const QString unpaidCondition;

    RegistrySession &m_session;
    std::array<zav::ClientDataSet *, 3> m_openEntries{}; // one per table of pending entries
    QPointer<CrossingAnalysisDialog> m_crossingAnalysis;
};
