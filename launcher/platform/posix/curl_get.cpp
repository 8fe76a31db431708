#include "platform/posix/curl_get.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/http/http_request.h"
#include "platform/http/proxy_address.h"
#include "platform/http/proxy_choice.h"
#include "platform/http/url_reference.h"
#include "platform/posix/curl_library.h"

namespace {

struct CurlDeleter {
  const CurlLibrary* curl;
  void operator()(CURL* c) const { curl->easyCleanup(c); }
  void operator()(CURLU* u) const { curl->urlCleanup(u); }
  void operator()(char* text) const { curl->free(text); }
  void operator()(curl_slist* list) const { curl->slistFreeAll(list); }
};

using CurlText = std::unique_ptr<char, CurlDeleter>;

constexpr long kProxyAuthenticationRequired = 407;

// An answer that sends the client on: its body is not the caller's. The address it names is
// known only once the transfer is done; its header is there from the start.
bool redirectAnswer(const CurlLibrary& curl, CURL* c) {
  long status = 0;
  curl_header* location = nullptr;
  curl.easyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return isRedirectStatus(status) &&
         curl.easyHeader(c, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK;
}

// A header of the latest answer as sent; "" without one.
std::string headerValue(const CurlLibrary& curl, CURL* c, const char* name) {
  curl_header* header = nullptr;
  if (curl.easyHeader(c, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return "";
  return header->value;
}

AnswerHead answerHead(const CurlLibrary& curl, CURL* c) {
  long status = 0;
  curl.easyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  curl.easyGetinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return {.status = static_cast<int>(status),
          .contentLength = length,
          .contentRange = headerValue(curl, c, "Content-Range"),
          .etag = headerValue(curl, c, "ETag"),
          .lastModified = headerValue(curl, c, "Last-Modified")};
}

struct Transfer {
  const CurlLibrary* lib;
  CURL* curl;
  const BodySink* body;
  const HeadSink* head;
  bool headTold = false;
  bool stoppedByUs = false;
  bool bodyRefused = false;  // the answer was a redirect or a proxy's refusal, whose body is not read
  bool proxied = false;      // the exchange under way goes through a proxy

  // Tells the caller the final answer's head, once; false when the caller wants no body.
  bool tellHead() {
    if (headTold || !*head) return true;
    headTold = true;
    return (*head)(answerHead(*lib, curl));
  }
};

// A proxy's 407: the answer of the proxy, not of the address; the request fails.
bool proxyRefusal(const Transfer& t) {
  long status = 0;
  t.lib->easyGetinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  return t.proxied && status == kProxyAuthenticationRequired;
}

size_t receive(char* data, size_t size, size_t count, void* context) {
  auto* t = static_cast<Transfer*>(context);
  // Such a body is nobody's: the connection ends at its first bytes, so that a server that sends
  // one without end holds the request no longer than an empty one would.
  if (redirectAnswer(*t->lib, t->curl) || proxyRefusal(*t)) {
    t->bodyRefused = true;
    return 0;
  }
  if (t->tellHead() && *t->body && (*t->body)(std::string_view(data, size * count))) return size * count;
  t->stoppedByUs = true;
  return 0;  // ends the transfer
}

// Where a redirect sends the client: its Location read against the address that gave it. libcurl
// works this out itself only for a transfer that it read to its end.
std::optional<std::string> redirectTarget(const CurlLibrary& curl, CURL* c, const std::string& address) {
  curl_header* location = nullptr;
  if (curl.easyHeader(c, "Location", 0, CURLH_HEADER, -1, &location) != CURLHE_OK) return std::nullopt;
  std::unique_ptr<CURLU, CurlDeleter> target(curl.url(), CurlDeleter{&curl});
  if (!target || curl.urlSet(target.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK ||
      curl.urlSet(target.get(), CURLUPART_URL, location->value,
                  CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return std::nullopt;
  char* text = nullptr;
  if (curl.urlGet(target.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
  return std::string(CurlText(text, {&curl}).get());
}

// The proxy of one exchange as libcurl takes it: its address without the credentials, which
// therefore can never show in libcurl's texts, and the credentials apart.
struct CurlProxy {
  std::optional<ProxyAddress> proxy;  // none for a direct connection
  std::string address;      // "" for none, which also keeps libcurl from reading the environment itself
  std::string credentials;  // "user:password" as CURLOPT_PROXYUSERPWD reads them; "" for none
};

// The proxy for one address.
[[nodiscard]] Result<CurlProxy> proxyForAddress(const CurlLibrary& curl, const std::string& address) {
  std::unique_ptr<CURLU, CurlDeleter> parsed(curl.url(), CurlDeleter{&curl});
  if (!parsed) return fail("out of memory");
  if (CURLUcode rc = curl.urlSet(parsed.get(), CURLUPART_URL, address.c_str(), 0); rc != CURLUE_OK)
    return fail(curl.urlStrerror(rc));
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  curl.urlGet(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  curl.urlGet(parsed.get(), CURLUPART_HOST, &host, 0);
  curl.urlGet(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  CurlText schemeText(scheme, {&curl}), hostText(host, {&curl}), portText(port, {&curl});
  if (!scheme || !host || !port) return fail("the address names no host");
  ProxyRoute route = proxyRouteFor(scheme, host, std::atoi(port), getEnv);
  if (route.kind == ProxyRoute::Kind::direct) return CurlProxy{};
  Result<ProxyAddress> proxy = parseProxyAddress(route.proxy, route.origin);
  if (!proxy) return fail(proxy.error());
  CurlProxy out{*proxy, proxy->shown(), ""};
  // libcurl percent-decodes both halves of CURLOPT_PROXYUSERPWD, whatever its version.
  if (proxy->user) out.credentials = percentEncoded(*proxy->user) + ":" + percentEncoded(proxy->password);
  return out;
}

// OpenSSL's own tools read these variables, libcurl does not: they replace the system's
// certificate file and folder when set.
void useCertificateVariables(const CurlLibrary& curl, CURL* c) {
  std::optional<std::string> file = getEnv("SSL_CERT_FILE");
  std::optional<std::string> dir = getEnv("SSL_CERT_DIR");
  if (file && !file->empty()) curl.easySetopt(c, CURLOPT_CAINFO, file->c_str());
  if (dir && !dir->empty()) curl.easySetopt(c, CURLOPT_CAPATH, dir->c_str());
}

// Settings shared by every hop of one request.
void prepare(const CurlLibrary& curl, CURL* c, Transfer& t, char* errorText) {
  curl.easySetopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl.easySetopt(c, CURLOPT_NOSIGNAL, 1L);
  curl.easySetopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easySetopt(c, CURLOPT_NOPROXY, "");
  curl.easySetopt(c, CURLOPT_WRITEFUNCTION, receive);
  curl.easySetopt(c, CURLOPT_WRITEDATA, &t);
  useCertificateVariables(curl, c);
}

// One exchange with one address, within what is left of the deadline; gives its status.
[[nodiscard]] Result<long> exchange(const CurlLibrary& curl, CURL* c, Transfer& t, const std::string& address,
                                    const RequestDeadline& until, char* errorText) {
  Result<CurlProxy> proxy = proxyForAddress(curl, address);
  if (!proxy) return fail(proxy.error());
  auto left = until.left().count();
  if (left <= 0) return fail("the deadline passed");
  errorText[0] = '\0';
  t.proxied = proxy->proxy.has_value();
  t.bodyRefused = false;
  curl.easySetopt(c, CURLOPT_URL, address.c_str());
  curl.easySetopt(c, CURLOPT_PROXY, proxy->address.c_str());
  // Set for every hop: the credentials of one proxy are never sent to another.
  curl.easySetopt(c, CURLOPT_PROXYUSERPWD, proxy->credentials.empty() ? nullptr : proxy->credentials.c_str());
  curl.easySetopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  CURLcode rc = curl.easyPerform(c);
  long tunnelStatus = 0;
  curl.easyGetinfo(c, CURLINFO_HTTP_CONNECTCODE, &tunnelStatus);
  if (t.proxied && (tunnelStatus == kProxyAuthenticationRequired || proxyRefusal(t)))
    return fail(proxyAuthenticationFailure(*proxy->proxy));
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && (t.stoppedByUs || t.bodyRefused)))
    return fail(errorText[0] != '\0' ? errorText : curl.easyStrerror(rc));
  long status = 0;
  curl.easyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

Result<int> curlGet(const std::string& url, std::chrono::milliseconds deadline, const BodySink& body,
                    const HeadSink& head, const BodyRange& resume) {
  const RequestDeadline until(deadline);
  Result<const CurlLibrary*> lib = curlLibrary();
  if (!lib) return requestFailure(url, lib.error().text);
  std::unique_ptr<CURL, CurlDeleter> curl((*lib)->easyInit(), CurlDeleter{*lib});
  if (!curl) return requestFailure(url, "cannot make an HTTP client");
  char errorText[CURL_ERROR_SIZE] = "";
  Transfer t{*lib, curl.get(), &body, &head};
  prepare(**lib, curl.get(), t, errorText);
  std::unique_ptr<curl_slist, CurlDeleter> headers(nullptr, CurlDeleter{*lib});
  for (const std::string& line : resumeHeaderLines(resume)) {
    curl_slist* longer = (*lib)->slistAppend(headers.get(), line.c_str());
    if (longer == nullptr) return requestFailure(url, "out of memory");
    headers.release();
    headers.reset(longer);
  }
  if (headers) (*lib)->easySetopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  // Redirects are followed here, one hop at a time, so that each address gets its own proxy.
  std::string address = url;
  for (int redirects = 0;; ++redirects) {
    Result<long> status = exchange(**lib, curl.get(), t, address, until, errorText);
    if (!status) return requestFailure(url, status.error().text);
    std::optional<std::string> next;
    if (!t.stoppedByUs && isRedirectStatus(*status)) next = redirectTarget(**lib, curl.get(), address);
    if (!next) {
      t.tellHead();  // an answer without a body has not been told yet
      return static_cast<int>(*status);
    }
    if (Result<void> allowed = mayFollowRedirect(redirects, address, *next); !allowed)
      return requestFailure(url, allowed.error().text);
    address = *next;
  }
}
