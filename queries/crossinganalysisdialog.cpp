#include "crossinganalysisdialog.h"

#include "session/registrysession.h"

CrossingAnalysisDialog::CrossingAnalysisDialog(RegistrySession &session, QWidget *parent)
    : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("crossingAnalysisDialog"));
    setWindowTitle(QStringLiteral("Cruzamentos"));
    resize(900, 600);
}
