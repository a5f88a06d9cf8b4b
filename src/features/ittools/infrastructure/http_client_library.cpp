// The HTTP client library (and the TLS, LDAP, Kerberos and SSH libraries it pulls in) is loaded
// when the HTTP tool first sends a request, not when the program starts: linked, it added some
// 20 ms of loading and library set-up before the first window. The functions of its interface that
// the HTTP tool calls are defined here, hidden to this program, and call into the library once
// loaded; without the library a request fails as when no client could be made.
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

#define VANTORY_LOCAL __attribute__((visibility("hidden")))

namespace {

struct HttpClientLibrary {
    CURL* (*easyInit)() = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// Null when the library or one of its functions is missing. The library stays loaded.
const HttpClientLibrary* httpClientLibrary() {
    static std::once_flag once;
    static HttpClientLibrary loaded;
    static bool usable = false;
    std::call_once(once, [] {
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            return;
        }
        usable = bind(library, "curl_easy_init", loaded.easyInit) &&
                 bind(library, "curl_easy_cleanup", loaded.easyCleanup) &&
                 bind(library, "curl_easy_setopt", loaded.easySetopt) &&
                 bind(library, "curl_easy_perform", loaded.easyPerform) &&
                 bind(library, "curl_easy_strerror", loaded.easyStrerror) &&
                 bind(library, "curl_slist_append", loaded.slistAppend) &&
                 bind(library, "curl_slist_free_all", loaded.slistFreeAll);
    });
    return usable ? &loaded : nullptr;
}

}  // namespace

extern "C" {

VANTORY_LOCAL CURL* curl_easy_init() {
    const HttpClientLibrary* library = httpClientLibrary();
    return library ? library->easyInit() : nullptr;
}

// Only a handle from curl_easy_init reaches the calls below, so the library is loaded by then.
VANTORY_LOCAL void curl_easy_cleanup(CURL* handle) {
    if (handle) {
        httpClientLibrary()->easyCleanup(handle);
    }
}

// The one argument is read as the library reads it: by the range its option number lies in.
VANTORY_LOCAL CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const HttpClientLibrary* library = httpClientLibrary();
    if (!library || !handle) {
        return CURLE_BAD_FUNCTION_ARGUMENT;
    }
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = library->easySetopt(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = library->easySetopt(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = library->easySetopt(handle, option, va_arg(arguments, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = library->easySetopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        result = library->easySetopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

VANTORY_LOCAL CURLcode curl_easy_perform(CURL* handle) {
    return handle ? httpClientLibrary()->easyPerform(handle) : CURLE_BAD_FUNCTION_ARGUMENT;
}

VANTORY_LOCAL const char* curl_easy_strerror(CURLcode code) {
    const HttpClientLibrary* library = httpClientLibrary();
    return library ? library->easyStrerror(code) : "HTTP client library not available";
}

VANTORY_LOCAL curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const HttpClientLibrary* library = httpClientLibrary();
    return library ? library->slistAppend(list, text) : nullptr;
}

VANTORY_LOCAL void curl_slist_free_all(curl_slist* list) {
    if (list) {
        httpClientLibrary()->slistFreeAll(list);
    }
}

}  // extern "C"
