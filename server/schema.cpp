/*
 * Describes every registry table and view once and turns those descriptions into each backend's
 * DDL and PostgreSQL grants. The small helpers give each ColumnDef its type, width and flags.
 * buildTables fills the list that registryTables keeps in a static. catalogueIndex then maps
 * lower-case names to pointers into that same list, so findTable and TableDef::column answer
 * without scanning. schemaStatements walks the list in order and emits CREATE TABLE or CREATE
 * VIEW, then the indexes, the PostgreSQL pattern operators and the change log's statements.
 * roleStatements is separate and grants only on what exists when it runs.
 */
#include "schema.h"

#include "changelog.h"

#include <QHash>
#include <QSet>

namespace zav::server {

using wire::FieldType;

namespace {

// Variable-width text. The braces fill name, type, size, fixed and notNull in that order, so this
// becomes VARCHAR(size) in columnSql.
ColumnDef str(const char *name, int size, bool notNull = false)
{
    return {QString::fromLatin1(name), FieldType::String, size, false, notNull};
}
// Fixed-width text (fixed = true), which becomes CHAR(size). PostgreSQL pads such values with
// blanks, which is what fixedWidthPatternOperators deals with.
ColumnDef chr(const char *name, int size, bool notNull = false)
{
    return {QString::fromLatin1(name), FieldType::String, size, true, notNull};
}
ColumnDef integer(const char *name, bool notNull = false)
{
    return {QString::fromLatin1(name), FieldType::Integer, 0, false, notNull};
}
// Both notNull and identity are set. fieldDef still reports the column as nullable, and
// schemaStatements makes it SQLite's row key.
ColumnDef serial(const char *name)
{
    return {QString::fromLatin1(name), FieldType::Integer, 0, false, true, true};
}
// precision stays 0, so columnSql gives REAL on SQLite and DOUBLE PRECISION on PostgreSQL.
ColumnDef flt(const char *name)
{
    return {QString::fromLatin1(name), FieldType::Float};
}
ColumnDef dec(const char *name)
{
    // precision 2 makes this NUMERIC(18,2) on both backends.
    ColumnDef c{QString::fromLatin1(name), FieldType::Float};
    c.precision = 2;
    return c;
}
ColumnDef ts(const char *name, bool notNull = false)
{
    return {QString::fromLatin1(name), FieldType::DateTime, 0, false, notNull};
}
ColumnDef boolean(const char *name, bool notNull = false)
{
    return {QString::fromLatin1(name), FieldType::Boolean, 0, false, notNull};
}
ColumnDef blob(const char *name)
{
    // Becomes BLOB on SQLite and BYTEA on PostgreSQL.
    return {QString::fromLatin1(name), FieldType::Blob};
}

// Columns shared by the three pending tables after their own ones.
QList<ColumnDef> closingColumns()
{
    // Each pending table appends these after its own columns and before its extra ones, so their
    // place in each table's column order comes from that order of appends.
    return {str("documento_cobranca", 20), ts("data_lancamento"), ts("data_fechamento"), ts("data_pagamento"),
            str("protocolo_push", 50)};
}

// Each TableDef's braces fill name, columns, primaryKey, uniqueKeys and viewSql. schemaStatements
// emits the tables in this list's order, so the view stays last, after zqanimal and haras_net,
// which it reads.
QList<TableDef> buildTables()
{
    QList<TableDef> t;

    // A key of one column; every key column here is also marked NOT NULL.
    t.append({"socios_net",
              {chr("cod_net", 6, true), chr("nom_net", 30), chr("sen_net", 10), chr("asin_net", 20)},
              {"cod_net"},
              {},
              {}});
    t.append({"haras_net",
              {chr("cod_net", 6, true), chr("cod_haras", 6, true), chr("nom_haras", 45)},
              {"cod_net", "cod_haras"},
              {},
              {}});
    t.append({"socios_haras", {chr("cod_haras", 6, true), chr("cod_soc", 6, true)}, {"cod_haras", "cod_soc"}, {}, {}});
    t.append(
        {"sociostrevux", {chr("cod_soc", 6, true), str("nome", 45), boolean("inadimplente")}, {"cod_soc"}, {}, {}});
    t.append({"zqtabemol2",
              {chr("codemo", 5, true), str("descricao", 60), flt("vsocint"), flt("vnsocint")},
              {"codemo"},
              {},
              {}});

    // Only inscr_ani is the key. The other columns created NOT NULL must still be given on every
    // insert.
    t.append({"zqanimal",
              {chr("inscr_ani", 8, true),
               chr("inscr_pai", 8, true),
               chr("inscr_mae", 8, true),
               chr("inscr_cri", 6, true),
               chr("inscr_pro", 6, true),
               chr("sexo", 5, true),
               chr("pelagem", 8, true),
               chr("tonalidade", 7),
               ts("dt_nasc"),
               ts("dt_aquis"),
               ts("dt_ci"),
               ts("dt_ent_ci"),
               ts("dt_cp"),
               ts("dt_reprod"),
               ts("dt_morte"),
               ts("dt_reg_zav"),
               chr("liv_zav", 4),
               chr("pag_zav", 4),
               ts("dt_ent_cp"),
               chr("liv_reprod", 4),
               chr("pag_reprod", 4),
               chr("ativ_atual", 15),
               ts("dt_cobert"),
               chr("inscr_avo", 8, true),
               chr("vpublic", 4),
               chr("ppublic", 4),
               ts("dt_tipag"),
               ts("dt_exame"),
               ts("dt_result"),
               chr("icm", 8),
               chr("nome", 25, true),
               chr("paest_nasc", 3),
               chr("loc_nasc", 40),
               chr("desr_ci", 30),
               chr("dest_cp", 30),
               chr("gestacao", 3),
               chr("grau_sangu", 7),
               chr("castrado", 10),
               ts("dt_certip"),
               chr("exnome", 25),
               ts("dt_pag_icm"),
               ts("dt_import"),
               ts("dtexnom"),
               ts("dtretip"),
               chr("motret", 30),
               integer("qualifi"),
               chr("nomson", 25),
               chr("ano_nasc", 4),
               chr("nomsem", 25),
               chr("nomimp", 50),
               ts("dt_afast"),
               chr("caso", 15),
               boolean("ocorrencia", true)},
              {"inscr_ani"},
              {},
              {}});

    t.append({"zqpareos",
              {chr("hipodromo", 2, true),
               chr("ano_hipico", 9, true),
               chr("pareo_seq", 4, true),
               chr("reuniao", 4),
               ts("dt_reuniao"),
               chr("nr_pareo", 2),
               chr("tipo", 20),
               chr("listed", 9),
               chr("chamada", 60),
               chr("nome_prova", 150),
               chr("distancia", 4),
               chr("raia", 3),
               chr("sexo", 3),
               chr("idade", 3),
               chr("qt_inscr", 2),
               chr("qt_corr", 2),
               chr("temp_pareo", 18),
               chr("temp_rec", 18),
               dec("premio_1"),
               dec("premio_2"),
               dec("premio_3"),
               dec("premio_4"),
               dec("premio_5"),
               dec("premio_tot"),
               chr("classico", 1),
               dec("added_1"),
               dec("added_2"),
               dec("added_3"),
               dec("added_4"),
               dec("added_5"),
               dec("perc_premi"),
               dec("perc_added")},
              {"hipodromo", "ano_hipico", "pareo_seq"},
              {},
              {}});

    // A five-column key: an animal appears once per placing in a race.
    t.append({"zqparani",
              {chr("hipodromo", 2, true),
               chr("ano_hipico", 9, true),
               chr("pareo_seq", 4, true),
               chr("colocacao", 2, true),
               chr("inscr_ani", 8, true),
               chr("nom_ani", 25),
               chr("inscr_pai", 8),
               chr("inscr_cri", 6),
               chr("inscr_pro", 6),
               chr("pes_jockey", 2),
               chr("pes_cavalo", 3),
               chr("cod_jockey", 5),
               chr("cod_treina", 5),
               chr("baliza", 2),
               chr("diferenca", 10),
               chr("medicament", 5),
               dec("val_cla"),
               dec("rateio"),
               chr("equipament", 1),
               chr("col_ant", 2)},
              {"hipodromo", "ano_hipico", "pareo_seq", "colocacao", "inscr_ani"},
              {},
              {}});

    // The registry's record of coverings, from which births are filed.
    t.append({"zqpadrea",
              {chr("inscr_mae", 8, true), chr("inscr_pai", 8), ts("data_cober", true), chr("resultado", 20),
               chr("nom_aprov", 25), chr("gemeo", 1, true)},
              {"inscr_mae", "data_cober", "gemeo"},
              {},
              {}});

    // Pending entries: open while data_fechamento is null; numbered per farm.
    {
        // incremento here is a plain integer, not an identity, so whoever inserts supplies the
        // number. The key (haras_lanc, incremento) lets each farm count from its own start.
        TableDef births{"zqpadreacaotemp",
                        {integer("incremento", true),
                         str("haras_lanc", 6, true),
                         str("inscr_ani", 8),
                         ts("dt_lanc"),
                         str("cod_usu", 6),
                         str("nom_usu", 30),
                         flt("valor"),
                         str("cod_haras", 6),
                         str("inscr_mae", 8),
                         ts("data_cober"),
                         chr("gemeo", 1),
                         ts("dt_protcnp"),
                         ts("data_nasc"),
                         str("sexo", 10),
                         str("pelagem", 15),
                         str("loc_nasc", 40),
                         str("mun_nasc", 45),
                         str("est_nasc", 3),
                         str("inscr_c_na", 6),
                         str("nome1", 25),
                         str("nome2", 25),
                         str("nome3", 25),
                         str("nome4", 25),
                         str("observacao", 100),
                         str("base_dbf", 1),
                         str("senha", 5),
                         str("novo", 1),
                         str("emolumento", 5),
                         str("push", 1),
                         str("antigo", 1)},
                        {"haras_lanc", "incremento"},
                        {},
                        {}};
        // The closing columns come after the own ones, then the table's extra ones, matching the
        // order of appends described above.
        births.columns += closingColumns();
        births.columns +=
            {str("nom_pai", 30), str("nom_mae", 30), str("inscr_pai", 8), boolean("resenha"), blob("resenha2")};
        t.append(births);
    }
    {
        TableDef passages{"zqpassagemtemp",
                          {integer("incremento", true), str("haras_lanc", 8, true), str("inscr_ani", 8),
                           ts("dt_reprod"), ts("dt_lanc"), str("cod_usu", 6), str("nom_usu", 30), flt("valor"),
                           str("cod_haras", 6), str("base_dbf", 1), str("senha", 5), str("emolumento", 5),
                           str("novo", 1), str("antigo", 1), str("push", 1)},
                          {"haras_lanc", "incremento"},
                          {},
                          {}};
        passages.columns += closingColumns();
        passages.columns += {str("nom_ani", 30), str("sexo", 10)};
        t.append(passages);
    }
    {
        // Unlike the other two pending tables, haras_lanc here is fixed width (chr), so on
        // PostgreSQL it is CHAR(6) and is padded.
        TableDef coverings{"lan_cob_temp",
                           {integer("incremento", true),
                            chr("haras_lanc", 6, true),
                            str("inscr_mae", 8),
                            str("inscr_p_eg", 6),
                            str("insc_comu", 6),
                            str("inscr_pai", 8),
                            str("inscr_p_ga", 6),
                            ts("data_cober"),
                            ts("data_1_sal"),
                            ts("data_u_sal"),
                            integer("qtd_saltos"),
                            boolean("atestado"),
                            str("loc_cob", 30),
                            str("est_cob", 2),
                            ts("dt_protmap"),
                            str("resultado", 20),
                            str("cod_usu", 6),
                            str("cod_haras", 6),
                            str("nom_usu", 30),
                            flt("valor"),
                            str("base_dbf", 1),
                            str("novo", 1),
                            str("emolumento", 5),
                            str("push", 1),
                            str("antigo", 1),
                            ts("dt_lanc"),
                            str("senha", 5)},
                           {"haras_lanc", "incremento"},
                           {},
                           {}};
        coverings.columns += closingColumns();
        coverings.columns += {str("nom_pai", 30), str("nom_mae", 30)};
        t.append(coverings);
    }

    // Final tables: the database numbers each new row.
    t.append({"zqpadreacao4",
              {chr("inscr_ani", 8, true), serial("incremento"), ts("dt_lanc"),          chr("cod_usu", 6),
               chr("nom_usu", 30),        flt("valor"),         chr("cod_haras", 6),    chr("inscr_mae", 8),
               ts("data_cober"),          chr("gemeo", 1),      ts("dt_protcnp"),       ts("data_nasc"),
               chr("sexo", 10),           chr("pelagem", 15),   chr("loc_nasc", 40),    chr("mun_nasc", 45),
               chr("est_nasc", 3),        chr("inscr_c_na", 6), chr("nome1", 25),       chr("nome2", 25),
               chr("nome3", 25),          chr("nome4", 25),     chr("observacao", 100), chr("base_dbf", 1),
               str("senha", 5),           chr("novo", 1),       str("emolumento", 5),   chr("push", 1),
               chr("antigo", 1)},
              {"inscr_ani", "incremento"},
              {},
              {}});
    // The key is only the identity column. On SQLite schemaStatements then adds no separate
    // constraint, since the size of primaryKey is 1.
    t.append(
        {"lan_cob2",
         {serial("incremento"), chr("inscr_mae", 8),  chr("inscr_p_eg", 6), chr("insc_comu", 6), chr("inscr_pai", 8),
          chr("inscr_p_ga", 6), ts("data_cober"),     ts("data_1_sal"),     ts("data_u_sal"),    integer("qtd_saltos"),
          boolean("atestado"),  chr("loc_cob", 30),   chr("est_cob", 2),    ts("dt_protmap"),    chr("resultado", 20),
          chr("cod_usu", 6),    chr("cod_haras", 6),  chr("nom_usu", 30),   flt("valor"),        chr("base_dbf", 1),
          chr("novo", 1),       str("emolumento", 5), chr("push", 1),       chr("antigo", 1),    ts("dt_lanc"),
          str("senha", 5)},
         {"incremento"},
         {},
         {}});
    t.append({"zqpassagem3",
              {chr("inscr_ani", 8, true), serial("incremento"), ts("dt_reprod"), ts("dt_lanc"), str("cod_usu", 6),
               str("nom_usu", 30), flt("valor"), str("cod_haras", 6), str("base_dbf", 1), str("senha", 5),
               str("emolumento", 5), chr("novo", 1), chr("antigo", 1), chr("push", 1)},
              {"inscr_ani", "incremento"},
              {},
              {}});
    t.append({"zqcomunicado3",
              {serial("incremento"), chr("inscr_ani", 8, true), ts("data"), ts("dt_lanc"), chr("cod_usu", 6),
               chr("nom_usu", 30), chr("cod_haras", 6), chr("comu", 25), chr("base_dbf", 1), flt("valor"),
               str("senha", 5), chr("novo", 1), chr("antigo", 1), chr("push", 1)},
              {"incremento"},
              {},
              {}});

    // No primary key, so schemaStatements emits no PRIMARY KEY clause for this table.
    t.append(
        {"zqextint",
         {chr("inscr_ani", 8), chr("nom_usu", 30), ts("dt_lanc"), flt("valor"), chr("tipo", 30), chr("cod_haras", 6)},
         {},
         {},
         {}});
    t.append({"zqbolint2",
              {integer("boleto", true), chr("cod_haras", 6), ts("datavencimento"), flt("valor"), ts("datapagamento")},
              {"boleto"},
              {},
              {}});
    t.append({"versao", {str("software", 20, true), integer("versao"), blob("comentario")}, {"software"}, {}, {}});

    // A non-empty viewSql makes isView true, and the column list only describes the view's
    // answers. max() in each subquery yields one name even when haras_net holds a cod_haras under
    // several cod_net, so the subquery never returns more than one row.
    t.append({"vi_plantel",
              {chr("inscr_ani", 8), chr("inscr_pai", 8), chr("inscr_mae", 8), chr("inscr_cri", 6), chr("inscr_pro", 6),
               chr("sexo", 5), chr("pelagem", 8), chr("nome", 25), chr("ativ_atual", 15), chr("nome_criador", 45),
               chr("nome_proprietario", 45), chr("nome_pai", 25), chr("nome_mae", 25), ts("dt_nasc"), ts("dt_morte"),
               ts("dt_afast")},
              {},
              {},
              QStringLiteral(
                  "select a.inscr_ani, a.inscr_pai, a.inscr_mae, a.inscr_cri, a.inscr_pro, a.sexo, a.pelagem, a.nome, "
                  "a.ativ_atual, "
                  "(select max(h.nom_haras) from haras_net h where h.cod_haras = a.inscr_cri) as nome_criador, "
                  "(select max(h.nom_haras) from haras_net h where h.cod_haras = a.inscr_pro) as nome_proprietario, "
                  "p.nome as nome_pai, m.nome as nome_mae, a.dt_nasc, a.dt_morte, a.dt_afast "
                  "from zqanimal a left join zqanimal p on p.inscr_ani = a.inscr_pai "
                  "left join zqanimal m on m.inscr_ani = a.inscr_mae")});
    return t;
}

// Builds one column's definition for the backend. For example, chr("sexo", 5, true) on PostgreSQL
// gives "sexo CHAR(5) NOT NULL", and ts("dt_nasc") on SQLite gives "dt_nasc TIMESTAMP COLLATE
// ZAVTS". SQLite's identity columns never reach here, since schemaStatements writes them itself.
QString columnSql(const ColumnDef &c, Backend backend)
{
    QString type;
    switch (c.type) {
    case FieldType::String:
        // The first arg fills %1 with CHAR or VARCHAR and the second fills %2 with the width, as
        // in VARCHAR(45).
        type = QStringLiteral("%1(%2)").arg(c.fixed ? "CHAR" : "VARCHAR").arg(c.size);
        break;
    case FieldType::Integer:
        type = QStringLiteral("INTEGER");
        break;
    case FieldType::Float:
        // A set precision wins on both backends. Only a plain float differs between SQLite and
        // PostgreSQL.
        type = c.precision > 0
                   ? QStringLiteral("NUMERIC(18,%1)").arg(c.precision)
                   : (backend == Backend::SQLite ? QStringLiteral("REAL") : QStringLiteral("DOUBLE PRECISION"));
        break;
    case FieldType::DateTime:
        type = backend == Backend::SQLite
                   ? QStringLiteral("TIMESTAMP COLLATE %1").arg(QLatin1String(kTimestampCollation))
                   : QStringLiteral("TIMESTAMP(0)");
        break;
    case FieldType::Boolean:
        type = QStringLiteral("BOOLEAN");
        break;
    case FieldType::Blob:
        type = backend == Backend::SQLite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA");
        break;
    case FieldType::Memo:
        type = QStringLiteral("TEXT");
        break;
    }
    QString sql = c.name + QLatin1Char(' ') + type;
    // BY DEFAULT lets an insert that names the column give its own value. Without one, PostgreSQL
    // takes the next from the identity's sequence.
    if (c.identity && backend == Backend::PostgreSQL)
        sql += QStringLiteral(" GENERATED BY DEFAULT AS IDENTITY");
    if (c.notNull)
        sql += QStringLiteral(" NOT NULL");
    return sql;
}

// PostgreSQL keeps the trailing blanks of a fixed-width (CHAR) value when it matches a
// pattern, so "nome like 'TROVAO AZUL'" or "like '%AZUL'" would never find a name shorter
// than its column. The registry matches such values without their padding, as
// SQLite does: these operators, found before PostgreSQL's own through the search path every
// connection sets (kPostgresSearchPath), match the value with its trailing blanks removed.
} // namespace

// Emits both functions first and the operators after, because each CREATE OPERATOR names its
// function. The function body casts the CHAR value to text and applies the built-in text operator.
// STRICT makes a null on either side give null without running the body.
QStringList fixedWidthPatternOperators()
{
    QStringList statements;
    // Each entry names the wrapping function, the operator it implements (~~ is LIKE, !~~ is NOT
    // LIKE) and that operator's opposite, so the two operators name each other as negators.
    const struct
    {
        const char *function;
        const char *op;
        const char *negator;
    } patterns[] = {{"zav_char_like", "~~", "!~~"}, {"zav_char_not_like", "!~~", "~~"}};
    for (const auto &p : patterns)
        statements << QStringLiteral("CREATE FUNCTION public.%1(pg_catalog.bpchar, pg_catalog.text) "
                                     "RETURNS pg_catalog.bool AS "
                                     "'SELECT $1::pg_catalog.text OPERATOR(pg_catalog.%2) $2' "
                                     "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE")
                          .arg(QLatin1String(p.function), QLatin1String(p.op));
    for (const auto &p : patterns)
        // The negator is named with its schema: unqualified, it would be PostgreSQL's own
        // operator, which only a superuser may link to ours.
        statements << QStringLiteral("CREATE OPERATOR public.%1 (LEFTARG = pg_catalog.bpchar, "
                                     "RIGHTARG = pg_catalog.text, FUNCTION = public.%2, "
                                     "NEGATOR = OPERATOR(public.%3))")
                          .arg(QLatin1String(p.op), QLatin1String(p.function), QLatin1String(p.negator));
    return statements;
}

// An identity column goes to the wire as nullable even though its DDL says NOT NULL, since the
// database fills it when an insert leaves it out.
wire::FieldDef ColumnDef::fieldDef() const
{
    return {name, type, size, fixed, notNull && !identity};
}

namespace {

// The registry's tables and their columns by lower-case name, built once: every answer
// describes its columns through these.
struct CatalogueIndex
{
    // Lower-case table or view name to its TableDef in registryTables' list.
    QHash<QString, const TableDef *> tables;
    // Per TableDef, keyed by its address, the lower-case column name to its ColumnDef.
    QHash<const TableDef *, QHash<QString, const ColumnDef *>> columns;
};

// Built on first use by a function-local static, which the language initialises once even across
// threads. The pointers stay valid because registryTables' list is itself a static that nothing
// modifies.
const CatalogueIndex &catalogueIndex()
{
    static const CatalogueIndex index = [] {
        CatalogueIndex built;
        for (const TableDef &t : registryTables()) {
            built.tables.insert(t.name.toLower(), &t);
            QHash<QString, const ColumnDef *> &byName = built.columns[&t];
            for (const ColumnDef &c : t.columns)
                byName.insert(c.name.toLower(), &c);
        }
        return built;
    }();
    return index;
}

} // namespace

// A TableDef from registryTables is found by its address and answered from the index. A copy or
// any other TableDef is not in the index and falls back to a case-insensitive scan of its own
// columns. An unknown name gives nullptr either way.
const ColumnDef *TableDef::column(const QString &columnName) const
{
    const CatalogueIndex &index = catalogueIndex();
    const auto table = index.columns.constFind(this);
    if (table != index.columns.constEnd())
        return table->value(columnName.toLower());
    for (const ColumnDef &c : columns)
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

const QList<TableDef> &registryTables()
{
    static const QList<TableDef> tables = buildTables();
    return tables;
}

// The name is not lowered here, so callers must pass it lower-case: "ZQANIMAL" gives false. The
// set is built once, on first call.
bool isRegistryTable(const QString &lowerCaseName)
{
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const TableDef &t : registryTables())
            set.insert(t.name.toLower());
        return set;
    }();
    return names.contains(lowerCaseName);
}

