#include <QtTest>

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>

#include "app/unfrm_senha.h"
#include "app/unzav_online.h"
#include "support/clientsession.h"

using namespace zav;
using test::ClientSession;
using test::RegistryFixture;

namespace {

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void addMember(RegistryFixture &registry, const QString &cod, const QString &nome, const QString &senha,
               const QString &assinatura = QStringLiteral("FERRADURA"))
{
    registry.insert("socios_net", {{"cod_net", cod}, {"nom_net", nome}, {"sen_net", senha}, {"asin_net", assinatura}});
}

void addPending(RegistryFixture &registry, const char *table, const QString &usuario, int incremento,
                bool closed = false)
{
    QVariantMap row{{"incremento", incremento}, {"haras_lanc", "H00001"}, {"cod_usu", usuario}, {"valor", 10.0}};
    if (closed)
        row.insert("data_fechamento", wire::naiveDateTime(QDate(2013, 1, 5)));
    registry.insert(table, row);
}

bool tryLogin(Tfrm_senha &window, const QString &usuario, const QString &senha)
{
    window.ed_usu->setText(usuario);
    window.ed_sen->setText(senha);
    window.BitBtn1Click();
    return window.senha_ok;
}

bool closeAccepted(Tfrm_principal &window)
{
    QCloseEvent event;
    QCoreApplication::sendEvent(&window, &event);
    return event.isAccepted();
}

} // namespace

class TstShell : public QObject
{
    Q_OBJECT
private slots:
    void startUp_data();
    void startUp();
    void loginTrimsAndUpperCasesThePassword();
    void loginQuotesWhatIsTyped();
    void threeFailuresEndTheProgram();
    void loginWindowCannotBeClosedBeforeSuccess();
    void pendingPanelCountsOnlyThisUsersOpenRows();
    void closingAsksAndDeletesOnlyThisUsersOpenRows();
    void newerReleaseShowsTheButtonAndRefusesTheMenu();
    void silentWhenTheVersionServerIsDown();
    void updateButtonStartsTheUpdaterAndEnds();
};

void TstShell::startUp_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<bool>("connects");
    QTest::newRow("missing file") << "missing" << false;
    QTest::newRow("not a data packet") << "garbage" << false;
    QTest::newRow("no row") << "norow" << false;
    QTest::newRow("tipo with a blank") << " IP" << false;
    QTest::newRow("empty ip") << "IP-empty" << false;
    QTest::newRow("server down") << "IP-down" << false;
    QTest::newRow("ip in lower case") << "ip" << true;
    QTest::newRow("host name") << "Nome" << true;
}

void TstShell::startUp()
{
    QFETCH(QString, config);
    QFETCH(bool, connects);
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    ScriptedDialogs dialogs;
    Tdm module;
    module.setDialogs(&dialogs);
    QTemporaryDir dir;
    const QString path = dir.filePath("configuracao.xml");
    const QString port = QString::number(registry.port());
    if (config == "garbage") {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("tipo_conexao=IP");
    } else if (config == "norow") {
        test::writeConfiguracao(path, {});
    } else if (config == "IP-empty") {
        test::writeConfiguracao(path, {{"tipo_conexao", "IP"}, {"ip", ""}, {"nome", "localhost"}, {"porta", port}});
    } else if (config == "IP-down") {
        test::writeConfiguracao(
            path,
            {{"tipo_conexao", "IP"}, {"ip", "127.0.0.1"}, {"nome", ""}, {"porta", QString::number(closedPort())}});
    } else if (config == "Nome") {
        // the address column is ignored when the server is named
        test::writeConfiguracao(
            path, {{"tipo_conexao", "Nome"}, {"ip", "10.255.255.1"}, {"nome", "localhost"}, {"porta", port}});
    } else if (config != "missing") {
        test::writeConfiguracao(
            path, {{"tipo_conexao", config}, {"ip", "127.0.0.1"}, {"nome", "localhost"}, {"porta", port}});
    }
    QCOMPARE(module.conectar(path), connects);
    QCOMPARE(dialogs.messages, connects ? QStringList() : QStringList{"Problemas ao Conectar o Servidor"});
    QCOMPARE(module.SocketConnection1->isConnected(), connects);
}

