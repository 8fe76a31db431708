#pragma once

// The functions come from libcurl loaded at run time: plain declarations, not the checking macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "base/error.h"

// libcurl, loaded when the first request is made rather than at the launcher's start: with the
// thirty libraries that it brings along, loading it took most of the time from the launcher's
// start to the agent's.
struct CurlLibrary {
  decltype(&curl_global_init) globalInit;
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_cleanup) easyCleanup;
  decltype(&curl_easy_setopt) easySetopt;
  decltype(&curl_easy_perform) easyPerform;
  decltype(&curl_easy_getinfo) easyGetinfo;
  decltype(&curl_easy_strerror) easyStrerror;
  decltype(&curl_easy_header) easyHeader;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) urlCleanup;
  decltype(&curl_url_set) urlSet;
  decltype(&curl_url_get) urlGet;
  decltype(&curl_url_strerror) urlStrerror;
  decltype(&curl_free) free;
  decltype(&curl_slist_append) slistAppend;
  decltype(&curl_slist_free_all) slistFreeAll;
};

// Loaded and set up once per process; later calls give the same. The error is the loader's.
[[nodiscard]] Result<const CurlLibrary*> curlLibrary();
