// The host's own user-interface texts, in English and Japanese: the one
// table that the Win32 resources (app/win32/pellamy.rc) and the Linux host
// (app/linux/) both read. Plain #defines of UTF-8 literals, because the
// resource compiler reads this file too.
#pragma once
#include "base/version.h"

// ---- The notification-area menu (102) ------------------------------------
#define PELLAMY_EN_MENU_CHANGE_MODULE "&Change module..."
#define PELLAMY_JA_MENU_CHANGE_MODULE "モジュール変更(&C)..."
#define PELLAMY_EN_MENU_RECENT_MODULES "&Recent modules"
#define PELLAMY_JA_MENU_RECENT_MODULES "最近使ったモジュール(&R)"
// The English resource's placeholder; once the list is filled the empty
// entry reads PELLAMY_TEXT_RECENT_NONE in both languages.
#define PELLAMY_EN_MENU_RECENT_NONE "(none)"
#define PELLAMY_JA_MENU_RECENT_NONE "(なし)"
#define PELLAMY_EN_MENU_SETTING "&Setting..."
#define PELLAMY_JA_MENU_SETTING "設定(&S)..."
#define PELLAMY_EN_MENU_ABOUT_MODULE "About &module..."
#define PELLAMY_JA_MENU_ABOUT_MODULE "モジュールバージョン情報(&M)..."
#define PELLAMY_EN_MENU_ABOUT "&About Pellamy"
#define PELLAMY_JA_MENU_ABOUT "Ｐｅｌｌａｍｙバージョン情報(&A)..."
#define PELLAMY_EN_MENU_EXIT "E&xit"
#define PELLAMY_JA_MENU_EXIT "終了(&X)"

// ---- Buttons -------------------------------------------------------------
#define PELLAMY_EN_OK "OK"
#define PELLAMY_JA_OK "OK"
#define PELLAMY_EN_CANCEL "Cancel"
#define PELLAMY_JA_CANCEL "キャンセル"
// The Setting dialog's Japanese Cancel is in half-width katakana.
#define PELLAMY_JA_SETTING_CANCEL "ｷｬﾝｾﾙ"

// ---- About dialog (103) --------------------------------------------------
#define PELLAMY_EN_ABOUT_CAPTION "About Pellamy"
#define PELLAMY_JA_ABOUT_CAPTION "バージョン情報"

// ---- Input dialogs (104, 105) --------------------------------------------
#define PELLAMY_EN_INPUT_CAPTION "Input"
#define PELLAMY_JA_INPUT_CAPTION "入力"
// Under the field, once it has refused a character: a module's texts are
// cp932, which holds Japanese and ASCII but no accented letters ("é").
#define PELLAMY_EN_INPUT_REFUSED                                                                  \
  "That character cannot be entered: the module takes only characters of the Japanese character " \
  "set (cp932)."
#define PELLAMY_JA_INPUT_REFUSED                                                                                     \
  "その文字は入力できません（モジュールが受け取れるのは日本語の文字セット cp932 " \
  "の文字だけです）。"

// ---- Notices ---------------------------------------------------------------
// Live reload's failed build (the Windows host says it in English).
#define PELLAMY_EN_BUILD_FAILED_TITLE "Pellamy: the module was not rebuilt"
#define PELLAMY_JA_BUILD_FAILED_TITLE "Ｐｅｌｌａｍｙ: モジュールを作り直せませんでした"
// Live reload's first build that works after one that failed, over the
// source's path.
#define PELLAMY_EN_RELOADED_TITLE "Pellamy: the module was rebuilt and reloaded"
#define PELLAMY_JA_RELOADED_TITLE "Ｐｅｌｌａｍｙ: モジュールを作り直して読み込みました"
#define PELLAMY_EN_UNSAVED_SETTINGS_TITLE "Pellamy: the settings could not be saved"
#define PELLAMY_JA_UNSAVED_SETTINGS_TITLE "Ｐｅｌｌａｍｙ: 設定を保存できませんでした"
// On standard error, with the settings file's path for %s.
#define PELLAMY_EN_UNSAVED_SETTINGS_LINE "pellamy: the settings could not be saved in %s%s\n"
#define PELLAMY_JA_UNSAVED_SETTINGS_LINE "pellamy: 設定を %s に保存できませんでした%s\n"
#define PELLAMY_EN_UNSAVED_SETTINGS_WHAT \
  " (the recent modules and the position correction are not kept)"
#define PELLAMY_JA_UNSAVED_SETTINGS_WHAT "（最近使ったモジュールと位置の補正は残りません）"

// ---- Printed by pellamy on a desktop without a notification area ----------
#define PELLAMY_EN_NO_TRAY                                                      \
  "pellamy: this desktop shows no notification area (system tray), so the "     \
  "Pellamy menu (Change module, Setting, Exit) cannot be opened; end pellamy "  \
  "with Ctrl+C in its terminal or with \"pkill -x pellamy\", which unload the " \
  "module as Exit does"