void TstShell::loginTrimsAndUpperCasesThePassword()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    addMember(registry, "000101", "  ANA MARIA  ", "CAVALO", " SELA ");
    registry.insert("haras_net",
                    {{"cod_net", "000101"}, {"cod_haras", "H00002"}, {"nom_haras", "  HARAS BOA VISTA  "}});
    registry.insert("haras_net", {{"cod_net", "000101"}, {"cod_haras", "H00001"}, {"nom_haras", "STUD SÃO JOÃO"}});
    registry.insert("haras_net", {{"cod_net", "000999"}, {"cod_haras", "H00009"}, {"nom_haras", "OUTRO"}});
    ClientSession session(registry);
    QVERIFY(session.connected);
    Tfrm_senha login;
    QVERIFY(!tryLogin(login, " 000101", "cavalo")); // the code is sent as typed
    QVERIFY(tryLogin(login, "000101", "cavalo"));
    QCOMPARE(login.result(), int(QDialog::Accepted));
    QCOMPARE(dm->usuario_cod, QStringLiteral("000101"));
    QCOMPARE(dm->usuario_nome, QStringLiteral("ANA MARIA"));
    QCOMPARE(dm->usuario_assinatura, QStringLiteral("SELA"));
    QCOMPARE(dm->haras_cod.size(), 2);
    QCOMPARE(dm->haras_nome.size(), 2);
    QVERIFY(dm->haras_cod.contains("H00001") && dm->haras_cod.contains("H00002"));
    const int boaVista = int(dm->haras_cod.indexOf("H00002"));
    QCOMPARE(dm->haras_nome.at(boaVista), QStringLiteral("HARAS BOA VISTA"));
    QCOMPARE(session.dialogs.messages, QStringList{"Usuário ou Senha Invalida"});
    QCOMPARE(login.tentativas, 1);
}

void TstShell::loginQuotesWhatIsTyped()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    addMember(registry, "D'AVI", "DAVI", "X'Y");
    addMember(registry, "000102", "SEM HARAS", "TROTE");
    ClientSession session(registry);
    Tfrm_senha withQuote;
    QVERIFY(!tryLogin(withQuote, "D'AVI' --", "x'y"));
    QVERIFY(tryLogin(withQuote, "D'AVI", "x'y"));
    QCOMPARE(dm->usuario_nome, QStringLiteral("DAVI"));

    Tfrm_senha withoutFarms;
    QVERIFY(tryLogin(withoutFarms, "000102", "Trote"));
    QVERIFY(dm->haras_cod.isEmpty());
    QVERIFY(dm->haras_nome.isEmpty());
}

void TstShell::threeFailuresEndTheProgram()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    addMember(registry, "000101", "ANA", "CAVALO");
    {
        ClientSession session(registry);
        Tfrm_senha login;
        QVERIFY(!tryLogin(login, "000101", "egua"));
        QVERIFY(!tryLogin(login, "000101", "potro"));
        QVERIFY(tryLogin(login, "000101", "CAVALO"));
        QVERIFY(!dm->encerrando());
    }
    ClientSession session(registry);
    Tfrm_senha login;
    for (const char *wrong : {"a", "b", "c"})
        QVERIFY(!tryLogin(login, "000101", wrong));
    QCOMPARE(session.dialogs.messages, (QStringList{"Usuário ou Senha Invalida", "Usuário ou Senha Invalida",
                                                    "Usuário ou Senha Invalida", "Limite de Tentativas Excedido"}));
    QVERIFY(dm->encerrando());
    QVERIFY(dm->usuario_cod.isEmpty());
}

void TstShell::loginWindowCannotBeClosedBeforeSuccess()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    ClientSession session(registry);
    Tfrm_senha login;
    login.show();
    QVERIFY(!login.close());
    QVERIFY(login.isVisible());
    QVERIFY(!dm->encerrando());
    QTest::keyClick(&login, Qt::Key_Escape);
    QVERIFY(dm->encerrando());
    QVERIFY(!login.isVisible());
}

void TstShell::pendingPanelCountsOnlyThisUsersOpenRows()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    addPending(registry, "lan_cob_temp", "000201", 1, true); // closed: paid already
    addPending(registry, "zqpassagemtemp", "000202", 1);     // another member's
    ClientSession session(registry);
    session.login("000201", "BRUNO");
    Tfrm_principal window(false);
    window.verifica_pendentes();
    QVERIFY(window.gr_pagamento->isHidden());
    for (const char *table : {"zqpadreacaotemp", "zqpassagemtemp", "lan_cob_temp"}) {
        addPending(registry, table, "000201", 5);
        window.verifica_pendentes();
        QVERIFY2(!window.gr_pagamento->isHidden(), table);
        registry.exec(QStringLiteral("delete from %1 where incremento=5").arg(table));
        window.verifica_pendentes();
        QVERIFY(window.gr_pagamento->isHidden());
    }
    QCOMPARE(window.lbl_nome->text(), QStringLiteral("Sr(a) BRUNO"));
    QCOMPARE(window.lbl_release->text(), QStringLiteral("Release: 20"));
    QVERIFY(window.timer_atualiza->isActive());
}

