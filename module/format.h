#pragma once
#include <cstddef>
#include <cstdint>

#include "module/events.h"

namespace pellamy {

// Layout of a module file. All integers are little-endian; every offset
// counts from the first byte of the (expanded) module image.
//
//  ModuleHeader (208 bytes, never compressed)
//   0 magic "PLW "        4 formatVersion     8 moduleName[34]   42 creditText[34]
//  76 versionText[18]    94 comment[66]     160 programOffset   164 imageOffset
// 168 eventOffset       172 soundOffset     176 (reserved)      180 resourceOffset
// 184 useConsole        188 realOffset      192 colorKeyOffset  196 expandedSize
// 200 iconOffset        204 (reserved)
namespace fmt {

inline constexpr uint32_t kMagic = 0x20574C50;  // "PLW " read as one word
inline constexpr int32_t kMaxFormatVersion = 134;
inline constexpr size_t kHeaderSize = 208;

inline constexpr size_t kMagicOffset = 0;
inline constexpr size_t kFormatVersionOffset = 4;
inline constexpr size_t kModuleNameOffset = 8;
inline constexpr size_t kModuleNameSize = 34;
inline constexpr size_t kCreditTextOffset = 42;
inline constexpr size_t kCreditTextSize = 34;
inline constexpr size_t kVersionTextOffset = 76;
inline constexpr size_t kVersionTextSize = 18;
inline constexpr size_t kCommentOffset = 94;
inline constexpr size_t kCommentSize = 66;
inline constexpr size_t kProgramOffset = 160;
inline constexpr size_t kImageOffset = 164;
inline constexpr size_t kEventOffset = 168;
inline constexpr size_t kSoundOffset = 172;
inline constexpr size_t kResourceOffset = 180;
inline constexpr size_t kUseConsoleOffset = 184;
inline constexpr size_t kRealOffset = 188;
inline constexpr size_t kColorKeyOffset = 192;
inline constexpr size_t kExpandedSizeOffset = 196;
inline constexpr size_t kIconOffset = 200;

// ProgramHeader: the program events' procedure indexes (kProgOnLoad ..,
// module/events.h), the three module variable counts, one unused word, then
// the procedure record table.
inline constexpr size_t kProgIntCount = 12;
inline constexpr size_t kProgUIntCount = 16;
inline constexpr size_t kProgStringCount = 20;
inline constexpr size_t kProgProcedureTable = 28;

// ProcedureRecord: code offset, three local counts, three reference counts,
// parameter count, then one declaration-word offset per parameter.
inline constexpr size_t kProcCodeOffset = 0;
inline constexpr size_t kProcIntLocals = 4;
inline constexpr size_t kProcUIntLocals = 8;
inline constexpr size_t kProcStringLocals = 12;
inline constexpr size_t kProcIntRefs = 16;
inline constexpr size_t kProcUIntRefs = 20;
inline constexpr size_t kProcStringRefs = 24;
inline constexpr size_t kProcParamCount = 28;
inline constexpr size_t kProcParamTable = 32;

// RealSection: real variable count, eleven unused words, then one
// RealProcedureRecord offset per procedure. A record holds the real local
// count and the real reference count.
inline constexpr size_t kRealCount = 0;
inline constexpr size_t kRealProcedureTable = 48;
inline constexpr size_t kRealProcLocals = 0;
inline constexpr size_t kRealProcRefs = 4;

// ImageDirectory: logical palette (version, entries in use, 256 entries),
// image count, then {id, record offset} per image.
inline constexpr uint16_t kPaletteVersion = 0x300;
inline constexpr size_t kPaletteVersionOffset = 0;
inline constexpr size_t kPaletteCountOffset = 2;
inline constexpr size_t kPaletteEntriesOffset = 4;
inline constexpr size_t kPaletteEntries = 256;
inline constexpr size_t kPaletteSize = 1028;
inline constexpr size_t kImageCountOffset = 1028;
inline constexpr size_t kImageEntriesOffset = 1032;
inline constexpr size_t kImageEntrySize = 8;

// ImageRecord: BITMAPINFOHEADER (40 bytes), 256 RGBQUADs, then the rows.
inline constexpr size_t kBitmapInfoHeaderSize = 40;
inline constexpr size_t kColorTableSize = 1024;
inline constexpr size_t kImageRowsOffset = 1064;
inline constexpr size_t kBiSize = 0;
inline constexpr size_t kBiWidth = 4;
inline constexpr size_t kBiHeight = 8;
inline constexpr size_t kBiPlanes = 12;
inline constexpr size_t kBiBitCount = 14;
inline constexpr size_t kBiCompression = 16;
inline constexpr size_t kBiSizeImage = 20;
inline constexpr size_t kBiXPelsPerMeter = 24;
inline constexpr size_t kBiYPelsPerMeter = 28;
inline constexpr size_t kBiClrUsed = 32;
inline constexpr size_t kBiClrImportant = 36;
// Values: the one plane, no compression.
inline constexpr uint16_t kBitmapPlanes = 1;
inline constexpr uint32_t kBiRgb = 0;

inline constexpr size_t kColorKeySize = 4;
inline constexpr size_t kSoundRecordSize = 12;

// ResourceDirectory word 1: MenuTable offset.
inline constexpr size_t kResourceMenuTable = 4;
inline constexpr size_t kResourceDirectorySize = 12;

// Menu entry tags.
inline constexpr int16_t kMenuSubmenu = 0;
inline constexpr int16_t kMenuEnd = 1;
inline constexpr int16_t kMenuItem = 2;
inline constexpr uint32_t kMenuGrayed = 0x1;
inline constexpr uint32_t kMenuChecked = 0x8;

// IconTable: four {offset, size} pairs.
inline constexpr size_t kIconSlots = 4;
inline constexpr size_t kIconSmall = 0;
inline constexpr size_t kIconSmall2 = 1;
inline constexpr size_t kIconLarge = 2;
inline constexpr size_t kIconLarge2 = 3;
inline constexpr size_t kIconTableSize = 32;

// The compressed stream: groups of a control byte and kItemsPerGroup items,
// each a literal byte or a back-reference (distance - 1, length - kMinMatch)
// reaching at most kMatchWindow bytes back.
inline constexpr size_t kMatchWindow = 256;
inline constexpr size_t kMinMatch = 2;
inline constexpr size_t kMaxMatch = 257;
inline constexpr size_t kItemsPerGroup = 8;

inline constexpr int32_t kColorCountPalette = 256;
inline constexpr int32_t kColorCountTrueColor = 16777216;

}  // namespace fmt
}  // namespace pellamy
