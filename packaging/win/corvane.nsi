; The Windows installer: the portable folder put in Program Files, a
; Start-menu shortcut, "Open with" for .wav files, an entry in the installed
; programs, and an uninstaller that takes all of it away again.
; makensis -DVERSION=1.0.0.1 -DSTAGE=<portable folder> -DICON=<corvane.ico>
;          -DFILES=<files.nsh> -DOUTFILE=<setup.exe> corvane.nsi
; A 64-bit installer for a 64-bit program: it runs where the program runs.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "${FILES}"

!define PRODUCT "Corvane"
!define PUBLISHER "The Corvane developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane"
!define APP_KEY "Software\Classes\Applications\corvane.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; Where an earlier version went: a running one there is noticed.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ManifestDPIAware true
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; The installer runs as administrator; started from it, Corvane would be too,
; and Windows keeps drag and drop from Explorer out of an elevated window.
; Explorer starts what it is given as the user who is signed in.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION RunAsUser
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; Says when a file in use is left for Windows to remove at its next start.
!insertmacro MUI_UNPAGE_FINISH
; The first is the one for every display language but English, as in the program.
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString RUNNING ${LANG_SIMPCHINESE} "Corvane 正在运行。请先关闭它，然后点击“重试”。"
LangString RUNNING ${LANG_ENGLISH} "Corvane is running. Close it, then choose Retry."

; A program that runs holds its file against writing, on Windows as under
; wine, whoever started it: corvane.exe or corvane-merge.exe still open
; means Corvane runs. Asked until it is closed or the user gives up; a silent
; run gives up at once, with nothing changed.
!macro CORVANE_AWAIT_CLOSED un
Function ${un}AwaitClosed
  retry:
  StrCpy $1 ""
  IfFileExists "$INSTDIR\corvane.exe" 0 +6
    ClearErrors
    FileOpen $0 "$INSTDIR\corvane.exe" a
    IfErrors 0 +2
      StrCpy $1 "running"
    FileClose $0
  IfFileExists "$INSTDIR\corvane-merge.exe" 0 +6
    ClearErrors
    FileOpen $0 "$INSTDIR\corvane-merge.exe" a
    IfErrors 0 +2
      StrCpy $1 "running"
    FileClose $0
  StrCmp $1 "" done
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(RUNNING)" /SD IDCANCEL IDRETRY retry
  SetErrorLevel 2
  Abort
  done:
FunctionEnd
!macroend
!insertmacro CORVANE_AWAIT_CLOSED ""
!insertmacro CORVANE_AWAIT_CLOSED "un."

Function RunAsUser
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\corvane.exe"'
FunctionEnd

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
  Call un.AwaitClosed
FunctionEnd

; The Start-menu shortcut starts Corvane in the user's own folder, so that its
; first file dialog opens where the user's files are, not in Program Files,
; where a user cannot write. The shell expands %USERPROFILE% when it starts
; the shortcut; NSIS's CreateShortcut takes no such folder, so it is set
; through the shell's own IShellLink.
!define CLSID_ShellLink "{00021401-0000-0000-C000-000000000046}"
!define IID_IShellLinkW "{000214F9-0000-0000-C000-000000000046}"
!define IID_IPersistFile "{0000010b-0000-0000-C000-000000000046}"
Function StartInUserFolder
  Pop $3
  System::Call 'ole32::CoCreateInstance(g "${CLSID_ShellLink}", p 0, i 1, g "${IID_IShellLinkW}", *p .r1) i .r0'
  IntCmp $0 0 0 failed failed
  System::Call '$1->0(g "${IID_IPersistFile}", *p .r2) i .r0'
  IntCmp $0 0 0 release release
  ; IPersistFile::Load (STGM_READWRITE), IShellLinkW::SetWorkingDirectory, IPersistFile::Save.
  System::Call '$2->5(w r3, i 2) i .r0'
  IntCmp $0 0 0 done done
  System::Call '$1->9(w "%USERPROFILE%") i .r0'
  IntCmp $0 0 0 done done
  System::Call '$2->6(p 0, i 1) i .r0'
  done:
  System::Call '$2->2()'
  release:
  System::Call '$1->2()'
  failed:
FunctionEnd

Section
  SetShellVarContext all
  Call AwaitClosed
  !insertmacro CORVANE_INSTALL_FILES
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\corvane.exe"
  Push "$SMPROGRAMS\${PRODUCT}.lnk"
  Call StartInUserFolder

  ; "Open with" for .wav: the chosen file goes into the list.
  WriteRegStr HKLM "${APP_KEY}" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr HKLM "${APP_KEY}\SupportedTypes" ".wav" ""
  WriteRegStr HKLM "${APP_KEY}\DefaultIcon" "" "$INSTDIR\corvane.exe,0"
  WriteRegStr HKLM "${APP_KEY}\shell\open\command" "" '"$INSTDIR\corvane.exe" "%1"'
  WriteRegStr HKLM "Software\Classes\.wav\OpenWithList\corvane.exe" "" ""

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\corvane.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  ; A file another program holds (a virus scanner, a player of its own) goes
  ; at Windows' next start, and the finish page says a restart is due: never
  ; a success with files left.
  !insertmacro CORVANE_UNINSTALL_FILES
  Delete /REBOOTOK "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKLM "${APP_KEY}"
  DeleteRegKey HKLM "Software\Classes\.wav\OpenWithList\corvane.exe"
  DeleteRegKey /ifempty HKLM "Software\Classes\.wav\OpenWithList"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; ERROR_SUCCESS_REBOOT_REQUIRED, for a silent run.
  IfRebootFlag 0 +2
    SetErrorLevel 3010
SectionEnd
