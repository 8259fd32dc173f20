/*
 * Checks the rows given by AllNatives, and the lookups over them, against expectations written out
 * here independently. The id ranges are expanded into a map and compared with the rows as a whole,
 * so a row added, dropped or moved to another family fails the test. The other tests walk the same
 * rows for names, ascending ids, argument letters and the pairing of "...Var" names with their
 * plain forms. They only read the table, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "natives/native_catalog.h"

namespace pellamy {
namespace {

struct IdRange {
  int32_t first;
  // Included in the range: {192, 192} is one id and {0, 11} is twelve.
  int32_t last;
  NativeFamily family;
};

// The id ranges the native table is made of, with the family that owns each.
const IdRange kRanges[] = {
    {0, 11, NativeFamily::Character},  {16, 26, NativeFamily::Character},
    {31, 36, NativeFamily::Character}, {48, 59, NativeFamily::Settings},
    {64, 69, NativeFamily::Dialog},    {80, 83, NativeFamily::Dialog},
    {128, 142, NativeFamily::String},  {27, 30, NativeFamily::Math},
    {112, 114, NativeFamily::Math},    {208, 214, NativeFamily::Math},
    {144, 159, NativeFamily::Format},  {256, 257, NativeFamily::Format},
    {96, 105, NativeFamily::Window},   {160, 164, NativeFamily::Sound},
    {224, 238, NativeFamily::Media},   {176, 180, NativeFamily::Menu},
    {192, 192, NativeFamily::Text},    {272, 274, NativeFamily::Text},
};

TEST(NativeList, HoldsExactlyTheIdsOfTheRangesWithTheirFamilies) {
  std::map<int32_t, NativeFamily> expected;
  for (const IdRange& range : kRanges)
    for (int32_t id = range.first; id <= range.last; ++id)
      EXPECT_TRUE(expected.emplace(id, range.family).second) << "ranges overlap at " << id;

  std::map<int32_t, NativeFamily> listed;
  for (const NativeInfo& row : AllNatives())
    EXPECT_TRUE(listed.emplace(row.id, row.family).second) << "id twice: " << row.id;
  // Comparing whole maps catches a missing id, an extra id and a wrong family at once.
  EXPECT_EQ(listed, expected);
}

TEST(NativeList, NamesAreDistinctPascalCase) {
  std::set<std::string_view> names;
  for (const NativeInfo& row : AllNatives()) {
    EXPECT_TRUE(names.insert(row.name).second) << "name twice: " << row.name;
    ASSERT_FALSE(row.name.empty());
    EXPECT_TRUE(row.name[0] >= 'A' && row.name[0] <= 'Z') << row.name;
    for (char c : row.name)
      EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
          << row.name;
  }
  EXPECT_EQ(names.size(), AllNatives().size());
}

TEST(NativeList, AscendsByIdAndEveryRowIsFoundByIdAndByName) {
  // Ids start at 0, so -1 lets the first row pass the comparison.
  int32_t previous = -1;
  for (const NativeInfo& row : AllNatives()) {
    EXPECT_GT(row.id, previous);
    previous = row.id;
    // Addresses are compared, so a lookup has to return the table's own row and not an equal copy.
    EXPECT_EQ(FindNativeById(row.id), &row);
    EXPECT_EQ(FindNativeByName(row.name), &row);
  }
}

TEST(NativeList, LookupsMissCleanly) {
  // 12, 15 and 37 lie in gaps between ranges, and 258 directly follows the range 256 to 257.
  for (int32_t id : {-1, 12, 15, 37, 999, 258, 65535}) EXPECT_EQ(FindNativeById(id), nullptr) << id;
  for (std::string_view name : {"", "stringset", "StringSet ", "Nothing"})
    EXPECT_EQ(FindNativeByName(name), nullptr) << name;
  ASSERT_NE(FindNativeByName("StringSet"), nullptr);
  EXPECT_EQ(FindNativeByName("StringSet")->id, ToInt(NativeId::StringSet));
}

TEST(NativeList, ArgumentLettersRoundTrip) {
  for (const NativeInfo& row : AllNatives()) {
    for (size_t i = 0; i < row.ArgumentCount(); ++i) {
      NativeArg kind;
      ASSERT_TRUE(NativeArgFromLetter(row.signature[i], kind)) << row.name;
      EXPECT_EQ(row.ArgumentAt(i), kind);
      EXPECT_EQ(NativeArgLetter(kind), row.signature[i]);
    }
  }
  NativeArg kind;
  EXPECT_FALSE(NativeArgFromLetter('x', kind));
}

// A variable form ("...Var") reads the same arguments as its result form plus
// one variable of the result's kind, first or last, and stores no result.
TEST(NativeList, VariableFormsMatchTheirResultForms) {
  int twins = 0;
  for (const NativeInfo& row : AllNatives()) {
    std::string_view name = row.name;
    // The length test comes first because size() - 3 would wrap around for a shorter name.
    if (name.size() <= 3 || name.substr(name.size() - 3) != "Var") continue;
    const NativeInfo* plain = FindNativeByName(name.substr(0, name.size() - 3));
    // A name may end in "Var" without having a plain form; the count at the end notices pairs lost
    // this way.
    if (!plain) continue;
    ++twins;
    EXPECT_EQ(row.result, NativeResult::None) << name;
    char letter = plain->result == NativeResult::String ? 'S'
                  : plain->result == NativeResult::Real ? 'R'
                                                        : 'I';
    std::string first(1, letter);
    first += plain->signature;
    std::string last = std::string(plain->signature) + letter;
    // For a plain form that reads "SI" and gives an integer, "ISI" and "SII" are both accepted.
    EXPECT_TRUE(row.signature == first || row.signature == last)
        << name << " reads " << row.signature << ", " << plain->name << " reads "
        << plain->signature;
  }
  EXPECT_EQ(twins, 15);
}

TEST(NativeList, NamesOfKinds) {
  EXPECT_EQ(NativeArgName(NativeArg::RealVar), "real variable");
  EXPECT_EQ(NativeResultName(NativeResult::None), "none");
  EXPECT_EQ(NativeFamilyName(NativeFamily::Format), "Format");
}

}  // namespace
}  // namespace pellamy
