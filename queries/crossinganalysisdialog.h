#pragma once

#include <QDialog>

class RegistrySession;

// The crossing analysis: a stallion against the daughters of a maternal grandsire.
class CrossingAnalysisDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CrossingAnalysisDialog(RegistrySession &session, QWidget *parent = nullptr);

private:
    RegistrySession &m_session;
};
