// Profile-file cases run against every profile service the build has. On the
// Windows build that includes the platform's own functions, so the same table
// shows that the portable service reads and writes files as they do.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/portable/profile_file.h"
#include "tests/support/profile_files.h"
#include "tests/support/row_name.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace pellamy {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Turns each entry of one table into a file on disk, makes one read or write through a
// ProfileService, and checks the result, the bytes around the buffer and what the file holds
// afterwards. Small builder functions fill in the usual fields of an entry and With changes the
// rest. Further tests take the portable service through writes that fail part-way, memory that
// runs out, and child processes that share the file or are killed while writing it. Those judge
// the file as a whole, since it must hold either the old contents or the new ones. Each test works
// in a scratch folder of its own, removed when the test's scope ends.
enum class Op { ReadInt, ReadString, Write };
// Where a case's path leads. Present writes the case's before text first, even when that is empty;
// Absent leaves the name free in a folder that exists; InMissingFolder swaps the path for one
// whose folder is never made.
enum class File { Absent, Present, Directory, InMissingFolder };

// Cases the platform's functions are not held to.
enum Limit : unsigned {
  kEveryService = 0,
  // Names compare as cp932 characters; the platform does so only when its
  // code page is 932.
  kNamesAsCp932 = 1u << 0,
  // Wine drops the last character of a quoted value that exactly fills the
  // buffer.
  kWineQuoteCut = 1u << 1,
  // Under code page 932 Wine returns an unwritten byte when the cut falls
  // inside a double-byte character.
  kWineCharacterCut = 1u << 2,
  // The portable service refuses what would not read back as it was
  // written (a line break, a key that reads as a header); the platform
  // writes it raw.
  kRefusesUnreadableLines = 1u << 3,
};

// An aggregate whose members all have defaults, so designated initializers can name just the
// fields that matter. Designators must follow the order of declaration, so a new field needs its
// place chosen with the builders below in mind.
struct ProfileCase {
  const char* what = "";
  Op op = Op::ReadString;
  // Written to the file byte for byte when the file is Present and ignored otherwise.
  std::string before = "";
  std::string section = "s";
  std::string key = "k";
  std::string text = "DEF";  // the value written, or the string default
  // No number in the table's files is 77, so this result can only be the default. That tells it
  // apart from 0, the result for a value that holds no digits.
  int32_t intDefault = 77;
  // The size told to the service, the closing NUL included. The default leaves room for every
  // expected string, so only cases about cutting need to change it.
  size_t bufferSize = 40;
  // Looked at for ReadInt alone; stringResult belongs to ReadString, and written and after belong
  // to Write.
  int32_t intResult = 0;
  std::string stringResult = "";
  // The answer expected from WriteString. A case that sets it to false for a file that is Present
  // must also give after the same text as before, because the contents are still compared.
  bool written = true;
  std::string after = "";  // the file after a write, byte for byte
  File file = File::Present;
  unsigned limits = kEveryService;
};

// Section s, key k and the default 77 stay as declared, so the file text alone decides the result.
ProfileCase Int(const char* what, std::string before, int32_t expected) {
  return {.what = what, .op = Op::ReadInt, .before = std::move(before), .intResult = expected};
}

// The string default stays "DEF", so an entry that expects "DEF" says that the lookup found no
// value, while one that expects "" says that it found an empty one.
ProfileCase Str(const char* what, std::string before, std::string expected) {
  return {.what = what,
          .op = Op::ReadString,
          .before = std::move(before),
          .stringResult = std::move(expected)};
}

// Puts the value raw behind "k=", so blanks, quotes and control bytes reach the parser untouched:
// abc becomes "[s]\r\nk=abc\r\n". A value with a NUL inside must be passed as a std::string, since
// a plain literal would end there.
ProfileCase Value(const char* what, std::string value, std::string expected) {
  return Str(what, "[s]\r\nk=" + value + "\r\n", std::move(expected));
}

// The integer counterpart of Value. An empty value makes the line "k=", which is a key with an
// empty value and not a key without '='.
ProfileCase IntValue(const char* what, std::string value, int32_t expected) {
  return Int(what, "[s]\r\nk=" + value + "\r\n", expected);
}

// Expects success unless With sets written to false. The arguments are the file before, the call's
// section, key and value, and the file after.
ProfileCase Write(const char* what, std::string before, std::string section, std::string key,
                  std::string value, std::string after) {
  return {.what = what,
          .op = Op::Write,
          .before = std::move(before),
          .section = std::move(section),
          .key = std::move(key),
          .text = std::move(value),
          .after = std::move(after)};
}

// Works on its own copy and returns it, so a case can be adjusted inside the initializer list. The
// callable must take its argument by reference, or the change is lost.
template <typename T>
T With(T c, auto change) {
  change(c);
  return c;
}