// Lowers the name itself and gives nullptr for an unknown one, since value() returns a
// default-constructed pointer.
const TableDef *findTable(const QString &name)
{
    return catalogueIndex().tables.value(name.toLower());
}

// The order matters: tables and views first, then the indexes that need them, then on PostgreSQL
// the pattern operators, then the change log.
QStringList schemaStatements(Backend backend)
{
    QStringList statements;
    for (const TableDef &t : registryTables()) {
        if (t.isView()) {
            statements << QStringLiteral("CREATE VIEW %1 AS %2").arg(t.name, t.viewSql);
            continue;
        }
        QStringList parts;
        // Holds the name of the column made SQLite's row key, if any; it decides how the primary
        // key is written below.
        QString sqliteIdentity;
        for (const ColumnDef &c : t.columns) {
            // SQLite numbers rows only through an INTEGER PRIMARY KEY; there the identity column
            // is the key and the table's wider key becomes a unique constraint.
            if (c.identity && backend == Backend::SQLite) {
                parts << c.name + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
                sqliteIdentity = c.name;
            } else {
                parts << columnSql(c, backend);
            }
        }
        // Traced for zqpadreacao4: on PostgreSQL this adds PRIMARY KEY (inscr_ani,incremento). On
        // SQLite incremento is already the key, so the pair becomes UNIQUE (inscr_ani,incremento).
        // For lan_cob2 on SQLite the key is the identity column alone, so nothing is added.
        if (!t.primaryKey.isEmpty()) {
            const QString key = t.primaryKey.join(QLatin1Char(','));
            if (sqliteIdentity.isEmpty())
                parts << QStringLiteral("PRIMARY KEY (%1)").arg(key);
            else if (t.primaryKey.size() > 1)
                parts << QStringLiteral("UNIQUE (%1)").arg(key);
        }
        // Every table built above has an empty uniqueKeys, so this loop adds nothing to any of
        // them.
        for (const QStringList &unique : t.uniqueKeys)
            parts << QStringLiteral("UNIQUE (%1)").arg(unique.join(QLatin1Char(',')));
        statements << QStringLiteral("CREATE TABLE %1 (%2)").arg(t.name, parts.join(QStringLiteral(", ")));
    }
    statements << indexStatements();
    if (backend == Backend::PostgreSQL)
        statements << fixedWidthPatternOperators();
    statements << changeLogStatements(backend);
    return statements;
}

