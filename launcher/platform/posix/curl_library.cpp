#include "platform/posix/curl_library.h"

#include <dlfcn.h>

#include <string>

namespace {

template <typename Function>
void resolve(void* library, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  // Only the first absent name is kept and the lookups go on, so load checks once, after the last
  // of them.
  if (function == nullptr && missing.empty()) missing = name;
}

Result<CurlLibrary> load() {
  // Never closed: the library stays for the process's life, as a linked one would.
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return fail(std::string(dlerror()));
  CurlLibrary curl{};
  std::string missing;
  resolve(library, "curl_global_init", curl.globalInit, missing);
  resolve(library, "curl_easy_init", curl.easyInit, missing);
  resolve(library, "curl_easy_cleanup", curl.easyCleanup, missing);
  resolve(library, "curl_easy_setopt", curl.easySetopt, missing);
  resolve(library, "curl_easy_perform", curl.easyPerform, missing);
  resolve(library, "curl_easy_getinfo", curl.easyGetinfo, missing);
  resolve(library, "curl_easy_strerror", curl.easyStrerror, missing);
  resolve(library, "curl_easy_header", curl.easyHeader, missing);
  resolve(library, "curl_url", curl.url, missing);
  resolve(library, "curl_url_cleanup", curl.urlCleanup, missing);
  resolve(library, "curl_url_set", curl.urlSet, missing);
  resolve(library, "curl_url_get", curl.urlGet, missing);
  resolve(library, "curl_url_strerror", curl.urlStrerror, missing);
  resolve(library, "curl_free", curl.free, missing);
  resolve(library, "curl_slist_append", curl.slistAppend, missing);
  resolve(library, "curl_slist_free_all", curl.slistFreeAll, missing);
  if (!missing.empty()) return fail("libcurl.so.4 has no " + missing);
  if (curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail(std::string("libcurl cannot be set up"));
  return curl;
}

}  // namespace

Result<const CurlLibrary*> curlLibrary() {
  // Threads that arrive during the first call wait for it to finish.
  static const Result<CurlLibrary> loaded = load();
  if (!loaded) return fail(loaded.error());
  return &*loaded;
}