const std::vector<ProfileCase>& Cases() {
  static const std::vector<ProfileCase> cases = {
      // Integers: the platform's parse, leading part only, wrapping at 32 bits.
      IntValue("decimal", "123", 123),
      IntValue("blanks around the value", " \t 123  ", 123),
      IntValue("negative", "-5", -5),
      IntValue("plus sign", "+5", 5),
      IntValue("trailing garbage ends the number", "12abc", 12),
      IntValue("a fraction stops at the point", "12.5", 12),
      IntValue("a blank ends the number", "1 2", 1),
      IntValue("no digits is zero, not the default", "abc", 0),
      IntValue("empty value gives the default", "", 77),
      IntValue("hexadecimal after 0x", "0x1F", 31),
      IntValue("0X is no prefix", "0X1f", 0),
      IntValue("binary after 0b", "0b101", 5),
      IntValue("octal after 0o", "0o17", 15),
      IntValue("010 is decimal", "010", 10),
      IntValue("a prefix without digits", "0x", 0),
      IntValue("negative hexadecimal", "-0x10", -16),
      IntValue("all bits set", "4294967295", -1),
      IntValue("2^31 wraps to the smallest", "2147483648", INT32_MIN),
      IntValue("below the smallest wraps", "-2147483649", INT32_MAX),
      IntValue("many digits wrap", "99999999999", 1215752191),
      IntValue("hexadecimal wraps", "0xffffffff1", -15),
      IntValue("blank after the sign", "- 5", 0),
      IntValue("two signs", "--5", 0),
      IntValue("double quotes are removed", "\"42\"", 42),
      IntValue("single quotes are removed", "'-7'", -7),
      IntValue("blanks inside quotes are skipped", "\" -5\"", -5),
      IntValue("an unmatched quote is garbage", "\"42", 0),
      IntValue("empty quotes give the default", "\"\"", 77),
      IntValue("a double-byte character ends the number", "9\x82\x60", 9),
      IntValue("only 29 characters are parsed", std::string(29, '0') + "5", 0),
      IntValue("29 characters are enough", std::string(28, '0') + "5", 5),
      IntValue("the end-of-file mark is blank",
               "\x1a"
               "5\x1a",
               5),
      Int("key without '=' gives the default", "[s]\r\nk\r\n", 77),
      Int("missing key", "[s]\r\nj=1\r\n", 77),
      Int("names without case", "[S]\r\nK=8\r\n", 8),
      With(Int("missing file, negative default", "", -3),
           [](ProfileCase& c) {
             c.file = File::Absent;
             c.intDefault = -3;
           }),

      // Values as text.
      Value("plain", "abc", "abc"),
      Value("blanks around the value", "  abc \t", "abc"),
      Value("vertical tab and form feed are blanks", "\vx\f", "x"),
      Value("a control character is kept", "x\x01", "x\x01"),
      Value("double quotes", "\"abc\"", "abc"),
      Value("single quotes", "'abc'", "abc"),
      Value("blanks inside quotes stay", "\" abc \"", " abc "),
      Value("quotes that differ stay", "\"abc'", "\"abc'"),
      Value("an opening quote alone stays", "\"abc", "\"abc"),
      Value("a closing quote alone stays", "abc\"", "abc\""),
      Value("a lone quote stays", "\"", "\""),
      Value("empty quotes", "\"\"", ""),
      Value("only the outer quotes go", "\"a\"b\"", "a\"b"),
      Value("quotes inside blanks", "  \"a\"  ", "a"),
      Value("the first '=' splits", "a=b", "a=b"),
      Value("no comments after a value", "a ; c", "a ; c"),
      Value("a value ends at a NUL", "1\0junk"s, "1"),
      Value("an empty value is not the default", "", ""),
      Str("key without '=' gives the default", "[s]\r\n k \r\n", "DEF"),
      Str("missing key", "[s]\r\nj=1\r\n", "DEF"),
      Str("missing section", "[t]\r\nk=1\r\n", "DEF"),
      With(Str("missing file", "", "DEF"), [](ProfileCase& c) { c.file = File::Absent; }),
      With(Str("the path is a folder", "", "DEF"),
           [](ProfileCase& c) { c.file = File::Directory; }),
      With(Str("default loses trailing spaces", "", "def"),
           [](ProfileCase& c) { c.text = "def  "; }),
      With(Str("default keeps leading spaces", "", "  def"),
           [](ProfileCase& c) { c.text = "  def"; }),
      With(Str("default keeps a trailing tab", "", "def\t"),
           [](ProfileCase& c) { c.text = "def\t"; }),
      With(Str("default loses its quotes", "", "def"), [](ProfileCase& c) { c.text = "\"def\""; }),
      With(Str("default loses spaces, then quotes", "", "def"),
           [](ProfileCase& c) { c.text = "'def'  "; }),
      With(Str("default is cut to the buffer", "", "def"),
           [](ProfileCase& c) {
             c.text = "defghi";
             c.bufferSize = 4;
           }),

      // Cutting to the buffer.
      With(Value("a one-byte buffer holds only the NUL", "abcdef", ""),
           [](ProfileCase& c) { c.bufferSize = 1; }),
      With(Value("a two-byte buffer", "abcdef", "a"), [](ProfileCase& c) { c.bufferSize = 2; }),
      With(Value("one byte short", "abcdef", "abcde"), [](ProfileCase& c) { c.bufferSize = 6; }),
      With(Value("exactly full", "abcdef", "abcdef"), [](ProfileCase& c) { c.bufferSize = 7; }),
      With(Value("room to spare", "abcdef", "abcdef"), [](ProfileCase& c) { c.bufferSize = 8; }),
      With(Value("no buffer at all", "abcdef", ""), [](ProfileCase& c) { c.bufferSize = 0; }),
      With(Value("a quoted value cut short", "\"abcdef\"", "ab"),
           [](ProfileCase& c) { c.bufferSize = 3; }),
      With(Value("a quoted value with room", "\"abcdef\"", "abcdef"),
           [](ProfileCase& c) { c.bufferSize = 8; }),
      With(Value("a quoted value exactly full", "\"abcdef\"", "abcdef"),
           [](ProfileCase& c) {
             c.bufferSize = 7;
             c.limits = kWineQuoteCut;
           }),
      With(Value("bytes are cut, not characters", "\x83\x41\x83\x41\x83\x41", "\x83\x41\x83"),
           [](ProfileCase& c) {
             c.bufferSize = 4;
             c.limits = kWineCharacterCut;
           }),
      With(Value("double-byte characters exactly full", "\x83\x41\x83\x41\x83\x41",
                 "\x83\x41\x83\x41\x83\x41"),
           [](ProfileCase& c) { c.bufferSize = 7; }),

      // Names and the shape of the file.
      With(Str("section and key without case", "[Sec]\r\nKey=1\r\n", "1"),
           [](ProfileCase& c) {
             c.section = "sEC";
             c.key = "kEY";
           }),
      Str("blanks around names in the file", "  [ s ]  \r\n  k  =  1  \r\n", "1"),
      With(Str("blanks around names in the call", "[s]\r\nk=1\r\n", "1"),
           [](ProfileCase& c) {
             c.section = " \ts ";
             c.key = "k\t";
           }),
      Str("text after the header", "[s] junk\r\nk=1\r\n", "1"),
      Str("the last ']' ends the name", "[s]]\r\nk=1\r\n", "DEF"),
      With(Str("the last ']' ends the name", "[s]]\r\nk=1\r\n", "1"),
           [](ProfileCase& c) { c.section = "s]"; }),
      With(Str("'[' without ']' starts a key", "[a]\r\n[s=1\r\n", "1"),
           [](ProfileCase& c) {
             c.section = "a";
             c.key = "[s";
           }),
      With(Str("keys after a broken header stay in the section before",
               "[a]\r\nk=0\r\n[s\r\nk=1\r\n", "0"),
           [](ProfileCase& c) { c.section = "a"; }),
      With(Str("lines before the first header have the empty name", "k=0\r\n[s]\r\nk=1\r\n", "0"),
           [](ProfileCase& c) { c.section = ""; }),
      With(Str("'[]' loses to the lines before the first header", "[]\r\nk=1\r\n", "DEF"),
           [](ProfileCase& c) { c.section = ""; }),
      Str("the first of two keys", "[s]\r\nk=1\r\nk=2\r\n", "1"),
      Str("the first of two sections", "[s]\r\nk=1\r\n[S]\r\nk=3\r\n", "1"),
      With(Str("a later section of the same name is not read", "[s]\r\nk=1\r\n[S]\r\nj=4\r\n",
               "DEF"),
           [](ProfileCase& c) { c.key = "j"; }),
      Str("a key without '=' hides a later one", "[s]\r\nk\r\nk=1\r\n", "DEF"),
      Str("';' starts no comment", "[s]\r\n;k=1\r\n", "DEF"),
      With(Str("';' is part of the key", "[s]\r\n;k=1\r\n", "1"),
           [](ProfileCase& c) { c.key = ";k"; }),
      With(Str("an empty key", "[s]\r\n=5\r\n", "5"), [](ProfileCase& c) { c.key = ""; }),
      Str("line feeds only", "[s]\nj=0\nk=1\n", "1"),
      Str("carriage returns only", "[s]\rj=0\rk=1\r", "1"),
      Str("no line break at the end", "[s]\r\nk=1", "1"),
      Str("blank lines", "\r\n[s]\r\n\r\n\r\nk=1\r\n\r\n", "1"),
      Str("a NUL does not end the file", "[s]\r\nj=1\0junk\r\nk=2\r\n"s, "2"),
      Str("a UTF-8 mark before the first header", "\xEF\xBB\xBF[s]\r\nk=1\r\n", "1"),
      With(Str("a double-byte section name", "[\x83\x41]\r\nk=1\r\n", "1"),
           [](ProfileCase& c) { c.section = "\x83\x41"; }),
      With(Str("a trail byte is no ASCII letter", "[\x83\x41]\r\nk=1\r\n", "DEF"),
           [](ProfileCase& c) {
             c.section = "\x83\x61";
             c.limits = kNamesAsCp932;
           }),
      With(Str("a trail byte in a key is no ASCII letter", "[s]\r\n\x83\x41=1\r\n", "DEF"),
           [](ProfileCase& c) {
             c.key = "\x83\x61";
             c.limits = kNamesAsCp932;
           }),
      With(Str("full-width letters do not fold", "[\x82\x60]\r\nk=1\r\n", "DEF"),
           [](ProfileCase& c) { c.section = "\x82\x81"; }),
      With(Str("a trail byte ']' in a section name", "[\x83\x5d]\r\nk=1\r\n", "1"),
           [](ProfileCase& c) { c.section = "\x83\x5d"; }),
      With(Str("a trail byte ']' closes no header", "[a]\r\nk=0\r\n[\x83\x5d\r\nk=1\r\n", "DEF"),
           [](ProfileCase& c) {
             c.section = "\x83";
             c.limits = kNamesAsCp932;
           }),

      // Writes.
      With(Write("creates the file", "", "s", "k", "v", "[s]\r\nk=v\r\n"),
           [](ProfileCase& c) { c.file = File::Absent; }),
      Write("fills an empty file", "", "s", "k", "v", "[s]\r\nk=v\r\n"),
      Write("appends a section", "[a]\r\nx=1\r\n", "b", "k", "v", "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"),
      Write("ends an unfinished last line first", "[a]\nx=1", "b", "k", "v",
            "[a]\nx=1\n[b]\nk=v\n"),
      Write("replaces a value, names without case", "[a]\r\nx=1\r\n", "A", "X", "2",
            "[a]\r\nx=2\r\n"),
      Write("keeps the spacing of the line it replaces", "[a]\r\n  x = 1  \r\n", "a", "x", "9",
            "[a]\r\n  x = 9\r\n"),
      Write("gives a key without '=' its value", "[s]\r\n k \r\n", "s", "k", "v",
            "[s]\r\n k=v\r\n"),
      Write("adds a key after the last line of its section", "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n",
            "a", "z", "3", "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n"),
      Write("keeps every other line",
            "; top\r\n\r\n[a]\r\n  x = 1  \r\n; note\r\n\r\nodd line\r\n[b]\r\ny=2\n\n[c]\r\nz=3",
            "b", "new", "NV",
            "; top\r\n\r\n[a]\r\n  x = 1  \r\n; note\r\n\r\nodd line\r\n[b]\r\ny=2\nnew=NV\r\n\n"
            "[c]\r\nz=3"),
      Write("a new key after an unfinished last line", "[a]\r\nx=1", "a", "y", "2",
            "[a]\r\nx=1\r\ny=2\r\n"),
      Write("uses the file's line feeds", "[a]\nx=1\n", "a", "y", "2", "[a]\nx=1\ny=2\n"),
      Write("the first of two keys and sections", "[a]\r\nx=1\r\nx=2\r\n[A]\r\nx=3\r\n", "a", "x",
            "9", "[a]\r\nx=9\r\nx=2\r\n[A]\r\nx=3\r\n"),
      Write("trims the names it is given", "[a]\r\nx=1\r\n", " a ", "\tx ", "5", "[a]\r\nx=5\r\n"),
      Write("a new section with a trimmed name", "", " b ", " k ", "v", "[b]\r\nk=v\r\n"),
      Write("the empty section is the lines before the first header", "[a]\r\nk=1\r\n", "", "k",
            "v", "k=v\r\n[a]\r\nk=1\r\n"),
      Write("keeps cp932 bytes", "[s]\r\nk=\x83\x41\r\n[t]\r\nx=1\r\n", "t", "y", "\x83\x5c",
            "[s]\r\nk=\x83\x41\r\n[t]\r\nx=1\r\ny=\x83\x5c\r\n"),
      With(Write("a trail byte is no ASCII letter", "[\x83\x41]\r\nk=1\r\n", "\x83\x61", "k", "2",
                 "[\x83\x41]\r\nk=1\r\n[\x83\x61]\r\nk=2\r\n"),
           [](ProfileCase& c) { c.limits = kNamesAsCp932; }),
      With(Write("no file in a missing folder", "", "s", "k", "v", ""),
           [](ProfileCase& c) {
             c.file = File::InMissingFolder;
             c.written = false;
           }),
      With(Write("a folder is not written", "", "s", "k", "v", ""),
           [](ProfileCase& c) {
             c.file = File::Directory;
             c.written = false;
           }),
      // A line break would let a writer add lines of its choosing.
      With(Write("a key with a line feed", "[s]\r\nk=1\r\n", "s", "k\n[RecentModule]\nMax", "1",
                 "[s]\r\nk=1\r\n"),
           [](ProfileCase& c) {
             c.written = false;
             c.limits = kRefusesUnreadableLines;
           }),
      With(Write("a value with a carriage return", "[s]\r\nk=1\r\n", "s", "k", "2\rP1=evil",
                 "[s]\r\nk=1\r\n"),
           [](ProfileCase& c) {
             c.written = false;
             c.limits = kRefusesUnreadableLines;
           }),
      With(Write("a section with CR LF inside", "[s]\r\nk=1\r\n", "a\r\nb", "k", "2",
                 "[s]\r\nk=1\r\n"),
           [](ProfileCase& c) {
             c.written = false;
             c.limits = kRefusesUnreadableLines;
           }),
      With(Write("a line break at the end of a name counts too", "[s]\r\nk=1\r\n", "s", "k\r\n",
                 "2", "[s]\r\nk=1\r\n"),
           [](ProfileCase& c) {
             c.written = false;
             c.limits = kRefusesUnreadableLines;
           }),
      // A key line that begins with '[' and holds a ']' is a section header.
      With(Write("a key that begins with '['", "[s]\r\nk=1\r\n", "s", "[Zed]", "2",
                 "[s]\r\nk=1\r\n"),
           [](ProfileCase& c) {
             c.written = false;
             c.limits = kRefusesUnreadableLines;
           }),
      With(Write("a key that begins with '[', its ']' in the value", "[s]\r\nk=1\r\n", "s",
                 "[RecentModule", "]", "[s]\r\nk=1\r\n"),
           [](ProfileCase& c) {
             c.written = false;
             c.limits = kRefusesUnreadableLines;
           }),
      With(Write("a key that begins with '[' after blanks", "[s]\r\nk=1\r\n", "s", " \t[Zed]", "2",
                 "[s]\r\nk=1\r\n"),
           [](ProfileCase& c) {
             c.written = false;
             c.limits = kRefusesUnreadableLines;
           }),
      Write("a '[' inside a key is kept", "[s]\r\nk=1\r\n", "s", "a[1]", "2",
            "[s]\r\nk=1\r\na[1]=2\r\n"),
  };
  return cases;
}

