; The Windows installer: pellamy-VERSION-setup.exe, made by makensis from the
; folder the zip is packed from.
;   makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DSTAGE=DIR -DICON=pellamy.ico
;            -DOUTFILE=setup.exe pellamy.nsi
; A per-user install that needs no administrator: the programs and samples
; go to %LOCALAPPDATA%\Programs\Pellamy, everything else under HKCU (the
; .plw file type, the entry of the installed-programs list). The marker file
; pellamy.installed tells pellamy.exe to keep its settings in
; %APPDATA%\Pellamy rather than beside itself. The installer speaks English
; or Japanese, as the system's language chooses.

Unicode true
SetCompressor /SOLID lzma
!include "MUI2.nsh"

!define PRODUCT "Pellamy"
!define PROGID "Pellamy.Module"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pellamy"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define CLASSES "Software\Classes"
!define MARKER "pellamy.installed"
; SHChangeNotify's SHCNE_ASSOCCHANGED: Explorer reads the file types again.
!define SHCNE_ASSOCCHANGED 0x08000000

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Pellamy"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; The finish page offers to start the main sample (a silent install shows
; no pages, and so starts nothing).
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartSample
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one for a system whose language is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

LangString TypeName ${LANG_ENGLISH} "Pellamy character module"
LangString TypeName ${LANG_JAPANESE} "Pellamy キャラクターモジュール"
LangString OpenVerb ${LANG_ENGLISH} "Open with &Pellamy"
LangString OpenVerb ${LANG_JAPANESE} "Pellamy で開く(&P)"
LangString ShortcutComment ${LANG_ENGLISH} "Shows Sprout, the sample character, on the window you work in"
LangString ShortcutComment ${LANG_JAPANESE} "作業中のウィンドウにサンプルキャラクター Sprout を表示します"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "The Pellamy Project"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "(C) 2024-2026 The Pellamy Project"

Function StartSample
  Exec '"$INSTDIR\pellamy.exe" "$INSTDIR\samples\sample.plw"'
FunctionEnd

Section "Pellamy"
  SetOutPath "$INSTDIR"
  File "${STAGE}/pellamy.exe"
  File "${STAGE}/plw.exe"
  File "${STAGE}/README.txt"
  SetOutPath "$INSTDIR\samples"
  File "${STAGE}/samples/*.plw"
  SetOutPath "$INSTDIR\kit"
  File "${STAGE}/kit/*.pel"
  SetOutPath "$INSTDIR"

  FileOpen $0 "$INSTDIR\${MARKER}" w
  FileWrite $0 "Installed by the Pellamy ${VERSION} installer: the settings are in %APPDATA%\Pellamy.$\r$\n"
  FileClose $0

  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The Start-menu entry opens the main sample: pellamy.exe without a module
  ; would show only its notification-area icon.
  CreateShortcut "$SMPROGRAMS\Pellamy.lnk" "$INSTDIR\pellamy.exe" '"$INSTDIR\samples\sample.plw"' \
    "$INSTDIR\pellamy.exe" 0 SW_SHOWNORMAL "" "$(ShortcutComment)"

  ; The module type: double-click opens pellamy.exe. A program that owned
  ; .plw before keeps its place under "Open with".
  WriteRegStr HKCU "${CLASSES}\.plw" "" "${PROGID}"
  WriteRegStr HKCU "${CLASSES}\.plw" "Content Type" "application/x-pellamy-module"
  WriteRegStr HKCU "${CLASSES}\.plw\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "$(TypeName)"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\pellamy.exe",0'
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell" "" "open"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open" "" "$(OpenVerb)"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\pellamy.exe" "%1"'
  WriteRegStr HKCU "${CLASSES}\Applications\pellamy.exe\SupportedTypes" ".plw" ""
  WriteRegStr HKCU "${CLASSES}\Applications\pellamy.exe\shell\open\command" "" '"$INSTDIR\pellamy.exe" "%1"'

  ; The entry of the installed-programs list.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Pellamy Project"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "https://pellamy.example.org/"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\pellamy.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize 0 $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd

; Everything the installer made, and the start at login that pellamy.exe
; may have added. The settings in %APPDATA%\Pellamy are the user's and stay.
Section "Uninstall"
  Delete "$INSTDIR\pellamy.exe"
  Delete "$INSTDIR\plw.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\${MARKER}"
  Delete "$INSTDIR\samples\sample.plw"
  Delete "$INSTDIR\samples\lantern.plw"
  RMDir "$INSTDIR\samples"
  Delete "$INSTDIR\kit\*.pel"
  RMDir "$INSTDIR\kit"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Pellamy.lnk"

  ; .plw is left alone when another program has taken it since.
  ReadRegStr $0 HKCU "${CLASSES}\.plw" ""
  StrCmp $0 "${PROGID}" 0 +3
    DeleteRegValue HKCU "${CLASSES}\.plw" ""
    DeleteRegValue HKCU "${CLASSES}\.plw" "Content Type"
  DeleteRegValue HKCU "${CLASSES}\.plw\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\.plw\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "${CLASSES}\.plw"
  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  DeleteRegKey HKCU "${CLASSES}\Applications\pellamy.exe"
  DeleteRegValue HKCU "${RUN_KEY}" "Pellamy"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd
