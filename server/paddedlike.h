#pragma once

#include <QStringView>

namespace zav::server {

// SQL's LIKE as the registry matches text on both databases: '%' stands for any run of
// characters, '_' for one, `escape` (when not null) makes the character after it literal,
// letter case counts, and the value's trailing blanks are not part of it. A name stored
// blank-padded to its column's width ("TROVAO AZUL" and fourteen blanks, as registries
// migrated from fixed-width columns hold them) is found by 'TROVAO AZUL' and by '%AZUL',
// as PostgreSQL finds it in a CHAR column.
bool paddedLike(QStringView value, QStringView pattern, QChar escape = QChar());

} // namespace zav::server
