// docs/natives.md against the native list: every native has exactly one
// entry, under its family's heading, whose signature line says what its row
// says (argument kinds, which are variables, the result), so the reference
// cannot drift from the list the compiler and the engine read. And every
// family's example is a module that builds and runs without an error.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "natives/native_catalog.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_folder.h"

namespace pellamy {
namespace {

// The signature of a row as the reference writes it, without the names of
// the arguments: "GetImageSize(int, ref int, ref int): int".
std::string SignatureOf(const NativeInfo& row) {
  std::string text = std::string(row.name) + "(";
  for (size_t k = 0; k < row.ArgumentCount(); ++k) {
    if (k > 0) text += ", ";
    switch (row.ArgumentAt(k)) {
      case NativeArg::IntExpr:
        text += "int";
        break;
      case NativeArg::RealExpr:
        text += "real";
        break;
      case NativeArg::StringExpr:
        text += "string";
        break;
      case NativeArg::IntVar:
        text += "ref int";
        break;
      case NativeArg::RealVar:
        text += "ref real";
        break;
      case NativeArg::StringVar:
        text += "ref string";
        break;
    }
  }
  text += ")";
  switch (row.result) {
    case NativeResult::None:
      break;
    case NativeResult::Int:
      text += ": int";
      break;
    case NativeResult::UInt:
      text += ": uint";
      break;
    case NativeResult::String:
      text += ": string";
      break;
    case NativeResult::Real:
      text += ": real";
      break;
  }
  return text;
}

bool IsIdentifier(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// "Name(a: int, ref b: string): int" without the argument names; "" when
// the line is not of that form or an argument has no name.
std::string WithoutNames(std::string_view line) {
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return "";
  std::string text = std::string(line.substr(0, open + 1));
  std::string_view list = line.substr(open + 1, close - open - 1);
  bool first = true;
  while (!list.empty()) {
    const size_t comma = list.find(", ");
    std::string_view argument = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 2);
    std::string prefix;
    if (argument.substr(0, 4) == "ref ") {
      prefix = "ref ";
      argument.remove_prefix(4);
    }
    const size_t colon = argument.find(": ");
    if (colon == std::string_view::npos || !IsIdentifier(argument.substr(0, colon))) return "";
    text += (first ? "" : ", ") + prefix + std::string(argument.substr(colon + 2));
    first = false;
  }
  return text + std::string(line.substr(close));
}

struct Entry {
  std::string family;     // the "## " heading it stands under
  std::string signature;  // its signature line, inside the backquotes
  int line = 0;
};

// The "### Name" entries of the reference, each with the first line after
// its heading that is not empty.
std::multimap<std::string, Entry> ReadEntries(const std::string& path) {
  std::multimap<std::string, Entry> entries;
  std::ifstream in(path);
  std::string line, family, pending;
  int number = 0, pendingLine = 0;
  bool inCode = false;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("```", 0) == 0) inCode = !inCode;
    if (inCode) continue;
    if (line.rfind("## ", 0) == 0) {
      family = line.substr(3);
    } else if (line.rfind("### ", 0) == 0) {
      pending = line.substr(4);
      pendingLine = number;
    } else if (!pending.empty() && !line.empty()) {
      std::string signature;
      if (line.size() >= 2 && line.front() == '`' && line.back() == '`')
        signature = line.substr(1, line.size() - 2);
      entries.emplace(pending, Entry{family, signature, pendingLine});
      pending.clear();
    }
  }
  return entries;
}

const std::string kReference = std::string(PELLAMY_DOCS) + "/natives.md";

TEST(NativesReference, EveryNativeHasOneEntryUnderItsFamilyWithItsRowsSignature) {
  const std::multimap<std::string, Entry> entries = ReadEntries(kReference);
  ASSERT_FALSE(entries.empty()) << "no entries read from " << kReference;
  for (const NativeInfo& row : AllNatives()) {
    const std::string name(row.name);
    const auto [first, last] = entries.equal_range(name);
    const auto count = std::distance(first, last);
    if (count != 1) {
      ADD_FAILURE() << name << " has " << count << " entries in docs/natives.md; write one as\n"
                    << "### " << name << "\n`" << SignatureOf(row) << "` (with argument names)";
      continue;
    }
    const Entry& entry = first->second;
    EXPECT_EQ(entry.family, NativeFamilyName(row.family))
        << name << " (line " << entry.line << ") stands under the wrong family";
    EXPECT_EQ(WithoutNames(entry.signature), SignatureOf(row))
        << name << " (line " << entry.line << "): the signature line is `" << entry.signature
        << "`";
  }
}

TEST(NativesReference, EveryEntryIsANativeOfTheList) {
  for (const auto& [name, entry] : ReadEntries(kReference))
    EXPECT_NE(FindNativeByName(name), nullptr)
        << "line " << entry.line << ": '" << name << "' is no native of the list";
}