// Each index is named after its table and columns with commas turned into underscores, so
// zqpadreacao4 with "inscr_ani,data_cober" gives zqpadreacao4_inscr_ani_data_cober. The column
// text goes verbatim into the parentheses, so a comma list makes a composite index.
QStringList indexStatements()
{
    // Every lookup the forms make outside a table's key, so that none scans a table that
    // grows with the registry: a farm's animals as breeder or owner and by name; a stallion's
    // foals, a grandsire's grandchildren, an animal's race entries; a member's farms; the
    // member's and the farm's pending entries; the duplicate checks and re-reads of the final
    // tables; a farm's statement and bank slips. IF NOT EXISTS lets an existing registry
    // gain the ones it lacks.
    const QList<QPair<QString, QString>> indexes{
        {QStringLiteral("zqanimal"), QStringLiteral("inscr_pro")},
        {QStringLiteral("zqanimal"), QStringLiteral("inscr_cri")},
        {QStringLiteral("zqanimal"), QStringLiteral("nome")},
        {QStringLiteral("zqanimal"), QStringLiteral("inscr_pai")},
        {QStringLiteral("zqanimal"), QStringLiteral("inscr_avo")},
        {QStringLiteral("zqparani"), QStringLiteral("inscr_ani")},
        {QStringLiteral("haras_net"), QStringLiteral("cod_haras")},
        {QStringLiteral("zqpadreacaotemp"), QStringLiteral("cod_usu")},
        {QStringLiteral("zqpassagemtemp"), QStringLiteral("cod_usu")},
        {QStringLiteral("lan_cob_temp"), QStringLiteral("cod_usu")},
        {QStringLiteral("zqpadreacao4"), QStringLiteral("inscr_ani,data_cober")},
        {QStringLiteral("lan_cob2"), QStringLiteral("inscr_mae,data_cober")},
        {QStringLiteral("zqpassagem3"), QStringLiteral("inscr_ani")},
        {QStringLiteral("zqcomunicado3"), QStringLiteral("inscr_ani")},
        {QStringLiteral("zqextint"), QStringLiteral("cod_haras,dt_lanc")},
        {QStringLiteral("zqbolint2"), QStringLiteral("cod_haras")},
    };
    QStringList statements;
    for (const auto &[table, columns] : indexes) {
        QString name = table + QLatin1Char('_') + columns;
        name.replace(QLatin1Char(','), QLatin1Char('_'));
        statements << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)").arg(name, table, columns);
    }
    return statements;
}

