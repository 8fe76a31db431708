; The per-user installer of the Kelvarine Agent launcher: a 64-bit program that needs no
; administrator rights and installs the folder that scripts/windows_dist.sh lays out into
; %LOCALAPPDATA%\Programs\Kelvarine Agent.
;
; Defines (makensis -D): DIST (the laid-out folder), VERSION (the launcher's version),
; VERSION_NUMBERS (its four numbers, for the version resource), ICON (the launcher's icon) and
; OUTFILE. scripts/windows_installer.sh gives them.
;
; Silent use: "KelvarineAgentSetup-<version>.exe /S" installs without starting the launcher;
; /RUN starts it after a silent install too. "uninstall.exe /S" removes it.

Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS all
ManifestDPIAware true

!define PRODUCT "Kelvarine Agent"
!define PUBLISHER "Kelvarine"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KelvarineAgent"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define AUTOSTART_VALUE "Kelvarine Agent"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; The class of the launcher's hidden tray window (launcher/platform/win32/windows_tray_kit.h).
!define TRAY_WINDOW_CLASS "KelvarineAgentLauncherTray"

Name "${PRODUCT} ${VERSION}"
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION_NUMBERS}"
VIFileVersion "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\launcher.exe"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Ends the launcher of this installation, if one runs: its tray
; window is closed, and it ends its agent with itself. A launcher started from another folder (a
; portable one, say) is left alone. Its files can then be replaced or removed.
!macro END_RUNNING_LAUNCHER prefix
Function ${prefix}EndRunningLauncher
  StrCpy $0 0
  ${Do}
    FindWindow $0 "${TRAY_WINDOW_CLASS}" "" 0 $0
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i 0 r1)'
    ; SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION
    System::Call 'kernel32::OpenProcess(i 0x101000, i 0, i r1) p .r2'
    ${If} $2 P<> 0
      System::Call 'kernel32::QueryFullProcessImageNameW(p r2, i 0, w .r3, *i ${NSIS_MAX_STRLEN}) i .r4'
      ${If} $4 <> 0
      ${AndIf} $3 == "$INSTDIR\launcher.exe"
        DetailPrint "Ending the running launcher"
        SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
        System::Call 'kernel32::WaitForSingleObject(p r2, i 15000)'
        System::Call 'kernel32::CloseHandle(p r2)'
        ${Break}
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro END_RUNNING_LAUNCHER ""
!insertmacro END_RUNNING_LAUNCHER "un."

; Removes the files that the installer puts there: before an install, so that none of an earlier
; version's files outlive it, and at uninstall. Files of a program that has just ended may stay
; locked a moment, hence the retries.
!macro REMOVE_INSTALLED_FILES prefix
Function ${prefix}RemoveInstalledFiles
  StrCpy $0 0
  ${Do}
    Delete "$INSTDIR\launcher.exe"
    RMDir /r "$INSTDIR\node"
    RMDir /r "$INSTDIR\ffmpeg"
    RMDir /r "$INSTDIR\app"
    ${IfNot} ${FileExists} "$INSTDIR\launcher.exe"
    ${AndIfNot} ${FileExists} "$INSTDIR\node\*.*"
    ${AndIfNot} ${FileExists} "$INSTDIR\ffmpeg\*.*"
    ${AndIfNot} ${FileExists} "$INSTDIR\app\*.*"
      ${Break}
    ${EndIf}
    IntOp $0 $0 + 1
    ${If} $0 >= 20
      MessageBox MB_OK|MB_ICONSTOP \
          "The files of ${PRODUCT} in $INSTDIR are in use and cannot be replaced or removed." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd
!macroend
!insertmacro REMOVE_INSTALLED_FILES ""
!insertmacro REMOVE_INSTALLED_FILES "un."

Function .onInit
  SetShellVarContext current
FunctionEnd

Section "Install"
  Call EndRunningLauncher
  Call RemoveInstalledFiles
  SetOutPath "$INSTDIR"
  File /r "${DIST}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "${SHORTCUT}" "$INSTDIR\launcher.exe" "" "$INSTDIR\launcher.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\launcher.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; A silent install starts the launcher only when asked to with /RUN; an interactive one asks on
; its last page.
Function .onInstSuccess
  ${If} ${Silent}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/RUN" $1
    ${IfNot} ${Errors}
      Exec '"$INSTDIR\launcher.exe"'
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; The launcher registers itself to start at logon. The value goes when the program it starts no
; longer exists; one that starts another launcher (a portable one, say) stays.
Function un.RemoveAutostart
  ClearErrors
  ReadRegStr $0 HKCU "${RUN_KEY}" "${AUTOSTART_VALUE}"
  ${If} ${Errors}
    Return
  ${EndIf}
  ; The value is the program's path in quotes.
  StrCpy $1 $0
  StrCpy $2 $0 1
  ${If} $2 == '"'
    StrCpy $3 1
    ${Do}
      StrCpy $2 $0 1 $3
      ${If} $2 == '"'
      ${OrIf} $2 == ""
        ${Break}
      ${EndIf}
      IntOp $3 $3 + 1
    ${Loop}
    IntOp $3 $3 - 1
    StrCpy $1 $0 $3 1
  ${EndIf}
  ${If} $1 == ""
  ${OrIfNot} ${FileExists} $1
    DeleteRegValue HKCU "${RUN_KEY}" "${AUTOSTART_VALUE}"
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.EndRunningLauncher
  Call un.RemoveInstalledFiles
  Delete "$INSTDIR\uninstall.exe"
  ; The folder goes only when that leaves it empty, so that a portable data folder or the
  ; user's own files in it stay.
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Call un.RemoveAutostart
SectionEnd
