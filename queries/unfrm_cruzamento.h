#pragma once

#include <QDialog>
#include <QPointer>

// The crossing analysis: a stallion against the daughters of a maternal grandsire.
class Tfrm_cruzamento : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_cruzamento(QWidget *owner = nullptr);

public slots:
    void FormCreate();
};

// The one crossing form, made at start-up and reused the first time it is asked for.
extern QPointer<Tfrm_cruzamento> frm_cruzamento;
