; Installer of the Windows program. scripts/build-windows.sh runs makensis with
;   -DVERSION=0.9.9 -DTITLE="..." -DPUBLISHER="..." -DSTAGE=<folder with the
;   program's files> -DSIZE_KB=<their size in KiB> -DOUTFILE=<installer path>
;   -DICON=<kpxrepair.ico>
; Silent install and uninstall with /S.
; A 64-bit installer for a 64-bit program (and for a Wine without 32-bit support).
Target amd64-unicode
SetCompressor /SOLID lzma

Name "${TITLE}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\KPX Repair Tool"
InstallDirRegKey HKLM "Software\KPX Repair Tool" "InstallDir"
RequestExecutionLevel admin
Icon "${ICON}"
UninstallIcon "${ICON}"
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

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetRegView 64
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\${TITLE}"
  CreateShortcut "$SMPROGRAMS\${TITLE}\${TITLE}.lnk" "$INSTDIR\kpxrepair.exe" "" "$INSTDIR\kpxrepair.exe" 0
  CreateShortcut "$SMPROGRAMS\${TITLE}\Readme.lnk" "$INSTDIR\Readme.txt"
  CreateShortcut "$SMPROGRAMS\${TITLE}\Uninstall.lnk" "$INSTDIR\Uninstall.exe"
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
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\KPX Repair Tool"
  DeleteRegKey HKLM "${APP_KEY}"
  DeleteRegKey HKLM "${PROGID_KEY}"
  DeleteRegValue HKLM "${OPEN_WITH_KEY}" "${PROGID}"
  DeleteRegKey /ifempty HKLM "${OPEN_WITH_KEY}"
  DeleteRegKey /ifempty HKLM "Software\Classes\.kpx"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
