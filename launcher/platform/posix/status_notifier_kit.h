#pragma once

#include <memory>

#include "platform/tray_kit.h"

// The tray kit of a Linux desktop: a StatusNotifierItem on the session bus with its menu
// exported over the D-Bus menu protocol, for the desktop's tray host to show.
std::unique_ptr<TrayKit> newStatusNotifierKit(LogSink& log);
