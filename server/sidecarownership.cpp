#include "sidecarownership.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace zav::server {

namespace {

QString walOf(const QString &file)
{
    return file + QStringLiteral("-wal");
}
QString shmOf(const QString &file)
{
    return file + QStringLiteral("-shm");
}

void giveTo(const QString &file, const struct stat &owner)
{
    // The file may be gone already (SQLite removes both when the last connection closes), and
    // then there is nothing to give.
    [[maybe_unused]] const int result = ::chown(QFile::encodeName(file).constData(), owner.st_uid, owner.st_gid);
}

} // namespace

SidecarOwnership::SidecarOwnership(QString registryFile)
    : m_registryFile(std::move(registryFile)), m_walExisted(QFile::exists(walOf(m_registryFile))),
      m_shmExisted(QFile::exists(shmOf(m_registryFile)))
{}

SidecarOwnership::~SidecarOwnership()
{
    struct stat owner
    {};
    if (::geteuid() != 0 || ::stat(QFile::encodeName(m_registryFile).constData(), &owner) != 0)
        return;
    if (!m_walExisted)
        giveTo(walOf(m_registryFile), owner);
    if (!m_shmExisted)
        giveTo(shmOf(m_registryFile), owner);
}

} // namespace zav::server
