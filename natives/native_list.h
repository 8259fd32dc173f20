// The one list of natives. No include guard on purpose: it is an X-macro
// list, included wherever PELLAMY_NATIVE is defined.
//
// ┌───────────────────────────────────────────────────────────────────────────┐
// │  PELLAMY_NATIVE(id, Name, Family, Result, "arguments")                    │
// │                                                                           │
// │  id         the number a call selector carries (high 16 bits, signed)     │
// │  Name       the native's name, PascalCase, as scripts and dumps spell it  │
// │  Family     the source in natives/ that defines its function              │
// │  Result     the setter the native stores its answer with:                 │
// │               None    register left as it was, on every path              │
// │               Int     SetResultInt      UInt    SetResultUInt             │
// │               String  SetResultString   Real    SetResultReal             │
// │             A native with a result stores it with that one setter on      │
// │             every path (its failures are values of that kind), so a      │
// │             call can be typed from its row alone.                         │
// │  arguments  one letter per argument, in the order the stream holds them   │
// │             and the native reads them:                                    │
// │               i int expression      EvalInt       (numeric, 0x0000 end)   │
// │               r real expression     EvalReal      (numeric, 0x0000 end)   │
// │               s string expression   EvalString    (one string operand)    │
// │               I int variable        RefIntVar     (Int or UInt element)   │
// │               R real variable       RefRealVar                            │
// │               S string variable     RefStringVar                          │
// │                                                                           │
// │  Rows are grouped by family; within a family they ascend by id. Every id  │
// │  and every name occurs once (checked when the catalog is compiled).       │
// └───────────────────────────────────────────────────────────────────────────┘

// Character: position, size, visibility, placements, run-time images, interval.
PELLAMY_NATIVE(0, SetAnchor, Character, None, "i")
PELLAMY_NATIVE(1, SetCharacterBounds, Character, None, "iiii")
PELLAMY_NATIVE(2, SetCharacterOffset, Character, None, "ii")
PELLAMY_NATIVE(3, SetCharacterSize, Character, None, "ii")
PELLAMY_NATIVE(4, GetAnchor, Character, None, "I")
PELLAMY_NATIVE(5, GetCharacterBounds, Character, None, "IIII")
PELLAMY_NATIVE(6, GetCharacterOffset, Character, None, "II")
PELLAMY_NATIVE(7, GetCharacterSize, Character, None, "II")
PELLAMY_NATIVE(8, QueryAnchor, Character, Int, "")
PELLAMY_NATIVE(9, SetVisible, Character, None, "i")
PELLAMY_NATIVE(10, QueryVisible, Character, Int, "")
PELLAMY_NATIVE(11, SetFollowForeground, Character, None, "i")
PELLAMY_NATIVE(16, ClearPlacements, Character, None, "")
PELLAMY_NATIVE(17, GetPlacementCount, Character, None, "I")
PELLAMY_NATIVE(18, AddPlacement, Character, None, "iii")
PELLAMY_NATIVE(19, InsertPlacement, Character, None, "iiii")
PELLAMY_NATIVE(20, DeletePlacement, Character, None, "i")
PELLAMY_NATIVE(21, GetPlacement, Character, None, "iIII")
PELLAMY_NATIVE(22, SetPlacement, Character, None, "iiii")
PELLAMY_NATIVE(23, QueryPlacementCount, Character, Int, "")
PELLAMY_NATIVE(24, LoadImageFile, Character, Int, "si")
PELLAMY_NATIVE(25, GetPlacementImageSize, Character, Int, "iII")
PELLAMY_NATIVE(26, GetImageSize, Character, Int, "iII")
PELLAMY_NATIVE(31, UnloadImageFile, Character, Int, "i")
PELLAMY_NATIVE(32, SetInterval, Character, None, "i")
PELLAMY_NATIVE(33, GetIntervalCountdown, Character, None, "I")
PELLAMY_NATIVE(34, GetIntervalElapsed, Character, None, "I")
PELLAMY_NATIVE(35, QueryIntervalCountdown, Character, Int, "")
PELLAMY_NATIVE(36, QueryIntervalElapsed, Character, Int, "")

