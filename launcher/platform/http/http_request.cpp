#include "platform/http/http_request.h"

#include <string>

std::unexpected<Error> requestFailure(std::string_view url, std::string_view cause) {
  std::string text = "Get \"";
  text.append(url).append("\": ").append(cause);
  return fail(text);
}
