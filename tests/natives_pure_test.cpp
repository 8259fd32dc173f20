// The string, math and format natives, run by a real ScriptEngine on small
// token streams. Every expectation here holds on the native build and on the
// Windows build under Wine alike.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "engine/script_engine.h"
#include "engine/tokens.h"
#include "host/host.h"
#include "module/module_writer.h"
#include "natives/native_catalog.h"
#include "natives/natives.h"
#include "natives/random_source.h"
#include "tests/support/module_fixture.h"
#include "tests/support/token_builder.h"

namespace pellamy {

namespace {

// ---------------------------------------------------------------------------
// Fixtures: a module with module variables and code, a host without
// surprises.

constexpr int kIntVars = 16;
// Load copies these counts into the module, so a variable index used in a test has to stay below
// the count for its letter. RandomVarResolvesItsVariableAfterTheDraw also depends on the 16
// integers: 16 divides 32768, which keeps its scaling exact.
constexpr int kUIntVars = 4;
constexpr int kStringVars = 8;
constexpr int kRealVars = 8;

// A variable argument: a plain-form module variable of the given letter
// ('I' int, 'U' unsigned, 'R' real, 'S' string) and index.
struct Var {
  // VarToken tests for I, U and R only; any other letter ends up as a string variable.
  char letter;
  int32_t index;
};
// The same variable read as an expression argument: a numeric operand or a
// string operand.
struct Val {
  // ArgsCode looks only for S here. Any other letter takes the numeric path, where VarToken picks
  // the kind.
  char letter;
  int32_t index;
};
// Wraps the float so that a test has to ask for a real argument outright. A bare 4 in an argument
// list becomes the int32_t alternative and is written as an integer operand.
struct RealArg {
  float value;
};
using Arg = std::variant<int32_t, RealArg, std::string, Var, Val>;

tb::Code VarToken(Var v) {
  const uint16_t kind = v.letter == 'I'   ? tok::kModuleInt
                        : v.letter == 'U' ? tok::kModuleUInt
                        : v.letter == 'R' ? tok::kModuleReal
                                          : tok::kModuleString;
  return tb::Var(kind, v.index);
}

// The arguments of a native as the stream holds them.
tb::Code ArgsCode(const std::vector<Arg>& args) {
  // The fragments are joined in list order with nothing added between them, so the order of args
  // has to be the order in which the native reads them.
  tb::Code c;
  for (const Arg& a : args) {
    // Numeric operands are wrapped by tb::Expr, while string operands and plain variables are not.
    // That is the whole difference between Var{'I', 0}, a place the native can write to, and
    // Val{'I', 0}, an expression that yields the variable's value. The final std::get cannot
    // throw, because the other four alternatives have been ruled out by then.
    if (auto* i = std::get_if<int32_t>(&a))
      c += tb::Expr(tb::Int(*i));
    else if (auto* r = std::get_if<RealArg>(&a))
      c += tb::Expr(tb::Real(r->value));
    else if (auto* s = std::get_if<std::string>(&a))
      c += tb::Str(*s);
    else if (auto* v = std::get_if<Var>(&a))
      c += VarToken(*v);
    else if (const Val& x = std::get<Val>(a); x.letter == 'S')
      c += tb::StrRef(VarToken(Var{x.letter, x.index}));
    else
      c += tb::Expr(tb::Ref(VarToken(Var{x.letter, x.index})));
  }
  return c;
}

// The statements of these tests, put together from the token builder's
// fragments.
struct Code : tb::Code {
  // Appends to the words already there and returns the same object, so the helpers below can be
  // chained. The size of words before a call to Put is therefore the position at which the new
  // fragment starts.
  Code& Put(const tb::Code& c) {
    *this += c;
    return *this;
  }
  Code& Args(const std::vector<Arg>& args) { return Put(ArgsCode(args)); }
  // The result of the native is not assigned to anything; a test that uses this form looks at the
  // variables the native changed.
  Code& CallStatement(NativeId id, const std::vector<Arg>& args) {
    return Put(tb::NativeStatement(ToInt(id), ArgsCode(args)));
  }
  // The call is the right side of a numeric assignment, so a native with a string result can stand
  // here too, and its text is then converted to a number on the way into target.
  Code& AssignNumericCall(Var target, NativeId id, const std::vector<Arg>& args) {
    return Put(tb::Assign(VarToken(target), tb::CallNative(ToInt(id), ArgsCode(args))));
  }
  Code& AssignStringCall(Var target, NativeId id, const std::vector<Arg>& args) {
    return Put(tb::StrAssign(VarToken(target), tb::StrCallNative(ToInt(id), ArgsCode(args))));
  }
  Code& AssignString(Var target, Var source) {
    return Put(tb::StrAssign(VarToken(target), tb::StrRef(VarToken(source))));
  }
  Code& Return() { return Put(tb::Return()); }
};

// Reads give their defaults, writes vanish: these natives never touch it.
class NoProfile final : public ProfileService {
 public:
  int32_t ReadInt(const std::string&, const std::string&, const std::string&, int32_t d) override {
    return d;
  }
  size_t ReadString(const std::string&, const std::string&, const std::string&,
                    const std::string& d, char* buffer, size_t size) override {
    // Without this test size - 1 would wrap around to the largest size_t and the copy would run
    // past an empty buffer.
    if (size == 0) return 0;
    // One byte is kept for the terminator: a default of six characters and a size of 4 copy three
    // characters and put the zero at index 3. The returned length leaves the terminator out.
    size_t n = std::min(d.size(), size - 1);
    std::memcpy(buffer, d.data(), n);
    buffer[n] = '\0';
    return n;
  }
  bool WriteString(const std::string&, const std::string&, const std::string&,
                   const std::string&) override {
    return true;
  }
};

class FixedClock final : public ClockService {
 public:
  // Set by a test before the native runs. The host refers to this object by address, so a value
  // set before Load is still seen by the engine that Load creates.
  LocalDateTime now;
  LocalDateTime LocalNow() override { return now; }
  uint32_t TickCount() override { return 0; }
};

class NativesTest : public ::testing::Test {
 protected:
  // Loads a module whose procedure 0 is code, with every pure family
  // registered.
  void Load(const Code& code) {
    // Load may be called many times in one test. It builds a new engine each time, so variables
    // and register contents set earlier are gone, and a test that needs a starting value has to
    // store it after Load and before the native runs.
    ModuleWriter w = test::OneProcedureModule("PureNatives", code);
    w.intCount = kIntVars;
    w.uintCount = kUIntVars;
    w.stringCount = kStringVars;
    w.realCount = kRealVars;
    UseSystemServices(host);
    // These two assignments have to follow UseSystemServices, which installs a clock of its own;
    // in the other order the fixed clock would be overwritten and the date test would see the real
    // time.
    host.profile = &profile;
    host.clock = &clock;
    engine = std::make_unique<ScriptEngine>("C:\\Mods\\pure.plw", host, "pellamy.ini");
    for (NativeFamily family : {NativeFamily::String, NativeFamily::Math, NativeFamily::Format})
      RegisterFamilyNatives(engine->Natives(), family);
    // A failed ASSERT in a helper returns from that helper only. The callers therefore ask
    // HasFatalFailure before they go on to use the engine.
    ASSERT_TRUE(engine->LoadModuleBytes(w.Build(false)));
  }

