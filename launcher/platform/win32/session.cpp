/*
 * The session hooks do nothing here; the tray's window handles WM_ENDSESSION itself.
 */
#include "platform/session.h"

#include "platform/win32/windows_api.h"

void prepareSessionEnd() {}

void whenSessionEnds(TaskGroup&, std::function<void()>) {}

void endProcess(int code) { ExitProcess(static_cast<UINT>(code)); }