bool PlatformTakes(const ProfileCase& c) {
#ifdef _WIN32
  const bool cp932 = ProfileCodePage() == 932;
  if ((c.limits & kNamesAsCp932) && !cp932) return false;
  if ((c.limits & kWineCharacterCut) && cp932) return false;
#endif
  return (c.limits & (kWineQuoteCut | kRefusesUnreadableLines)) == 0;
}

// A folder of its own for each run of the table.
class ScratchFolder {
 public:
  // The tag becomes part of the folder's name, which tells the runs for different services apart.
  explicit ScratchFolder(const char* tag) {
    path_ = test::MakeScratchFolder(std::string("profile-") + tag);
  }
  // Runs on every way out of a test, a failed ASSERT or a skip included. The overload with an
  // error code is used because an exception thrown from a destructor would end the program.
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Each TEST_P below runs once for each entry of kProfileServices, and GetParam gives that entry.
class ProfileTest : public testing::TestWithParam<test::ServiceKind> {};

// Goes through the table in order with EXPECT checks only, so one failing case does not hide those
// after it.
TEST_P(ProfileTest, Cases) {
  const test::ServiceKind kind = GetParam();
  // One service instance handles the whole table. Cases stay independent because each has its own
  // path, and the one under the missing folder is never created.
  std::unique_ptr<ProfileService> service = test::MakeProfileService(kind);
  ScratchFolder folder(kind.name);
  int index = 0;
  for (const ProfileCase& c : Cases()) {
    // Counted before the skip below, so a case has the same number for every service.
    ++index;
    if (kind.platform && !PlatformTakes(c)) continue;
    SCOPED_TRACE(std::to_string(index) + ": " + c.what);
    fs::path file = folder.path() / ("case" + std::to_string(index) + ".ini");
    switch (c.file) {
      case File::Present:
        test::WriteBytes(file, c.before);
        break;
      case File::Directory:
        fs::create_directory(file);
        break;
      case File::InMissingFolder:
        // No case creates this folder, so the parent of the path does not exist when the service
        // is called.
        file = folder.path() / "missing" / "case.ini";
        break;
      case File::Absent:
        break;
    }
    const std::string path = file.string();
    switch (c.op) {
      case Op::ReadInt:
        EXPECT_EQ(service->ReadInt(path, c.section, c.key, c.intDefault), c.intResult);
        break;
      case Op::ReadString: {
        // Bytes beyond the buffer must stay untouched.
        constexpr char kGuard = '\x7f';
        constexpr size_t kGuardSize = 8;
        // The extra eight bytes also give a buffer size of 0 a real address to pass. With a size
        // of 4 the vector has 12 bytes, and those at 4 to 11 must still hold the guard value
        // afterwards.
        std::vector<char> buffer(c.bufferSize + kGuardSize, kGuard);
        const size_t count =
            service->ReadString(path, c.section, c.key, c.text, buffer.data(), c.bufferSize);
        // The returned count leaves out the closing NUL: "abcde" in a six-byte buffer counts 5.
        EXPECT_EQ(count, c.stringResult.size());
        // A buffer of no bytes receives no NUL either, so reading it as a C string would run
        // through the guard bytes and past the end.
        if (c.bufferSize > 0) {
          EXPECT_EQ(std::string(buffer.data()), c.stringResult);
        }
        // Starts right behind the size the service was told, so even a NUL written one byte too
        // far is caught.
        EXPECT_EQ(std::string(buffer.begin() + static_cast<ptrdiff_t>(c.bufferSize), buffer.end()),
                  std::string(kGuardSize, kGuard));
        break;
      }
      case Op::Write:
        EXPECT_EQ(service->WriteString(path, c.section, c.key, c.text), c.written);
        break;
    }
    // Reads are checked here too: the file must afterwards equal what it held before, so a read
    // may not tidy or rewrite it.
    if (c.file == File::Present) {
      const std::string expected = c.op == Op::Write ? c.after : c.before;
      // The platform is compared by the entries that ProfileEntries draws from the bytes, the
      // portable service by the bytes themselves, line breaks and spacing included.
      if (kind.platform) {
        EXPECT_EQ(test::ProfileEntries(test::ReadBytes(file)), test::ProfileEntries(expected));
      } else {
        EXPECT_EQ(test::ReadBytes(file), expected);
      }
    } else if (c.file == File::Absent && c.op == Op::Write) {
      // The write had no file to start from, so finding the expected contents also shows that it
      // created one.
      EXPECT_EQ(kind.platform ? test::ProfileEntries(test::ReadBytes(file)) : test::ReadBytes(file),
                kind.platform ? test::ProfileEntries(c.after) : c.after);
    } else {
      // What remains is reads of an absent file, folders, and the missing folder. None of these
      // may leave a new file, and a folder must still be one.
      EXPECT_EQ(fs::is_directory(file), c.file == File::Directory);
      EXPECT_EQ(fs::exists(file), c.file == File::Directory);
    }
    std::error_code ignored;
    fs::remove(file.string() + ".new", ignored);
    EXPECT_FALSE(fs::exists(file.string() + ".new"));
  }
}

// A read-only file keeps its contents, although the portable service could
// rename a new file over it. A user whom the system lets write anything
// (root) cannot make such a file, so the test then has nothing to show.
TEST_P(ProfileTest, ReadOnlyFileIsNotWritten) {
  const test::ServiceKind kind = GetParam();
  std::unique_ptr<ProfileService> service = test::MakeProfileService(kind);
  ScratchFolder folder(kind.name);
  const fs::path file = folder.path() / "locked.ini";
  const std::string before = "[s]\r\nk=1\r\n";
  test::WriteBytes(file, before);
  // Replaces the whole mode with the three read bits, so nobody keeps a write bit.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Mode "r+b" asks for write access without creating or emptying the file, so a probe that
  // succeeds leaves the contents alone.
  std::FILE* probe = std::fopen(file.string().c_str(), "r+b");
  if (probe != nullptr) {
    std::fclose(probe);
    // Done before the skip, which returns from the test at once; on Windows a read-only file would
    // otherwise resist the removal of the scratch folder.
    fs::permissions(file, fs::perms::owner_all);
    GTEST_SKIP() << "this user may write read-only files";
  }
  // The first call would replace a value and the second would append a section. Both ways of
  // changing the file must be refused.
  EXPECT_FALSE(service->WriteString(file.string(), "s", "k", "2"));
  EXPECT_FALSE(service->WriteString(file.string(), "t", "k", "2"));
  EXPECT_EQ(test::ReadBytes(file), before);
  fs::permissions(file, fs::perms::owner_all);
}

// A write leaves no second file behind, and what one service writes the
// other reads.
TEST_P(ProfileTest, WriteThenRead) {
  const test::ServiceKind kind = GetParam();
  std::unique_ptr<ProfileService> service = test::MakeProfileService(kind);
  ScratchFolder folder(kind.name);
  const std::string path = (folder.path() / "round.ini").string();
  // The three writes spell the section in three ways and must all land in one. The last also names
  // the first key in another case, so it replaces -12 with 7 instead of adding a line.
  ASSERT_TRUE(service->WriteString(path, "Module", "FieldRevisionX", "-12"));
  ASSERT_TRUE(service->WriteString(path, "module", "Name", "\x83\x5c\x83\x74\x83\x67"));
  ASSERT_TRUE(service->WriteString(path, "MODULE", "fieldrevisionx", "7"));
  PortableProfileService portable;
  // The second reader is a separate instance that took no part in the writes, so what it returns
  // can only come from the file. The cast gives both elements of the list the same pointer type.
  for (ProfileService* reader : {service.get(), static_cast<ProfileService*>(&portable)}) {
    EXPECT_EQ(reader->ReadInt(path, "Module", "FieldRevisionX", 0), 7);
    char buffer[16];
    // Six counts bytes without the NUL, for a name stored as double-byte characters.
    EXPECT_EQ(reader->ReadString(path, "Module", "Name", "", buffer, sizeof buffer), 6u);
    EXPECT_EQ(std::string(buffer), "\x83\x5c\x83\x74\x83\x67");
  }
  // Section and key keep the spelling of the write that created them, although later writes used
  // others.
  EXPECT_EQ(test::ProfileEntries(test::ReadBytes(path)),
            "[Module]\nFieldRevisionX=7\nName=\x83\x5c\x83\x74\x83\x67\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Comparing the whole listing catches any extra file, whatever name it was given.
  EXPECT_EQ(names, std::vector<std::string>{"round.ini"});
}

// A write that cannot be finished leaves the old file whole and nothing
// beside it: the new contents go to a file of their own, renamed over the
// old one only once they are written completely. The cases fail the write
// where a full disk or a crash would: the new file cannot be made, the
// disk fills in the middle of it; and a file an earlier writer left beside
// it, under the name such files once had, is neither used nor removed.
enum class WriteFault { NewFileBlocked, DiskFullMidWrite, StaleHalfFile };

struct WriteFaultCase {
  const char* name;
  WriteFault fault;
  bool written;
};

// The full-disk case is compiled only where FileSizeLimit exists, since it depends on POSIX
// resource limits.
const WriteFaultCase kWriteFaults[] = {
    {"the folder takes no name as long as the new file's", WriteFault::NewFileBlocked, false},
#ifndef _WIN32
    {"the disk fills in the middle of the new file", WriteFault::DiskFullMidWrite, false},
#endif
    {"a half-written new file of an earlier write is left over", WriteFault::StaleHalfFile, true},
};

#ifndef _WIN32
// Files of this process may grow to limit bytes while it lives; a longer
// write fails part-way (EFBIG) as on a full disk.
class FileSizeLimit {
 public:
  // The limit applies to the whole process, so an instance should live no longer than the one
  // write it is meant to stop.
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default this signal ends the process. Ignored, it lets the write return an error that the
    // service can handle, so it is set before the limit is lowered.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    // Only the soft limit goes down. An ordinary process may raise that again up to the hard
    // limit, but could not restore a hard limit once lowered.
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    // The limit is restored while the signal is still ignored, the reverse of the order in the
    // constructor.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  // A copy would restore the saved limit and handler a second time, at the end of its own life.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = SIG_DFL;
};
#endif

class WriteFaultTest : public testing::TestWithParam<WriteFaultCase> {};

TEST_P(WriteFaultTest, AFailedWriteLeavesTheOldFileWhole) {
  const WriteFaultCase& c = GetParam();
  PortableProfileService service;
  ScratchFolder folder("faults");
  // Long enough that the new file cannot fit below the size limit.
  std::string before = "[RecentModule]\r\nMax=4\r\nN1=Demo\r\nP1=C:\\chars\\demo.plw\r\n[Demo]\r\n";
  for (int i = 0; i < 40; ++i)
    before += "Key" + std::to_string(i) + "=" + std::string(20, 'v') + "\r\n";
  // The longest file name most file systems take.
  constexpr size_t kLongestName = 255;
  const std::string halfFile = before.substr(0, before.size() / 2);
  const std::string name = "fault";
  const fs::path file =
      folder.path() / (c.fault == WriteFault::NewFileBlocked
                           ? name + std::string(kLongestName - name.size() - 4, 'n') + ".ini"
                           : name + ".ini");
  const fs::path beside = file.string() + ".new";
  test::WriteBytes(file, before);
  bool written = false;
  switch (c.fault) {
    case WriteFault::NewFileBlocked:
      written = service.WriteString(file.string(), "Demo", "FieldRevisionX", "12");
      break;
    case WriteFault::DiskFullMidWrite: {
#ifndef _WIN32
      const FileSizeLimit limit(before.size() / 2);
      written = service.WriteString(file.string(), "Demo", "FieldRevisionX", "12");
#endif
      break;
    }
    case WriteFault::StaleHalfFile:
      test::WriteBytes(beside, halfFile);
      written = service.WriteString(file.string(), "Demo", "FieldRevisionX", "12");
      break;
  }
  EXPECT_EQ(written, c.written);
  EXPECT_EQ(test::ReadBytes(file), c.written ? before + "FieldRevisionX=12\r\n" : before);
  if (c.fault == WriteFault::StaleHalfFile) {
    EXPECT_EQ(test::ReadBytes(beside), halfFile);
    fs::remove(beside);
  }
  EXPECT_EQ(service.ReadInt(file.string(), "Demo", "FieldRevisionX", -1), c.written ? 12 : -1);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder.path())) files.push_back(entry.path());
  EXPECT_EQ(files, std::vector<fs::path>{file});
}