  // Runs one native directly on the argument words at the start of the code
  // (as a Call statement would) and checks that it read exactly them: the
  // cursor must stop on the word after the last argument.
  void CallOn(NativeId id, const std::vector<Arg>& args) {
    Code code;
    code.Args(args);
    // Taken before Return is added, so it is the index of the first word behind the arguments. A
    // native that reads one word too few or too many leaves the cursor somewhere else.
    size_t end = code.words.size();
    code.Return();
    Load(code);
    if (HasFatalFailure()) return;
    // CallNative moves this cursor forward as it reads. To run the same words again a test has to
    // start from a new cursor at offset 0.
    Cursor cursor = ModuleWriter::CodeOffset(0);
    engine->CallNative(ToInt(id), cursor, &frame);
    EXPECT_EQ(cursor, ModuleWriter::CodeOffset(end))
        << "native " << ToInt(id) << " misread its arguments";
  }

  // The same after first putting a known value into the register, so that a
  // native that must leave it alone can be caught touching it.
  void CallMarked(NativeId id, const std::vector<Arg>& args) {
    marked = true;
    Code code;
    code.Args(args);
    size_t end = code.words.size();
    code.Return();
    Load(code);
    if (HasFatalFailure()) return;
    // The mark has to be set after Load, because Load replaces the engine and its register with
    // it.
    engine->SetResultUInt(kMark);
    Cursor cursor = ModuleWriter::CodeOffset(0);
    engine->CallNative(ToInt(id), cursor, &frame);
    EXPECT_EQ(cursor, ModuleWriter::CodeOffset(end));
  }

  bool RunCode(const Code& code) {
    Load(code);
    // The failure check comes first so that the interpreter is not started on a module that did
    // not load; the caller then sees plain false.
    return !HasFatalFailure() && engine->RunProcedure(0);
  }

  void ExpectRegisterUntouched() {
    // Valid only after the mark has been set, as CallMarked does. The kind is compared as well as
    // the value, so a native that stores some other type is noticed too.
    const ResultRegister& r = engine->Result();
    EXPECT_EQ(r.kind, ValueKind::UInt);
    EXPECT_EQ(r.uintValue, kMark);
  }

  // An unsigned value, whereas the results these tests check are Int, Real or String. A native
  // that wrongly writes its result therefore changes at least the kind.
  static constexpr uint32_t kMark = 0xC0FFEE;

  Host host;
  NoProfile profile;
  FixedClock clock;
  // Declared after host, profile and clock, so it is destroyed before them and the services it was
  // given outlive it.
  std::unique_ptr<ScriptEngine> engine;
  CallFrame frame;
  bool marked = false;
};

// Keeps zero bytes, which the plain constructor from a literal would stop at: Bytes("a\0c", 3) has
// three characters, std::string("a\0c") only one. n must not exceed the size of the array behind
// s.
std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

// ---------------------------------------------------------------------------
// String natives

struct StringCase {
  NativeId id;
  std::vector<Arg> args;
  std::string text;  // expected string result
};

TEST_F(NativesTest, StringPiecesAreCutByBytes) {
  // Six bytes in all. A cut after three bytes keeps the first character and only the lead byte
  // 0x82 of the second, which shows that counts are bytes and are not moved to a character
  // boundary.
  const std::string kana = "\x82\xa0\x82\xa2\x82\xa4";  // three double-byte characters
  // A negative count means everything that is left: StringMid at 2 with -1 gives "cdef", and
  // StringRight with -1 the whole text. A negative start gives the empty string instead, and so
  // does a start equal to the length. A count that is too large is cut down to what is there.
  const StringCase cases[] = {
      {NativeId::StringLeft, {std::string("abc"), 0}, ""},
      {NativeId::StringLeft, {std::string("abc"), 3}, "abc"},
      {NativeId::StringLeft, {std::string("abc"), -1}, "abc"},
      {NativeId::StringLeft, {kana, 3}, "\x82\xa0\x82"},  // a cut inside a character stays
      {NativeId::StringRight, {std::string("abc"), 2}, "bc"},
      {NativeId::StringRight, {std::string("abc"), 5}, "abc"},
      {NativeId::StringRight, {std::string("abc"), -1}, "abc"},
      {NativeId::StringRight, {std::string("abc"), 0}, ""},
      {NativeId::StringFrom, {std::string("abc"), 1}, "bc"},
      {NativeId::StringFrom, {std::string("abc"), 3}, ""},
      {NativeId::StringFrom, {std::string("abc"), -1}, ""},
      {NativeId::StringMid, {std::string("abcdef"), 2, 3}, "cde"},
      {NativeId::StringMid, {std::string("abcdef"), 4, 10}, "ef"},
      {NativeId::StringMid, {std::string("abcdef"), 2, -1}, "cdef"},
      {NativeId::StringMid, {std::string("abcdef"), 6, 1}, ""},
      {NativeId::StringMid, {std::string("abcdef"), -1, 2}, ""},
      {NativeId::StringMid, {std::string("abcdef"), 1, 0x7FFFFFFF}, "bcdef"},  // pos + count wraps
      {NativeId::Substring, {std::string("abcdef"), 6, 2}, ""},
      {NativeId::Substring, {std::string("abcdef"), 1, -5}, "bcdef"},
      {NativeId::Substring, {std::string("abcdef"), 2, 3}, "cde"},
      {NativeId::Substring, {std::string("abcdef"), 0, 0}, ""},
      // Outside the domain 0 ... len: the empty string, like StringMid.
      {NativeId::Substring, {std::string("abcdef"), 7, 1}, ""},
      {NativeId::Substring, {std::string("abcdef"), -1, 3}, ""},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "native " << ToInt(c.id) << " expecting '" << c.text << "'");
    CallOn(c.id, c.args);
    // Ends the test here if the module did not load, since the register would then say nothing
    // about the native.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(engine->Result().kind, ValueKind::String);
    EXPECT_EQ(engine->Result().textValue, c.text);
  }
}

// Also used for the color, random and parsing natives below, whose results are integers as well.
struct IntCase {
  NativeId id;
  std::vector<Arg> args;
  int32_t value;
};

TEST_F(NativesTest, StringMeasuresAndBytes) {
  // Length counts bytes, so three double-byte characters give 6. An index at or beyond the length,
  // or below zero, reads as 0. The byte 0x82 has to come out as 130; widened as a signed char it
  // would be -126.
  const IntCase cases[] = {
      {NativeId::StringLength, {std::string("")}, 0},
      {NativeId::StringLength, {std::string("\x82\xa0\x82\xa2\x82\xa4")}, 6},
      {NativeId::CharCodeAt, {std::string("abc"), 0}, 97},
      {NativeId::CharCodeAt, {std::string("abc"), 2}, 99},
      {NativeId::CharCodeAt, {std::string("abc"), 3}, 0},
      {NativeId::CharCodeAt, {std::string("abc"), 99}, 0},
      {NativeId::CharCodeAt, {std::string("abc"), -1}, 0},
      {NativeId::CharCodeAt, {std::string("\x82\xa0"), 0}, 130},  // a lead byte reads positive
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "native " << ToInt(c.id) << " expecting " << c.value);
    CallOn(c.id, c.args);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(engine->Result().kind, ValueKind::Int);
    EXPECT_EQ(engine->Result().intValue, c.value);
  }
}

TEST_F(NativesTest, VariableFormsWriteTheVariableAndLeaveTheRegister) {
  struct Case {
    NativeId id;
    std::vector<Arg> args;
    int32_t intValue;  // expected intVars[0] for int variable forms
    std::string text;  // expected stringVars[0] for string variable forms
  };
  // The variable to be written is the first argument in these forms. Only one of the two expected
  // values counts in each row, chosen by the letter of that variable; the other is a filler.
  const Case cases[] = {
      {NativeId::StringLengthVar, {Var{'I', 0}, std::string("abcd")}, 4, ""},
      {NativeId::CharCodeAtVar, {Var{'I', 0}, std::string("abc"), 1}, 98, ""},
      {NativeId::CharCodeAtVar, {Var{'I', 0}, std::string("abc"), -1}, 0, ""},
      {NativeId::StringCompareVar, {Var{'I', 0}, std::string("abc"), std::string("abc")}, 0, ""},
      {NativeId::SubstringVar, {Var{'S', 0}, std::string("abcdef"), 1, 3}, 0, "bcd"},
      {NativeId::SubstringVar, {Var{'S', 0}, std::string("abcdef"), 9, 3}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "native " << ToInt(c.id));
    CallMarked(c.id, c.args);
    ASSERT_FALSE(HasFatalFailure());
    ExpectRegisterUntouched();
    // Relies on each row starting with a Var; std::get would throw for anything else.
    if (std::get<Var>(c.args[0]).letter == 'I')
      EXPECT_EQ(engine->IntVars()[0], c.intValue);
    else
      EXPECT_EQ(engine->StringVars()[0], c.text);
  }
}

TEST_F(NativesTest, WritersChangeTheVariableAndStoreItsNewValue) {
  struct Case {
    NativeId id;
    std::string before;
    std::vector<Arg> rest;  // the arguments after the variable
    std::string after;
  };
  // The value 0x141 is 321, and its low byte 0x41 is the letter A. An index of 3 or -1 lies
  // outside "abc" and changes nothing. Writing a zero byte does not shorten the text, which is why
  // that row needs Bytes to state its three characters.
  const Case cases[] = {
      {NativeId::StringSet, "old", {std::string("new")}, "new"},
      {NativeId::StringSet, "old", {std::string("")}, ""},
      {NativeId::StringAppend, "ab", {std::string("cd")}, "abcd"},
      {NativeId::StringAppend, "ab", {std::string("")}, "ab"},
      {NativeId::SetCharCodeAt, "abc", {1, 0x7A}, "azc"},
      {NativeId::SetCharCodeAt, "abc", {1, 0x141}, "aAc"},  // only the low 8 bits
      {NativeId::SetCharCodeAt, "abc", {3, 0x7A}, "abc"},
      {NativeId::SetCharCodeAt, "abc", {-1, 0x7A}, "abc"},
      {NativeId::SetCharCodeAt, "abc", {1, 0}, Bytes("a\0c", 3)},  // the length stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "native " << ToInt(c.id) << " on '" << c.before << "'");
    std::vector<Arg> args{Var{'S', 2}};
    args.insert(args.end(), c.rest.begin(), c.rest.end());
    // The steps of CallOn are spelled out here because the old text has to be stored between
    // loading and calling. CallOn does both in one go, and a value stored before it would be lost
    // with the previous engine.
    Code code;
    code.Args(args);
    size_t end = code.words.size();
    code.Return();
    Load(code);
    ASSERT_FALSE(HasFatalFailure());
    engine->StringVars()[2] = c.before;
    Cursor cursor = ModuleWriter::CodeOffset(0);
    engine->CallNative(ToInt(c.id), cursor, &frame);
    EXPECT_EQ(cursor, ModuleWriter::CodeOffset(end));
    EXPECT_EQ(engine->StringVars()[2], c.after);
    // The register receives the complete new text, not just the piece that was added, and it does
    // so even when an index outside the text left the variable as it was.
    EXPECT_EQ(engine->Result().kind, ValueKind::String);
    EXPECT_EQ(engine->Result().textValue, c.after);
  }
}

TEST_F(NativesTest, ChangingAStringLeavesItsEarlierCopiesAlone) {
  Code code;
  // The three copies are made while variable 0 holds "abc". After that the source is set anew,
  // copy 2 is appended to and copy 3 has its first byte replaced, so each of the three writers is
  // tried. Copy 1 is never written again and has to keep "abc"; if the variables shared storage,
  // one of the changes would show up in another.
  code.CallStatement(NativeId::StringSet, {Var{'S', 0}, std::string("abc")});
  code.AssignString(Var{'S', 1}, Var{'S', 0});
  code.AssignString(Var{'S', 2}, Var{'S', 0});
  code.AssignString(Var{'S', 3}, Var{'S', 0});
  code.CallStatement(NativeId::StringSet, {Var{'S', 0}, std::string("x")});
  code.CallStatement(NativeId::StringAppend, {Var{'S', 2}, std::string("d")});
  code.CallStatement(NativeId::SetCharCodeAt, {Var{'S', 3}, 0, 0x5A});
  code.Return();
  ASSERT_TRUE(RunCode(code));
  EXPECT_EQ(engine->StringVars()[0], "x");
  EXPECT_EQ(engine->StringVars()[1], "abc");
  EXPECT_EQ(engine->StringVars()[2], "abcd");
  EXPECT_EQ(engine->StringVars()[3], "Zbc");
}

