#include "platform/http_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "base/proxy_choice.h"
#include "platform/environment.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;

// libcurl is set up once per process, before any transfer.
void initialiseCurl() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(char* text) const { curl_free(text); }
};

using CurlText = std::unique_ptr<char, CurlDeleter>;

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// An answer that sends the client on: its body is not the caller's. The address it names is
// known only once the transfer is done; its header is there from the start.
bool redirectAnswer(CURL* c) {
  long status = 0;
  curl_header* location = nullptr;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return isRedirectStatus(status) &&
         curl_easy_header(c, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK;
}

struct Transfer {
  CURL* curl;
  const BodySink* body;
  const StatusSink* head;
  bool headTold = false;
  bool stoppedByUs = false;

  // Tells the caller the final answer's status, once; false when the caller wants no body.
  bool tellHead() {
    if (headTold || !*head) return true;
    headTold = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return (*head)(static_cast<int>(status));
  }
};

size_t receive(char* data, size_t size, size_t count, void* context) {
  auto* t = static_cast<Transfer*>(context);
  if (redirectAnswer(t->curl)) return size * count;
  if (t->tellHead() && *t->body && (*t->body)(std::string_view(data, size * count))) return size * count;
  t->stoppedByUs = true;
  return 0;  // ends the transfer
}

// The proxy for one address, or "" for none, which also keeps libcurl from reading the
// environment itself.
[[nodiscard]] Result<std::string> proxyForAddress(const std::string& address) {
  std::unique_ptr<CURLU, CurlDeleter> parsed(curl_url());
  if (!parsed) return fail("out of memory");
  if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, address.c_str(), 0); rc != CURLUE_OK)
    return fail(curl_url_strerror(rc));
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  CurlText schemeText(scheme), hostText(host), portText(port);
  if (!scheme || !host || !port) return fail("the address names no host");
  return proxyFor(scheme, host, std::atoi(port), getEnv).value_or("");
}

// OpenSSL's own tools read these variables, libcurl does not: they replace the system's
// certificate file and folder when set.
void useCertificateVariables(CURL* c) {
  std::optional<std::string> file = getEnv("SSL_CERT_FILE");
  std::optional<std::string> dir = getEnv("SSL_CERT_DIR");
  if (file && !file->empty()) curl_easy_setopt(c, CURLOPT_CAINFO, file->c_str());
  if (dir && !dir->empty()) curl_easy_setopt(c, CURLOPT_CAPATH, dir->c_str());
}

// Settings shared by every hop of one request.
void prepare(CURL* c, Transfer& t, char* errorText) {
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  useCertificateVariables(c);
}

// One exchange with one address, within what is left of the deadline; gives its status.
[[nodiscard]] Result<long> exchange(CURL* c, const Transfer& t, const std::string& address, Clock::time_point until,
                      char* errorText) {
  Result<std::string> proxy = proxyForAddress(address);
  if (!proxy) return fail(proxy.error());
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  if (left <= 0) return fail("the deadline passed");
  errorText[0] = '\0';
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROXY, proxy->c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.stoppedByUs))
    return fail(errorText[0] != '\0' ? errorText : curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

[[nodiscard]] Result<int> httpGet(const std::string& url, std::chrono::milliseconds deadline, const BodySink& body,
                    const StatusSink& head) {
  initialiseCurl();
  const Clock::time_point until = Clock::now() + deadline;
  auto failure = [&](const std::string& cause) {
    std::string text = "Get \"";
    text.append(url).append("\": ").append(cause);
    return fail(text);
  };
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return failure("cannot make an HTTP client");
  char errorText[CURL_ERROR_SIZE] = "";
  Transfer t{curl.get(), &body, &head};
  prepare(curl.get(), t, errorText);
  // Redirects are followed here, one hop at a time, so that each address gets its own proxy.
  std::string address = url;
  for (int redirects = 0;; ++redirects) {
    Result<long> status = exchange(curl.get(), t, address, until, errorText);
    if (!status) return failure(status.error().text);
    char* next = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &next);
    if (t.stoppedByUs || !isRedirectStatus(*status) || next == nullptr) {
      t.tellHead();  // an answer without a body has not been told yet
      return static_cast<int>(*status);
    }
    if (redirects == kMaxRedirects) return failure("stopped after 10 redirects");
    address = next;
  }
}