INSTANTIATE_TEST_SUITE_P(PortableProfileWrite, WriteFaultTest, testing::ValuesIn(kWriteFaults),
                         test::RowName{});

// A write that would take the file past the size the service reads fails,
// and the file stays readable and writable for everyone else: two large
// values of one module once made every later read give its default and
// every later write fail.
TEST(PortableProfileWrite, AWritePastTheReadLimitIsRefused) {
  PortableProfileService service;
  ScratchFolder folder("limit");
  const std::string path = (folder.path() / "host.ini").string();
  const std::string large(8u << 20, 'x');
  ASSERT_TRUE(service.WriteString(path, "RecentModule", "Max", "4"));
  ASSERT_TRUE(service.WriteString(path, "Greedy", "A", large));
  EXPECT_FALSE(service.WriteString(path, "Greedy", "B", large));
  EXPECT_EQ(service.ReadInt(path, "RecentModule", "Max", -1), 4);
  EXPECT_TRUE(service.WriteString(path, "Other", "K", "5"));
  EXPECT_EQ(service.ReadInt(path, "Other", "K", -1), 5);
  char buffer[4];
  EXPECT_EQ(service.ReadString(path, "Greedy", "A", "", buffer, sizeof buffer), 3u);
  EXPECT_EQ(service.ReadString(path, "Greedy", "B", "none", buffer, sizeof buffer), 3u);
  EXPECT_EQ(std::string(buffer), "non");
}