// The tests compare only the sign of a result, so the size of the number a comparison returns does
// not matter: -5 and -1 both become -1.
int Sign(int32_t v) { return (v > 0) - (v < 0); }

TEST_F(NativesTest, ComparisonFollowsTheCollationNotTheBytes) {
  struct Case {
    std::string a, b;
    int sign;
  };
  // The letter decides before its case does: "a" comes before "B" although its byte 0x61 is
  // greater than 0x42, and case matters only between equal letters, where the small one comes
  // first. Several pairs appear in both orders, so a comparison with a constant sign would fail.
  const Case cases[] = {
      {"abc", "abc", 0}, {"abc", "abd", -1},
      {"ab", "abc", -1}, {"", "a", -1},
      {"a", "B", -1},  // bytes would put B (0x42) first
      {"B", "a", 1},     {"b", "A", 1},
      {"a", "A", -1},  // case-sensitive: equal letters of different case differ
      {"A", "a", 1},     {"\x82\xa0", "\x82\xa2", -1},  // two kana in their order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.a << "' against '" << c.b << "'");
    CallOn(NativeId::StringCompare, {c.a, c.b});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(engine->Result().kind, ValueKind::Int);
    EXPECT_EQ(Sign(engine->Result().intValue), c.sign);
    CallMarked(NativeId::StringCompareVar, {Var{'I', 1}, c.a, c.b});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Sign(engine->IntVars()[1]), c.sign);
    ExpectRegisterUntouched();
  }
}

TEST_F(NativesTest, ComparisonSeesATextUpToItsFirstZeroByte) {
  // This call only gets a module loaded whose arguments read string variables 0 and 1. The texts
  // can be stored only afterwards, because CallOn starts with a new engine; the same words are
  // then run a second time from offset 0.
  CallOn(NativeId::StringCompare, {Val{'S', 0}, Val{'S', 1}});
  ASSERT_FALSE(HasFatalFailure());
  engine->StringVars()[0] = Bytes("ab\0z", 4);
  engine->StringVars()[1] = "ab";
  Cursor cursor = ModuleWriter::CodeOffset(0);
  engine->CallNative(ToInt(NativeId::StringCompare), cursor, &frame);
  EXPECT_EQ(engine->Result().intValue, 0);
}

TEST_F(NativesTest, StringNativesInsideARunOfTheInterpreter) {
  Code code;
  code.CallStatement(NativeId::StringSet, {Var{'S', 0}, std::string("hello")});
  code.AssignNumericCall(Var{'I', 0}, NativeId::StringLength, {std::string("hello")});
  code.AssignStringCall(Var{'S', 1}, NativeId::StringMid, {std::string("hello"), 1, 3});
  // StringLeft yields text, and the numeric assignment turns it into a number. The result is
  // neither the length nor a parsed value: "he" has two characters and no digits, yet gives 1.
  code.AssignNumericCall(Var{'I', 1}, NativeId::StringLeft,
                         {std::string("hello"), 0});  // "" reads as 0
  code.AssignNumericCall(Var{'I', 2}, NativeId::StringLeft,
                         {std::string("hello"), 2});  // "he" reads as 1
  code.Return();
  ASSERT_TRUE(RunCode(code));
  EXPECT_EQ(engine->StringVars()[0], "hello");
  EXPECT_EQ(engine->IntVars()[0], 5);
  EXPECT_EQ(engine->StringVars()[1], "ell");
  EXPECT_EQ(engine->IntVars()[1], 0);
  EXPECT_EQ(engine->IntVars()[2], 1);
}

// ---------------------------------------------------------------------------
// Math natives

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST_F(NativesTest, RealFunctionsRoundOnceToSinglePrecision) {
  struct Case {
    NativeId id;
    // An Arg and not a float, so that a row can pass an integer operand, as the ones with 4, 100
    // and -100000 do, and check that the native converts it.
    Arg x;
    float expected;
  };
  const float kPi = 3.14159274f;  // pi rounded to single precision
  // The expected values are written with enough digits to name one float exactly. A result that is
  // off by a single unit in the last place fails, so a function that rounds an intermediate step
  // as well as the end would be caught.
  const Case cases[] = {
      {NativeId::Sin, RealArg{0.0f}, 0.0f},
      {NativeId::Cos, RealArg{0.0f}, 1.0f},
      {NativeId::Tan, RealArg{0.0f}, 0.0f},
      {NativeId::ArcTan, RealArg{1.0f}, 0.785398185f},  // pi/4
      {NativeId::ArcTan, RealArg{-1.0f}, -0.785398185f},
      {NativeId::ArcTan, RealArg{std::numeric_limits<float>::infinity()}, 1.57079637f},
      {NativeId::Sqrt, RealArg{2.0f}, 1.41421354f},
      {NativeId::Sqrt, 4, 2.0f},  // an integer argument
      {NativeId::Sqrt, 0, 0.0f},
      {NativeId::ArcSin, RealArg{1.0f}, 1.57079637f},
      {NativeId::ArcSin, RealArg{-1.0f}, -1.57079637f},
      {NativeId::ArcSin, RealArg{0.5f}, 0.523598790f},  // pi/6
      {NativeId::ArcCos, RealArg{1.0f}, 0.0f},
      {NativeId::ArcCos, RealArg{-1.0f}, kPi},
      {NativeId::ArcCos, RealArg{0.0f}, 1.57079637f},
      {NativeId::Sin, RealArg{1.0f}, 0.841470957f},
      {NativeId::Cos, RealArg{1.0f}, 0.540302277f},
      {NativeId::Tan, RealArg{1.0f}, 1.55740774f},
      {NativeId::Sin, RealArg{kPi}, -8.74227766e-08f},  // the float pi is a little above pi
      {NativeId::Cos, 100, 0.862318873f},
      {NativeId::Sin, -100000, -0.0357487984f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "native " << ToInt(c.id) << " expecting " << c.expected);
    CallOn(c.id, {c.x});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(engine->Result().kind, ValueKind::Real);
    EXPECT_EQ(Bits(engine->Result().realValue), Bits(c.expected)) << engine->Result().realValue;
  }
}

TEST_F(NativesTest, RealFunctionsOutsideTheirDomainGiveNaN) {
  const std::pair<NativeId, float> cases[] = {
      {NativeId::ArcSin, 1.5f},
      {NativeId::ArcCos, -2.0f},
      {NativeId::Sqrt, -1.0f},
      {NativeId::Sin, std::numeric_limits<float>::infinity()},
      {NativeId::Cos, std::numeric_limits<float>::quiet_NaN()}};
  for (const auto& [id, x] : cases) {
    CallOn(id, {RealArg{x}});
    ASSERT_FALSE(HasFatalFailure());
    // NaN is unequal to itself and has many bit patterns, so neither a float comparison nor Bits
    // would do here.
    EXPECT_TRUE(std::isnan(engine->Result().realValue)) << ToInt(id);
  }
}

