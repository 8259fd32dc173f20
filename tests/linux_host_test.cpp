// The platform-free rules of the Linux host: the frame a user sees of a
// window, a dock's strip, a monitor's work area, font faces, texts in
// cp932, message-box buttons, file filters, icons, text layout and the
// host's own texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/host_texts.h"
#include "character/linux/text_layout.h"
#include "host/dialogs.h"
#include "host/linux/cp932_text.h"
#include "host/linux/desktop_geometry.h"
#include "host/linux/file_filters.h"
#include "host/linux/font_faces.h"
#include "host/linux/icon_file.h"
#include "host/linux/screen_settings.h"
#include "host/portable/message_box_buttons.h"
#include "host/text.h"

namespace pellamy {
namespace {

// Lets a case be written in UTF-8 and handed to a function that takes cp932 bytes. A failed
// conversion marks the test as failed without ending it, since this helper returns a value and so
// cannot use ASSERT.
std::string Cp932(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToCp932(utf8, out)) << utf8;
  return out;
}

// ---- Window rectangles ------------------------------------------------------

struct FrameCase {
  const char* name;
  Rect client;
  // Extents run left, right, top, bottom, while a Rect runs left, top, right, bottom, so the
  // second and third numbers of the two do not correspond.
  FrameExtents frame;
  FrameExtents shadow;
  Rect visible;
};

// Each edge moves out by the frame and back in by the shadow. For "frame and shadow" the left edge
// is 100 - 2 + 4 = 102, the top 100 - 10 + 4 = 94, the right 500 + 2 - 4 = 498 and the bottom 400
// + 2 - 4 = 398. Shadows of 30 on both sides of a window 40 wide would put the left edge at 30 and
// the right at 10, so there the shadow is not applied.
TEST(VisibleFrameRect, GrowsByTheFrameAndShrinksByTheShadow) {
  const FrameCase cases[] = {
      {"undecorated", {10, 20, 110, 220}, {}, {}, {10, 20, 110, 220}},
      // left, right, top, bottom as the window manager lists them
      {"framed", {201, 220, 601, 420}, {1, 1, 20, 5}, {}, {200, 200, 602, 425}},
      {"client-side decorations", {100, 100, 500, 400}, {}, {23, 23, 15, 31}, {123, 115, 477, 369}},
      {"frame and shadow", {100, 100, 500, 400}, {2, 2, 10, 2}, {4, 4, 4, 4}, {102, 94, 498, 398}},
      {"shadow that leaves nothing", {0, 0, 40, 40}, {}, {30, 30, 0, 0}, {0, 0, 40, 40}},
      {"off the screen", {-300, -50, -100, 50}, {1, 1, 20, 5}, {}, {-301, -70, -99, 55}},
  };
  for (const FrameCase& c : cases) {
    EXPECT_EQ(VisibleFrameRect(c.client, c.frame, c.shadow), c.visible) << c.name;
  }
}

struct StrutCase {
  const char* name;
  // Four widths (left, right, top, bottom), then a first and last pixel along each of these edges
  // in the same order. The last pixel is inclusive.
  uint32_t strut[12];
  bool reserved;
  // Compared only when reserved is true.
  Rect rect;
};

// ---- The screen's scale ---------------------------------------------------

TEST(ToolkitScale, ReadsTheScreensEntryAndTheFactorForAll) {
  // An entry without a name is chosen by the screen's index, an entry "name=factor" by the
  // screen's name. The factor for all screens multiplies the result, as in 1.5 * 2 = 3.0. A result
  // of 0.0 means that nothing usable is set: no variable, an empty or unreadable one, or no entry
  // for this screen.
  const struct {
    const char* screenFactors;
    const char* scaleFactor;
    const char* name;
    int index;
    double scale;
  } cases[] = {
      {nullptr, nullptr, "DP-1", 0, 0.0},
      {"2", nullptr, "DP-1", 0, 2.0},
      {"1.5", nullptr, "DP-1", 0, 1.5},
      {"1;2", nullptr, "HDMI-1", 1, 2.0},
      {"1;2", nullptr, "DP-3", 2, 0.0},
      {"HDMI-1=1;DP-1=2", nullptr, "DP-1", 0, 2.0},
      {"HDMI-1=1;DP-1=2", nullptr, "eDP-1", 0, 0.0},
      {nullptr, "2", "DP-1", 0, 2.0},
      {"1.5", "2", "DP-1", 0, 3.0},
      {"", nullptr, "DP-1", 0, 0.0},
      {"two", "x", "DP-1", 0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ToolkitScale(c.screenFactors, c.scaleFactor, c.name, c.index), c.scale)
        << (c.screenFactors ? c.screenFactors : "-") << " " << (c.scaleFactor ? c.scaleFactor : "-")
        << " " << c.name;
  }
}

// A toolkit factor of 0.0 means none is set, and the scale then comes from dpi / 96, rounded to a
// whole number of at least 1. What rounding leaves over goes to the text resolution: 144 dpi gives
// 1.5, so factor 2 and 144 / 2 = 72, while 120 dpi gives factor 1 and keeps 120. A resolution of 0
// counts as 96. With a toolkit factor the whole factor is that one rounded, and the text
// resolution is 96 in each row, even at 192 dpi.
TEST(ScaleOfScreen, TakesTheToolkitsFactorElseTheFontResolutions) {
  const struct {
    double toolkit;
    double dpi;
    int32_t factor;
    int32_t textDpi;
  } cases[] = {
      {0.0, 96, 1, 96}, {0.0, 120, 1, 120}, {0.0, 144, 2, 72}, {0.0, 192, 2, 96}, {0.0, 288, 3, 96},
      {0.0, 0, 1, 96},  {2.0, 96, 2, 96},   {1.5, 96, 2, 96},  {1.25, 96, 1, 96}, {2.0, 192, 2, 96},
  };
  for (const auto& c : cases) {
    const ScreenScale scale = ScaleOfScreen(c.toolkit, c.dpi);
    EXPECT_EQ(scale.factor, c.factor) << c.toolkit << " " << c.dpi;
    EXPECT_EQ(scale.textDpi, c.textDpi) << c.toolkit << " " << c.dpi;
  }
}

// On a screen of 1024 x 768, a bottom strut of 30 over pixels 100 to 899 becomes top 768 - 30 =
// 738 and right 899 + 1 = 900, because a Rect's right and bottom are exclusive. A span whose start
// and end are both 0 stands for the whole edge, as in the top panel without spans.
TEST(StrutRect, IsTheDocksStripOfTheScreen) {
  const StrutCase cases[] = {
      {"bottom panel, part of the edge",
       {0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 100, 899},
       true,
       {100, 738, 900, 768}},
      {"top panel without spans", {0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, {0, 0, 1024, 24}},
      {"left dock", {48, 0, 0, 0, 0, 767, 0, 0, 0, 0, 0, 0}, true, {0, 0, 48, 768}},
      {"right dock, part of the edge",
       {0, 64, 0, 0, 0, 0, 200, 399, 0, 0, 0, 0},
       true,
       {960, 200, 1024, 400}},
      {"bottom wins over top",
       {0, 0, 20, 30, 0, 0, 0, 0, 0, 1023, 0, 1023},
       true,
       {0, 738, 1024, 768}},
      {"nothing reserved", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, {}},
  };
  for (const StrutCase& c : cases) {
    Rect rect;
    EXPECT_EQ(StrutRect(c.strut, 1024, 768, rect), c.reserved) << c.name;
    // Without a reserved strip only the return value counts; nothing is promised about the
    // contents of rect.
    if (c.reserved) {
      EXPECT_EQ(rect, c.rect) << c.name;
    }
  }
}

// A shorter monitor left of the primary one, on a root of 1824 x 768.
const std::vector<Rect> kMonitors = {{800, 0, 1824, 768}, {0, 0, 800, 600}};

// A strut cuts a monitor only where its strip overlaps that monitor. The left panel's strip starts
// at y = 768 - 198 = 570 and ends at x = 799, one pixel short of the primary monitor. Taking that
// inclusive end one pixel too far would wrongly lift the primary's bottom from 738 to 570.
TEST(MonitorWorkArea, TakesOffTheStripsOfTheDocksOnTheMonitor) {
  // Bottom struts count from the root's bottom: the left monitor's panel
  // of 30 pixels reserves 198.
  const Strut leftBottom{0, 0, 0, 198, 0, 0, 0, 0, 0, 0, 0, 799};
  const Strut primaryBottom{0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 800, 1823};
  const Strut primaryTop{0, 0, 24, 0, 0, 0, 0, 0, 800, 1823, 0, 0};
  // Without a span this strip covers the root's full height but ends at x = 40, far from the
  // primary monitor, which begins at 800.
  const Strut wholeLeftEdge{40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The strip covers only rows 100 to 199, yet the work area has to stay one rectangle, so the
  // monitor loses the full column: 1824 - 64 = 1760.
  const Strut rightOfPrimary{0, 64, 0, 0, 0, 0, 100, 199, 0, 0, 0, 0};
  // Taking off this strip would leave the left monitor no area at all, so the monitor's full
  // rectangle is expected instead.
  const Strut everything{0, 0, 0, 768, 0, 0, 0, 0, 0, 0, 0, 0};
  const struct {
    const char* name;
    // Index into kMonitors: 0 is the primary monitor, 1 the shorter one to its left.
    size_t monitor;
    std::vector<Strut> struts;
    Rect area;
  } cases[] = {
      {"no docks", 1, {}, {0, 0, 800, 600}},
      {"the left monitor's panel", 1, {leftBottom, primaryBottom}, {0, 0, 800, 570}},
      {"the primary monitor's panels",
       0,
       {leftBottom, primaryBottom, primaryTop},
       {800, 24, 1824, 738}},
      {"a left dock of the root reaches the left monitor only",
       1,
       {wholeLeftEdge},
       {40, 0, 800, 600}},
      {"... and not the primary one", 0, {wholeLeftEdge}, {800, 0, 1824, 768}},
      {"a right dock on part of the edge", 0, {rightOfPrimary}, {800, 0, 1760, 768}},
      {"a strip over the whole monitor is not trusted", 1, {everything}, {0, 0, 800, 600}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MonitorWorkArea(kMonitors[c.monitor], c.struts, 1824, 768), c.area) << c.name;
  }
}

// Right and bottom edges are exclusive, so x = 799 belongs to the left monitor and x = 800 to the
// primary. A point on neither goes by distance: (790, 700) is about 100 below the left monitor but
// only 10 beside the primary.
TEST(MonitorAt, IsTheMonitorThatHoldsThePointOrTheNearest) {
  const struct {
    int32_t x, y;
    size_t monitor;
  } points[] = {
      {799, 599, 1},  // corners
      {800, 0, 0},   {1823, 767, 0},
      {100, 700, 1},  // below the left monitor, nearer to it than to the primary
      {790, 700, 0},  // ... nearer to the primary
      {-50, -50, 1},  // outside the root
      {5000, 10, 0},
  };
  for (const auto& p : points) {
    EXPECT_EQ(MonitorAt(kMonitors, p.x, p.y), p.monitor) << p.x << "," << p.y;
  }
  // An empty list also gives 0, so a caller must check that there are monitors before using the
  // result as an index.
  EXPECT_EQ(MonitorAt({}, 0, 0), 0u);

  // A rectangle goes to the monitor that it overlaps most: x from 700 to 1000 has 100 pixels on
  // the left monitor and 200 on the primary. The last one overlaps neither, and its centre (150,
  // 675) is nearest to the left monitor.
  const struct {
    Rect rect;
    size_t monitor;
  } rects[] = {
      {{700, 100, 1000, 200}, 0},  // more on the primary
      {{500, 100, 820, 200}, 1},
      {{0, 650, 300, 700}, 1},  // on no monitor: by its centre
  };
  for (const auto& r : rects) {
    EXPECT_EQ(MonitorOf(kMonitors, r.rect), r.monitor) << r.rect.left << "," << r.rect.top;
  }
}

// ---- Font faces --------------------------------------------------------------

TEST(FontFamilyCandidates, MapsEverySpellingOfTheJapaneseFacesToTheirDesign) {
  // Case, underscores, full-width letters and full-width or absent spaces must not change the
  // match. The P matters, as it separates the proportional designs from the fixed-width ones.
  struct Case {
    const char* faceUtf8;
    const char* family;
  };
  const Case cases[] = {
      {"MS Gothic", "IPAGothic"},         {"ms gothic", "IPAGothic"},
      {"MS_Gothic", "IPAGothic"},         {"ＭＳ ゴシック", "IPAGothic"},
      {"ＭＳゴシック", "IPAGothic"},      {"MS ゴシック", "IPAGothic"},
      {"MS PGothic", "IPAPGothic"},       {"ＭＳ Ｐゴシック", "IPAPGothic"},
      {"ＭＳ　Ｐゴシック", "IPAPGothic"}, {"MS UI Gothic", "IPAPGothic"},
      {"MS Mincho", "IPAMincho"},         {"ＭＳ 明朝", "IPAMincho"},
      {"MS PMincho", "IPAPMincho"},       {"ＭＳ Ｐ明朝", "IPAPMincho"},
  };
  for (const Case& c : cases) {
    // The face name goes in as cp932 and the families come out as UTF-8.
    const std::vector<std::string> families = FontFamilyCandidates(Cp932(c.faceUtf8));
    // Has to stop the test, because front() and back() on an empty vector are undefined.
    ASSERT_FALSE(families.empty()) << c.faceUtf8;
    EXPECT_EQ(families.front(), c.family) << c.faceUtf8;
    // fontconfig's generic family closes the list, whatever is installed.
    const std::string last = families.back();
    EXPECT_TRUE(last == "monospace" || last == "sans-serif" || last == "serif") << c.faceUtf8;
  }
}

// An unknown face yields just its own name, with no generic family after it, and an empty name
// yields an empty list.
TEST(FontFamilyCandidates, PassesOtherFacesOnAsUtf8) {
  EXPECT_EQ(FontFamilyCandidates("Arial"), std::vector<std::string>{"Arial"});
  EXPECT_EQ(FontFamilyCandidates(Cp932("メイリオ")), std::vector<std::string>{"メイリオ"});
  // Near misses are other faces.
  EXPECT_EQ(FontFamilyCandidates("MS Gothic2"), std::vector<std::string>{"MS Gothic2"});
  EXPECT_EQ(FontFamilyCandidates("Gothic"), std::vector<std::string>{"Gothic"});
  EXPECT_TRUE(FontFamilyCandidates("").empty());
}

// ---- Texts in cp932 ------------------------------------------------------------

TEST(Utf8ToCp932Lossy, ReplacesWhatCp932LacksByQuestionMarks) {
  EXPECT_EQ(Utf8ToCp932Lossy("xterm"), "xterm");
  EXPECT_EQ(Utf8ToCp932Lossy("端末 - bash"), Cp932("端末 - bash"));
  // The literal is split because a hex escape takes every hex digit that follows, so a "b"
  // directly after \x80 would become part of the escape. The four bytes of the emoji give a single
  // question mark, one for the character and not one for each byte.
  EXPECT_EQ(Utf8ToCp932Lossy("a\xF0\x9F\x98\x80"
                             "b"),
            "a?b");                                         // an emoji
  EXPECT_EQ(Utf8ToCp932Lossy("\xC3\xA9t\xC3\xA9"), "?t?");  // é has no cp932 form
  EXPECT_EQ(Utf8ToCp932Lossy("a\xFF"
                             "b"),
            "a?b");  // not UTF-8
}

// The limit counts cp932 bytes, although text goes in and comes out as UTF-8. The run of 300
// letters shows that kInputTextMaxChars is 255.
TEST(CutUtf8ToCp932Bytes, KeepsWholeCharactersWithinTheLimit) {
  const std::string kanji = "漢";  // two bytes in cp932
  std::string text;
  for (int i = 0; i < 200; ++i) text += kanji;
  const std::string cut = CutUtf8ToCp932Bytes(text, kInputTextMaxChars);
  EXPECT_EQ(Cp932(cut).size(), 254u);  // 127 characters: a 128th would need 256 bytes
  // One byte for the "a" plus 127 * 2 fills the limit of 255 exactly. The expected size is in
  // UTF-8 bytes, hence the factor kanji.size().
  EXPECT_EQ(CutUtf8ToCp932Bytes("a" + text, kInputTextMaxChars).size(), 1 + 127 * kanji.size());
  EXPECT_EQ(CutUtf8ToCp932Bytes(std::string(300, 'x'), kInputTextMaxChars), std::string(255, 'x'));
  EXPECT_EQ(CutUtf8ToCp932Bytes("short", kInputTextMaxChars), "short");
  // The kanji would take bytes 3 and 4. Cutting at 3 bytes would leave half a character, so it is
  // dropped whole.
  EXPECT_EQ(CutUtf8ToCp932Bytes("ab漢", 3), "ab");
}

// ---- Message boxes ----------------------------------------------------------------

TEST(ButtonsForStyle, GivesTheButtonsTheirDefaultAndTheirEscape) {
  // The low bits of the style choose the button set, and 0x100, 0x200 and 0x300 make the second,
  // third and fourth button the default. An escapeAnswer of 0 means that Escape answers nothing,
  // which holds for the sets without a Cancel button, except that a lone OK is also the answer to
  // Escape.
  struct Case {
    uint32_t style;
    std::vector<int32_t> answers;
    int32_t defaultAnswer;
    int32_t escapeAnswer;
  };
  const Case cases[] = {
      {kMbOk, {kIdOk}, kIdOk, kIdOk},
      {kMbOkCancel | 0x100, {kIdOk, kIdCancel}, kIdCancel, kIdCancel},
      {kMbAbortRetryIgnore | 0x200, {kIdAbort, kIdRetry, kIdIgnore}, kIdIgnore, 0},
      {kMbYesNoCancel | kMbIconQuestion, {kIdYes, kIdNo, kIdCancel}, kIdYes, kIdCancel},
      {kMbYesNo | 0x100, {kIdYes, kIdNo}, kIdNo, 0},
      {kMbRetryCancel, {kIdRetry, kIdCancel}, kIdRetry, kIdCancel},
      {kMbCancelTryContinue | 0x200, {kIdCancel, kIdTryAgain, kIdContinue}, kIdContinue, kIdCancel},
      // A default beyond the buttons is the first; an unknown set is OK.
      {kMbYesNo | 0x300, {kIdYes, kIdNo}, kIdYes, 0},
      {0x7 | kMbIconWarning, {kIdOk}, kIdOk, kIdOk},
  };
  for (const Case& c : cases) {
    const MessageBoxButtons b = ButtonsForStyle(c.style);
    EXPECT_EQ(b.answers, c.answers) << c.style;
    EXPECT_EQ(b.defaultAnswer, c.defaultAnswer) << c.style;
    EXPECT_EQ(b.escapeAnswer, c.escapeAnswer) << c.style;
    // Each answer that a style can offer here needs a label in both languages; a null label means
    // the answer is unknown to ButtonLabel.
    for (const UiTexts* texts : {&EnglishTexts(), &JapaneseTexts()}) {
      for (int32_t answer : b.answers) EXPECT_NE(ButtonLabel(*texts, answer), nullptr) << answer;
    }
  }
}

// ---- File filters and icons -------------------------------------------------------

TEST(ToolkitFileFilters, TurnsTheWindowsListIntoTheToolkitsFilters) {
  // The lengths are given explicitly because the list holds NUL characters, at which a std::string
  // built from the bare literal would end. Whoever edits a literal must recount: 13 + 1 + 5 + 1 =
  // 20 for the first.
  const std::string list = std::string("Bitmap(*.bmp)\0*.bmp\0", 20) +
                           std::string("Sounds\0*.wav;*.mid\0", 19) +
                           Cp932("すべてのファイル(*.*)") + std::string("\0*.*\0\0", 6);
  // Semicolons between patterns become spaces, and "*.*" becomes "*", since as a plain wildcard it
  // would miss names without a dot. A pattern already in the description stays there.
  EXPECT_EQ(ToolkitFileFilters(list),
            (std::vector<std::string>{"Bitmap(*.bmp) (*.bmp)", "Sounds (*.wav *.mid)",
                                      "すべてのファイル(*.*) (*)"}));
  // A description without its pattern is dropped; an empty list gives none.
  EXPECT_EQ(ToolkitFileFilters(std::string("Text\0*.txt\0Lonely\0", 18)),
            std::vector<std::string>{"Text (*.txt)"});
  EXPECT_TRUE(ToolkitFileFilters(std::string("\0\0", 2)).empty());
}

TEST(IconFileFromImage, WrapsTheImageInAnIconDirectory) {
  // A 16 x 16 image at 4 bits: header of twice the height, 16 colours,
  // 16 rows of 8 bytes of colour, 16 rows of 4 bytes of mask.
  std::vector<uint8_t> image(40 + 16 * 4 + 16 * 8 + 16 * 4, 0);
  // Header size, width and height as little-endian 32-bit values. The height is 32 because it
  // counts the colour rows and the mask rows together.
  const uint32_t header[] = {40, 16, 32};
  std::memcpy(image.data(), header, sizeof header);
  image[12] = 1;  // planes
  image[14] = 4;  // bits per pixel
  // A marker in the first byte after the header, looked up again below to show that the image
  // follows the directory unchanged.
  image[40] = 0x5A;
  const std::vector<uint8_t> file = IconFileFromImage(image.data(), image.size());
  // The directory takes 22 bytes: a header of 6 and one entry of 16. The image has 40 + 64 + 128 +
  // 64 = 296 bytes, so the file has 318.
  ASSERT_EQ(file.size(), 22 + image.size());
  // Three 16-bit values (0, type 1 for an icon, one image), then the entry: width, height, colour
  // count, a zero byte, planes and bits per pixel. The height is 16, half of what the image's
  // header says.
  const uint8_t directory[] = {0, 0, 1, 0, 1, 0, 16, 16, 16, 0, 1, 0, 4, 0};
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 14),
            std::vector<uint8_t>(std::begin(directory), std::end(directory)));
  uint32_t size = 0, offset = 0;
  std::memcpy(&size, file.data() + 14, 4);
  std::memcpy(&offset, file.data() + 18, 4);
  EXPECT_EQ(size, image.size());
  EXPECT_EQ(offset, 22u);
  EXPECT_EQ(file[22 + 40], 0x5A);

  // Not a bitmap header, or a size no icon has: nothing.
  image[0] = 12;
  EXPECT_TRUE(IconFileFromImage(image.data(), image.size()).empty());
  // Restored so that the next check is refused for its width of 0 and not for the header size.
  image[0] = 40;
  image[4] = 0;
  EXPECT_TRUE(IconFileFromImage(image.data(), image.size()).empty());
  EXPECT_TRUE(IconFileFromImage(image.data(), 20).empty());
}

// ---- The character's text ---------------------------------------------------------

TEST(LayoutForFormat, ReadsTheAlignmentFlags) {
  using H = TextLayout::Horizontal;
  using V = TextLayout::Vertical;
  // The flags are 0x1 centre, 0x2 right, 0x4 vertical centre, 0x8 bottom and 0x20 single line. So
  // 0x2A is 0x20 + 0x8 + 0x2, and in 0x3 centre wins over right.
  struct Case {
    uint32_t format;
    H horizontal;
    V vertical;
    bool singleLine;
  };
  const Case cases[] = {
      {0x0, H::Left, V::Top, false},
      {0x1, H::Center, V::Top, false},
      {0x2, H::Right, V::Top, false},
      {0x3, H::Center, V::Top, false},
      // Vertical placement needs a single line.
      {0x4, H::Left, V::Top, false},
      {0x25, H::Center, V::Center, true},
      {0x2A, H::Right, V::Bottom, true},
      {0x20, H::Left, V::Top, true},
  };
  for (const Case& c : cases) {
    const TextLayout layout = LayoutForFormat(c.format);
    EXPECT_EQ(layout.horizontal, c.horizontal) << c.format;
    EXPECT_EQ(layout.vertical, c.vertical) << c.format;
    EXPECT_EQ(layout.singleLine, c.singleLine) << c.format;
    // Word breaking follows from the single-line flag alone in these cases: none sets 0x10, the
    // platform's own word-break flag, yet text of several lines still wraps.
    EXPECT_EQ(layout.wordBreak, !c.singleLine) << c.format;
  }
}

// The height is points * dpi / 72 with halves rounded up: 11 * 96 / 72 = 14.67 gives 15, 1 * 36 /
// 72 = 0.5 gives 1, and 35 / 72 gives 0. The sign of the points is dropped.
TEST(FontPixelHeight, RoundsAsThePlatformDoes) {
  struct Case {
    int32_t points;
    int32_t dpi;
    int32_t pixels;
  };
  const Case cases[] = {{9, 96, 12},   {10, 96, 13}, {11, 96, 15}, {-9, 96, 12},
                        {12, 120, 20}, {0, 96, 0},   {1, 36, 1},   {1, 35, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(FontPixelHeight(c.points, c.dpi), c.pixels) << c.points << "pt at " << c.dpi;
  }
}

// A CR LF pair has to become one break, not two, and a break at the end of the text is kept. The
// input is cp932, the result UTF-8.
TEST(TextForDrawing, MakesEveryLineBreakOne) {
  EXPECT_EQ(TextForDrawing("a\r\nb\rc\nd"), "a\nb\nc\nd");
  EXPECT_EQ(TextForDrawing(Cp932("こんにちは\r\n")), "こんにちは\n");
}

// ---- The host's own texts -------------------------------------------------------

TEST(IsJapaneseLocale, TakesTheFirstSetVariable) {
  // Variables are asked in the order of these fields, and an empty one counts as unset. The first
  // one set decides even when a later one is Japanese, as "C" does here. "jam" shows that "ja"
  // must be the whole language code and not just a prefix.
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    bool japanese;
  };
  const Case cases[] = {
      {nullptr, nullptr, "ja_JP.UTF-8", true},
      {nullptr, nullptr, "ja", true},
      {nullptr, nullptr, "ja_JP@cjknarrow", true},
      {nullptr, nullptr, "C.UTF-8", false},
      {nullptr, nullptr, nullptr, false},
      {"C", nullptr, "ja_JP.UTF-8", false},
      {"", "ja_JP.eucJP", "en_US.UTF-8", true},
      {"", "", "ja_JP.UTF-8", true},
      {nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", false},
      {nullptr, nullptr, "jam", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsJapaneseLocale(c.lcAll, c.lcMessages, c.lang), c.japanese)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

TEST(DefaultSettingsFile, FollowsTheBaseDirectoryRules) {
  EXPECT_EQ(DefaultSettingsFile("/x/config", "/home/u"), "/x/config/pellamy/pellamy.ini");
  EXPECT_EQ(DefaultSettingsFile(nullptr, "/home/u"), "/home/u/.config/pellamy/pellamy.ini");
  EXPECT_EQ(DefaultSettingsFile("", "/home/u"), "/home/u/.config/pellamy/pellamy.ini");
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  EXPECT_EQ(DefaultSettingsFile("config", "/home/u"), "/home/u/.config/pellamy/pellamy.ini");
  // With neither directory known, the file name is relative to the current directory.
  EXPECT_EQ(DefaultSettingsFile(nullptr, nullptr), "pellamy.ini");
}

TEST(UiTexts, BothLanguagesHaveEveryTextAndDiffer) {
  const UiTexts& en = EnglishTexts();
  const UiTexts& ja = JapaneseTexts();
  // Reads the struct as an array of pointers, which works only while every member of UiTexts is a
  // const char*. A member of another type would break this loop.
  const char* const* e = reinterpret_cast<const char* const*>(&en);
  const char* const* j = reinterpret_cast<const char* const*>(&ja);
  size_t differ = 0;
  for (size_t i = 0; i < sizeof(UiTexts) / sizeof(const char*); ++i) {
    // Has to end the test on a null entry, since strlen and strcmp below would read through it.
    ASSERT_NE(e[i], nullptr) << i;
    ASSERT_NE(j[i], nullptr) << i;
    EXPECT_GT(std::strlen(e[i]), 0u) << i;
    // The count is checked exactly after the loop, so adding a text that reads the same in both
    // languages means changing the expected number there.
    if (std::strcmp(e[i], j[i]) != 0) ++differ;
    // Every Japanese text is a text the core can hold.
    std::string cp932;
    EXPECT_TRUE(Utf8ToCp932(j[i], cp932)) << j[i];
  }
  // Only the OK buttons read the same in both.
  EXPECT_EQ(differ, sizeof(UiTexts) / sizeof(const char*) - 1);
}

}  // namespace
}  // namespace pellamy