// A writer killed during a write leaves its temporary file; the next write
// of the same file removes those of writers that are gone and those nobody
// has touched for ten minutes, and nothing else beside the file.
struct TemporaryCase {
  const char* what;
  std::string name;  // with {dead} or {live} for a process id
  int minutesOld;
  bool directory;
  bool removed;
};

TEST(PortableProfileWrite, StaleTemporariesOfKilledWritersAreRemoved) {
  test::ChildProcess gone;
  ASSERT_TRUE(gone.Start(PROFILE_WRITER_PATH, {}));
  gone.Wait();
#ifdef _WIN32
  const unsigned long self = GetCurrentProcessId();
#else
  const unsigned long self = static_cast<unsigned long>(getpid());
#endif
  const std::string dead = std::to_string(gone.Id());
  const std::string live = std::to_string(self);
  const TemporaryCase cases[] = {
      {"a gone writer's", "host.ini.~" + dead + ".0", 0, false, true},
      {"a gone writer's later one", "host.ini.~" + dead + ".17", 0, false, true},
      {"a running writer's fresh one", "host.ini.~" + live + ".3", 0, false, false},
      {"a running writer's five minutes old", "host.ini.~" + live + ".4", 5, false, false},
      {"a running writer's an hour old", "host.ini.~" + live + ".5", 60, false, true},
      {"another file's", "other.ini.~" + dead + ".0", 60, false, false},
      {"a name without the counter", "host.ini.~" + dead, 60, false, false},
      {"a counter with more after it", "host.ini.~" + dead + ".0x", 60, false, false},
      {"a folder of that name", "host.ini.~" + dead + ".1", 60, true, false},
      {"the name such files once had", "host.ini.new", 60, false, false},
  };
  PortableProfileService service;
  ScratchFolder folder("stale");
  const fs::path file = folder.path() / "host.ini";
  test::WriteBytes(file, "[s]\r\nk=1\r\n");
  for (const TemporaryCase& c : cases) {
    const fs::path beside = folder.path() / c.name;
    if (c.directory) {
      fs::create_directory(beside);
      continue;
    }
    test::WriteBytes(beside, "[s]\r\nk=");
    fs::last_write_time(beside,
                        fs::file_time_type::clock::now() - std::chrono::minutes(c.minutesOld));
  }
  ASSERT_TRUE(service.WriteString(file.string(), "s", "k", "2"));
  EXPECT_EQ(test::ReadBytes(file), "[s]\r\nk=2\r\n");
  for (const TemporaryCase& c : cases) {
    EXPECT_EQ(fs::exists(folder.path() / c.name), !c.removed) << c.what;
  }
}

