// Time the server's checks of an SQL text take, for texts of 256 KiB to 4 MiB shaped to
// make a backtracking matcher try every split of them. The ratio of one size's time to the
// previous size's shows the growth: about 4 for every quadrupling when the checks are linear.

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

#include "server/sqlstatement.h"

namespace {

struct Shape
{
    const char *name;
    QString (*make)(qsizetype size);
};

const Shape kShapes[] = {
    {"from after from",
     [](qsizetype n) {
         return "select x" + QStringLiteral(" from a ").repeated(n / 8) + ", b";
     }},
    {"list of literals",
     [](qsizetype n) {
         return "select * from zqanimal where inscr_ani in (" + QStringLiteral("'1.000001',").repeated(n / 11) + "'x')";
     }},
    {"dollar signs",
     [](qsizetype n) {
         return "select $a$" + QStringLiteral("$ab").repeated(n / 3);
     }},
    {"open comments",
     [](qsizetype n) {
         return "select 1 " + QStringLiteral("/*").repeated(n / 2);
     }},
};

double millisecondsFor(const QString &sql)
{
    QElapsedTimer timer;
    timer.start();
    const zav::server::SqlStatement statement(sql, zav::server::SqlStatement::Tokens::Drop);
    volatile bool single = statement.isSingle();
    volatile qsizetype table = statement.singleTable().size();
    volatile qsizetype run = statement.longestOperatorRun();
    volatile qsizetype tables = statement.tables().size();
    (void)single, (void)table, (void)run, (void)tables;
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main()
{
    const qsizetype sizes[] = {256 * 1024, 1024 * 1024, 4 * 1024 * 1024};
    printf("%-18s %12s %12s %12s   %s\n", "text", "256 KiB", "1 MiB", "4 MiB", "growth per x4");
    for (const Shape &shape : kShapes) {
        double times[3];
        for (int i = 0; i < 3; ++i)
            times[i] = millisecondsFor(shape.make(sizes[i]));
        printf("%-18s %9.1f ms %9.1f ms %9.1f ms   %.1f, %.1f\n", shape.name, times[0], times[1], times[2],
               times[1] / times[0], times[2] / times[1]);
    }
    return 0;
}