void TstShell::closingAsksAndDeletesOnlyThisUsersOpenRows()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    for (const char *table : {"zqpadreacaotemp", "zqpassagemtemp", "lan_cob_temp"}) {
        addPending(registry, table, "000201", 1);
        addPending(registry, table, "000201", 2, true);
        addPending(registry, table, "000202", 3);
    }
    ClientSession session(registry);
    session.login("000201", "BRUNO");
    Tfrm_principal window(false);
    window.verifica_pendentes();
    QVERIFY(!window.gr_pagamento->isHidden());

    session.dialogs.answers = {false};
    QVERIFY(!closeAccepted(window));
    QCOMPARE(session.dialogs.questions, QStringList{"Lançamentos não pagos serão perdidos, confirma"});
    QCOMPARE(session.dialogs.questionCaptions, QStringList{"Aviso"});
    QCOMPARE(registry.count("select * from lan_cob_temp"), 3);

    session.dialogs.answers = {true};
    QVERIFY(closeAccepted(window));
    for (const char *table : {"zqpadreacaotemp", "zqpassagemtemp", "lan_cob_temp"}) {
        const auto rows = registry.rows(QStringLiteral("select incremento from %1 order by incremento").arg(table));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]["incremento"].toInt(), 2);
        QCOMPARE(rows[1]["incremento"].toInt(), 3);
    }
}

void TstShell::newerReleaseShowsTheButtonAndRefusesTheMenu()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    registry.insert("versao", {{"software", "ZAV_ONLINE_SOC"}, {"versao", 20}});
    addPending(registry, "lan_cob_temp", "000201", 1);
    ClientSession session(registry);
    session.login("000201", "BRUNO");
    Tfrm_principal window(false);
    QCOMPARE(window.cxLabel2->text(), QStringLiteral("Aguarde Verificando Atualização"));
    window.timer_atualizaTimer();
    QVERIFY(window.btn_atualiza->isHidden());
    QCOMPARE(window.cxLabel2->text(), QStringLiteral("   "));
    QCOMPARE(window.timer_atualiza->interval(), 3600000);
    QVERIFY(window.timer_atualiza->isActive());
    QVERIFY(!window.gr_pagamento->isHidden()); // the check recounts the pending entries too

    registry.exec("update versao set versao=21");
    window.timer_atualizaTimer();
    QVERIFY(!window.btn_atualiza->isHidden());
    QVERIFY(!dm->SocketConnection2->isConnected());
    window.Cruzamentos1Click();
    window.ComunicaodeCobertura1Click();
    window.PassagemparaReproduo1Click();
    QCOMPARE(session.dialogs.messages, (QStringList{"Primeiro atualize o sistema", "Primeiro Atualize o Sistema",
                                                    "Primeiro Atualize o Sistema"}));

    // With an update pending the program ends without asking and without deleting.
    QVERIFY(closeAccepted(window));
    QVERIFY(session.dialogs.questions.isEmpty());
    QCOMPARE(registry.count("select * from lan_cob_temp"), 1);
}

void TstShell::silentWhenTheVersionServerIsDown()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    registry.insert("versao", {{"software", "OUTRO"}, {"versao", 99}});
    ClientSession session(registry);
    session.login("000201", "BRUNO");
    Tfrm_principal window(false);
    window.timer_atualizaTimer(); // no ZAV_ONLINE_SOC row reads as 0
    QVERIFY(window.btn_atualiza->isHidden());

    test::writeConfiguracao(session.configPath(), {{"tipo_conexao", "IP"},
                                                   {"ip", "127.0.0.1"},
                                                   {"nome", ""},
                                                   {"porta", QString::number(registry.port())},
                                                   {"versao_host", "127.0.0.1"},
                                                   {"versao_porta", QString::number(closedPort())}});
    dm->SocketConnection1->close();
    QVERIFY(dm->conectar(session.configPath()));
    window.timer_atualizaTimer();
    QVERIFY(window.btn_atualiza->isHidden());
    QVERIFY(session.dialogs.messages.isEmpty());
    QVERIFY(window.timer_atualiza->isActive());
}

void TstShell::updateButtonStartsTheUpdaterAndEnds()
{
    RegistryFixture registry;
    ZAV_REQUIRE_REGISTRY(registry);
    addPending(registry, "lan_cob_temp", "000201", 1);
    ClientSession session(registry);
    session.login("000201", "BRUNO");
    QTemporaryDir dir;
    const QString marker = dir.filePath("updater-ran");
    // The updater lives in the program's folder; here, a script standing in for it.
    QFile updater(dm->caminho_programa() + Tfrm_principal::programa_atualizacao);
    QVERIFY(updater.open(QIODevice::WriteOnly));
    updater.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    updater.close();
    updater.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Tfrm_principal window(false);
    window.verifica_pendentes();
    window.btn_atualiza->setVisible(true);
    window.btn_atualizaClick();
    QVERIFY(dm->encerrando());
    QTRY_VERIFY(QFile::exists(marker));
    updater.remove();
    QVERIFY(closeAccepted(window)); // no question, nothing deleted
    QVERIFY(session.dialogs.questions.isEmpty());
    QCOMPARE(registry.count("select * from lan_cob_temp"), 1);
}

QTEST_MAIN(TstShell)
#include "tst_shell.moc"
