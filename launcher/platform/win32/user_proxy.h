#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/http/user_proxy_setting.h"

// The current user's proxy setting (Internet Options); none when Windows gives none.
std::optional<UserProxySetting> userProxySetting();

// The proxy that the setting's automatic part gives for the address, "host:port", or "" for a
// direct connection; none when it gives nothing: no script found, none downloaded within its
// time, or one that failed. The script's download has at most 10 s and never more than limit
// (what is left of the request's time); the user's logon is never sent for it.
std::optional<std::string> automaticProxy(const std::wstring& address, bool autoDetect,
                                          const std::string& scriptAddress, std::chrono::milliseconds limit);