// A settings file kept elsewhere behind a link (dotfiles in a repository)
// is written where it lies: the link stays a link, the file it leads to
// holds the value, and nothing is left beside either. The write once
// renamed a regular file over the link.
struct LinkCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> links;  // link, what it names
  std::string target;                                      // the file written
  bool targetExists;
};

TEST(PortableProfileWrite, ALinkedSettingsFileIsWrittenThroughTheLink) {
  ScratchFolder folder("links");
  const fs::path root = folder.path();
  const std::string abs = (root / "dotfiles" / "host.ini").string();
  const LinkCase cases[] = {
      {"a relative link", {{"config/host.ini", "../dotfiles/host.ini"}}, "dotfiles/host.ini", true},
      {"an absolute link", {{"config/host.ini", abs}}, "dotfiles/host.ini", true},
      {"a link to a link",
       {{"config/host.ini", "../middle/host.ini"}, {"middle/host.ini", "../dotfiles/host.ini"}},
       "dotfiles/host.ini",
       true},
      {"a link to a file not made yet",
       {{"config/host.ini", "../dotfiles/new.ini"}},
       "dotfiles/new.ini",
       false},
  };
  PortableProfileService service;
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* sub : {"config", "middle", "dotfiles"}) {
      fs::remove_all(root / sub);
      fs::create_directory(root / sub);
    }
    if (c.targetExists) test::WriteBytes(root / c.target, "[s]\r\nk=1\r\n");
    std::error_code made;
    for (const auto& [link, to] : c.links) fs::create_symlink(to, root / link, made);
    if (made) GTEST_SKIP() << "this system makes no links here: " << made.message();
    const fs::path path = root / "config" / "host.ini";
    ASSERT_TRUE(service.WriteString(path.string(), "s", "k", "2"));
    EXPECT_EQ(service.ReadInt(path.string(), "s", "k", -1), 2);
    for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(root / link.first)) << link.first;
    EXPECT_EQ(test::ReadBytes(root / c.target), "[s]\r\nk=2\r\n");
    for (const char* sub : {"config", "middle", "dotfiles"}) {
      for (const auto& entry : fs::directory_iterator(root / sub)) {
        const std::string name = (fs::path(sub) / entry.path().filename()).generic_string();
        const bool known =
            name == c.target || std::any_of(c.links.begin(), c.links.end(),
                                            [&](const auto& l) { return l.first == name; });
        EXPECT_TRUE(known) << name;
      }
    }
  }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// Out of memory a write fails and a read gives its default; neither ends the
