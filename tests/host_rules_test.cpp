// What both hosts do alike: the texts they form from a module's name, when
// they tell of settings that could not be saved, and how pellamy.exe finds
// its arguments in its own command line.
#include <gtest/gtest.h>

#include <string>

#include "app/host_rules.h"
#include "app/unsaved_settings.h"
#include "host/portable/command_line.h"

namespace pellamy {
namespace {

// "字" and "ランタン" in cp932.
const std::string kJi = "\x8E\x9A";
const std::string kLantern = "\x83\x89\x83\x93\x83\x5E\x83\x93";

TEST(TrayTipForModule, CutsTheTipToItsBytesWithoutSplittingACharacter) {
  EXPECT_EQ(TrayTipForModule("Sprout"), "Pellamy - Sprout");
  // 10 bytes of prefix and 27 double-byte characters fill 64 bytes; the
  // last one does not fit.
  std::string name;
  for (int i = 0; i < 27; ++i) name += kJi;
  const std::string tip = TrayTipForModule(name);
  EXPECT_EQ(tip.size(), 62u);
  EXPECT_EQ(tip, "Pellamy - " + name.substr(0, 52));
  EXPECT_EQ(TrayTipForModule(std::string(80, 'n')), "Pellamy - " + std::string(53, 'n'));
}

TEST(RecentModuleItemText, NumbersTheEntriesWithAccessKeysOneToZero) {
  EXPECT_EQ(RecentModuleItemText(1, "Sprout"), "&1 Sprout");
  EXPECT_EQ(RecentModuleItemText(9, "x"), "&9 x");
  EXPECT_EQ(RecentModuleItemText(10, "x"), "&0 x");
  EXPECT_EQ(RecentModuleItemText(11, "x"), "&1 x");
  EXPECT_EQ(RecentModuleItemText(2, kLantern), "&2 " + kLantern);
}

// Only the host's own settings are told of, and only the first time: the
// recent list's locked edit (no key), the correction or the Size, never a module's key.
TEST(UnsavedSettingsNotice, TellsOnceWhenTheHostsOwnSettingsAreLost) {
  struct Case {
    const char* first;
    bool due;
  };
  for (const Case& c : {Case{"", true}, Case{"FieldRevisionX", true}, Case{"FieldRevisionY", true},
                        Case{"Scale", true}, Case{"Clicks", false}, Case{"FieldRevision", false}}) {
    SCOPED_TRACE(c.first);
    UnsavedSettingsNotice notice;
    EXPECT_EQ(notice.Due(c.first), c.due);
    EXPECT_EQ(notice.Due(""), !c.due);
    EXPECT_FALSE(notice.Due("FieldRevisionX"));
  }
}

TEST(UnsavedSettingsTextsFor, NameTheFileAndWhatIsLostInTheUiLanguage) {
  const UnsavedSettingsTexts en =
      UnsavedSettingsTextsFor("/home/u/.config/pellamy/pellamy.ini", UiLanguage::English);
  EXPECT_EQ(en.title, "Pellamy: the settings could not be saved");
  EXPECT_EQ(en.text,
            "/home/u/.config/pellamy/pellamy.ini (the recent modules and the position correction "
            "are not kept)");
  EXPECT_EQ(en.line, "pellamy: the settings could not be saved in " + en.text + "\n");
  const UnsavedSettingsTexts ja =
      UnsavedSettingsTextsFor("C:\\P\\pellamy.ini", UiLanguage::Japanese);
  EXPECT_EQ(ja.title, "Ｐｅｌｌａｍｙ: 設定を保存できませんでした");
  EXPECT_EQ(ja.text, "C:\\P\\pellamy.ini（最近使ったモジュールと位置の補正は残りません）");
  EXPECT_EQ(ja.line,
            "pellamy: 設定を C:\\P\\pellamy.ini に保存できませんでした"
            "（最近使ったモジュールと位置の補正は残りません）\n");
}

TEST(CommandLineArguments, AreTheTextAfterTheProgramNameAsItStands) {
  struct Case {
    const char* line;
    const char* arguments;
  } const cases[] = {
      {"pellamy.exe", ""},
      {"\"pellamy.exe\"", ""},
      {"pellamy.exe a.plw", "a.plw"},
      {"\"C:\\Program Files\\Pellamy\\pellamy.exe\" --watch \"my src.pel\"",
       "--watch \"my src.pel\""},
      {"pellamy.exe \t \"C:\\a b\\c.plw\"  ", "\"C:\\a b\\c.plw\"  "},
      // The name's quotes only group: it ends at the first blank outside them.
      {"C:\\\"Pellamy 2\"\\pellamy.exe x", "x"},
      {"\"a\"b c", "c"},
      {"  pellamy.exe  x", "x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandLineArguments(c.line), c.arguments) << c.line;
}

}  // namespace
}  // namespace pellamy
