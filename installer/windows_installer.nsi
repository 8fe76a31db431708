; The per-user installer of the Kelvarine Agent launcher: a 64-bit program that needs no
; administrator rights and installs the folder that scripts/windows_dist.sh lays out into
; %LOCALAPPDATA%\Programs\Kelvarine Agent.
;
; Defines (makensis -D): FILES (the include file whose macro INSTALL_FILES packs the laid-out
; folder and the list of its files), FILE_LIST (that list's name in the installation folder),
; VERSION (the launcher's version), VERSION_NUMBERS (its four numbers, for the version resource),
; ICON (the launcher's icon) and OUTFILE. scripts/windows_installer.sh gives them.
;
; The installation keeps a list of the files and folders its installer put there. The uninstaller,
; and an installer replacing the installation, remove only what it names: the folder may hold the
; user's own files. A chosen folder that holds other files than an installation of ours gets a
; "Kelvarine Agent" folder inside it for the installation.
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
; With the publisher's code-signing certificate (scripts/windows_installer.sh): the uninstaller is
; signed before it is packed, the installer once it is written.
!ifdef SIGN_COMMAND
  !uninstfinalize '"${SIGN_COMMAND}" "%1"' = 0
  !finalize '"${SIGN_COMMAND}" "%1"' = 0
!endif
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
!include "${FILES}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\launcher.exe"

!define FOLDER_RULE \
    "A folder that already holds other files gets a folder $\"${PRODUCT}$\" inside it for the installation."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup will install ${PRODUCT} in the following folder. ${FOLDER_RULE} $_CLICK"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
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

; One more try half a second later, up to 20 tries: the files of a program that has just ended may
; stay locked a moment. Then the installer gives up. `counter` counts the tries.
!macro TRY_AGAIN_OR_GIVE_UP counter
  IntOp ${counter} ${counter} + 1
  ${If} ${counter} >= 20
    MessageBox MB_OK|MB_ICONSTOP \
        "The files of ${PRODUCT} in $INSTDIR are in use and cannot be replaced or removed." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  Sleep 500
!macroend

; Sets $R4 to 1 when a folder on the way from $INSTDIR to the full path $R2 is a link or a junction
; (a reparse point), else to 0: what lies behind one is not the installation's, and deleting
; through it would delete there. $R5 is the full path of $INSTDIR with a backslash, $R6 its length.
!macro LINK_ON_THE_WAY prefix
Function ${prefix}LinkOnTheWay
  StrCpy $R4 0
  StrCpy $1 $R2
  ${Do}
    ${GetParent} $1 $1
    StrLen $2 $1
    ${If} $2 < $R6
      ${Break}
    ${EndIf}
    System::Call 'kernel32::GetFileAttributesW(w r1) i .r2'
    ; INVALID_FILE_ATTRIBUTES, a folder that is not there, is no link.
    ${If} $2 <> -1
      IntOp $2 $2 & ${FILE_ATTRIBUTE_REPARSE_POINT}
      ${If} $2 <> 0
        StrCpy $R4 1
        ${Break}
      ${EndIf}
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!define FILE_ATTRIBUTE_REPARSE_POINT 0x400
!insertmacro LINK_ON_THE_WAY ""
!insertmacro LINK_ON_THE_WAY "un."

; Sets $R5 to the full path of $INSTDIR with a backslash, and $R6 to its length.
!macro INSTALL_FOLDER_PATH prefix
Function ${prefix}InstallFolderPath
  System::Call 'kernel32::GetFullPathNameW(w "$INSTDIR\", i ${NSIS_MAX_STRLEN}, w .R5, p 0)'
  StrLen $R6 $R5
FunctionEnd
!macroend
!insertmacro INSTALL_FOLDER_PATH ""
!insertmacro INSTALL_FOLDER_PATH "un."

; Removes what the list in $INSTDIR names: its files, then its folders where that leaves them
; empty (the list names them after the files, deepest first), then the list. Anything else in
; them, the user's or written there later, stays. An entry that leads out of $INSTDIR, or through
; a link or junction in it, is passed over.
!macro REMOVE_LISTED prefix
; Reads the list's next entry from the handle $R9 into $R1, its full path into $R2 and its kind
; into $R3: "file", "folder", "" for one passed over, or "end" past the last.
; $R5 is the full path of $INSTDIR with a backslash, $R6 its length.
Function ${prefix}ReadListed
  ClearErrors
  FileReadUTF16LE $R9 $R1
  ${If} ${Errors}
    StrCpy $R3 end
    Return
  ${EndIf}
  ${Do}
    StrCpy $0 $R1 1 -1
    ${If} $0 != "$\r"
    ${AndIf} $0 != "$\n"
      ${Break}
    ${EndIf}
    StrCpy $R1 $R1 -1
  ${Loop}
  StrCpy $R3 file
  ${If} $0 == "\"
    StrCpy $R3 folder
    StrCpy $R1 $R1 -1
  ${EndIf}
  System::Call 'kernel32::GetFullPathNameW(w "$INSTDIR\$R1", i ${NSIS_MAX_STRLEN}, w .R2, p 0)'
  StrCpy $0 $R2 $R6
  ${If} $R1 == ""
  ${OrIf} $0 != $R5
  ${OrIf} $R2 == $R5
    StrCpy $R3 ""
    Return
  ${EndIf}
  Call ${prefix}LinkOnTheWay
  ${If} $R4 == 1
    StrCpy $R3 ""
  ${EndIf}
FunctionEnd

Function ${prefix}RemoveListed
  Call ${prefix}InstallFolderPath
  StrCpy $R7 0
  ${Do}
    ; $R8 counts the files still there.
    StrCpy $R8 0
    FileOpen $R9 "$INSTDIR\${FILE_LIST}" r
    ${Do}
      Call ${prefix}ReadListed
      ${If} $R3 == end
        ${Break}
      ${EndIf}
      ; The list is open while it is read; it goes last.
      ${If} $R3 == file
      ${AndIf} $R1 != "${FILE_LIST}"
        Delete $R2
        ; An uninstaller run in place (_?=) cannot remove itself, and nothing frees it.
        ${If} ${FileExists} $R2
        ${AndIf} $R1 != "uninstall.exe"
          IntOp $R8 $R8 + 1
        ${EndIf}
      ${EndIf}
    ${Loop}
    FileClose $R9
    ${If} $R8 == 0
      ${Break}
    ${EndIf}
    !insertmacro TRY_AGAIN_OR_GIVE_UP $R7
  ${Loop}
  FileOpen $R9 "$INSTDIR\${FILE_LIST}" r
  ${Do}
    Call ${prefix}ReadListed
    ${If} $R3 == end
      ${Break}
    ${EndIf}
    ${If} $R3 == folder
      RMDir $R2
    ${EndIf}
  ${Loop}
  FileClose $R9
  Delete "$INSTDIR\${FILE_LIST}"
FunctionEnd
!macroend
!insertmacro REMOVE_LISTED ""
!insertmacro REMOVE_LISTED "un."

; What $INSTDIR holds, in $R0: "listed" (an installation of ours, with its list), "earlier" (one
; of ours from an installer that kept no list: the uninstall key names this folder, and its
; launcher.exe and uninstall.exe are there), "empty" (nothing, or no folder) or "other".
Function FolderKind
  ${If} ${FileExists} "$INSTDIR\${FILE_LIST}"
    StrCpy $R0 listed
    Return
  ${EndIf}
  ClearErrors
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${IfNot} ${Errors}
  ${AndIf} $0 == $INSTDIR
  ${AndIf} ${FileExists} "$INSTDIR\launcher.exe"
  ${AndIf} ${FileExists} "$INSTDIR\uninstall.exe"
    StrCpy $R0 earlier
    Return
  ${EndIf}
  StrCpy $R0 empty
  ClearErrors
  FindFirst $0 $1 "$INSTDIR\*"
  ${DoUntil} ${Errors}
    ${If} $1 != "."
    ${AndIf} $1 != ".."
      StrCpy $R0 other
      ${Break}
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  ClearErrors
FunctionEnd

; Settles $INSTDIR. An installation of ours is updated where it is, and an empty or new folder is
; taken as it is. Any other folder is the user's: the installation goes into a "Kelvarine Agent"
; folder inside it, so that none of the user's files is overwritten now or removed later. Sets
; the error flag, and leaves $INSTDIR as it was, when that folder too holds files not ours.
Function SettleInstallFolder
  Call FolderKind
  ${If} $R0 != other
    Return
  ${EndIf}
  StrCpy $R1 $INSTDIR
  ; A drive's root keeps its backslash.
  StrCpy $0 $INSTDIR 1 -1
  ${If} $0 == "\"
    StrCpy $INSTDIR "$INSTDIR${PRODUCT}"
  ${Else}
    StrCpy $INSTDIR "$INSTDIR\${PRODUCT}"
  ${EndIf}
  Call FolderKind
  ${If} $R0 == other
    StrCpy $INSTDIR $R1
    SetErrors
  ${EndIf}
FunctionEnd

; Sets $3 to the text of this user's security identifier (S-1-5-21-...), or to "" when it cannot
; be read.
Function UserSid
  StrCpy $3 ""
  ; TOKEN_QUERY of this process, whose pseudo handle is -1.
  System::Call 'advapi32::OpenProcessToken(p -1, i 0x8, *p .r4) i .r5'
  ${If} $5 == 0
    Return
  ${EndIf}
  System::Alloc 1024
  Pop $6
  ; TokenUser: its first field points at the user's identifier.
  System::Call 'advapi32::GetTokenInformation(p r4, i 1, p r6, i 1024, *i .r7) i .r5'
  ${If} $5 <> 0
    System::Call '*$6(p .r7)'
    System::Call 'advapi32::ConvertSidToStringSidW(p r7, *w .r3) i .r5'
    ${If} $5 == 0
      StrCpy $3 ""
    ${EndIf}
  ${EndIf}
  System::Free $6
  System::Call 'kernel32::CloseHandle(p r4)'
FunctionEnd

; A folder outside the user's profile inherits what its parent allows, and on a drive's root any
; user may add and change files in a new folder: another user of the PC could put a program there
; that this user's launcher then starts. Such a folder gets an access list of its own, without
; inheritance, that lets only this user, SYSTEM and the Administrators change it, and other users
; read it. Its owner becomes this user too: the owner of a folder that another user made (an empty
; one on C:\, say) could otherwise rewrite the access list later. Inside the profile the folder
; already inherits the user's own. Creates $INSTDIR; sets the error flag when its owner or its access
; list cannot be set.
Function SecureInstallFolder
  CreateDirectory "$INSTDIR"
  ClearErrors
  System::Call 'kernel32::GetFullPathNameW(w "$PROFILE\", i ${NSIS_MAX_STRLEN}, w .r0, p 0)'
  Call InstallFolderPath
  StrLen $1 $0
  StrCpy $2 $R5 $1
  ; StrCmp, and so ==, ignores case, as Windows paths do.
  ${If} $2 == $0
    Return
  ${EndIf}
  Call UserSid
  ${If} $3 == ""
    SetErrors
    Return
  ${EndIf}
  ; The user as owner; full control for SYSTEM, the Administrators and the user; read and run
  ; (0x1200a9) for the users of the PC; "P" cuts the inheritance from the parent.
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(\
w "O:$3D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;$3)(A;OICI;0x1200a9;;;BU)", i 1, *p .r4, p 0) i .r5'
  ${If} $5 == 0
    SetErrors
    Return
  ${EndIf}
  StrCpy $9 1
  System::Call 'advapi32::GetSecurityDescriptorOwner(p r4, *p .r1, *i .r2) i .r5'
  ${If} $5 <> 0
    System::Call 'advapi32::GetSecurityDescriptorDacl(p r4, *i .r6, *p .r7, *i .r8) i .r5'
  ${EndIf}
  ${If} $5 <> 0
    ; SE_FILE_OBJECT; OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
    ; PROTECTED_DACL_SECURITY_INFORMATION.
    System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR", i 1, i 0x80000005, p r1, p 0, p r7, p 0) i .r9'
  ${EndIf}
  System::Call 'kernel32::LocalFree(p r4)'
  ${If} $9 <> 0
    SetErrors
  ${EndIf}
FunctionEnd

!define SECURE_FOLDER_REFUSED "Setup cannot limit who may change $INSTDIR to you and the administrators. \
Choose a folder in your user profile, or one whose access you may set."

Function DirectoryLeave
  Call SettleInstallFolder
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONEXCLAMATION "$INSTDIR and the folder $\"${PRODUCT}$\" in it hold other files. \
Choose an empty folder, or the folder of an installation of ${PRODUCT}."
    Abort
  ${EndIf}
  Call SecureInstallFolder
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONEXCLAMATION "${SECURE_FOLDER_REFUSED}"
    Abort
  ${EndIf}
  ; The page takes $INSTDIR from its field once this function returns.
  SendMessage $mui.DirectoryPage.Directory ${WM_SETTEXT} 0 "STR:$INSTDIR"
FunctionEnd

; Deletes the file `name` of $INSTDIR unless a link or junction lies on its way, and counts it
; in $R8 when it is still there. Needs $R5 and $R6 (InstallFolderPath).
!macro DELETE_NAMED name
  StrCpy $R2 "$R5${name}"
  Call LinkOnTheWay
  ${If} $R4 == 0
    Delete $R2
    ${If} ${FileExists} $R2
      IntOp $R8 $R8 + 1
    ${EndIf}
  ${EndIf}
!macroend

; Removes an earlier installation in $INSTDIR before the new files go there, so that none of its
; files outlives it: what its list names or, from an installer that kept no list, the programs
; that installer is known to have put there. Only files that can be named go, never a whole
; folder: what else such a folder holds (the user's, or files of that version's agent that no
; list names) stays, and the new files are written over it.
Function RemoveEarlierInstallation
  Call FolderKind
  ${If} $R0 == listed
    Call RemoveListed
  ${ElseIf} $R0 == earlier
    Call InstallFolderPath
    StrCpy $R7 0
    ${Do}
      StrCpy $R8 0
      !insertmacro DELETE_NAMED "launcher.exe"
      !insertmacro DELETE_NAMED "node\node.exe"
      !insertmacro DELETE_NAMED "ffmpeg\ffmpeg.exe"
      ${If} $R8 == 0
        ${Break}
      ${EndIf}
      !insertmacro TRY_AGAIN_OR_GIVE_UP $R7
    ${Loop}
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
  ; A silent install shows no folder page: its folder, the one of the earlier installation or
  ; the one given with /D=, is settled here.
  ${If} ${Silent}
    Call SettleInstallFolder
    ${If} ${Errors}
      SetErrorLevel 2
      Abort
    ${EndIf}
    Call SecureInstallFolder
    ${If} ${Errors}
      MessageBox MB_OK|MB_ICONSTOP "${SECURE_FOLDER_REFUSED}" /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Install"
  Call EndRunningLauncher
  Call RemoveEarlierInstallation
  !insertmacro INSTALL_FILES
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
  Call un.RemoveListed
  ; The folder goes only when that leaves it empty, so that a portable data folder or the
  ; user's own files in it stay.
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Call un.RemoveAutostart
SectionEnd
