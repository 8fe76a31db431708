#include "platform/http_client.h"

#include <curl/curl.h>

#include <memory>

namespace {

// libcurl is set up once per process, before any transfer.
void initialiseCurl() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

struct curlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

bool isLoopbackHost(std::string host) {
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host == "localhost" || host.starts_with("127.") || host == "::1";
}

bool loopbackURL(const std::string& url) {
  std::unique_ptr<CURLU, curlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* host = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
  bool loopback = isLoopbackHost(host);
  curl_free(host);
  return loopback;
}

struct transfer {
  const bodySink* body;
  bool stoppedByUs = false;
};

size_t receive(char* data, size_t size, size_t count, void* context) {
  auto* t = static_cast<transfer*>(context);
  if (*t->body && (*t->body)(std::string_view(data, size * count))) return size * count;
  t->stoppedByUs = true;
  return 0;  // ends the transfer
}

}  // namespace

Result<int> httpGet(const std::string& url, std::chrono::milliseconds deadline, const bodySink& body) {
  initialiseCurl();
  auto failure = [&](const std::string& cause) { return fail("Get \"" + url + "\": " + cause); };
  std::unique_ptr<CURL, curlDeleter> curl(curl_easy_init());
  if (!curl) return failure("cannot make an HTTP client");
  char errorText[CURL_ERROR_SIZE] = "";
  transfer t{&body};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (loopbackURL(url)) curl_easy_setopt(c, CURLOPT_PROXY, "");
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.stoppedByUs))
    return failure(errorText[0] != '\0' ? errorText : curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<int>(status);
}
