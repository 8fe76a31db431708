#include "platform/single_instance.h"

#include "platform/win32/windows_api.h"

InstanceClaim claimSingleInstance() {
  // "Local\" puts the name in the logon session's namespace: one launcher per session.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\KelvarineAgentLauncher");
  if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) return InstanceClaim::another;
  // The handle is never closed: the claim lasts until the process ends.
  return InstanceClaim::only;
}
