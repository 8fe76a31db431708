#pragma once

#include <optional>
#include <string>

#include "base/user_proxy_setting.h"

// The current user's proxy setting (Internet Options); none when Windows gives none.
std::optional<UserProxySetting> userProxySetting();

// The proxy that the setting's automatic part gives for the address, "host:port", or "" for a
// direct connection; none when it gives nothing: no script found, none downloaded, or one that
// failed. Windows may take its time to look, and cannot be interrupted.
std::optional<std::string> automaticProxy(const std::wstring& address, bool autoDetect,
                                          const std::string& scriptAddress);
