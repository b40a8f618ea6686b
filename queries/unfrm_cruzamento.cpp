/*
 * Builds the "Cruzamentos" dialog, naming it and giving it its title, and has FormCreate size it
 * to 900 by 600.
 */
#include "unfrm_cruzamento.h"

QPointer<Tfrm_cruzamento> frm_cruzamento;

Tfrm_cruzamento::Tfrm_cruzamento(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frm_cruzamento"));
    setWindowTitle(QStringLiteral("Cruzamentos"));
    FormCreate();
}

void Tfrm_cruzamento::FormCreate()
{
    resize(900, 600);
}
