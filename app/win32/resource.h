// Resource and control ids of pellamy.exe, shared by the resource script
// and the code. Plain #defines: the resource compiler reads this file too.
#pragma once

// The icon (101) and the input dialogs (104, 105).
#include "host/win32/resource_ids.h"

#define IDM_TRAY 102
#define IDD_ABOUT 103
#define IDD_SETTING 106
#define IDD_TRUST 107

// About dialog (103).
#define IDC_ABOUT_NAME 1001
#define IDC_ABOUT_VERSION 1002
#define IDC_ABOUT_CREDIT 1003
#define IDC_ABOUT_COMMENT 1004
#define IDC_ABOUT_ICON 1011
// What the user decided for the module, and the button that forgets it.
#define IDC_ABOUT_TRUST 1012
#define IDC_ABOUT_FORGET 1013
#define IDC_ABOUT_RULE 1014

// Setting dialog (106).
#define IDC_SETTING_X 1006
#define IDC_SETTING_Y 1007
#define IDC_SETTING_X_SPIN 1008
#define IDC_SETTING_Y_SPIN 1009
#define IDC_SETTING_PREVIEW 1010
#define IDC_SETTING_START_WITH_DESKTOP 1015
#define IDC_SETTING_SIZE 1016

// The question before a module may run programs (107): its text, and the
// three answers; Don't allow is IDCANCEL, so Esc and closing give it.
#define IDC_TRUST_TEXT 1020
#define IDC_TRUST_ALLOW 1021
#define IDC_TRUST_ALLOW_ONCE 1022

// Commands of the notification-area menu (102).
#define IDM_CHANGE_MODULE 40001
#define IDM_SETTING 40002
#define IDM_ABOUT_MODULE 40003
#define IDM_ABOUT 40004
#define IDM_EXIT 40005
// Recent module i is command IDM_RECENT_BASE + i; IDM_RECENT_NONE stands
// alone when the list is empty.
#define IDM_RECENT_BASE 3000
#define IDM_RECENT_NONE 3001
