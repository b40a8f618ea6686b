#include "registrybackup.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <sqlite3.h>

#include "sidecarownership.h"

namespace zav::server {

namespace {

// Pages copied per step; between steps the source's read lock is let go for a moment, but the
// backup starts over whenever another connection writes meanwhile, so the whole registry is
// copied in one step: one read transaction, one instant.
constexpr int kAllPages = -1;
constexpr int kBusyRetries = 600;
constexpr int kBusyWaitMs = 100;

int failed(const QString &message)
{
    fprintf(stderr, "zav_appserver: backup not written: %s\n", qPrintable(message));
    return 2;
}

class SqliteFile
{
public:
    SqliteFile(const QString &path, int flags)
    {
        m_status = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
    }
    ~SqliteFile() { sqlite3_close(m_db); }
    SqliteFile(const SqliteFile &) = delete;
    SqliteFile &operator=(const SqliteFile &) = delete;

    bool isOpen() const { return m_status == SQLITE_OK; }
    sqlite3 *handle() const { return m_db; }
    QString error() const { return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory"); }

private:
    sqlite3 *m_db = nullptr;
    int m_status = SQLITE_ERROR;
};

} // namespace

int backupRegistry(const DbDriver &driver, const QString &destination)
{
    if (driver.backend() != Backend::SQLite)
        return failed(QStringLiteral("--backup copies a SQLite registry; back up PostgreSQL with pg_dump (README)"));
    const QString source = driver.target();
    if (!QFileInfo(source).isFile())
        return failed(QStringLiteral("no registry file at %1").arg(source));
    const QFileInfo target(destination);
    if (target.isDir())
        return failed(QStringLiteral("%1 is a folder: name the backup's file").arg(destination));
    if (target.absoluteFilePath() == QFileInfo(source).absoluteFilePath())
        return failed(QStringLiteral("the backup would overwrite the registry itself"));

    const QString partial = target.absoluteFilePath() + QStringLiteral(".partial");
    QFile::remove(partial);
    int pages = 0;
    {
        // Read-only: the copy never writes to the registry; the write-ahead log's index files
        // that opening may create keep the registry's owner, so the server can still open them.
        const SidecarOwnership ownership(source);
        SqliteFile from(source, SQLITE_OPEN_READONLY);
        if (!from.isOpen())
            return failed(QStringLiteral("cannot open %1: %2").arg(source, from.error()));
        SqliteFile to(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!to.isOpen()) {
            QFile::remove(partial);
            return failed(QStringLiteral("cannot create %1: %2").arg(partial, to.error()));
        }
        sqlite3_backup *backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
        if (!backup) {
            const QString why = to.error();
            QFile::remove(partial);
            return failed(why);
        }
        int status = SQLITE_OK;
        for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
            status = sqlite3_backup_step(backup, kAllPages);
            if (status != SQLITE_BUSY && status != SQLITE_LOCKED)
                break;
            sqlite3_sleep(kBusyWaitMs);
        }
        pages = sqlite3_backup_pagecount(backup);
        sqlite3_backup_finish(backup);
        if (status != SQLITE_DONE) {
            const QString why = QString::fromUtf8(sqlite3_errstr(status));
            QFile::remove(partial);
            return failed(QStringLiteral("copy of %1 stopped: %2").arg(source, why));
        }
    }
    // Once whole, the copy takes the destination's name; a backup already there is replaced
    // only now.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) !=
        0) {
        QFile::remove(partial);
        return failed(QStringLiteral("cannot rename %1 to %2").arg(partial, destination));
    }
    printf("backup of %s written to %s (%d pages); check it with --db sqlite:%s --check\n", qPrintable(source),
           qPrintable(target.absoluteFilePath()), pages, qPrintable(target.absoluteFilePath()));
    fflush(stdout);
    return 0;
}

} // namespace zav::server
