; Installer of the Windows program. scripts/build-windows.sh runs makensis with
;   -DVERSION=0.9.9 -DTITLE="..." -DPUBLISHER="..." -DSTAGE=<folder with the
;   program's files> -DSIZE_KB=<their size in KiB> -DOUTFILE=<installer path>
;   -DICON=<kpxrepair.ico>
; Silent install and uninstall with /S; /ASSOCIATE with /S makes the program
; the default for .kpx, as the finish page's checkbox does.
; A 64-bit installer for a 64-bit program (and for a Wine without 32-bit support).
Target amd64-unicode
SetCompressor /SOLID lzma

Name "${TITLE}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\KPX Repair Tool"
InstallDirRegKey HKLM "Software\KPX Repair Tool" "InstallDir"
RequestExecutionLevel admin
VIProductVersion "0.9.0.9"
VIAddVersionKey /LANG=1033 "ProductName" "${TITLE}"
VIAddVersionKey /LANG=1033 "FileDescription" "${TITLE} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "0.9.0.9"
VIAddVersionKey /LANG=1033 "ProductVersion" "0.9.0.9"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kpxrepair"
; "Open with" for layout files: the program's own entry, and its file type
; among those that may open .kpx (the user's choice of program stays theirs).
!define APP_KEY "Software\Classes\Applications\kpxrepair.exe"
!define PROGID "kpxrepair.kpx"
!define PROGID_KEY "Software\Classes\${PROGID}"
!define OPEN_WITH_KEY "Software\Classes\.kpx\OpenWithProgids"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; The last page offers to become the program a double-click opens a layout
; file with; off unless chosen.
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Open .kpx files with ${TITLE} by default"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION MakeDefault
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!define KPX_KEY "Software\Classes\.kpx"

; .kpx opens with this program; the program it opened with before is kept,
; for the uninstaller to give it back.
Function MakeDefault
  SetRegView 64
  ReadRegStr $0 HKLM "${KPX_KEY}" ""
  ${If} $0 != "${PROGID}"
    WriteRegStr HKLM "Software\KPX Repair Tool" "PreviousDefault" $0
  ${EndIf}
  WriteRegStr HKLM "${KPX_KEY}" "" "${PROGID}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
FunctionEnd

Section "Install"
  SetRegView 64
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\${TITLE}"
  CreateShortcut "$SMPROGRAMS\${TITLE}\Readme.lnk" "$INSTDIR\Readme.txt"
  CreateShortcut "$SMPROGRAMS\${TITLE}\Uninstall.lnk" "$INSTDIR\Uninstall.exe"
  ; A shortcut starts in the folder $OUTDIR names when it is made, and the
  ; program's lists start where it starts: the user's own folder (the shell
  ; expands the variable at each start, for whoever starts it), not the
  ; program's.
  StrCpy $OUTDIR "%USERPROFILE%"
  CreateShortcut "$SMPROGRAMS\${TITLE}\${TITLE}.lnk" "$INSTDIR\kpxrepair.exe" "" "$INSTDIR\kpxrepair.exe" 0
  SetOutPath "$INSTDIR"
  WriteRegStr HKLM "Software\KPX Repair Tool" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kpxrepair.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegStr HKLM "${APP_KEY}" "FriendlyAppName" "${TITLE}"
  WriteRegStr HKLM "${APP_KEY}\SupportedTypes" ".kpx" ""
  WriteRegStr HKLM "${APP_KEY}\shell\open\command" "" '"$INSTDIR\kpxrepair.exe" "%1"'
  WriteRegStr HKLM "${PROGID_KEY}" "" "QT-6258 layout file"
  WriteRegStr HKLM "${PROGID_KEY}\DefaultIcon" "" '"$INSTDIR\kpxrepair.exe",0'
  WriteRegStr HKLM "${PROGID_KEY}\shell\open\command" "" '"$INSTDIR\kpxrepair.exe" "%1"'
  WriteRegStr HKLM "${OPEN_WITH_KEY}" "${PROGID}" ""
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ASSOCIATE" $R1
  ${IfNot} ${Errors}
    Call MakeDefault
  ${EndIf}
  ; Explorer rereads the file types.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  Delete "$SMPROGRAMS\${TITLE}\*.lnk"
  RMDir "$SMPROGRAMS\${TITLE}"
  ; Only what the installer put there: files of the user stay.
  !include "${STAGE}.uninstall.nsh"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  ; .kpx opens with what it opened with before the install made it ours.
  ReadRegStr $0 HKLM "${KPX_KEY}" ""
  ${If} $0 == "${PROGID}"
    ReadRegStr $1 HKLM "Software\KPX Repair Tool" "PreviousDefault"
    ${If} $1 == ""
      DeleteRegValue HKLM "${KPX_KEY}" ""
    ${Else}
      WriteRegStr HKLM "${KPX_KEY}" "" $1
    ${EndIf}
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\KPX Repair Tool"
  DeleteRegKey HKLM "${APP_KEY}"
  DeleteRegKey HKLM "${PROGID_KEY}"
  DeleteRegValue HKLM "${OPEN_WITH_KEY}" "${PROGID}"
  DeleteRegKey /ifempty HKLM "${OPEN_WITH_KEY}"
  DeleteRegKey /ifempty HKLM "${KPX_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