// Settings: the host's settings file, then a settings file in the module's folder.
PELLAMY_NATIVE(48, WriteSettingInt, Settings, None, "si")
PELLAMY_NATIVE(49, GetSettingInt, Settings, None, "sIi")
PELLAMY_NATIVE(50, WriteSettingString, Settings, None, "ss")
PELLAMY_NATIVE(51, GetSettingString, Settings, None, "sSs")
PELLAMY_NATIVE(52, QuerySettingInt, Settings, Int, "si")
PELLAMY_NATIVE(53, QuerySettingString, Settings, String, "ss")
PELLAMY_NATIVE(54, WriteFileSettingInt, Settings, None, "ssi")
PELLAMY_NATIVE(55, GetFileSettingInt, Settings, None, "ssIi")
PELLAMY_NATIVE(56, QueryFileSettingInt, Settings, Int, "ssi")
PELLAMY_NATIVE(57, WriteFileSettingString, Settings, None, "sss")
PELLAMY_NATIVE(58, GetFileSettingString, Settings, None, "ssSs")
PELLAMY_NATIVE(59, QueryFileSettingString, Settings, String, "sss")

// Dialog: message boxes, input dialogs, child processes, the open-file dialog.
PELLAMY_NATIVE(64, ShowMessageBox, Dialog, None, "siI")
PELLAMY_NATIVE(65, InputText, Dialog, None, "siIS")
PELLAMY_NATIVE(66, InputTextMultiLine, Dialog, None, "siIS")
PELLAMY_NATIVE(67, QueryMessageBox, Dialog, Int, "si")
PELLAMY_NATIVE(68, QueryInputText, Dialog, Int, "siS")
PELLAMY_NATIVE(69, QueryInputTextMultiLine, Dialog, Int, "siS")
PELLAMY_NATIVE(80, StartProcess, Dialog, None, "sI")
PELLAMY_NATIVE(81, WaitProcess, Dialog, None, "i")
PELLAMY_NATIVE(82, SelectOpenFile, Dialog, Int, "Ss")
PELLAMY_NATIVE(83, QueryStartProcess, Dialog, Int, "s")

// String: byte strings; 128, 129 and 134 write their variable and also store
// its new value.
PELLAMY_NATIVE(128, StringSet, String, String, "Ss")
PELLAMY_NATIVE(129, StringAppend, String, String, "Ss")
PELLAMY_NATIVE(130, StringCompareVar, String, None, "Iss")
PELLAMY_NATIVE(131, StringLengthVar, String, None, "Is")
PELLAMY_NATIVE(132, SubstringVar, String, None, "Ssii")
PELLAMY_NATIVE(133, CharCodeAtVar, String, None, "Isi")
PELLAMY_NATIVE(134, SetCharCodeAt, String, String, "Sii")
PELLAMY_NATIVE(135, StringCompare, String, Int, "ss")
PELLAMY_NATIVE(136, StringLength, String, Int, "s")
PELLAMY_NATIVE(137, Substring, String, String, "sii")
PELLAMY_NATIVE(138, CharCodeAt, String, Int, "si")
PELLAMY_NATIVE(139, StringLeft, String, String, "si")
PELLAMY_NATIVE(140, StringRight, String, String, "si")
PELLAMY_NATIVE(141, StringFrom, String, String, "si")
PELLAMY_NATIVE(142, StringMid, String, String, "sii")

// Math: colours, random numbers, the date, real functions. RandomVar resolves
// its variable after the draw, which is why the variable comes last.
PELLAMY_NATIVE(27, MakeColor, Math, Int, "iii")
PELLAMY_NATIVE(28, ColorRed, Math, Int, "i")
PELLAMY_NATIVE(29, ColorGreen, Math, Int, "i")
PELLAMY_NATIVE(30, ColorBlue, Math, Int, "i")
PELLAMY_NATIVE(112, RandomVar, Math, None, "iiI")
PELLAMY_NATIVE(113, GetDateTime, Math, None, "IIIIIII")
PELLAMY_NATIVE(114, Random, Math, Int, "ii")
PELLAMY_NATIVE(208, Sin, Math, Real, "r")
PELLAMY_NATIVE(209, Cos, Math, Real, "r")
PELLAMY_NATIVE(210, Tan, Math, Real, "r")
PELLAMY_NATIVE(211, ArcSin, Math, Real, "r")
PELLAMY_NATIVE(212, ArcCos, Math, Real, "r")
PELLAMY_NATIVE(213, ArcTan, Math, Real, "r")
PELLAMY_NATIVE(214, Sqrt, Math, Real, "r")