// The core's functions against the C library's, both rounded to single
// precision: they may differ by one unit where the library is imprecise,
// never more.
TEST_F(NativesTest, RealFunctionsAgreeWithTheMathematics) {
  // Loads one stream whose only argument reads real variable 0. The loops below change the
  // variable and run the same words again, which spares a new engine for each of the many points.
  CallOn(NativeId::Sin, {Val{'R', 0}});
  ASSERT_FALSE(HasFatalFailure());
  struct Function {
    NativeId id;
    // The lambdas pick the double version of each overloaded library function and, having no
    // captures, convert to this plain pointer.
    double (*reference)(double);
    // The ranges keep inside each domain. Tan stops at 1.5, short of its pole near 1.5708, and
    // ArcSin and ArcCos use exactly -1 to 1.
    double low, high;
  };
  const Function functions[] = {
      {NativeId::Sin, [](double x) { return std::sin(x); }, -50.0, 50.0},
      {NativeId::Cos, [](double x) { return std::cos(x); }, -50.0, 50.0},
      {NativeId::Tan, [](double x) { return std::tan(x); }, -1.5, 1.5},
      {NativeId::ArcTan, [](double x) { return std::atan(x); }, -100.0, 100.0},
      {NativeId::ArcSin, [](double x) { return std::asin(x); }, -1.0, 1.0},
      {NativeId::ArcCos, [](double x) { return std::acos(x); }, -1.0, 1.0},
      {NativeId::Sqrt, [](double x) { return std::sqrt(x); }, 0.0, 1000.0},
  };
  constexpr int kSteps = 2000;
  for (const Function& fn : functions) {
    for (int i = 0; i <= kSteps; ++i) {
      // The product is already a double when it is divided, so no integer division takes place.
      // With both ends included there are 2001 points: for Sin i = 0 gives -50, i = 1000 gives 0
      // and i = 2000 gives 50.
      float x = static_cast<float>(fn.low + (fn.high - fn.low) * i / kSteps);
      engine->RealVars()[0] = x;
      Cursor cursor = ModuleWriter::CodeOffset(0);
      // The argument words read the real variable: any real native can use them.
      engine->CallNative(ToInt(fn.id), cursor, &frame);
      float got = engine->Result().realValue;
      // The reference is given the rounded x, the same float the native reads. With the unrounded
      // point the two sides would be computing different things.
      float want = static_cast<float>(fn.reference(x));
      // The distance from the wanted magnitude to the next float above it. For 1.0 that is 2^-23,
      // about 1.19e-7; for 0 it is the smallest subnormal, so the allowance shrinks with the
      // result.
      float ulp =
          std::nextafter(std::fabs(want), std::numeric_limits<float>::infinity()) - std::fabs(want);
      // ASSERT ends the test at the first bad point, where EXPECT could print thousands of them.
      ASSERT_LE(std::fabs(got - want), ulp) << "native " << ToInt(fn.id) << " at " << x;
    }
  }
}

TEST_F(NativesTest, Colors) {
  // Red is the low byte, green the next and blue the third, and each part keeps only its low 8
  // bits. For 256, 1, -1 that gives 0x00, 0x01 and 0xFF, so the color is 0xFF0100. The readers
  // ignore the top byte: 0xFF563412 still has green 0x34. The casts are needed because that
  // constant does not fit into an int32_t.
  const IntCase cases[] = {
      {NativeId::MakeColor, {255, 0, 0}, 255},
      {NativeId::MakeColor, {0, 0, 255}, 255 << 16},
      {NativeId::MakeColor, {256, 1, -1}, 0xFF0100},
      {NativeId::MakeColor, {0x12, 0x34, 0x56}, 0x563412},
      {NativeId::ColorRed, {-1}, 255},
      {NativeId::ColorRed, {0x00563412}, 0x12},
      {NativeId::ColorGreen, {0x00563412}, 0x34},
      {NativeId::ColorGreen, {static_cast<int32_t>(0xFF563412)}, 0x34},
      {NativeId::ColorBlue, {0x00563412}, 0x56},
      {NativeId::ColorBlue, {static_cast<int32_t>(0xFF563412)}, 0x56},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "native " << ToInt(c.id) << " expecting " << c.value);
    CallOn(c.id, c.args);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(engine->Result().kind, ValueKind::Int);
    EXPECT_EQ(engine->Result().intValue, c.value);
  }
}

// Draws Random(low, high) n times from the current state of the generator.
std::vector<int32_t> Draws(ScriptEngine& e, CallFrame* f, int n) {
  // Expects the loaded code to begin with the two arguments of Random, as it does after CallOn
  // with that native. It does not seed, so the caller decides where the sequence starts.
  std::vector<int32_t> out;
  for (int i = 0; i < n; ++i) {
    Cursor cursor = ModuleWriter::CodeOffset(0);
    e.CallNative(ToInt(NativeId::Random), cursor, f);
    out.push_back(e.Result().intValue);
  }
  return out;
}

TEST_F(NativesTest, RandomStaysInItsRange) {
  struct Case {
    int32_t low, high;
    std::set<int32_t> values;  // every value that can come out
  };
  // The sets follow from low + r * (high - low + 1) / 32768 with r from 0 to 32767 and the
  // fraction dropped toward zero at the end. For -3 and -1 the span is 3 and the sum runs from -3
  // to just below 0: only r = 0 gives -3, while sums between -1 and 0 become 0. For 10 and 1 the
  // sum falls from 10 to just above 2, so 1 is never reached.
  const Case cases[] = {
      {1, 6, {1, 2, 3, 4, 5, 6}},
      {5, 5, {5}},
      {0, 0, {0}},
      {-3, -1, {-3, -2, -1, 0}},              // truncation toward zero lets 0 in
      {10, 1, {2, 3, 4, 5, 6, 7, 8, 9, 10}},  // span -8
  };
  // One fixed seed for the whole table, so that the counts checked below do not vary from run to
  // run.
  SeedRandom(7);
  for (const Case& c : cases) {
    CallOn(NativeId::Random, {c.low, c.high});
    ASSERT_FALSE(HasFatalFailure());
    std::map<int32_t, int> seen;
    for (int32_t v : Draws(*engine, &frame, 5000)) ++seen[v];
    for (const auto& [value, count] : seen)
      EXPECT_TRUE(c.values.count(value)) << value << " from " << c.low << ".." << c.high;
    // The edge values of the two odd ranges come only from a drawn 0; all
    // others come out often.
    for (int32_t value : c.values) {
      // Such a value needs one particular draw out of 32768, so 5000 draws will usually miss it.
      // It is allowed to appear but not required to.
      bool rare = (c.low == -3 && value == -3) || (c.low == 10 && value == 10);
      if (!rare) {
        // A value that never came out is created here with a count of 0 and fails. The limit is
        // generous: the widest case spreads 5000 draws over eight common values, about 625 for
        // each.
        EXPECT_GT(seen[value], 100) << value << " from " << c.low << ".." << c.high;
      }
    }
  }
}

