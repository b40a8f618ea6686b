#pragma once

#include <QString>

namespace zav::server {

// While it lives, an operator's command (run as root) may open the service's SQLite registry:
// when it ends, the write-ahead log and shared-memory files ("-wal", "-shm") that opening the
// registry created are given to the registry file's owner, so the service, which runs as its
// own user, can still open them. Does nothing for files that existed before, or when the
// command is not root's.
class SidecarOwnership
{
public:
    explicit SidecarOwnership(QString registryFile);
    ~SidecarOwnership();
    SidecarOwnership(const SidecarOwnership &) = delete;
    SidecarOwnership &operator=(const SidecarOwnership &) = delete;

private:
    QString m_registryFile;
    bool m_walExisted = false;
    bool m_shmExisted = false;
};

} // namespace zav::server