// The code blocks of each family's section that hold an event or a
// procedure: the examples.
std::map<std::string, std::vector<std::string>> ReadExamples(const std::string& path) {
  std::map<std::string, std::vector<std::string>> examples;
  std::ifstream in(path);
  std::string line, family, block;
  bool inCode = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("```", 0) == 0) {
      if (inCode &&
          (block.find("event ") != std::string::npos || block.find("proc ") != std::string::npos))
        examples[family].push_back(block);
      inCode = !inCode;
      block.clear();
    } else if (inCode) {
      block += line + "\n";
    } else if (line.rfind("## ", 0) == 0) {
      family = line.substr(3);
    }
  }
  return examples;
}

TEST(NativesReference, EachFamilysExampleBuildsAndRunsWithoutAnError) {
  namespace fs = std::filesystem;
  const auto examples = ReadExamples(kReference);
  const test::ScratchFolder scratch("natives-doc");
  const fs::path& dir = scratch.path();
  // The files the examples' resources name: a 2x2 24-bit bitmap each, and a
  // wave of a few silent samples (an id a module does not declare is a
  // build error).
  auto put = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  auto le = [](std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  std::vector<uint8_t> bmp = {'B', 'M'};
  le(bmp, 54 + 16, 4);
  le(bmp, 0, 4);
  le(bmp, 54, 4);
  le(bmp, 40, 4);
  le(bmp, 2, 4);
  le(bmp, 2, 4);
  le(bmp, 1, 2);
  le(bmp, 24, 2);
  for (int i = 0; i < 6; ++i) le(bmp, 0, 4);
  for (int row = 0; row < 2; ++row) bmp.insert(bmp.end(), {0, 0x80, 0xFF, 0x40, 0x20, 0x10, 0, 0});
  put("body.bmp", bmp);
  put("eyes.bmp", bmp);
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F'};
  le(wav, 36 + 8, 4);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  le(wav, 16, 4);
  le(wav, 1, 2);     // PCM
  le(wav, 1, 2);     // mono
  le(wav, 8000, 4);  // samples per second
  le(wav, 8000, 4);  // bytes per second
  le(wav, 1, 2);     // block
  le(wav, 8, 2);     // bits
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  le(wav, 8, 4);
  wav.insert(wav.end(), 8, 0x80);
  put("chirp.wav", wav);
  for (size_t k = 0; k < kNativeFamilyCount; ++k) {
    const std::string family(NativeFamilyName(static_cast<NativeFamily>(k)));
    const auto it = examples.find(family);
    if (it == examples.end()) {
      ADD_FAILURE() << "the " << family << " section of docs/natives.md has no example";
      continue;
    }
    for (size_t n = 0; n < it->second.size(); ++n) {
      const std::string name = family + std::to_string(n);
      const fs::path source = dir / (name + ".pel"), module = dir / (name + ".plw");
      {
        std::ofstream out(source, std::ios::binary);
        out << "module \"" << name << "\"\n" << it->second[n];
      }
      const std::string plw = test::CommandPath(PLW_PATH);
      const test::CommandResult built =
          test::RunCommand(plw + " build " + source.string() + " -o " + module.string(), dir);
      EXPECT_EQ(built.status, 0) << family << " example " << n << ":\n" << built.err;
      if (built.status != 0) continue;
      // A target from the start, two seconds of ticks, a click of each
      // button and a menu choice: every event an example may bind.
      const test::CommandResult ran = test::RunCommand(
          plw + " run --seed 1 --ticks 20 --target 100,100,400,300 --click 0,5,5 --click 2,5,5" +
              " --dblclick 0,5,5 --menu 10 " + module.string(),
          dir);
      EXPECT_EQ(ran.status, 0) << family << " example " << n << ":\n" << ran.err;
      EXPECT_EQ(ran.err.find("0x2"), std::string::npos)
          << family << " example " << n << " reported an error:\n"
          << ran.err;
    }
  }
}

// The reading of a signature line itself, on lines that must pass and lines
// that must not.
TEST(NativesReference, SignatureLinesAreReadWithTheirKindsOnly) {
  const struct {
    std::string_view line;
    std::string_view expected;
  } cases[] = {
      {"QueryAnchor(): int", "QueryAnchor(): int"},
      {"SetAnchor(anchor: int)", "SetAnchor(int)"},
      {"GetSize(ref w: int, ref h: int)", "GetSize(ref int, ref int)"},
      {"Format(value: real, width: int): string", "Format(real, int): string"},
      {"SetAnchor(int)", ""},         // an argument without its name
      {"SetAnchor(: int)", ""},       // an empty name
      {"SetAnchor(a b: int)", ""},    // a name that is no identifier
      {"SetAnchor anchor: int", ""},  // no parentheses
  };
  for (const auto& k : cases) EXPECT_EQ(WithoutNames(k.line), k.expected) << k.line;
  NativeInfo row = *FindNativeByName("GetImageSize");
  EXPECT_EQ(SignatureOf(row), "GetImageSize(int, ref int, ref int): int");
  row = *FindNativeByName("ParseRealVar");
  EXPECT_EQ(SignatureOf(row), "ParseRealVar(ref real, string)");
}

}  // namespace
}  // namespace pellamy