TEST_F(NativesTest, RandomGivesTheLowEdgeOnlyForADrawnZero) {
  // Find a seed whose first draw is 0.
  uint32_t seed = 0;
  // Tries seeds in rising order and leaves the one it found in seed, which the cases below use
  // again. The loop ends only when some seed has 0 as its first draw.
  for (;; ++seed) {
    SeedRandom(seed);
    if (DrawRandom() == 0) break;
  }
  const IntCase cases[] = {{NativeId::Random, {-3, -1}, -3},
                           {NativeId::Random, {10, 1}, 10},
                           {NativeId::Random, {1, 6}, 1}};
  for (const IntCase& c : cases) {
    CallOn(c.id, c.args);
    ASSERT_FALSE(HasFatalFailure());
    // The generator is shared and not part of the engine, and CallOn has already drawn from it.
    // Seeding again makes the next draw 0, so nothing is added to the low argument and it comes
    // back unchanged: -3, 10 and 1.
    SeedRandom(seed);
    Cursor cursor = ModuleWriter::CodeOffset(0);
    engine->CallNative(ToInt(c.id), cursor, &frame);
    EXPECT_EQ(engine->Result().intValue, c.value);
  }
}

// Pins the generator: a run started with the same seed draws the same
// numbers on every build, which is what makes seeded runs repeatable.
TEST_F(NativesTest, ASeedGivesTheSameSequenceOnEveryBuild) {
  // With 0 and 32767 the span is 32768, which cancels the division, so Random returns the drawn
  // number itself. This call also draws once, so the seed has to be set after it.
  CallOn(NativeId::Random, {0, 32767});
  ASSERT_FALSE(HasFatalFailure());
  SeedRandom(2024);
  std::vector<int32_t> first = Draws(*engine, &frame, 8);
  SeedRandom(2024);
  EXPECT_EQ(Draws(*engine, &frame, 8), first);
  SeedRandom(2024);
  std::vector<int32_t> raw;
  for (int i = 0; i < 8; ++i) raw.push_back(DrawRandom());
  EXPECT_EQ(raw, first);  // the full range shows the generator's own numbers
  // The comparisons above would still hold for a different generator; only these fixed numbers tie
  // the sequence down. Changing the generator means that runs recorded under an old seed no longer
  // repeat.
  EXPECT_EQ(first, (std::vector<int32_t>{9963, 23276, 8359, 29860, 13624, 4093, 8595, 29959}));
}

TEST_F(NativesTest, RandomVarResolvesItsVariableAfterTheDraw) {
  // The variable's subscript draws too; it must be the second draw.
  Code code;
  // RandomVar takes its range first and its variable last, unlike the other variable forms here,
  // which begin with the variable.
  code.Args({0, kIntVars - 1});
  // An indexed integer variable whose subscript is itself a call of Random over 0 to 15, so
  // finding the variable uses up a draw.
  code.Put(tb::Indexed(tok::kModuleIntIndexed,
                       {{0, tb::CallNative(ToInt(NativeId::Random), ArgsCode({0, kIntVars - 1}))}},
                       0));
  size_t end = code.words.size();
  code.Return();
  Load(code);
  ASSERT_FALSE(HasFatalFailure());
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SeedRandom(seed);
    // The elements of a braced list are evaluated from left to right, so raw[0] is certain to be
    // the first draw and raw[1] the second.
    std::vector<int32_t> raw{DrawRandom(), DrawRandom()};
    // A drawn 9963 gives 159408 / 32768, which is 4. The largest draw gives 15, and the product
    // stays far below the int32_t limit.
    auto scaled = [](int32_t r) { return r * kIntVars / 32768; };  // 0 ... 15, exact here
    // The engine is kept for all twenty seeds, so values from the previous round have to be
    // cleared. -1 lies outside 0 to 15 and cannot be mistaken for a result.
    std::fill(engine->IntVars().begin(), engine->IntVars().end(), -1);
    // Restarts the sequence so that the native meets the same two numbers that were just recorded
    // in raw.
    SeedRandom(seed);
    Cursor cursor = ModuleWriter::CodeOffset(0);
    engine->CallNative(ToInt(NativeId::RandomVar), cursor, &frame);
    EXPECT_EQ(cursor, ModuleWriter::CodeOffset(end));
    // The first draw is the value and the second the subscript. If the variable were resolved
    // first, the two would change places and the value would land in another element whenever the
    // scaled draws differ.
    EXPECT_EQ(engine->IntVars()[scaled(raw[1])], scaled(raw[0])) << "seed " << seed;
  }
}

TEST_F(NativesTest, DateAndTimeComeFromTheClock) {
  std::vector<Arg> args;
  // One variable for each part, in the order year, month, day, weekday, hour, minute, second.
  for (int i = 0; i < 7; ++i) args.push_back(Var{'I', i});
  // Months count from 1 and weekdays from 0 for Sunday, which is the fourth number here. It must
  // be set before CallMarked, which already runs the native.
  clock.now = {2003, 1, 5, 0, 13, 45, 59};  // a Sunday in January
  CallMarked(NativeId::GetDateTime, args);
  ASSERT_FALSE(HasFatalFailure());
  ExpectRegisterUntouched();
  std::vector<int32_t> stored(engine->IntVars().begin(), engine->IntVars().begin() + 7);
  EXPECT_EQ(stored, (std::vector<int32_t>{2003, 1, 5, 0, 13, 45, 59}));
}

TEST(SystemClock, GivesAPlausibleLocalTime) {
  // Uses a host of its own without the fixture, because the fixture replaces the system clock by
  // the fixed one.
  Host host;
  UseSystemServices(host);
  LocalDateTime now = host.clock->LocalNow();
  EXPECT_GE(now.year, 2020);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.day >= 1 && now.day <= 31);
  EXPECT_TRUE(now.weekday >= 0 && now.weekday <= 6);
  EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
  EXPECT_TRUE(now.minute >= 0 && now.minute <= 59);
  // 60 is allowed for a leap second.
  EXPECT_TRUE(now.second >= 0 && now.second <= 60);
}

// ---------------------------------------------------------------------------
// Format natives

