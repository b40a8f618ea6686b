#pragma once

#include <QString>

#include <curl/curl.h>

namespace zav {

// The few libcurl functions an upload calls, from the library loaded on the first upload.
// libcurl brings some twenty libraries with it (TLS, Kerberos, LDAP, SSH; about 5 MB
// resident) that the program does not need until a member sends a markings picture.
struct CurlLibrary
{
    // The library, loaded and set up once per process; null, with the reason in `error`,
    // when it cannot be.
    static const CurlLibrary *load(QString *error);

    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&curl_multi_perform) multiPerform = nullptr;
    decltype(&curl_multi_poll) multiPoll = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
};

} // namespace zav