// Format: numbers to text (value, then width) and text to numbers.
PELLAMY_NATIVE(144, FormatHexUpperVar, Format, None, "Sii")
PELLAMY_NATIVE(145, FormatHexLowerVar, Format, None, "Sii")
PELLAMY_NATIVE(146, FormatOctalVar, Format, None, "Sii")
PELLAMY_NATIVE(147, ParseHexVar, Format, None, "Is")
PELLAMY_NATIVE(148, ParseOctalVar, Format, None, "Is")
PELLAMY_NATIVE(149, FormatDecimalVar, Format, None, "Sii")
PELLAMY_NATIVE(150, ParseDecimalVar, Format, None, "Is")
PELLAMY_NATIVE(151, FormatRealVar, Format, None, "Sri")
PELLAMY_NATIVE(152, ParseRealVar, Format, None, "Rs")
PELLAMY_NATIVE(153, FormatHexUpper, Format, String, "ii")
PELLAMY_NATIVE(154, FormatHexLower, Format, String, "ii")
PELLAMY_NATIVE(155, FormatDecimal, Format, String, "ii")
PELLAMY_NATIVE(156, FormatOctal, Format, String, "ii")
PELLAMY_NATIVE(157, FormatReal, Format, String, "ri")
PELLAMY_NATIVE(158, ParseHex, Format, Int, "s")
PELLAMY_NATIVE(159, ParseDecimal, Format, Int, "s")
PELLAMY_NATIVE(256, ParseOctal, Format, Int, "s")
PELLAMY_NATIVE(257, ParseReal, Format, Real, "s")

// Window: the target window, the screen, the mouse, the taskbar, the code page.
PELLAMY_NATIVE(96, GetTargetRect, Window, None, "IIII")
PELLAMY_NATIVE(97, GetTargetPosition, Window, None, "II")
PELLAMY_NATIVE(98, GetTargetSize, Window, None, "II")
PELLAMY_NATIVE(99, GetScreenSize, Window, None, "II")
PELLAMY_NATIVE(100, GetMousePosition, Window, None, "II")
PELLAMY_NATIVE(101, GetTargetClassName, Window, Int, "S")
PELLAMY_NATIVE(102, GetTargetTitle, Window, Int, "S")
PELLAMY_NATIVE(103, GetTaskbarRect, Window, Int, "IIII")
PELLAMY_NATIVE(104, GetTaskbarInfo, Window, Int, "IIIIII")
PELLAMY_NATIVE(105, GetOemCodePage, Window, Int, "")

// Sound: tones, alert sounds, module sounds and wave files; fire and forget.
PELLAMY_NATIVE(160, SpeakerBeep, Sound, None, "ii")
PELLAMY_NATIVE(161, SystemBeep, Sound, None, "i")
PELLAMY_NATIVE(162, PlayModuleSound, Sound, None, "i")
PELLAMY_NATIVE(163, StopSound, Sound, None, "")
PELLAMY_NATIVE(164, PlaySoundFile, Sound, None, "s")

// Media: the CD audio device and the MIDI sequencer; every one stores a result.
PELLAMY_NATIVE(224, CdOpen, Media, Int, "")
PELLAMY_NATIVE(225, CdClose, Media, Int, "")
PELLAMY_NATIVE(226, CdGetMode, Media, Int, "")
PELLAMY_NATIVE(227, CdGetTrack, Media, Int, "i")
PELLAMY_NATIVE(228, CdGetTime, Media, Int, "iII")
PELLAMY_NATIVE(229, CdGetLastError, Media, Int, "")
PELLAMY_NATIVE(230, CdGetErrorText, Media, String, "")
PELLAMY_NATIVE(231, CdControl, Media, Int, "ii")
PELLAMY_NATIVE(232, MidiOpen, Media, Int, "s")
PELLAMY_NATIVE(233, MidiClose, Media, Int, "")
PELLAMY_NATIVE(234, MidiGetMode, Media, Int, "")
PELLAMY_NATIVE(235, MidiGetTime, Media, Int, "iII")
PELLAMY_NATIVE(236, MidiGetLastError, Media, Int, "")
PELLAMY_NATIVE(237, MidiGetErrorText, Media, String, "")
PELLAMY_NATIVE(238, MidiControl, Media, Int, "i")

// Menu: the module's popup menus; the variable of 179 is resolved last.
PELLAMY_NATIVE(176, ShowPopupMenu, Menu, None, "i")
PELLAMY_NATIVE(177, SetMenuItemEnabled, Menu, None, "iii")
PELLAMY_NATIVE(178, SetMenuItemChecked, Menu, None, "iii")
PELLAMY_NATIVE(179, GetMenuItemFlagsVar, Menu, None, "iiI")
PELLAMY_NATIVE(180, GetMenuItemFlags, Menu, Int, "ii")

// Text: console output and the text drawn over the character.
PELLAMY_NATIVE(192, ConsoleWrite, Text, None, "s")
PELLAMY_NATIVE(272, SetCharacterFont, Text, None, "si")
PELLAMY_NATIVE(273, SetCharacterTextColor, Text, None, "i")
PELLAMY_NATIVE(274, SetCharacterText, Text, None, "siiiii")
