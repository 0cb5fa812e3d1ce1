; The Windows installer: quillora.exe for the user alone (no administrator),
; a Start menu entry that starts it in the user's data folder, and an
; uninstaller that closes a running Quillora (saving, as at a log-off) before
; it removes the program, and never the user's Numbers.txt.
;   makensis -DVERSION=2.1 -DEXE=path\quillora.exe -DICON=... -DOUT=... quillora.nsi
Unicode true
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
; a 64-bit stub: the program is 64-bit, and so may be the only Windows it meets
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define NAME "Quillora"
!define MAKER "Brightwater Hobby Software"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillora"

Name "${NAME} ${VERSION}"
OutFile "${OUT}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "Software\${NAME}" "InstallDir"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1033 "CompanyName" "${MAKER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) ${MAKER}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetOutPath "$INSTDIR"
  File "/oname=quillora.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; Numbers.txt lives in the user's roaming data folder, started there by
  ; the Start menu entry
  CreateDirectory "$APPDATA\${NAME}"
  SetOutPath "$APPDATA\${NAME}"
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\quillora.exe" "" "$INSTDIR\quillora.exe" 0
  WriteRegStr HKCU "Software\${NAME}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${MAKER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillora.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; in KiB, as Apps & features shows it
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The running program's windows: top-level windows of Qt's titled Quillora
; (the main window and its boxes). Sets $R0 to the first, or 0.
Function un.FindQuillora
  StrCpy $R0 0
  StrCpy $R1 0
  ${Do}
    FindWindow $R1 "" "${NAME}" 0 $R1
    ${If} $R1 == 0
      Return
    ${EndIf}
    System::Call 'user32::GetClassNameW(p $R1, w .R2, i 256) i'
    StrCpy $R2 $R2 2
    ${If} $R2 == "Qt"
      StrCpy $R0 $R1
      Return
    ${EndIf}
  ${Loop}
FunctionEnd

; A running Quillora holds its .exe: it is asked to end as Windows asks a
; program that holds a file being replaced (the question, then the end of
; its session, ENDSESSION_CLOSEAPP), which saves the groups whatever box is
; open. The .exe goes first: while it cannot be removed, nothing else is.
Function un.RemoveProgram
  Call un.FindQuillora
  ${If} $R0 != 0
    ${IfNot} ${Silent}
      MessageBox MB_OKCANCEL|MB_ICONINFORMATION "Quillora is running. It will be closed before it is removed; your numbers are saved first." IDOK close
      SetErrorLevel 2
      Quit
    ${EndIf}
    close:
    SendMessage $R0 ${WM_QUERYENDSESSION} 0 1 /TIMEOUT=5000
    SendMessage $R0 ${WM_ENDSESSION} 1 1 /TIMEOUT=5000
  ${EndIf}
  ; the program ends a moment after its save
  StrCpy $R3 0
  ${Do}
    ClearErrors
    Delete "$INSTDIR\quillora.exe"
    ${IfNot} ${Errors}
      Return
    ${EndIf}
    IntOp $R3 $R3 + 1
    ${If} $R3 > 60
      ${IfNot} ${Silent}
        MessageBox MB_OK|MB_ICONSTOP "Quillora could not be closed. Close it, then remove it again."
      ${EndIf}
      SetErrorLevel 2
      Quit
    ${EndIf}
    Sleep 250
  ${Loop}
FunctionEnd

Section "Uninstall"
  ; by name only: whatever else the user keeps there stays
  Call un.RemoveProgram
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${NAME}.lnk"
  ; the data folder holds the user's Numbers.txt: left as it is (RMDir
  ; without /r removes an empty folder only)
  RMDir "$APPDATA\${NAME}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\${NAME}"
SectionEnd