#define PELLAMY_JA_NO_TRAY                                                                                                  \
  "pellamy: このデスクトップには通知領域（システムトレイ）がないため、Pellamy のメニュー" \
  "（モジュール変更・設定・終了）を開けません。終了するには、端末で Ctrl+C を押すか "   \
  "\"pkill -x pellamy\" を実行してください（どちらも「終了」と同じくモジュールを閉じます）"

// ---- The question before a module may run programs -----------------------
#define PELLAMY_EN_TRUST_CAPTION "Pellamy: allow this module to run programs?"
#define PELLAMY_JA_TRUST_CAPTION "Ｐｅｌｌａｍｙ: このモジュールにプログラムの実行を許可しますか？"
#define PELLAMY_EN_TRUST_ALLOW "&Allow"
#define PELLAMY_JA_TRUST_ALLOW "許可する(&A)"
#define PELLAMY_EN_TRUST_ALLOW_ONCE "Allow &this time"
#define PELLAMY_JA_TRUST_ALLOW_ONCE "今回だけ許可(&T)"
#define PELLAMY_EN_TRUST_DENY "&Don't allow"
#define PELLAMY_JA_TRUST_DENY "許可しない(&D)"
// The About module dialog: what the user decided for the module.
#define PELLAMY_EN_TRUST_STATE_ALLOWED "May run programs (you allowed it)."
#define PELLAMY_JA_TRUST_STATE_ALLOWED "プログラムの実行: 許可済み"
#define PELLAMY_EN_TRUST_STATE_DENIED "May not run programs (you did not allow it)."
#define PELLAMY_JA_TRUST_STATE_DENIED "プログラムの実行: 許可しない"
#define PELLAMY_EN_TRUST_FORGET "&Ask again"
#define PELLAMY_JA_TRUST_FORGET "次回また確認する(&Q)"

// ---- The watchdog's question: a script run that does not end --------------
// The module's name stands between the two halves of the first line. The
// Windows host asks in Japanese with the system's Yes and No; the Linux host
// asks in the user's language with Stop and Wait.
#define PELLAMY_TEXT_STUCK_CAPTION "Pellamy"
#define PELLAMY_EN_STUCK_BEFORE_NAME "The script of the module \""
#define PELLAMY_EN_STUCK_AFTER_NAME "\" does not end."
#define PELLAMY_JA_STUCK_BEFORE_NAME "モジュール「"
#define PELLAMY_JA_STUCK_AFTER_NAME "」のスクリプトが終わりません。"
#define PELLAMY_JA_STUCK_ASK_YES_NO "中止しますか？（「いいえ」でもうしばらく待ちます）"
#define PELLAMY_EN_STUCK_ASK "Stop it? (Wait gives it more time.)"
#define PELLAMY_JA_STUCK_ASK "中止しますか？（「待つ」でもうしばらく待ちます）"
#define PELLAMY_EN_STUCK_STOP "Stop"
#define PELLAMY_JA_STUCK_STOP "中止"
#define PELLAMY_EN_STUCK_WAIT "Wait"
#define PELLAMY_JA_STUCK_WAIT "待つ"

// ---- Following windows on a Wayland desktop (tray notification and stderr)
#define PELLAMY_EN_TRACKING_CAPTION "Pellamy"
#define PELLAMY_JA_TRACKING_CAPTION "Ｐｅｌｌａｍｙ"
#define PELLAMY_EN_TRACKING_X11_ONLY                                                             \
  "On this desktop the character can follow only X11 programs: the desktop does not tell other " \
  "programs which window is active."
#define PELLAMY_JA_TRACKING_X11_ONLY                                                                                                           \
  "このデスクトップでは、キャラクターはX11のプログラムのウィンドウにだけ付いていけます（アクティ" \
  "ブなウィンドウを他のプログラムに知らせないデスクトップです）。"
#define PELLAMY_EN_TRACKING_NEXT_LOGIN                                                      \
  "Pellamy's GNOME Shell extension has been turned on. From your next login the character " \
  "follows every window; until then, only X11 programs."
#define PELLAMY_JA_TRACKING_NEXT_LOGIN                                                                                                        \
  "PellamyのGNOME "                                                                                                                          \
  "Shell拡張機能を有効にしました。次回のログインから、キャラクターはすべてのウィンドウに付いてい" \
  "きます（それまではX11のプログラムだけです）。"

