// Resource and control ids that the Win32 seam and the character window
// use: the program icon and the input dialogs. The program's resource
// script defines these resources; app/win32/resource.h adds its own ids.
// Plain #defines: the resource compiler reads this file too.
#pragma once

#define IDI_PELLAMY 101
#define IDD_INPUT 104
#define IDD_INPUT_MULTILINE 105

// Input dialogs (104, 105).
#define IDC_INPUT_PROMPT 1004
#define IDC_INPUT_TEXT 1005
// Why a character typed was refused: hidden until it is.
#define IDC_INPUT_REFUSED 1030