// Each CREATE ROLE sits in a DO block whose handler turns duplicate_object and unique_violation
// into no-ops. Creating a role that already exists then succeeds instead of failing the run.
QStringList roleStatements()
{
    // Roles belong to the whole cluster: several registries (or tests) may create them at
    // once, and the one that comes second finds them made.
    const auto createRole = [](const char *role) {
        return QStringLiteral("DO $$ BEGIN CREATE ROLE %1 NOLOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE; "
                              "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$")
            .arg(QLatin1String(role));
    };
    const QString writer = QLatin1String(kWriterRole), reader = QLatin1String(kReaderRole);
    QStringList statements{createRole(kWriterRole), createRole(kReaderRole)};
    // GRANT ... ON ALL TABLES IN SCHEMA covers only the tables and views that exist when it runs.
    // These statements must therefore come after schemaStatements, or later tables stay unreadable
    // to both roles.
    for (const QString &role : {writer, reader})
        statements << QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(role)
                   << QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1").arg(role);
    // The writer may change only the three pending tables and the four final ones. Every other
    // table, the view included, stays read-only for it.
    for (const char *table : {"zqpadreacaotemp", "zqpassagemtemp", "lan_cob_temp", "zqpadreacao4", "lan_cob2",
                              "zqpassagem3", "zqcomunicado3"})
        statements << QStringLiteral("GRANT INSERT, UPDATE, DELETE ON %1 TO %2").arg(QLatin1String(table), writer);
    // Covers the sequences that exist at this point, including those behind the final tables'
    // identity columns.
    statements << QStringLiteral("GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO %1").arg(writer);
    // The change log is written by its triggers, as the owner; the server reads and clears
    // its transactions' rows.
    statements << QStringLiteral("GRANT DELETE ON %1 TO %2").arg(QLatin1String(kChangeLogTable), writer);
    return statements;
}

} // namespace zav::server