TEST_F(NativesTest, FormattingGivesTheSameTextOnEveryBuild) {
  const float kInf = std::numeric_limits<float>::infinity();
  // The second argument is a minimum width and never cuts a longer text. A positive width fills
  // with zeros behind the sign, so -5 in width 4 is "-005"; a negative one fills with blanks on
  // the right. Hexadecimal and octal show the 32 bits of the number, hence eleven octal digits for
  // -1. Of the two ties, 0.0078125 goes down to 0.007812 and 0.0234375 up to 0.023438, both to an
  // even last digit.
  const StringCase cases[] = {
      {NativeId::FormatHexUpper, {255, 4}, "00FF"},
      {NativeId::FormatHexLower, {255, 0}, "ff"},
      {NativeId::FormatHexUpper, {-1, 2}, "FFFFFFFF"},
      {NativeId::FormatHexLower, {-1, 0}, "ffffffff"},
      {NativeId::FormatHexUpper, {0, 0}, "0"},
      {NativeId::FormatHexUpper, {255, -4}, "FF  "},  // a negative width left-justifies
      {NativeId::FormatDecimal, {-5, 4}, "-005"},
      {NativeId::FormatDecimal, {42, 1}, "42"},
      {NativeId::FormatDecimal, {std::numeric_limits<int32_t>::min(), 0}, "-2147483648"},
      {NativeId::FormatDecimal, {7, -3}, "7  "},
      {NativeId::FormatDecimal, {-7, -3}, "-7 "},
      {NativeId::FormatOctal, {8, 3}, "010"},
      {NativeId::FormatOctal, {-1, 0}, "37777777777"},
      {NativeId::FormatReal, {RealArg{1.5f}, 0}, "1.500000"},
      {NativeId::FormatReal, {RealArg{1.5f}, 10}, "001.500000"},
      {NativeId::FormatReal, {RealArg{-1.5f}, 10}, "-01.500000"},
      {NativeId::FormatReal, {RealArg{1.5f}, -10}, "1.500000  "},
      {NativeId::FormatReal, {RealArg{0.1f}, 0}, "0.100000"},
      {NativeId::FormatReal, {3, 0}, "3.000000"},
      {NativeId::FormatReal, {16777217, 0}, "16777216.000000"},  // rounded to single first
      {NativeId::FormatReal, {RealArg{123456.789f}, 0}, "123456.789062"},
      {NativeId::FormatReal,
       {RealArg{3.40282347e38f}, 0},
       "340282346638528859811704183484516925440.000000"},
      {NativeId::FormatReal, {RealArg{1e30f}, 0}, "1000000015047466219876688855040.000000"},
      {NativeId::FormatReal, {RealArg{-0.0f}, 0}, "-0.000000"},
      {NativeId::FormatReal, {RealArg{-1e-7f}, 0}, "-0.000000"},
      {NativeId::FormatReal, {RealArg{0.0078125f}, 0}, "0.007812"},  // an exact tie goes to even
      {NativeId::FormatReal, {RealArg{0.0234375f}, 0}, "0.023438"},
      {NativeId::FormatReal, {RealArg{1.4e-45f}, 0}, "0.000000"},
      {NativeId::FormatReal, {RealArg{kInf}, 0}, "inf"},
      {NativeId::FormatReal, {RealArg{-kInf}, 6}, "  -inf"},  // blanks, never zeros
      {NativeId::FormatReal, {RealArg{std::numeric_limits<float>::quiet_NaN()}, -5}, "nan  "},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "native " << ToInt(c.id) << " expecting '" << c.text << "'");
    CallOn(c.id, c.args);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(engine->Result().kind, ValueKind::String);
    EXPECT_EQ(engine->Result().textValue, c.text);
    // The variable form gives the same text and leaves the register.
    const NativeInfo* twin =
        FindNativeByName(std::string(FindNativeById(ToInt(c.id))->name) + "Var");
    // The variable form is looked up as the result form's name with Var added, so a renamed native
    // has to keep that pairing. The test must stop on a null pointer because twin is used just
    // below.
    ASSERT_NE(twin, nullptr);
    // The variable goes in front of the value and the width; the remaining arguments are the same
    // as for the result form.
    std::vector<Arg> args{Var{'S', 3}};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CallMarked(static_cast<NativeId>(twin->id), args);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(engine->StringVars()[3], c.text);
    ExpectRegisterUntouched();
  }
}

TEST_F(NativesTest, FieldWidthsAreCapped) {
  CallOn(NativeId::FormatDecimal, {1, 1 << 30});
  ASSERT_FALSE(HasFatalFailure());
  // A reference into the register of the current engine. It must not be used after the next
  // CallOn, which destroys that engine.
  const std::string& text = engine->Result().textValue;
  ASSERT_EQ(text.size(), static_cast<size_t>(65535));
  EXPECT_EQ(text.back(), '1');
  // Together with the check of the last character this proves 65534 zeros followed by a single 1.
  EXPECT_EQ(text.find_first_not_of('0'), text.size() - 1);
  // The smallest int32_t has no positive counterpart in 32 bits, so a width cannot simply be
  // negated in that type. The field is still left-justified and limited to 65535.
  CallOn(NativeId::FormatHexUpper, {1, std::numeric_limits<int32_t>::min()});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(engine->Result().textValue.size(), static_cast<size_t>(65535));
  EXPECT_EQ(engine->Result().textValue.substr(0, 2), "1 ");
}

TEST_F(NativesTest, ParsingReadsTheLongestNumberAtTheStart) {
  // Reading skips leading blanks, accepts one sign and stops at the first character that is no
  // digit of the base: "778" in octal is 77, which is 63. Values keep their low 32 bits, so
  // hexadecimal FFFFFFFF is -1 and 100000001 is 1. In "0x" and "0xg" no digit follows the prefix,
  // and the 0 alone is the number.
  const IntCase cases[] = {
      {NativeId::ParseDecimal, {std::string("12abc")}, 12},
      {NativeId::ParseDecimal, {std::string("  -7")}, -7},
      {NativeId::ParseDecimal, {std::string("\t+5")}, 5},
      {NativeId::ParseDecimal, {std::string("4294967297")}, 1},  // wraps modulo 2^32
      {NativeId::ParseDecimal, {std::string("-2147483648")}, std::numeric_limits<int32_t>::min()},
      {NativeId::ParseHex, {std::string("0x1F")}, 31},
      {NativeId::ParseHex, {std::string("1f")}, 31},
      {NativeId::ParseHex, {std::string("0X1f")}, 31},
      {NativeId::ParseHex, {std::string("FFFFFFFF")}, -1},
      {NativeId::ParseHex, {std::string("-1")}, -1},
      {NativeId::ParseHex, {std::string("0x")}, 0},
      {NativeId::ParseHex, {std::string("0xg")}, 0},
      {NativeId::ParseHex, {std::string("100000001")}, 1},
      {NativeId::ParseOctal, {std::string("777")}, 511},
      {NativeId::ParseOctal, {std::string("778")}, 63},
      {NativeId::ParseOctal, {std::string("-10")}, -8},
      // No number: the result forms give 0.
      {NativeId::ParseDecimal, {std::string("")}, 0},
      {NativeId::ParseDecimal, {std::string("abc")}, 0},
      {NativeId::ParseDecimal, {std::string("-")}, 0},
      {NativeId::ParseOctal, {std::string("8")}, 0},
      {NativeId::ParseHex, {std::string("xyz")}, 0},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "native " << ToInt(c.id) << " on '" << std::get<std::string>(c.args[0]) << "'");
    CallOn(c.id, c.args);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(engine->Result().kind, ValueKind::Int);
    EXPECT_EQ(engine->Result().intValue, c.value);
  }
}