// program (an uncaught bad_alloc did, at a module's unload). The child
// process runs with its address space limited to a little above what it
// uses, below what reading the file needs.
TEST(PortableProfileWrite, OutOfMemoryFailsTheCallNotTheProgram) {
  ScratchFolder folder("memory");
  const fs::path file = folder.path() / "large.ini";
  const std::string before = "[s]\r\nk=1\r\n" + std::string(12u << 20, ';') + "\r\n";
  test::WriteBytes(file, before);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string statm = test::ReadBytes("/proc/self/statm");
    const rlim_t used = std::stoull(statm) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{used + (4u << 20), used + (4u << 20)};
    setrlimit(RLIMIT_AS, &limit);
    PortableProfileService service;
    const bool written = service.WriteString(file.string(), "s", "k", "2");
    const int32_t read = service.ReadInt(file.string(), "s", "k", -1);
    _exit(!written && read == -1 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::ReadBytes(file), before);
}
#endif

// ---- Other processes at the same file ------------------------------------

// The user's own lines, which no module write may lose.
std::string UserLines() {
  // The text is the same on every call, so a test can write it once and later compare the start of
  // the file with it.
  std::string text = "; kept by hand\r\n[User]\r\n";
  for (int i = 0; i < 20; ++i)
    text += "Entry" + std::to_string(i) + "=" + std::string(30, 'u') + "\r\n";
  return text;
}

