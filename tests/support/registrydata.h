/*
 * Seeds the small registry the entry-form tests read. day() turns a date into the wire's naive
 * date-time with no time of day given. addAnimal() writes one zqanimal row in which everything is
 * fixed except the values the tests tell apart. seedEntryRegistry() fills members, farms,
 * association members, fee rows and animals through the fixture's insert(), so the fixture must
 * already hold its schema.
 */
#pragma once

#include "platform/remote/wire.h"
#include "registryfixture.h"

namespace zav::test {

// A small registry for the entry forms: member 000201 "BRUNO" with farm H00001 (whose only
// association member is in good standing) and farm H00002 (whose only member is in
// default); the fee rows the entry forms use; mares and stallions.
inline QDateTime day(int y, int m, int d)
{
    // No time of day is passed, so wire::naiveDateTime picks it, the same way for every date of
    // this data set.
    return wire::naiveDateTime(QDate(y, m, d));
}

// Sire, dam and grandparent are the placeholder '0.000000', breeder and owner are the same farm,
// and coat and birth date are fixed. Only registration, name, sex, owner and the three optional
// dates vary from animal to animal.
inline void addAnimal(RegistryFixture &registry, const QString &registration, const QString &name, const QString &sex,
                      const QString &owner, const QVariant &inReproductionFrom, const QVariant &diedOn = {},
                      const QVariant &removedOn = {})
{
    // The three date arguments go to insert() exactly as given, so a default QVariant reaches
    // bindValue as a null value.
    registry.insert("zqanimal", {{"inscr_ani", registration},
                                 {"inscr_pai", "0.000000"},
                                 {"inscr_mae", "0.000000"},
                                 {"inscr_cri", owner},
                                 {"inscr_pro", owner},
                                 {"sexo", sex},
                                 {"pelagem", "ALAZAO"},
                                 {"inscr_avo", "0.000000"},
                                 {"nome", name},
                                 {"ocorrencia", false},
                                 {"dt_nasc", day(2005, 9, 1)},
                                 {"dt_reprod", inReproductionFrom},
                                 {"dt_morte", diedOn},
                                 {"dt_afast", removedOn}});
}

// Every row goes through insert(), so any table or column name missing from the server's catalogue
// throws std::runtime_error and leaves the seeding half done.
inline void seedEntryRegistry(RegistryFixture &registry)
{
    // One network member, 000201, with a fixed sen_net value; both farms below belong to it
    // through haras_net.
    registry.insert("socios_net", {{"cod_net", "000201"}, {"nom_net", "BRUNO"}, {"sen_net", "X"}});
    registry.insert("haras_net", {{"cod_net", "000201"}, {"cod_haras", "H00001"}, {"nom_haras", "HARAS SANTA MARIA"}});
    registry.insert("haras_net", {{"cod_net", "000201"}, {"cod_haras", "H00002"}, {"nom_haras", "STUD RIO CLARO"}});
    // H00001 gets two association members, S00001 and S00002, and H00002 gets only S00002. The
    // standing of S00002 therefore bears on both farms.
    registry.insert("socios_haras", {{"cod_haras", "H00001"}, {"cod_soc", "S00001"}});
    registry.insert("socios_haras", {{"cod_haras", "H00001"}, {"cod_soc", "S00002"}});
    registry.insert("socios_haras", {{"cod_haras", "H00002"}, {"cod_soc", "S00002"}});
    // S00001's inadimplente is null and S00002's is true, so a check that tells them apart must
    // treat null as not in default.
    registry.insert("sociostrevux", {{"cod_soc", "S00001"}, {"nome", "EM DIA"}, {"inadimplente", QVariant()}});
    registry.insert("sociostrevux", {{"cod_soc", "S00002"}, {"nome", "DEVEDOR"}, {"inadimplente", true}});
    // Each tuple holds a fee code, the member value (vsocint) and the non-member value (vnsocint);
    // in every row the second value is twice the first, e.g. 30 and 60.
    const QList<std::tuple<const char *, double, double>> fees{
        {"00012", 30, 60}, {"00025", 50, 100}, {"00026", 70, 140}, {"00042", 40, 80}, {"00043", 41, 82},
        {"00044", 42, 84}, {"00045", 43, 86},  {"00046", 44, 88},  {"00047", 45, 90}};
    // The structured binding names the tuple's three parts, and each becomes one zqtabemol2 row.
    for (const auto &[code, member, other] : fees)
        registry.insert("zqtabemol2", {{"codemo", code}, {"vsocint", member}, {"vnsocint", other}});
    // Mares 1.000001 and 1.000002 are alive, owned by H00001 and in reproduction from 2009.
    addAnimal(registry, "1.000001", "ESTRELA DALVA", "FEMEA", "H00001", day(2009, 1, 1));
    addAnimal(registry, "1.000002", "AURORA", "FEMEA", "H00001", day(2009, 1, 1));
    // The mares that differ: 1.000003 died in 2012, 1.000004 is owned by H00009, and 1.000005 has
    // no reproduction date.
    addAnimal(registry, "1.000003", "ESTRELA MORTA", "FEMEA", "H00001", day(2009, 1, 1), day(2012, 1, 1));
    addAnimal(registry, "1.000004", "ESTRELA ALHEIA", "FEMEA", "H00009", day(2009, 1, 1));
    addAnimal(registry, "1.000005", "ESTRELA JOVEM", "FEMEA", "H00001", QVariant());
    // Stallions: 2.000001 is alive and owned by H00009, 2.000002 has a removal date in 2012 and no
    // death date, and 2.000003 is owned by H00001 with no reproduction date.
    addAnimal(registry, "2.000001", "TROVAO AZUL", "MACHO", "H00009", day(2008, 1, 1));
    addAnimal(registry, "2.000002", "TROVAO AFASTADO", "MACHO", "H00009", day(2008, 1, 1), QVariant(), day(2012, 5, 5));
    addAnimal(registry, "2.000003", "POTRO NOVO", "MACHO", "H00001", QVariant());
}

} // namespace zav::test
