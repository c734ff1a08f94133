; Kestrin's installer: a per-user install without administrator rights.
;
; makensis -DVERSION=x.y.z -DSTAGE=<folder with the files to ship> -DOUTFILE=<setup.exe> kestrin.nsi
;
; The program keeps Kestrin.ini and sec.ini beside kestrin.exe, so it goes into the user's own
; programs folder, where those files stay writable. The installer never ships either file: an
; upgrade leaves the user's settings as they are. The uninstaller keeps them when asked (and in
; silent mode unless /REMOVESETTINGS is given).

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef STAGE
  !error "STAGE is not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "Kestrin-${VERSION}-setup.exe"
!endif

!define PRODUCT "Kestrin"
!define PUBLISHER "The Kestrin developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrin"
!define AUTOSTART_KEY "Software\Microsoft\Windows CE Services\AutoStartOnConnect"
; The frame's window class and its Exit command: a running copy is asked to end, never killed.
!define FRAME_CLASS "Kestrin"
!define ID_APP_EXIT 57665

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kestrin"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\kestrin.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Asks a running Kestrin to exit through its single-instance window and waits for it to go.
!macro CloseRunningKestrin un
Function ${un}CloseRunningKestrin
  FindWindow $0 "${FRAME_CLASS}" ""
  ${If} $0 == 0
    Return
  ${EndIf}
  retry:
  FindWindow $0 "${FRAME_CLASS}" ""
  ${If} $0 != 0
    SendMessage $0 ${WM_COMMAND} ${ID_APP_EXIT} 0 /TIMEOUT=5000
  ${EndIf}
  StrCpy $1 0
  wait:
    FindWindow $0 "${FRAME_CLASS}" ""
    ${If} $0 == 0
      Sleep 300  ; the process ends just after its window
      Return
    ${EndIf}
    Sleep 100
    IntOp $1 $1 + 1
    IntCmp $1 150 0 wait 0
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Kestrin is still running. Please close it, then choose Retry." /SD IDCANCEL IDRETRY retry
  Abort "Kestrin is still running."
FunctionEnd
!macroend
!insertmacro CloseRunningKestrin ""
!insertmacro CloseRunningKestrin "un."

Section "Kestrin" SecMain
  SetShellVarContext current
  Call CloseRunningKestrin
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\Kestrin.lnk" "$INSTDIR\kestrin.exe" "" "$INSTDIR\kestrin.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kestrin.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.CloseRunningKestrin

  ; The ActiveSync auto-start line, only when it is the one Kestrin wrote for this copy.
  ReadRegStr $0 HKLM "${AUTOSTART_KEY}" "Kestrin"
  ${If} $0 == '"$INSTDIR\kestrin.exe" -activesync'
    DeleteRegValue HKLM "${AUTOSTART_KEY}" "Kestrin"
  ${EndIf}

  ; Settings stay unless the user asks to remove them (silent: /REMOVESETTINGS).
  StrCpy $1 "keep"
  ${GetParameters} $2
  ClearErrors
  ${GetOptions} $2 "/REMOVESETTINGS" $3
  ${IfNot} ${Errors}
    StrCpy $1 "remove"
  ${ElseIfNot} ${Silent}
    ${If} ${FileExists} "$INSTDIR\Kestrin.ini"
    ${OrIf} ${FileExists} "$INSTDIR\sec.ini"
      MessageBox MB_YESNO|MB_ICONQUESTION "Keep your Kestrin settings (Kestrin.ini and sec.ini) for a later install?" IDYES +2
      StrCpy $1 "remove"
    ${EndIf}
  ${EndIf}
  ${If} $1 == "remove"
    Delete "$INSTDIR\Kestrin.ini"
    Delete "$INSTDIR\sec.ini"
  ${EndIf}

  Delete "$INSTDIR\kestrin.exe"
  Delete "$INSTDIR\brelt.exe"
  Delete "$INSTDIR\gravo.dll"
  Delete "$INSTDIR\tamso.dll"
  Delete "$INSTDIR\pelto.dll"
  RMDir /r "$INSTDIR\skins"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"  ; only when empty: kept settings keep the folder

  Delete "$SMPROGRAMS\Kestrin.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
