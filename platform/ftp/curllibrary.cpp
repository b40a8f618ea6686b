#include "curllibrary.h"

#include <QLibrary>

namespace zav {

namespace {

template <typename Function> bool resolve(QLibrary &library, const char *name, Function *function)
{
    *function = reinterpret_cast<Function>(library.resolve(name));
    return *function != nullptr;
}

struct LoadedCurl
{
    CurlLibrary functions;
    QString error;
};

LoadedCurl loadCurl()
{
    LoadedCurl loaded;
    // From the system's library folders: libcurl.so.4; on Windows the DLL beside the program,
    // named as curl's Windows builds name it.
#ifdef Q_OS_WIN
    QLibrary library;
    for (const char *name : {"libcurl-x64", "libcurl", "curl"}) {
        library.setFileName(QLatin1String(name));
        if (library.load())
            break;
    }
#else
    QLibrary library(QStringLiteral("curl"), 4);
    library.load();
#endif
    if (!library.isLoaded()) {
        loaded.error = library.errorString();
        return loaded;
    }
    // The library stays loaded for the rest of the process: QLibrary unloads only on request.
    CurlLibrary &f = loaded.functions;
    const bool complete =
        resolve(library, "curl_global_init", &f.globalInit) && resolve(library, "curl_easy_init", &f.easyInit) &&
        resolve(library, "curl_easy_setopt", &f.easySetopt) && resolve(library, "curl_easy_cleanup", &f.easyCleanup) &&
        resolve(library, "curl_easy_strerror", &f.easyStrerror) && resolve(library, "curl_multi_init", &f.multiInit) &&
        resolve(library, "curl_multi_add_handle", &f.multiAddHandle) &&
        resolve(library, "curl_multi_perform", &f.multiPerform) && resolve(library, "curl_multi_poll", &f.multiPoll) &&
        resolve(library, "curl_multi_info_read", &f.multiInfoRead) &&
        resolve(library, "curl_multi_remove_handle", &f.multiRemoveHandle) &&
        resolve(library, "curl_multi_cleanup", &f.multiCleanup);
    if (!complete)
        loaded.error = library.errorString();
    // libcurl's global set-up, once for the process before the first handle.
    else if (f.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        loaded.error = QStringLiteral("curl_global_init");
    return loaded;
}

} // namespace

const CurlLibrary *CurlLibrary::load(QString *error)
{
    // Loaded by the first upload and never changed after.
    static const LoadedCurl loaded = loadCurl();
    if (!loaded.error.isEmpty()) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

} // namespace zav