// ---- Setting dialog (106) ------------------------------------------------
#define PELLAMY_EN_SETTING_CAPTION "Setting"
#define PELLAMY_JA_SETTING_CAPTION "設定"
#define PELLAMY_EN_SETTING_POSITION "Position"
#define PELLAMY_JA_SETTING_POSITION "モジュールの位置"
#define PELLAMY_EN_SETTING_HORIZONTAL "&Horizontal"
#define PELLAMY_JA_SETTING_HORIZONTAL "横(&X)"
#define PELLAMY_EN_SETTING_VERTICAL "&Vertical"
#define PELLAMY_JA_SETTING_VERTICAL "縦(&Y)"
#define PELLAMY_EN_SETTING_PREVIEW "&Preview"
#define PELLAMY_JA_SETTING_PREVIEW "プレビュー(&P)"
// Starts the program with the current module when the user logs in.
#define PELLAMY_EN_SETTING_START_WITH_DESKTOP "&Start with the desktop"
#define PELLAMY_JA_SETTING_START_WITH_DESKTOP "デスクトップと一緒に起動(&S)"
// The character's size: the screen's own factor, or a whole factor chosen.
#define PELLAMY_EN_SETTING_SIZE "Size"
#define PELLAMY_JA_SETTING_SIZE "サイズ"
#define PELLAMY_EN_SETTING_SIZE_AUTOMATIC "Automatic"
#define PELLAMY_JA_SETTING_SIZE_AUTOMATIC "自動"
#define PELLAMY_EN_SETTING_SIZE_1 "1×"
#define PELLAMY_JA_SETTING_SIZE_1 "1倍"
#define PELLAMY_EN_SETTING_SIZE_2 "2×"
#define PELLAMY_JA_SETTING_SIZE_2 "2倍"
#define PELLAMY_EN_SETTING_SIZE_3 "3×"
#define PELLAMY_JA_SETTING_SIZE_3 "3倍"

// ---- Message-box buttons (the platform's own on Windows) -----------------
#define PELLAMY_EN_BUTTON_ABORT "&Abort"
#define PELLAMY_JA_BUTTON_ABORT "中止(&A)"
#define PELLAMY_EN_BUTTON_RETRY "&Retry"
#define PELLAMY_JA_BUTTON_RETRY "再試行(&R)"
#define PELLAMY_EN_BUTTON_IGNORE "&Ignore"
#define PELLAMY_JA_BUTTON_IGNORE "無視(&I)"
#define PELLAMY_EN_BUTTON_YES "&Yes"
#define PELLAMY_JA_BUTTON_YES "はい(&Y)"
#define PELLAMY_EN_BUTTON_NO "&No"
#define PELLAMY_JA_BUTTON_NO "いいえ(&N)"
#define PELLAMY_EN_BUTTON_TRY_AGAIN "&Try Again"
#define PELLAMY_JA_BUTTON_TRY_AGAIN "再実行(&T)"
#define PELLAMY_EN_BUTTON_CONTINUE "&Continue"
#define PELLAMY_JA_BUTTON_CONTINUE "続行(&C)"

// ---- Texts of the host that are the same in both languages ---------------
#define PELLAMY_TEXT_WINDOW_TITLE "Pellamy 2nd Edition"
#define PELLAMY_TEXT_TIP_NO_MODULE "Pellamy - No Module"
#define PELLAMY_TEXT_TIP_PREFIX "Pellamy - "
#define PELLAMY_TEXT_RECENT_NONE "(なし)"
#define PELLAMY_TEXT_OPEN_TITLE "Pellamy Module select"
#define PELLAMY_TEXT_OPEN_FILTER_MODULES "Pellamy Module(*.plw)"
#define PELLAMY_TEXT_OPEN_PATTERN_MODULES "*.plw"
#define PELLAMY_TEXT_OPEN_FILTER_ALL "すべてのファイル(*.*)"
#define PELLAMY_TEXT_OPEN_PATTERN_ALL "*.*"
#define PELLAMY_TEXT_OPEN_EXTENSION "plw"
#define PELLAMY_TEXT_ABOUT_MODULE_CAPTION "モジュールバージョン情報"
#define PELLAMY_TEXT_UNKNOWN "Unknown"
#define PELLAMY_TEXT_HOST_CAPTION "Ｐｅｌｌａｍｙバージョン情報"
#define PELLAMY_TEXT_HOST_NAME "Ｐｅｌｌａｍｙ ２ｎｄ Ｅｄｉｔｉｏｎ"
// The program's version (`pellamy --version`, the About dialogs of both
// hosts) comes from the one number in the top-level CMakeLists.txt.
#define PELLAMY_TEXT_HOST_VERSION "ver." PELLAMY_VERSION
#define PELLAMY_TEXT_HOST_CREDIT "(C) 2024-2025 The Pellamy Project"
#define PELLAMY_TEXT_HOST_COMMENT_HOME_LABEL "ホームページ"
#define PELLAMY_TEXT_HOST_COMMENT_HOME "https://pellamy.example.org/"
#define PELLAMY_TEXT_HOST_COMMENT_MAIL_LABEL "電子メール"
#define PELLAMY_TEXT_HOST_COMMENT_MAIL "pellamy@example.org"