// The number of profile_writer's writes the file holds when it is whole:
// the user's lines, then each section's keys K0.. in order with the numbers
// of the writes; -1 when anything else is there (an empty or cut file).
int WrittenCount(const std::string& text, const std::string& user,
                 const std::vector<std::string>& sections) {
  // A text shorter than the user's lines compares unequal too, so an empty or cut file is rejected
  // before any position is used.
  if (text.compare(0, user.size(), user) != 0) return -1;
  size_t at = user.size();
  // Follows the highest number seen, not the number of lines, because keys are written again and
  // again. "[First]", "K0=40", "K1=1" after the user's lines give 41, and the user's lines alone
  // give 0.
  int total = 0;
  std::vector<std::string> seen;
  while (at < text.size()) {
    const size_t close = text.find("]\r\n", at);
    if (text[at] != '[' || close == std::string::npos) return -1;
    const std::string section = text.substr(at + 1, close - at - 1);
    // A section must be one of the expected names and may come once. A second one of the same name
    // would mean that a writer missed the section already there.
    if (std::find(sections.begin(), sections.end(), section) == sections.end()) return -1;
    if (std::find(seen.begin(), seen.end(), section) != seen.end()) return -1;
    seen.push_back(section);
    // Steps over the bracket and the line break, three characters, to the first key line.
    at = close + 3;
    // Keys have to run from K0 upwards without a gap, so a lost line in the middle gives -1. A '['
    // hands over to the next section.
    for (int key = 0; at < text.size() && text[at] != '['; ++key) {
      const std::string prefix = std::string(1, 'K') + std::to_string(key) + "=";
      const size_t end = text.find("\r\n", at);
      if (end == std::string::npos || text.compare(at, prefix.size(), prefix) != 0) return -1;
      const std::string number = text.substr(at + prefix.size(), end - at - prefix.size());
      // Checked before stoi, which throws when there are no digits and would accept trailing
      // garbage.
      if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return -1;
      // Numbers start at 0, so the highest one plus one is the number of writes.
      total = std::max(total, std::stoi(number) + 1);
      at = end + 2;
    }
  }
  return total;
}

// Two child processes add to one file while this process keeps reading it. Failed reads are
// counted rather than asserted, so that both children are still waited for.
TEST(ProfileProcesses, TwoWritersLoseNothingAndNoReaderSeesAPartFile) {
  constexpr int kWrites = 150;
  ScratchFolder folder("writers");
  const fs::path file = folder.path() / "shared.ini";
  const std::string user = UserLines();
  test::WriteBytes(file, user);
  test::ChildProcess first, second;
  ASSERT_TRUE(first.Start(PROFILE_WRITER_PATH, {file.string(), "First", std::to_string(kWrites)}));
  ASSERT_TRUE(
      second.Start(PROFILE_WRITER_PATH, {file.string(), "Second", std::to_string(kWrites)}));
  // Both writers are known to be running once each section is there.
  int reads = 0, broken = 0;
  bool bothSeen = false;
  PortableProfileService reader;
  SystemFileService files;
  constexpr size_t kReadLimit = 1 << 20;
  // Bounds the loop in case a writer never gets its section into the file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!bothSeen && std::chrono::steady_clock::now() < deadline) {
    // Read as the program reads its files: on Windows the C runtime's
    // readers share no deletion, so they may miss the file while it is
    // replaced.
    std::vector<uint8_t> bytes;
    const FileReadResult read = files.ReadFile(file.string(), kReadLimit, bytes);
    const std::string text(bytes.begin(), bytes.end());
    ++reads;
    // Both a failed read and contents that WrittenCount rejects count as broken: a reader must
    // find a complete file at each moment.
    if (read != FileReadResult::Read || WrittenCount(text, user, {"First", "Second"}) < 0) {
      ++broken;
    }
    bothSeen = reader.ReadInt(file.string(), "First", "K0", -1) >= 0 &&
               reader.ReadInt(file.string(), "Second", "K0", -1) >= 0;
  }
  // Waiting for both children comes before the final checks, since the file may still change until
  // they have ended.
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(broken, 0) << "of " << reads << " reads";
  const std::string text = test::ReadBytes(file);
  // Numbers run up to 149, which gives 150. This looks at the highest number of either section;
  // the loop below checks each section by itself.
  EXPECT_GE(WrittenCount(text, user, {"First", "Second"}), kWrites);
  for (const char* section : {"First", "Second"}) {
    for (int key = 0; key < 40; ++key) {
      // The last write of each key: the highest number below kWrites with
      // that remainder.
      const int last = kWrites - 1 - ((kWrites - 1 - key) % 40);
      EXPECT_EQ(
          reader.ReadInt(file.string(), section, std::string(1, 'K') + std::to_string(key), -1),
          last)
          << section << " K" << key;
    }
  }
}

// A writer killed at any moment leaves the file as one of its whole states.
TEST(ProfileProcesses, AKilledWriterLeavesTheFileWhole) {
#ifdef _WIN32
  constexpr int kKills = 8;
#else
  constexpr int kKills = 25;
#endif
  ScratchFolder folder("kills");
  const fs::path file = folder.path() / "killed.ini";
  const std::string user = UserLines();
  test::WriteBytes(file, user);
  std::mt19937 random(20261224);
  PortableProfileService reader;
  for (int kill = 1; kill <= kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    // Each run's numbers start at a mark of its own.
    const int first = kill * 1000000;
    test::ChildProcess writer;
    ASSERT_TRUE(
        writer.Start(PROFILE_WRITER_PATH, {file.string(), "Killed", "0", std::to_string(first)}));
    // Killed once it is writing, after a random further while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (reader.ReadInt(file.string(), "Killed", "K0", -1) < first &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
    writer.Kill();
    const std::string text = test::ReadBytes(file);
    ASSERT_GT(WrittenCount(text, user, {"Killed"}), first) << text;
  }
  // The next write clears what the killed writers left.
  ASSERT_TRUE(reader.WriteString(file.string(), "Killed", "K0", "0"));
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().filename(), file.filename());
  }
}

// Makes one instance of each ProfileTest case for each service in the list, named by
// ProfileServiceName.
INSTANTIATE_TEST_SUITE_P(Services, ProfileTest, testing::ValuesIn(test::kProfileServices),
                         test::ProfileServiceName);

}  // namespace
}  // namespace pellamy