TEST_F(NativesTest, ParsingReals) {
  const float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string text;
    float value;
  };
  // Digits may be absent on one side of the point but not on both. The largest float is about
  // 3.40282347e38 and rounding goes over to infinity near 3.40282357e38, so a text ending in 35e38
  // still gives the largest float and one ending in 36e38 gives infinity.
  const Case cases[] = {
      {"2.5e1", 25.0f},
      {"0.1", 0.1f},
      {"  -.5", -0.5f},
      {"5.", 5.0f},
      {"1e", 1.0f},  // an exponent without digits is not part of the number
      {"1e+", 1.0f},
      {"7E-1x", 0.7f},
      {"3.4028235e38", 3.40282347e38f},
      {"3.4028236e38", kInf},  // beyond the largest float
      {"-1e39", -kInf},
      {"1e-50", 0.0f},  // below the smallest
      {"1.4e-45", 1.4e-45f},
      {"0x1p3", 0.0f},            // no hexadecimal reals: the 0 is the number
      {"16777217", 16777216.0f},  // rounded once to single precision
      {"inf", 0.0f},              // not a number here; the result form gives 0
      {"nan", 0.0f},
      {".", 0.0f},
      {"", 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    CallOn(NativeId::ParseReal, {c.text});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(engine->Result().kind, ValueKind::Real);
    // By bits, so a text without a number has to give positive zero, not just some zero.
    EXPECT_EQ(Bits(engine->Result().realValue), Bits(c.value)) << engine->Result().realValue;
  }
}

TEST_F(NativesTest, ParsingVariableFormsKeepTheValueWithoutANumber) {
  struct Case {
    NativeId id;
    std::string text;
    bool changes;
    int32_t value;  // for the integer forms
  };
  const Case cases[] = {
      {NativeId::ParseDecimalVar, "", false, 0},     {NativeId::ParseDecimalVar, "abc", false, 0},
      {NativeId::ParseDecimalVar, " 42 ", true, 42}, {NativeId::ParseHexVar, "0x1F", true, 31},
      {NativeId::ParseHexVar, "g", false, 0},        {NativeId::ParseOctalVar, "777", true, 511},
      {NativeId::ParseOctalVar, "9", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "native " << ToInt(c.id) << " on '" << c.text << "'");
    CallMarked(c.id, {Var{'I', 4}, c.text});
    ASSERT_FALSE(HasFatalFailure());
    // CallMarked has already run the native once, on a new engine. The known value can be stored
    // only now, so the native is run a second time to see whether 77 survives a text without a
    // number.
    engine->IntVars()[4] = 77;
    Cursor cursor = ModuleWriter::CodeOffset(0);
    engine->SetResultUInt(kMark);
    engine->CallNative(ToInt(c.id), cursor, &frame);
    EXPECT_EQ(engine->IntVars()[4], c.changes ? c.value : 77);
    ExpectRegisterUntouched();
  }
  // The bits of a hexadecimal text go into an unsigned variable unchanged.
  CallOn(NativeId::ParseHexVar, {Var{'U', 1}, std::string("FFFFFFFF")});
  ASSERT_FALSE(HasFatalFailure());
  // The same text gives -1 through ParseHex, whose result is signed; here the 32 bits are read as
  // 4294967295.
  EXPECT_EQ(engine->UIntVars()[1], 0xFFFFFFFFu);

  CallOn(NativeId::ParseRealVar, {Var{'R', 2}, std::string("2.5e1")});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(engine->RealVars()[2], 25.0f);
  // The word inf counts as no number here as well, so the variable keeps 1.25 and does not become
  // infinite.
  for (const char* text : {"inf", "", "abc", "-"}) {
    CallOn(NativeId::ParseRealVar, {Var{'R', 2}, std::string(text)});
    ASSERT_FALSE(HasFatalFailure());
    // 1.25 is exact in binary, so the plain comparison below is enough to show that nothing was
    // written.
    engine->RealVars()[2] = 1.25f;
    Cursor cursor = ModuleWriter::CodeOffset(0);
    engine->CallNative(ToInt(NativeId::ParseRealVar), cursor, &frame);
    EXPECT_EQ(engine->RealVars()[2], 1.25f) << text;
  }
}

TEST_F(NativesTest, FormatAndParseInsideARunOfTheInterpreter) {
  Code code;
  code.CallStatement(NativeId::FormatDecimalVar, {Var{'S', 0}, -42, 5});
  // Val reads the text that the statement before has just stored. "-0042" comes back as -42: the
  // leading zeros do not turn it into an octal number.
  code.AssignNumericCall(Var{'I', 0}, NativeId::ParseDecimal, {Val{'S', 0}});
  code.AssignStringCall(Var{'S', 1}, NativeId::FormatReal, {RealArg{2.25f}, 0});
  // The way through text loses nothing here, because 2.25 needs only two decimals and FormatReal
  // writes six. Its square root 1.5 is exact too, so all results can be compared without a
  // tolerance.
  code.AssignNumericCall(Var{'R', 0}, NativeId::ParseReal, {Val{'S', 1}});
  code.AssignNumericCall(Var{'R', 1}, NativeId::Sqrt, {RealArg{2.25f}});
  code.Return();
  ASSERT_TRUE(RunCode(code));
  EXPECT_EQ(engine->StringVars()[0], "-0042");
  EXPECT_EQ(engine->IntVars()[0], -42);
  EXPECT_EQ(engine->StringVars()[1], "2.250000");
  EXPECT_EQ(engine->RealVars()[0], 2.25f);
  EXPECT_EQ(engine->RealVars()[1], 1.5f);
}

}  // namespace
}  // namespace pellamy
