// The module language compiler: the token words it emits for each construct,
// the tables of the modules it builds, their resources, and the errors of
// resources. Programs that run are tested by the .pel files beside this one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/byte_view.h"
#include "base/last_error.h"
#include "engine/script_engine.h"
#include "natives/natives.h"
#include "engine/tokens.h"
#include "module/module_image.h"
#include "module/module_writer.h"
#include "tools/plw/compiler/compiler.h"
#include "tools/plw/compiler/image_file.h"
#include "tools/plw/compiler/operators.h"
#include "tools/plw/compiler/resources.h"
#include "tests/support/scratch_folder.h"

namespace pellamy {
namespace {

using Words = std::vector<uint16_t>;

// Joins two word lists. The left one is taken by value, so a chain such as W(...) + A(0) + kEnd
// grows one list from left to right and leaves the named constants in it unchanged.
Words operator+(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Words W(uint16_t token) { return {token}; }
// A 32-bit value takes two words, low half first. D(4000000000u) gives 0x2800, 0xEE6B. Literals,
// element numbers and jump targets in the expected code are built with it.
Words D(uint32_t v) { return {static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 16)}; }
// Gives the same two words as D(kind | n << 16). That is why the cases can write one callee either
// way: D(0x00000001) is Tok(1, 0), and D(3u << 16) is Tok(0, 3).
Words Tok(uint16_t kind, uint16_t n) { return {kind, n}; }
// The cast to unsigned keeps the two's complement bits, so Int(-3) carries 0xFFFD, 0xFFFF after
// its token. A negative literal is thus one literal, with no kNeg before it.
Words Int(int32_t v) { return W(tok::kIntLiteral) + D(static_cast<uint32_t>(v)); }
// The bits are copied with memcpy, as reading a float through an integer pointer would be
// undefined behaviour.
Words Real(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return W(tok::kRealLiteral) + D(bits);
}
// A jump target is stored as the offset CodeOffset gives for a word index, not as the index
// itself. The index counts from the first word of the module's code, so it matches a position
// inside a procedure just when that procedure is the first one.
Words At(size_t wordIndex) { return D(ModuleWriter::CodeOffset(wordIndex)); }
// Closes a numeric expression. Text expressions in the cases below carry no such word of their
// own. This constant, kClose and kRet must stay above the case tables, because objects of one
// source file are initialised in the order they stand and the tables copy them.
const Words kEnd = {tok::kTerminator};
const Words kClose = {tok::kClose};

// Variables of the word cases: int a (A0), b (A1); uint u (B0); real r (D0);
// string s (C0), t (C1); int grid[3, 4] (A2 ...); int big[40000] (A14 ...).
const char* kDeclarations =
    "var a, b: int\nvar u: uint\nvar r: real\nvar s, t: string\n"
    "var grid: int[3, 4]\nvar big: int[40000]\nconst Three = 3\nconst Name = \"b\"\n";
// The four helpers name module variables by kind code: 1 int, 2 uint, 3 string, 4 real. The helper
// for reals is R, since D already builds a 32-bit value. Locals have codes 0x0100 higher, as in
// Tok(0x0101, 0).
Words A(uint16_t i) { return Tok(0x0001, i); }
Words B(uint16_t i) { return Tok(0x0002, i); }
Words C(uint16_t i) { return Tok(0x0003, i); }
Words R(uint16_t i) { return Tok(0x0004, i); }
// An int variable that is read as a value has kVarRef in front. A variable that is written to, or
// handed over by reference, stands bare. So `a = b + 1` has A(0) for its target but RefA(1) for b.
Words RefA(uint16_t i) { return W(tok::kVarRef) + A(i); }
const Words kRet = W(tok::kReturn);

// What one compilation left behind. The errors are already formatted as "file:line:column:
// message", so a test can compare them as plain text. The writer is worth reading when ok is true.
struct Build {
  bool ok = false;
  ModuleWriter writer;
  std::vector<std::string> errors;
};

// Compiles a source text under the file name "test.pel", which the expected errors begin with.
// Files that the source names are looked for in dir. Only a "module " at the very start of a line
// counts as the module's name; an indented one would get a second name appended.
Build Compile(const std::string& source, const std::string& dir = "") {
  Build b;
  lang::Diagnostics diag("test.pel");
  // Every module has a name; declarations stand in any order, so the name
  // goes last and leaves the lines of the cases as they are.
  const bool named =
      source.rfind("module ", 0) == 0 || source.find("\nmodule ") != std::string::npos;
  // The appended name starts with a line break of its own, so a source whose last line is not
  // ended still keeps that line apart from it.
  b.ok = lang::CompileSource(named ? source : source + "\nmodule \"test\"\n", dir, b.writer, diag);
  for (const lang::Diagnostic& d : diag.Errors()) b.errors.push_back(lang::Diagnostics::Format(d));
  return b;
}

// Ends each line with a line break, the last one too, so an expected text needs its final "\n". An
// empty list gives an empty text.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// One construct and the code it must give. The name becomes part of the test's name, so it must be
// unique in the table and hold just letters, digits and underscores, which GoogleTest requires.
struct WordCase {
  const char* name;
  const char* body;  // statements of procedure 0
  Words words;       // its whole code, the closing return included
};

// Needs no state of its own; it exists to hand each WordCase to the test body through GetParam.
class WordsTest : public testing::TestWithParam<WordCase> {};

TEST_P(WordsTest, EmitsTheseWords) {
  const WordCase& c = GetParam();
  // The declarations have no initial values, so they add no code and P is procedure 0. That lets
  // the whole of writer.code be compared with one case and makes word index 0 the first word of P.
  Build b = Compile(std::string(kDeclarations) + "proc P() {\n" + c.body + "\n}\n");
  ASSERT_TRUE(b.ok) << Joined(b.errors);
  EXPECT_EQ(b.writer.code, c.words);
}

// To work out a jump target, count the words before it. In if_else the jump, RefA(0), kEnd and the
// target take 1 + 3 + 1 + 2 = 7 words, the assignment 1 + 2 + 3 + 1 = 7, and the jump over the
// else part 3. The else part therefore starts at word 17 and, after another 7, the return stands
// at 24. Array elements are numbered row by row after the variables before them: grid[2, 3] is A(2
// + 2 * 4 + 3), or A13.
const WordCase kWordCases[] = {
    // The example of the format's own description.
    {"assign_sum", "a = b + 1",
     W(tok::kAssign) + A(0) + RefA(1) + W(tok::kAdd) + Int(1) + kEnd + kRet},
    {"left_group_needs_no_parens", "a = a - b - 1",
     W(tok::kAssign) + A(0) + RefA(0) + W(tok::kSub) + RefA(1) + W(tok::kSub) + Int(1) + kEnd +
         kRet},
    {"right_group_is_wrapped", "a = a - (b - 1)",
     W(tok::kAssign) + A(0) + RefA(0) + W(tok::kSub) + W(tok::kOpen) + RefA(1) + W(tok::kSub) +
         Int(1) + kClose + kEnd + kRet},
    {"looser_left_operand_is_wrapped", "a = (a + b) * 2",
     W(tok::kAssign) + A(0) + W(tok::kOpen) + RefA(0) + W(tok::kAdd) + RefA(1) + kClose +
         W(tok::kMul) + Int(2) + kEnd + kRet},
    {"precedence_of_c", "a = a | b & 1 == 2 + 3 * b",
     W(tok::kAssign) + A(0) + RefA(0) + W(tok::kBitOr) + RefA(1) + W(tok::kBitAnd) + Int(1) +
         W(tok::kEq) + Int(2) + W(tok::kAdd) + Int(3) + W(tok::kMul) + RefA(1) + kEnd + kRet},
    {"logical_operators", "a = a == 1 && b < 2 || !a",
     W(tok::kAssign) + A(0) + RefA(0) + W(tok::kEq) + Int(1) + W(tok::kLogAnd) + RefA(1) +
         W(tok::kLt) + Int(2) + W(tok::kLogOr) + W(tok::kNot) + RefA(0) + kEnd + kRet},
    {"unary_plus", "a = +b", W(tok::kAssign) + A(0) + W(tok::kPlus) + RefA(1) + kEnd + kRet},
    {"double_negation_is_wrapped", "a = - -b",
     W(tok::kAssign) + A(0) + W(tok::kNeg) + W(tok::kOpen) + W(tok::kNeg) + RefA(1) + kClose +
         kEnd + kRet},
    {"negated_cast_is_wrapped", "a = -int(r)",
     W(tok::kAssign) + A(0) + W(tok::kNeg) + W(tok::kOpen) + W(tok::kToInt) + W(tok::kVarRef) +
         R(0) + kClose + kEnd + kRet},
    {"casts_nest", "a = int(real(b))",
     W(tok::kAssign) + A(0) + W(tok::kToInt) + W(tok::kToReal) + RefA(1) + kEnd + kRet},
    {"relabel_under_bit_not", "a = ~asint(r)",
     W(tok::kAssign) + A(0) + W(tok::kBitNot) + W(tok::kAsInt) + W(tok::kVarRef) + R(0) + kEnd +
         kRet},
    {"negative_literal_is_one_literal", "a = -2147483648",
     W(tok::kAssign) + A(0) + Int(INT32_MIN) + kEnd + kRet},
    {"uint_literal", "u = 4000000000u",
     W(tok::kAssign) + B(0) + W(tok::kAsUInt) + Int(static_cast<int32_t>(4000000000u)) + kEnd +
         kRet},
    {"real_and_char_literals", "r = 2.5 + a - 'A'",
     W(tok::kAssign) + R(0) + Real(2.5f) + W(tok::kAdd) + RefA(0) + W(tok::kSub) + Int('A') + kEnd +
         kRet},
    // Operators on literals and constants are folded; a variable on the
    // left stops a left-grouped chain.
    {"constants_fold", "a = (Three * 2 + 1) << Three",
     W(tok::kAssign) + A(0) + Int(56) + kEnd + kRet},
    {"folding_stops_at_a_variable", "a = b + Three + 1",
     W(tok::kAssign) + A(0) + RefA(1) + W(tok::kAdd) + Int(3) + W(tok::kAdd) + Int(1) + kEnd +
         kRet},
    {"folded_right_operand", "a = b * (Three - 1)",
     W(tok::kAssign) + A(0) + RefA(1) + W(tok::kMul) + Int(2) + kEnd + kRet},
    {"folded_casts_and_reals", "r = real(Three) / 2 + int(2.75)",
     W(tok::kAssign) + R(0) + Real(3.5f) + kEnd + kRet},
    {"folded_text", "s = \"a\" + Name",
     W(tok::kStrAssign) + C(0) + W(tok::kStrLiteral) + Words{0x6261, 0x0000} + kRet},
    {"range_test", "a = b in 1 .. 5",
     W(tok::kAssign) + A(0) + RefA(1) + W(tok::kInRange) + Int(1) + W(tok::kRangeTo) + Int(5) +
         kEnd + kRet},
    {"range_as_left_operand_of_range", "a = (b in 1 .. 2) in 0 .. 1",
     W(tok::kAssign) + A(0) + W(tok::kOpen) + RefA(1) + W(tok::kInRange) + Int(1) +
         W(tok::kRangeTo) + Int(2) + kClose + W(tok::kInRange) + Int(0) + W(tok::kRangeTo) +
         Int(1) + kEnd + kRet},
    {"range_bounds_group_rightwards", "a = b in a in 1 .. 2 .. 3",
     W(tok::kAssign) + A(0) + RefA(1) + W(tok::kInRange) + RefA(0) + W(tok::kInRange) + Int(1) +
         W(tok::kRangeTo) + Int(2) + W(tok::kRangeTo) + Int(3) + kEnd + kRet},
    // Texts.
    {"text_assign_and_append", "s = t\ns += \"ab\"",
     W(tok::kStrAssign) + C(0) + W(tok::kStrVar) + C(1) + W(tok::kStrAppend) + C(0) +
         W(tok::kStrLiteral) + Words{0x6261, 0x0000} + kRet},
    {"text_literal_padding", "s = \"\"\ns = \"abc\"",
     W(tok::kStrAssign) + C(0) + W(tok::kStrLiteral) + Words{0x0000} + W(tok::kStrAssign) + C(0) +
         W(tok::kStrLiteral) + Words{0x6261, 0x0063} + kRet},
    {"concatenation_in_parens", "s = t + \"x\"",
     W(tok::kStrAssign) + C(0) + W(tok::kStrOpen) + W(tok::kStrVar) + C(1) + W(tok::kStrConcat) +
         W(tok::kStrLiteral) + Words{0x0078} + kClose + kRet},
    {"text_comparison_as_number", "a = s == t",
     W(tok::kAssign) + A(0) + W(tok::kStringTest) + W(tok::kStrOpen) + W(tok::kStrVar) + C(0) +
         W(tok::kStrEq) + W(tok::kStrVar) + C(1) + kClose + kEnd + kRet},
    {"text_range", "a = s in \"a\" .. t",
     W(tok::kAssign) + A(0) + W(tok::kStringTest) + W(tok::kStrOpen) + W(tok::kStrVar) + C(0) +
         W(tok::kStrInRange) + W(tok::kStrLiteral) + Words{0x0061} + W(tok::kStrRangeTo) +
         W(tok::kStrVar) + C(1) + kClose + kEnd + kRet},
    {"joined_comparison_is_wrapped", "s = (s < t) + t",
     W(tok::kStrAssign) + C(0) + W(tok::kStrOpen) + W(tok::kStrOpen) + W(tok::kStrVar) + C(0) +
         W(tok::kStrLt) + W(tok::kStrVar) + C(1) + kClose + W(tok::kStrConcat) + W(tok::kStrVar) +
         C(1) + kClose + kRet},
    // Compound assignments: the format's statement where it is exact.
    {"compound_signed", "a /= 2\na %= b\na >>= 1",
     W(tok::kDivAssign) + A(0) + Int(2) + kEnd + W(tok::kModAssign) + A(0) + RefA(1) + kEnd +
         W(tok::kShrAssign) + A(0) + Int(1) + kEnd + kRet},
    {"compound_unsigned_division_written_out", "u /= 2",
     W(tok::kAssign) + B(0) + W(tok::kVarRef) + B(0) + W(tok::kDiv) + Int(2) + kEnd + kRet},
    {"compound_real", "r += 1\na *= 2.5",
     W(tok::kAddAssign) + R(0) + Int(1) + kEnd + W(tok::kAssign) + A(0) + RefA(0) + W(tok::kMul) +
         Real(2.5f) + kEnd + kRet},
    // Elements.
    {"constant_subscripts_use_the_plain_token", "grid[2, 3] = 1",
     W(tok::kAssign) + A(2 + 2 * 4 + 3) + Int(1) + kEnd + kRet},
    {"computed_subscripts", "a = grid[b, 1]",
     W(tok::kAssign) + A(0) + W(tok::kVarRef) + Tok(0x0041, 2) + D(3) + RefA(1) + kEnd + D(4) +
         Int(1) + kEnd + D(2) + kEnd + kRet},
    {"index_beyond_the_plain_range", "big[39999] = 1",
     W(tok::kAssign) + Tok(0x0041, 0) + D(14 + 39999) + Int(1) + kEnd + kRet},
    // Calls.
    {"native_statement", "SetAnchor(3)", W(tok::kCall) + D(0x00000001) + Int(3) + kEnd + kRet},
    {"native_with_variables", "GetCharacterSize(a, u)",
     W(tok::kCall) + Tok(1, 7) + A(0) + B(0) + kRet},
    {"native_value", "a = QueryAnchor() + 1",
     W(tok::kAssign) + A(0) + W(tok::kCallValue) + Tok(1, 8) + W(tok::kAdd) + Int(1) + kEnd + kRet},
    {"text_call_as_argument", "ConsoleWrite(FormatDecimal(a, 0))",
     W(tok::kCall) + Tok(1, 192) + W(tok::kStrOpen) + W(tok::kStrCall) + Tok(1, 155) + RefA(0) +
         kEnd + Int(0) + kEnd + kClose + kRet},
    {"real_argument", "r = Sqrt(2)",
     W(tok::kAssign) + R(0) + W(tok::kCallValue) + Tok(1, 214) + Int(2) + kEnd + kEnd + kRet},
    // Control flow. Word indexes count from the procedure's first word.
    {"if_else", "if a { b = 1 } else { b = 2 }",
     W(tok::kJumpIfFalse) + RefA(0) + kEnd + At(17) + W(tok::kAssign) + A(1) + Int(1) + kEnd +
         W(tok::kJump) + At(24) + W(tok::kAssign) + A(1) + Int(2) + kEnd + kRet},
    {"not_flips_the_jump", "if !a { b = 1 }",
     W(tok::kJumpIfTrue) + RefA(0) + kEnd + At(14) + W(tok::kAssign) + A(1) + Int(1) + kEnd + kRet},
    {"real_condition_is_compared_with_zero", "if r { b = 1 }",
     W(tok::kJumpIfFalse) + W(tok::kVarRef) + R(0) + W(tok::kNe) + Int(0) + kEnd + At(18) +
         W(tok::kAssign) + A(1) + Int(1) + kEnd + kRet},
    {"text_condition", "if s { b = 1 }",
     W(tok::kJumpIfFalse) + W(tok::kStringTest) + W(tok::kStrVar) + C(0) + kEnd + At(15) +
         W(tok::kAssign) + A(1) + Int(1) + kEnd + kRet},
    {"while_tests_at_the_bottom", "while a { a -= 1 }",
     W(tok::kJump) + At(10) + W(tok::kSubAssign) + A(0) + Int(1) + kEnd + W(tok::kJumpIfTrue) +
         RefA(0) + kEnd + At(3) + kRet},
    {"do_while", "do { a -= 1 } while a",
     W(tok::kSubAssign) + A(0) + Int(1) + kEnd + W(tok::kJumpIfTrue) + RefA(0) + kEnd + At(0) +
         kRet},
    {"loop_break_continue", "loop { if a { break }\ncontinue }",
     W(tok::kJumpIfFalse) + RefA(0) + kEnd + At(10) + W(tok::kJump) + At(16) + W(tok::kJump) +
         At(0) + W(tok::kJump) + At(0) + kRet},
    {"for_steps_then_tests", "for a = 1 to b { continue }",
     W(tok::kAssign) + A(0) + Int(1) + kEnd + W(tok::kJump) + At(20) + W(tok::kJump) + At(13) +
         W(tok::kAddAssign) + A(0) + Int(1) + kEnd + W(tok::kJumpIfTrue) + RefA(0) + W(tok::kLe) +
         RefA(1) + kEnd + At(10) + kRet},
    {"for_down", "for a = 9 to 0 step -3 { }",
     W(tok::kAssign) + A(0) + Int(9) + kEnd + W(tok::kJump) + At(17) + W(tok::kAddAssign) + A(0) +
         Int(-3) + kEnd + W(tok::kJumpIfTrue) + RefA(0) + W(tok::kGe) + Int(0) + kEnd + At(10) +
         kRet},
    {"return_ends_without_a_second_return", "return", kRet},
};

INSTANTIATE_TEST_SUITE_P(Constructs, WordsTest, testing::ValuesIn(kWordCases),
                         [](const testing::TestParamInfo<WordCase>& i) {
                           // Names the test after the case instead of its position, so a failure
                           // reads as Constructs/WordsTest.EmitsTheseWords/assign_sum and a case
                           // can be inserted without renaming the others.
                           return std::string(i.param.name);
                         });

// Slips that other languages' habits cause. Each stops the parse, so each
// is a source of its own; the message says what to write instead, and an
// operator that ends a line is named when the error is on the next line.
// Each assignment row, written with its spelling, is its own statement (the
// lexer, the parser and the code generator all know it), and a compound
// one is spelled as its operator followed by "=".
TEST(CompilerTest, EveryAssignmentRowIsWrittenAsItsOwnStatement) {
  // Runs over the table itself, so a row added to it is tested without a change here. The row must
  // accept two int variables, since the statement is written as `a OP b`.
  for (const tok::AssignmentRow& row : tok::kNumericAssignments) {
    SCOPED_TRACE(std::string(row.spelling));
    Build b = Compile(std::string(kDeclarations) + "proc P() {\na " + std::string(row.spelling) +
                      " b\n}\n");
    ASSERT_TRUE(b.ok) << Joined(b.errors);
    // The compound forms give the same shape as a plain assignment: the opcode, the bare target,
    // the value and its end. Just the opcode differs from row to row.
    EXPECT_EQ(b.writer.code, W(row.opcode) + A(0) + RefA(1) + kEnd + kRet);
    // A row with no binary operator has nothing to be compared with, so the spelling check is for
    // the compound rows: "+" must give "+=".
    if (row.binary != tok::kNoOperator) {
      EXPECT_EQ(row.spelling, std::string(lang::OperatorSpelling(row.binary)) + "=");
    }
  }
  // The text rows use the string variables s and t. Their expected code has no kEnd after the
  // value, unlike the numeric rows above.
  for (const tok::AssignmentRow& row : tok::kStringAssignments) {
    SCOPED_TRACE(std::string(row.spelling));
    Build b = Compile(std::string(kDeclarations) + "proc P() {\ns " + std::string(row.spelling) +
                      " t\n}\n");
    ASSERT_TRUE(b.ok) << Joined(b.errors);
    EXPECT_EQ(b.writer.code, W(row.opcode) + C(0) + W(tok::kStrVar) + C(1) + kRet);
  }
}

TEST(CompilerTest, SyntaxSlipsSayWhatToWrite) {
  const struct {
    const char* body;  // from line 4
    const char* error;
  } cases[] = {
      {"if a { } elif b { }", "test.pel:4:10: 'elif' is not a statement: write 'else if'"},
      {"if a { }\nelseif b { }", "test.pel:5:1: 'elseif' is not a statement: write 'else if'"},
      {"a++", "test.pel:4:2: expected '=' or a call, found '++'; write 'a += 1'"},
      {"grid[1]--", "test.pel:4:8: expected '=' or a call, found '--'; write 'grid[...] -= 1'"},
      // Apart, they are no increment.
      {"a + + b", "test.pel:4:3: expected '=' or a call, found '+'"},
      {"a = a +\n}",
       "test.pel:5:1: expected a value, found '}' (the expression runs on from "
       "line 4, which ends with '+')"},
      {"a = a *\n  b = 2",
       "test.pel:5:5: expected a statement, found '=' (the expression runs on from line 4, which "
       "ends with '*')"},
      // An operator that continues a line is named only on the line it
      // continues to.
      {"a = a +\n  b\nb = = 1", "test.pel:6:5: expected a value, found '='"},
  };
  for (const auto& c : cases) {
    Build b =
        Compile(std::string("var a, b: int\nvar grid: int[3]\nproc P() {\n") + c.body + "\n}\n");
    EXPECT_FALSE(b.ok) << c.body;
    // Compares the full list of errors, so a second error that merely follows from the first would
    // fail the case as well.
    EXPECT_EQ(Joined(b.errors), std::string(c.error) + "\n") << c.body;
  }
}

// Procedure records, parameter declarations, results, module counts.
TEST(CompilerTest, ProceduresAndTheirRecords) {
  // First mixes value and ref parameters of all four kinds, with one named `_`, and adds locals.
  // Second and Third have a result type but no return statement, which shows what is emitted at
  // their end.
  Build b = Compile(
      "var n: int\nvar g: real[2]\n"
      "proc First(_: int, ref x: uint, y: string, ref z: real): real {\n"
      "  var loc: int[3]\n  var q: string\n  return 1\n}\n"
      "proc Second(): string { }\n"
      "proc Third(): uint { }\n");
  ASSERT_TRUE(b.ok) << Joined(b.errors);
  const ModuleWriter& w = b.writer;
  // Stops the test here if the count is wrong, since the records are indexed below.
  ASSERT_EQ(w.procedures.size(), 3u);
  const ModuleWriter::Procedure& p = w.procedures[0];
  EXPECT_EQ(p.codeOffset, ModuleWriter::CodeBase());
  // These are the three elements of loc. The parameter `_` is an int passed by value but takes no
  // local slot; otherwise the count would be 4.
  EXPECT_EQ(p.intLocals, 3);
  EXPECT_EQ(p.stringLocals, 2);  // y, then q
  EXPECT_EQ(p.uintRefs, 1);
  EXPECT_EQ(p.realRefs, 1);
  EXPECT_EQ(p.intRefs, 0);
  // The low byte follows the kind codes 1 to 4 and has 0x80 added for the two ref parameters. The
  // high half is 0 for x, y and z, each being the first of its sort, and 0xFFFF for `_`, which has
  // no slot.
  EXPECT_EQ(p.parameters, (std::vector<uint32_t>{0xFFFF0101, 0x00000182, 0x00000103, 0x00000184}));
  // ReturnReal of an int expression; running off the end returns the
  // result kind's empty value.
  Words first = W(tok::kReturnReal) + Int(1) + kEnd;
  // A text literal holds its bytes, low byte first, then a zero byte, filled up to a whole word.
  // The empty text is therefore one zero word, while "ab" takes two words, 0x6261 and 0x0000.
  Words second = W(tok::kReturnString) + W(tok::kStrLiteral) + Words{0x0000};
  Words third = W(tok::kReturnUInt) + Int(0) + kEnd;
  EXPECT_EQ(w.code, first + second + third);
  // Code is laid out in procedure order with no gap, so the offset of the second procedure is that
  // of the word after First's last one.
  EXPECT_EQ(w.procedures[1].codeOffset, ModuleWriter::CodeOffset(first.size()));
  // Arrays count by their elements: n gives 1 int, and the two elements of g give 2 reals.
  EXPECT_EQ(w.intCount, 1);
  EXPECT_EQ(w.realCount, 2);
}

TEST(CompilerTest, ProcedureCallsPassEachArgumentByItsParameter) {
  // G stands before H and calls it, so this also covers a call to a procedure that is declared
  // later. F is empty and takes one word, the return, which puts the start of G at word 1.
  Build b = Compile(
      "var a: int\nvar s: string\n"
      "proc F(x: int, ref y: int, z: string, w: real) { }\n"
      "proc G() { F(a, a, s, 1)\na = H() }\n"
      "proc H(): int { return 0 }\n");
  ASSERT_TRUE(b.ok) << Joined(b.errors);
  Words f = kRet;
  // The argument a appears twice in different forms. For the value parameter it is an expression,
  // RefA(0) and kEnd; for the ref parameter it is the bare variable A(0). The text has no end
  // word, and the int literal given to the real parameter stays an int literal.
  Words g = W(tok::kCall) + D(0) + RefA(0) + kEnd + A(0) + W(tok::kStrVar) + C(0) + Int(1) + kEnd +
            W(tok::kAssign) + A(0) + W(tok::kCallValue) + Tok(0, 2) + kEnd + kRet;
  // Cuts out the words of G alone: one word is skipped for F, and the code of H, which comes
  // after, is left out.
  EXPECT_EQ(Words(b.writer.code.begin() + 1,
                  b.writer.code.begin() + 1 + static_cast<ptrdiff_t>(g.size())),
            g);
}

TEST(CompilerTest, EventsBindProceduresAndInitialValuesRunAsEventZero) {
  // Procedures are numbered as they stand: OnLoad 0, OnInterval 1, Click 2, OnInit 3. The
  // initialiser made for the values of n and tbl gets the next number, 4. One procedure may serve
  // two events, as Click does here.
  Build b = Compile(
      "var n: int = 5\nvar tbl: int[3] = [7, 8]\n"
      "event OnLoad(ref keep: int) { }\n"
      "event OnInterval() { }\n"
      "proc Click(button: int, x: int) { }\n"
      "event OnClick = Click\n"
      "event OnSystemClick = Click\n"
      "event OnInit() { n += 1 }\n");
  ASSERT_TRUE(b.ok) << Joined(b.errors);
  const ModuleWriter& w = b.writer;
  // OnLoad, OnInterval and OnUnload have fields of their own and do not appear in the event list.
  // A value of -1 means that no procedure is bound.
  EXPECT_EQ(w.onLoad, 0);
  EXPECT_EQ(w.onInterval, 1);
  EXPECT_EQ(w.onUnload, -1);
  ASSERT_TRUE(w.withEvents);
  // Event 0 is the initialiser (procedure 4), which calls OnInit (3).
  EXPECT_EQ(w.events, (std::vector<int32_t>{4, 2, -1, -1, -1, -1, -1, -1, 2}));
  ASSERT_EQ(w.procedures.size(), 5u);
  // The variables are set in the order they are declared, and OnInit is called last, so its `n +=
  // 1` works on the 5. The list for tbl has two values for three elements; the third gets no
  // assignment. D(3u << 16) names procedure 3, OnInit.
  Words init = W(tok::kAssign) + A(0) + Int(5) + kEnd + W(tok::kAssign) + A(1) + Int(7) + kEnd +
               W(tok::kAssign) + A(2) + Int(8) + kEnd + W(tok::kCall) + D(3u << 16) + kRet;
  // Turns the record's offset back into a word index, the reverse of CodeOffset: a word is two
  // bytes.
  size_t start = (w.procedures[4].codeOffset - ModuleWriter::CodeBase()) / 2;
  // The initialiser is the last procedure, so its code runs to the end of the list.
  EXPECT_EQ(Words(w.code.begin() + static_cast<ptrdiff_t>(start), w.code.end()), init);
}

TEST(CompilerTest, ModuleWithoutEventsHasNoEventTable) {
  // OnUnload is bound through its own field, so a module with no other event has no need of the
  // event list.
  Build b = Compile("event OnUnload() { }\n");
  ASSERT_TRUE(b.ok) << Joined(b.errors);
  EXPECT_FALSE(b.writer.withEvents);
  EXPECT_EQ(b.writer.onUnload, 0);
}

TEST(CompilerTest, LocalsInsideLoopsStartAgainOnEveryPass) {
  // k has no initial value in the source, yet it must be cleared on each pass. Without the emitted
  // `k = 0` it would keep the value from the pass before.
  Build b = Compile("proc P() { while 1 { var k: int\nvar t: string = \"x\" } }\n");
  ASSERT_TRUE(b.ok) << Joined(b.errors);
  Words body = W(tok::kAssign) + Tok(0x0101, 0) + Int(0) + kEnd + W(tok::kStrAssign) +
               Tok(0x0103, 0) + W(tok::kStrLiteral) + Words{0x0078};
  // The jump to the test takes 3 words, so the body starts at word 3. The body is 7 words for k
  // and 5 for t, which places the test at 3 + 12 = 15; from there the loop goes back to word 3.
  Words expect = W(tok::kJump) + At(3 + body.size()) + body + W(tok::kJumpIfTrue) + Int(1) + kEnd +
                 At(3) + kRet;
  EXPECT_EQ(b.writer.code, expect);
}

TEST(CompilerTest, SameSourceGivesSameBytes) {
  std::string src =
      std::string(kDeclarations) + "event OnLoad() { for a = 0 to 3 { s += \"x\" } }\n";
  // Two separate compilations, so anything that depended on addresses or on leftover state would
  // show as a difference in the built bytes.
  Build one = Compile(src), two = Compile(src);
  ASSERT_TRUE(one.ok && two.ok);
  EXPECT_EQ(one.writer.Build(true), two.writer.Build(true));
}

// The map changes nothing in the module, names every procedure and
// variable, places each statement, and reads back as written.
TEST(CompilerTest, TheSourceMapNamesAndPlacesWithoutChangingTheModule) {
  const std::string src =
      "module \"Mapped\"\n"
      "var total: int\n"
      "var names: string[2]\n"
      "proc Add(ref into: int, n: int) {\n"
      "  var twice: int\n"
      "  twice = n * 2\n"
      "  into += twice\n"
      "}\n"
      "event OnLoad(ref keep: int) {\n"
      "  for total = 0 to 3 {\n"
      "    Add(total, 1)\n"
      "  }\n"
      "}\n";
  Build plain = Compile(src);
  ModuleWriter writer;
  lang::Diagnostics diag("m.pel");
  SourceMap map;
  ASSERT_TRUE(lang::CompileSource(src, "", writer, diag, &map)) << Joined(plain.errors);
  ASSERT_TRUE(plain.ok);
  // Compares the bytes of the module compiled with a map and without one.
  EXPECT_EQ(writer.Build(true), plain.writer.Build(true));

  // The two lists run in parallel: a position in the map's procedure names is also the number of
  // the procedure in the writer.
  ASSERT_EQ(map.procedures.size(), writer.procedures.size());
  // If the name is missing, std::find returns the end and the index equals the list's size, which
  // the check below catches before it is used.
  const int32_t add = static_cast<int32_t>(
      std::find(map.procedures.begin(), map.procedures.end(), "Add") - map.procedures.begin());
  ASSERT_LT(static_cast<size_t>(add), map.procedures.size());
  // Slots are counted apart for each storage and kind. That is why total and names are both slot
  // 0, and into is Ref slot 0 while n is Local slot 0. The value parameter n comes before the
  // variable twice, which is Local slot 1. Module variables have procedure -1.
  const struct {
    SourceMap::Storage storage;
    int32_t procedure;
    char kind;
    int32_t slot;
    const char* name;
  } vars[] = {
      {SourceMap::Storage::Module, -1, 'i', 0, "total"},
      {SourceMap::Storage::Module, -1, 's', 0, "names"},
      {SourceMap::Storage::Ref, add, 'i', 0, "into"},
      {SourceMap::Storage::Local, add, 'i', 0, "n"},
      {SourceMap::Storage::Local, add, 'i', 1, "twice"},
  };
  for (const auto& v : vars) {
    const SourceMap::Variable* found = map.FindVariable(v.storage, v.procedure, v.kind, v.slot);
    ASSERT_NE(found, nullptr) << v.name;
    EXPECT_EQ(found->name, v.name);
  }
  // Each statement's code starts at a mapped offset with its line; the
  // words of Add's procedure run from its record's offset.
  const uint32_t start = writer.procedures[static_cast<size_t>(add)].codeOffset;
  const SourceMap::Statement* first = map.StatementAt(start);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->line, 6);
  EXPECT_EQ(first->column, 3);
  // "twice = n * 2": assign, target, literal-times expression; the next
  // statement is line 7.
  std::vector<int32_t> lines;
  // Looking a statement up by its own offset must lead back to the same entry. Offsets from start
  // onward also take in OnLoad, whose code follows Add's, so only the first two lines found are
  // compared.
  for (const SourceMap::Statement& st : map.statements) {
    if (st.offset >= start && map.StatementAt(st.offset) == &st) lines.push_back(st.line);
  }
  EXPECT_EQ(std::vector<int32_t>(lines.begin(), lines.begin() + 2), (std::vector<int32_t>{6, 7}));
  // One byte before the code there is no statement, and the lookup answers with null instead of
  // the nearest one.
  EXPECT_EQ(map.StatementAt(ModuleWriter::CodeBase() - 1), nullptr);

  SourceMap back;
  // Compares the texts of the two maps, so whatever Format writes must survive Parse and be
  // written again in the same way.
  ASSERT_TRUE(back.Parse(map.Format()));
  EXPECT_EQ(back.Format(), map.Format());
  EXPECT_EQ(back.ProcedureName(add), "Add");
  // A record with an unknown first word is passed over, not refused, as long as the rest of the
  // text is in order.
  EXPECT_TRUE(back.Parse("plwmap 1\nmodule 1 2\nlater 1 2 3\nend\n"));
  // Among the refused texts are an empty one, ones that stop before `end`, one with `zz` where a
  // number belongs, one whose first line has 9 in place of 1, and one with a record after `end`.
  for (const char* bad :
       {"", "plwmap 1\n", "plwmap 1\nmodule 1 2\n", "plwmap 1\nmodule 1 zz\nend\n",
        "plwmap 9\nmodule 1 2\nend\n", "plwmap 1\nmodule 1 2\nat 10 0 1\nend\n",
        "plwmap 1\nmodule 1 2\nvar x i 0 a\nend\n", "plwmap 1\nmodule 1 2\nend\nproc 0 After\n"}) {
    EXPECT_FALSE(back.Parse(bad)) << bad;
  }
}

// ---- Resources, from fixture files written here ----

class Fixtures : public testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, and the folder is made anew with it, so
  // files written by one test are not there for the next.
  void SetUp() override { dir_ = pellamy::test::MakeScratchFolder("lang"); }
  // Also runs when an ASSERT has ended the test early, so the folder is removed then too.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The name may lead into a subfolder, but that folder must exist already, as opening a stream
  // does not create it. The stream closes at the end of the function, so the bytes are on disk
  // before the compiler reads them.
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Binary mode keeps the bytes as they are; in text mode Windows would put a carriage return
    // before each 0x0A.
    std::ofstream f(dir_ / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  }
  // File names in the source are relative to the scratch folder, and the errors name them as
  // written, without the folder.
  Build CompileHere(const std::string& src) { return Compile(src, dir_.string()); }

  std::filesystem::path dir_;
};

// A 24-bit BMP from rows of 0xRRGGBB, top row first.
std::vector<uint8_t> Bmp24(const std::vector<std::vector<uint32_t>>& rows) {
  // There must be at least one row, and all rows must be as long as the first: the width is taken
  // from that one alone.
  int32_t h = static_cast<int32_t>(rows.size()), w = static_cast<int32_t>(rows[0].size());
  // BMP rows are filled up to a multiple of four bytes. Three pixels give 9 bytes and a stride of
  // 12; two give 6 and a stride of 8.
  size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> b = {'B', 'M'};
  // The whole file's size: 14 bytes of file header, 40 of picture header, then the rows. The pixel
  // data starts at 54, written two fields further on.
  AppendU32(b, static_cast<uint32_t>(54 + stride * static_cast<size_t>(h)));
  AppendU32(b, 0);
  AppendU32(b, 54);
  AppendU32(b, 40);
  AppendU32(b, static_cast<uint32_t>(w));
  AppendU32(b, static_cast<uint32_t>(h));
  AppendU16(b, 1);
  AppendU16(b, 24);
  // The remaining header fields, from the compression to the number of important colours. Zero
  // compression means plain pixels, for which the picture size may be zero as well.
  for (int i = 0; i < 6; ++i) AppendU32(b, 0);
  // A positive height means that the rows are stored from the bottom up, so the last row given is
  // written first.
  for (int32_t y = h - 1; y >= 0; --y) {
    for (uint32_t c : rows[static_cast<size_t>(y)]) {
      // The low byte of 0xRRGGBB is blue, so the shifts 0, 8 and 16 give the file's order of blue,
      // green, red.
      b.push_back(static_cast<uint8_t>(c));
      b.push_back(static_cast<uint8_t>(c >> 8));
      b.push_back(static_cast<uint8_t>(c >> 16));
    }
    b.resize(b.size() + stride - static_cast<size_t>(w) * 3, 0);
  }
  return b;
}

// The CRC-32 that PNG uses, worked out bit by bit. The result is not yet inverted; the caller does
// that with ~, and the value would be wrong without it.
uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0xFFFFFFFF) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // 0u - (crc & 1) is all ones when the lowest bit is set and zero when it is not, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc;
}

// An RGBA PNG (stored, uncompressed deflate) from rows of 0xRRGGBBAA.
std::vector<uint8_t> Png(const std::vector<std::vector<uint32_t>>& rows) {
  uint32_t h = static_cast<uint32_t>(rows.size()), w = static_cast<uint32_t>(rows[0].size());
  std::vector<uint8_t> raw;
  for (const auto& row : rows) {
    // PNG puts a filter byte in front of each row; 0 means that the pixels follow unchanged.
    raw.push_back(0);
    for (uint32_t c : row) {
      for (int s = 24; s >= 0; s -= 8) raw.push_back(static_cast<uint8_t>(c >> s));
    }
  }
  std::vector<uint8_t> z = {0x78, 0x01, 0x01};  // one final stored block
  // A stored block gives its length in 16 bits and then the complement of it. The rows with their
  // filter bytes must thus stay below 65536 bytes; a 2x2 picture needs 2 * (1 + 8) = 18.
  AppendU16(z, static_cast<uint16_t>(raw.size()));
  AppendU16(z, static_cast<uint16_t>(~raw.size()));
  z.insert(z.end(), raw.begin(), raw.end());
  // The Adler-32 sum that ends a zlib stream. It covers the uncompressed bytes and, unlike the
  // block length before it, is written with the high byte first.
  uint32_t s1 = 1, s2 = 0;
  for (uint8_t c : raw) {
    s1 = (s1 + c) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  for (int s = 24; s >= 0; s -= 8) z.push_back(static_cast<uint8_t>(((s2 << 16) | s1) >> s));
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Appends one chunk: the length, the type, the data and the checksum. The length counts the data
  // alone, while the checksum covers the type and the data, so start is taken after the length has
  // been written.
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<uint8_t>(data.size() >> s));
    size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    uint32_t crc = ~Crc32(png.data() + start, png.size() - start);
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<uint8_t>(crc >> s));
  };
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {w, h}) {
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<uint8_t>(v >> s));
  }
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  chunk("IEND", {});
  return png;
}

std::vector<uint8_t> Wave() {
  // The size field in the header is 40, the file's 48 bytes less the first 8. What follows "WAVE"
  // is filler and not real sound chunks, so the tests depend on the compiler looking no further
  // than the header.
  std::vector<uint8_t> b(48, 0x11);
  const uint8_t head[] = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E'};
  std::copy(std::begin(head), std::end(head), b.begin());
  return b;
}

ModuleImage Load(const ModuleWriter& w) {
  ModuleImage image;
  // An EXPECT, because an ASSERT returns without a value and cannot stand in a function that
  // returns one. After a failure the caller still gets the image object and goes on.
  EXPECT_TRUE(image.LoadFromBytes(w.Build(true)));
  return image;
}

TEST_F(Fixtures, PaletteModuleSharesOnePaletteAndKeysOutTransparency) {
  // The first picture has red, green and its key; the second adds blue and uses red again. That
  // shows both the numbering of new colours and the sharing between pictures.
  const uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, pink = 0xFF00FF;
  Write("a.bmp", Bmp24({{red, green, pink}, {green, green, red}}));
  Write("b.bmp", Bmp24({{blue, red}}));
  Build b = CompileHere(
      "module \"Pal\"\ncredit \"c\"\nversion \"1.0\"\ncomment \"cmt\"\nconsole\nformatversion 120\n"
      "const Second = 7\nimage 3 \"a.bmp\" key #FF00FF\nimage Second \"b.bmp\"\n");
  ASSERT_TRUE(b.ok) << Joined(b.errors);
  ModuleImage m = Load(b.writer);
  EXPECT_EQ(m.ModuleName(), "Pal");
  EXPECT_EQ(m.CreditText(), "c");
  EXPECT_EQ(m.VersionText(), "1.0");
  EXPECT_EQ(m.Comment(), "cmt");
  EXPECT_TRUE(m.UsesConsole());
  EXPECT_EQ(m.HeaderWord(fmt::kFormatVersionOffset), 120);
  EXPECT_FALSE(m.IsTrueColor());
  // Entry 0 is transparent; red, green, blue in order of first appearance.
  EXPECT_EQ(m.PaletteCountInUse(), 4);
  // Entries are four bytes each: red, green, blue and a zero. The comparison starts at byte 4 to
  // leave out the transparent entry 0.
  const uint8_t* pal = m.Palette() + fmt::kPaletteEntriesOffset;
  EXPECT_EQ(std::vector<uint8_t>(pal + 4, pal + 16),
            (std::vector<uint8_t>{255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0}));
  ASSERT_EQ(m.ImageCount(), 2);
  // The pictures keep the order of the source, not of their ids, and an id may be given by a
  // constant, as Second is.
  EXPECT_EQ(m.ModuleImageIdAt(0), 3);
  EXPECT_EQ(m.ModuleImageIdAt(1), 7);
  ImageView v;
  ASSERT_TRUE(m.ModuleImageAt(0, v));
  EXPECT_EQ(v.width, 3);
  EXPECT_EQ(v.height, 2);
  EXPECT_EQ(v.bitsPerPixel, 8);
  // Bottom row first: green green red, then red green (key: transparent).
  EXPECT_EQ(std::vector<uint8_t>(v.rows, v.rows + 3), (std::vector<uint8_t>{2, 2, 1}));
  // One stride further on lies the next stored row, which is the picture's top row.
  EXPECT_EQ(std::vector<uint8_t>(v.rows + v.rowStride, v.rows + v.rowStride + 3),
            (std::vector<uint8_t>{1, 2, 0}));
  ASSERT_TRUE(m.ModuleImageAt(1, v));
  // Blue is new and gets 3, while red is still 1 from the first picture: both use the same
  // palette.
  EXPECT_EQ(std::vector<uint8_t>(v.rows, v.rows + 2), (std::vector<uint8_t>{3, 1}));
}

// A resource is named in the source's UTF-8 and found in a folder of any
// name, one whose characters cp932 lacks too.
TEST_F(Fixtures, ResourcesAreFoundInAFolderOfAnyName) {
  // The folder's name has a character outside cp932, so turning the path into that code page on
  // the way to the file would lose it.
  const std::filesystem::path folder = dir_ / std::filesystem::path(u8"Café 絵");
  std::filesystem::create_directory(folder);
  const std::vector<uint8_t> bmp = Bmp24({{0xFF0000, 0x00FF00}});
  // The stream is a temporary and closes at the end of this statement, before the compiler opens
  // the file.
  std::ofstream(folder / std::filesystem::path(u8"絵.bmp"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
  // The folder is handed to the compiler as UTF-8 bytes. path::string() would give the system's
  // own encoding instead, which on Windows may be unable to hold the name.
  const std::u8string base = folder.u8string();
  // The escapes are the UTF-8 bytes of the character in the file's name, spelled out so that they
  // do not depend on how this source file is read.
  Build b = Compile("image 0 \"\xE7\xB5\xB5.bmp\"\n", std::string(base.begin(), base.end()));
  ASSERT_TRUE(b.ok) << Joined(b.errors);
  ImageView v;
  ASSERT_TRUE(Load(b.writer).ModuleImageAt(0, v));
  EXPECT_EQ(v.width, 2);
}

TEST_F(Fixtures, TooManyColoursNameTheImage) {
  std::vector<std::vector<uint32_t>> rows(1);
  // 200 colours fit a palette on their own. The second file shifts them all by 0x010000, so none
  // is shared and the total of 400 goes past 255. The error must therefore name the second picture
  // and its line.
  for (uint32_t c = 0; c < 200; ++c) rows[0].push_back(c * 3);
  Write("first.bmp", Bmp24(rows));
  for (uint32_t& c : rows[0]) c += 0x010000;
  Write("second.bmp", Bmp24(rows));
  Build b = CompileHere("image 0 \"first.bmp\"\nimage 1 \"second.bmp\"\n");
  EXPECT_FALSE(b.ok);
  ASSERT_EQ(b.errors.size(), 1u);
  // rfind with position 0 looks only at the start, so the message may go on with further details.
  EXPECT_EQ(b.errors[0].rfind("test.pel:2:1: second.bmp: the images need more than 255 colours", 0),
            0u)
      << b.errors[0];
}

TEST_F(Fixtures, TrueColourModuleKeepsColoursAndChoosesFreeKeys) {
  // Magenta is used by the first image, so its key is the next free colour.
  Write("m.bmp", Bmp24({{0xFF0000, 0x123456}, {0xFF00FF, 0x0000FF}}));
  Write("k.bmp", Bmp24({{0x102030, 0x405060}}));
  // One picture has its key chosen by the compiler, the other names its own. The colours used in a
  // picture matter just for the first case.
  Build b = CompileHere("colors truecolor\nimage 0 \"m.bmp\"\nimage 1 \"k.bmp\" key #102030\n");
  ASSERT_TRUE(b.ok) << Joined(b.errors);
  ModuleImage m = Load(b.writer);
  ASSERT_TRUE(m.IsTrueColor());
  ImageView v;
  ASSERT_TRUE(m.ModuleImageAt(0, v));
  EXPECT_EQ(v.bitsPerPixel, 24);
  TransparencyTest key = m.ModuleTransparency(0);
  // Magenta is taken by the picture's lower left pixel. If it were the key all the same, that
  // pixel would turn transparent, so green is chosen.
  EXPECT_EQ(std::vector<uint8_t>({key.blue, key.green, key.red}),
            (std::vector<uint8_t>{0, 255, 0}));
  // Rows bottom first, pixels as blue, green, red.
  EXPECT_EQ(std::vector<uint8_t>(v.rows, v.rows + 6),
            (std::vector<uint8_t>{255, 0, 255, 255, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(v.rows + v.rowStride, v.rows + v.rowStride + 6),
            (std::vector<uint8_t>{0, 0, 255, 0x56, 0x34, 0x12}));
  key = m.ModuleTransparency(1);
  EXPECT_EQ(std::vector<uint8_t>({key.blue, key.green, key.red}),
            (std::vector<uint8_t>{0x30, 0x20, 0x10}));
}

TEST_F(Fixtures, PngAlphaIsTransparency) {
  if (!lang::CanReadPng()) GTEST_SKIP() << "this build of plw reads BMP files only";
  // Top row: opaque red, clear; bottom row: half-clear magenta, opaque blue.
  Write("p.png", Png({{0xFF0000FF, 0x12345600}, {0xFF00FF80, 0x0000FF7F}}));
  Build b = CompileHere("colors truecolor\nimage 0 \"p.png\"\n");
  ASSERT_TRUE(b.ok) << Joined(b.errors);
  ModuleImage m = Load(b.writer);
  ImageView v;
  ASSERT_TRUE(m.ModuleImageAt(0, v));
  TransparencyTest key = m.ModuleTransparency(0);
  EXPECT_EQ(std::vector<uint8_t>({key.blue, key.green, key.red}),
            (std::vector<uint8_t>{0, 255, 0}));
  // Alpha below 128 is stored in the key colour.
  EXPECT_EQ(std::vector<uint8_t>(v.rows, v.rows + 6),
            (std::vector<uint8_t>{255, 0, 255, 0, 255, 0}));
  EXPECT_EQ(std::vector<uint8_t>(v.rows + v.rowStride, v.rows + v.rowStride + 6),
            (std::vector<uint8_t>{0, 0, 255, 0, 255, 0}));
}

TEST_F(Fixtures, MenusSoundsAndIcons) {
  Write("hello.wav", Wave());
  std::vector<std::vector<uint32_t>> icon(16, std::vector<uint32_t>(16, 0xFF8000));
  Write("icon.bmp", Bmp24(icon));
  // An item with a state word, a separator, a submenu, an id that does not fit a signed 16-bit
  // number and flags given as a number: together they cover the forms that are read back below.
  Build b = CompileHere(
      "sound 5 \"hello.wav\"\nicon small2 \"icon.bmp\"\n"
      "menu 1 {\n  item 10 \"One\" checked\n  separator\n  submenu \"Sub\" {\n    item 11 \"Two\" "
      "grayed\n  }\n"
      "  item 65535 \"Last\" flags 0x100\n}\n");
  ASSERT_TRUE(b.ok) << Joined(b.errors);
  ModuleImage m = Load(b.writer);
  ASSERT_EQ(m.SoundCount(), 1);
  BlobView sound;
  ASSERT_TRUE(m.SoundByIndex(0, sound));
  // The file is stored byte for byte, header included.
  EXPECT_EQ(std::vector<uint8_t>(sound.data, sound.data + sound.size), Wave());
  EXPECT_EQ(m.SoundIndexById(5), 0);

  ASSERT_EQ(m.MenuCount(), 1);
  ByteView view = m.View();
  uint32_t record = m.MenuRecordOffset(0);
  int16_t menuId = 0;
  ASSERT_TRUE(view.ReadI16(record, menuId));
  EXPECT_EQ(menuId, 1);
  struct Seen {
    int16_t tag;
    int depth;
    int16_t id;
    uint32_t flags;
    std::string text;
  };
  std::vector<Seen> seen;
  // A menu record begins with its 16-bit id, so the entries start two bytes in. The callback
  // returns true to go on with the walk.
  ASSERT_TRUE(WalkMenuEntries(view, record + 2, [&](const MenuEntry& e) {
    Seen s{e.tag, e.depth, 0, 0, {}};
    if (e.tag != fmt::kMenuEnd)
      s.text = reinterpret_cast<const char*>(m.Bytes().data() + e.textOffset);
    // Id and flags are read for item entries alone; for the others they stay 0. A separator that
    // shows flags below is thus an item entry too.
    if (e.tag == fmt::kMenuItem) {
      view.ReadI16(e.idOffset, s.id);
      int32_t f = 0;
      view.ReadI32(e.flagsOffset, f);
      s.flags = static_cast<uint32_t>(f);
    }
    seen.push_back(s);
    return true;
  }));
  // One, the separator, Sub, Two, the end of Sub, Last, and the end of the menu itself. The end
  // marks count as entries.
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].text, "One");
  EXPECT_EQ(seen[0].id, 10);
  EXPECT_EQ(seen[0].flags, fmt::kMenuChecked);
  EXPECT_EQ(seen[1].flags, 0x800u);  // separator
  EXPECT_EQ(seen[2].tag, fmt::kMenuSubmenu);
  EXPECT_EQ(seen[2].text, "Sub");
  EXPECT_EQ(seen[3].depth, 1);
  EXPECT_EQ(seen[3].flags, fmt::kMenuGrayed);
  EXPECT_EQ(seen[4].tag, fmt::kMenuEnd);
  EXPECT_EQ(seen[5].id, -1);  // 65535 stored as 16 bits
  EXPECT_EQ(seen[5].flags, 0x100u);
  EXPECT_EQ(seen[6].tag, fmt::kMenuEnd);

  BlobView ic;
  EXPECT_FALSE(m.IconAt(fmt::kIconSmall, ic));
  ASSERT_TRUE(m.IconAt(fmt::kIconSmall2, ic));
  // A 40-byte header, 1024 bytes of colour and 64 of mask. A mask row has 16 bits, two bytes, but
  // is filled up to four.
  ASSERT_EQ(ic.size, 40u + 16 * 16 * 4 + 16 * 4);
  ByteView iv(ic.data, ic.size);
  int32_t width = 0, height = 0;
  iv.ReadI32(4, width);
  iv.ReadI32(8, height);
  EXPECT_EQ(width, 16);
  // The height in an icon's header counts the colour rows and the mask rows together, so 16 pixels
  // are written as 32.
  EXPECT_EQ(height, 32);
  // Colour rows bottom first as blue, green, red, alpha; mask all clear.
  EXPECT_EQ(std::vector<uint8_t>(ic.data + 40, ic.data + 44),
            (std::vector<uint8_t>{0x00, 0x80, 0xFF, 0xFF}));
  size_t mask = 40 + 16 * 16 * 4;
  EXPECT_EQ(std::vector<uint8_t>(ic.data + mask, ic.data + ic.size), std::vector<uint8_t>(64, 0));
}

TEST(CompilerTest, IconMaskMarksClearPixels) {
  lang::RgbaImage img;
  img.width = img.height = 16;
  // Starts fully opaque and white. Byte 3 is the alpha of the first pixel, so clearing it changes
  // the transparency and leaves red, green and blue at 0xFF.
  img.pixels.assign(16 * 16 * 4, 0xFF);
  // Top-left pixel clear: it is the first bit of the last mask row.
  img.pixels[3] = 0;
  std::vector<uint8_t> icon = lang::IconResource(img);
  size_t lastMaskRow = 40 + 16 * 16 * 4 + 15 * 4;
  // Rows run bottom first, which puts the top one last, at 40 + 1024 + 60 = 1124. The leftmost
  // pixel is the highest bit of its byte, so 0x80 marks it and nothing else in the row.
  EXPECT_EQ(icon[lastMaskRow], 0x80);
  EXPECT_EQ(icon[lastMaskRow + 1], 0x00);
  // The colour row of the same pixel, also the last of its block. Its four bytes must be zero
  // although its red, green and blue were 0xFF: the colour of a clear pixel is dropped.
  size_t topLeft = 40 + 15 * 16 * 4;
  EXPECT_EQ(std::vector<uint8_t>(icon.begin() + static_cast<ptrdiff_t>(topLeft),
                                 icon.begin() + static_cast<ptrdiff_t>(topLeft) + 4),
            std::vector<uint8_t>(4, 0));
}

TEST_F(Fixtures, ResourceFilesAreChecked) {
  Write("hello.wav", Wave());
  Write("junk.png", {1, 2, 3, 4});
  Build b = CompileHere(
      "image 0 \"junk.png\"\nimage 1 \"missing.bmp\"\nsound 1 \"hello.wav\"\nsound 1 "
      "\"hello.wav\"\n");
  EXPECT_FALSE(b.ok);
  // All three errors come from one run: a file that fails does not hide the faults after it. An
  // unreadable file is reported at the start of its statement, a repeated id at the id itself,
  // column 7.
  EXPECT_EQ(Joined(b.errors),
            "test.pel:1:1: junk.png: not a PNG or BMP file\n"
            "test.pel:2:1: missing.bmp: cannot read the file\n"
            "test.pel:4:7: the sound id 1 is used twice\n");
}

// An included file's pictures are named relative to its own folder; a file
// that is nowhere names every folder looked in, the include path's last.
TEST_F(Fixtures, IncludedFilesNameTheirOwnPicturesAndAMissingOneTheFoldersLookedIn) {
  std::filesystem::create_directories(dir_ / "lib");
  std::filesystem::create_directories(dir_ / "path");
  // The picture lies beside the included file and not in the main source's folder, so looking it
  // up from there would fail.
  Write("lib/dot.bmp", Bmp24({{0xFF0000}}));
  const std::string lib = "image 5 \"dot.bmp\"\nproc Dot() { AddPlacement(5, 0, 0) }\n";
  Write("lib/lib.pel", std::vector<uint8_t>(lib.begin(), lib.end()));
  ModuleWriter writer;
  lang::Diagnostics diag("test.pel");
  const std::vector<std::string> path = {(dir_ / "path").string()};
  EXPECT_TRUE(lang::CompileSource(
      "module \"m\"\ninclude \"lib/lib.pel\"\nevent OnLoad(ref keep: int) { Dot() }\n",
      dir_.string(), writer, diag, nullptr, nullptr, &path));
  ASSERT_EQ(writer.images.size(), 1u);

  // A second collector keeps the errors of this run apart from those of the first. The writer is
  // used again, but nothing is read from it afterwards.
  lang::Diagnostics missing("test.pel");
  EXPECT_FALSE(lang::CompileSource("module \"m\"\n\ninclude \"nowhere.pel\"\n", dir_.string(),
                                   writer, missing, nullptr, nullptr, &path));
  ASSERT_EQ(missing.Errors().size(), 1u);
  EXPECT_EQ(lang::Diagnostics::Format(missing.Errors()[0]),
            "test.pel:3:1: cannot find the included file 'nowhere.pel' (looked in " +
                dir_.string() + ", " + path[0] + ")");
}

// `image ID = mirror OTHER`: the other picture flipped left to right, in
// both colour modes: the same palette entries, its transparent pixels (so
// its region) flipped too; a mirror of a mirror or of nothing is refused.
TEST_F(Fixtures, MirroredImagesFlipPixelsAndTransparency) {
  const uint32_t k = 0xFF00FF, r = 0xFF0000, g = 0x00FF00;
  Write("arrow.bmp", Bmp24({{r, g, k}, {r, k, k}}));
  for (const char* colors : {"palette", "truecolor"}) {
    SCOPED_TRACE(colors);
    // The mirror is written before the picture it flips, so the order in the source must not
    // matter.
    Build b = CompileHere(std::string("colors ") + colors +
                          "\nimage 4 = mirror 3\nimage 3 \"arrow.bmp\" key #FF00FF\n");
    ASSERT_TRUE(b.ok) << Joined(b.errors);
    ASSERT_EQ(b.writer.images.size(), 2u);
    // The pictures stay in source order, so the mirror, though made from the other one, is the
    // first.
    const ModuleWriter::Image& mirror = b.writer.images[0];
    const ModuleWriter::Image& plain = b.writer.images[1];
    EXPECT_EQ(mirror.id, 4);
    EXPECT_EQ(mirror.width, 3);
    EXPECT_EQ(mirror.height, 2);
    const size_t bytes = std::string(colors) == "palette" ? 1 : 3;
    // A row of three pixels takes 3 bytes in a palette module, filled up to 4, and 9 in a true
    // colour one, filled up to 12.
    const size_t stride = (3 * bytes + 3) & ~size_t{3};
    for (size_t row = 0; row < 2; ++row) {
      for (size_t x = 0; x < 3; ++x) {
        for (size_t c = 0; c < bytes; ++c) {
          // Pixel x must equal pixel 2 - x of the same row. The byte c within the pixel is not
          // turned round, so a flip of whole rows of bytes, which would swap red and blue, fails
          // here.
          EXPECT_EQ(mirror.rows[row * stride + x * bytes + c],
                    plain.rows[row * stride + (2 - x) * bytes + c])
              << "row " << row << " x " << x;
        }
      }
    }
    EXPECT_EQ(mirror.key, plain.key);
  }
  // Picture 4 is a good mirror and gives no error; the mirror of it is refused at the id in column
  // 18.
  Build refused = CompileHere("image 4 = mirror 3\nimage 5 = mirror 4\nimage 3 \"arrow.bmp\"\n");
  EXPECT_EQ(Joined(refused.errors),
            "test.pel:2:18: the module has no image 4 read from a file to mirror\n");
}

TEST_F(Fixtures, ResourceFileContentsAreChecked) {
  // A RIFF file of another kind: the first four bytes are right, and the form type at byte 8 must
  // be what refuses it.
  Write("notwave.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '});
  Write("big.bmp",
        Bmp24(std::vector<std::vector<uint32_t>>(20, std::vector<uint32_t>(20, 0x808080))));
  Build b = CompileHere("sound 1 \"notwave.wav\"\nicon large \"big.bmp\"\n");
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(Joined(b.errors),
            "test.pel:1:1: notwave.wav: not a RIFF WAVE file\n"
            "test.pel:2:1: big.bmp: a large icon is 32x32 pixels, this picture is 20x20\n");
}

}  // namespace
}  // namespace pellamy

namespace pellamy {
namespace {

// ---- Deep sources ----

std::string Repeat(const std::string& s, int n) {
  std::string out;
  // The full size is known beforehand, so the text is allocated once; some of the cases below run
  // to several hundred thousand characters.
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A null error means that the body must build and run, and x is then compared. With an error
// given, x is not looked at.
struct DeepCase {
  const char* name;
  std::string body;   // statements of OnLoad; x is an int, s a string
  const char* error;  // the first error, or null when it builds
  int32_t x;          // x after OnLoad, when it builds
};

class DeepTest : public testing::TestWithParam<DeepCase> {};

// No source makes the compiler crash: long flat chains build and run
// (the engine evaluates them without recursion), nesting up to what the
// engine evaluates builds and runs, and deeper nesting is an error at the
// place where it runs over.
TEST_P(DeepTest, BuildsOrNamesThePlace) {
  const DeepCase& c = GetParam();
  Build b = Compile("module \"deep\"\nvar x: int\nvar s: string\nevent OnLoad(ref keep: int) {\n" +
                    c.body + "\n}\n");
  if (c.error) {
    ASSERT_FALSE(b.ok);
    ASSERT_FALSE(b.errors.empty());
    // Only the first error is compared; more may follow it.
    EXPECT_EQ(b.errors[0], c.error);
    return;
  }
  ASSERT_TRUE(b.ok) << Joined(b.errors);
  Host host;
  ScriptEngine engine("deep.plw", host, "deep.ini");
  // The cases call natives such as ColorRed and StringLength, so their families are registered
  // before the module is loaded and run.
  RegisterFamilyNatives(engine.Natives(), NativeFamily::Math);
  RegisterFamilyNatives(engine.Natives(), NativeFamily::String);
  ASSERT_TRUE(engine.LoadModuleBytes(b.writer.BuildImage()));
  int32_t keep = 1;
  // The event's parameter is a ref, so the argument is a pointer to a variable of the caller that
  // lives until the call is over.
  void* args[] = {&keep};
  ASSERT_TRUE(engine.RunProcedure(0, false, nullptr, nullptr, args)) << std::hex << LastErrorCode();
  EXPECT_EQ(engine.IntVars()[0], c.x);
}

// 49999 repeats and the last term make 50000. This text and the next must stand before the table,
// which copies them while it is being initialised.
const std::string kFlatSum = "x = " + Repeat("1 + ", 49999) + "1";
const std::string kFlatText = "s = " + Repeat("\"a\" + ", 49999) + "\"a\"\nx = StringLength(s)";
// 1 - (1 - (... (1 - 1) ...)): each parenthesis is one level in the engine.
std::string Nested(int n) { return "x = " + Repeat("1 - (", n) + "1 - 1" + Repeat(")", n); }

// The limits are met from both sides. A native call counts 3 levels: 666 of them give 1998 and
// build, 667 give 2001. A text in parentheses counts 6, so 334 give 2004. Columns follow from the
// length of the repeated piece: after "x = " the 2001st parenthesis is at 4 + 2001 = 2005, and the
// 667th "ColorRed(" starts at 4 + 666 * 9 + 1 = 5999. Nested(2000) gives 0, because the innermost
// 1 - 1 is 0 and an even number of subtractions from 1 leads back to it.
const DeepCase kDeepCases[] = {
    {"flat_sum_of_50000_terms", kFlatSum, nullptr, 50000},
    {"flat_text_of_50000_parts", kFlatText, nullptr, 50000},
    {"flat_constant", "x = " + Repeat("7 - 1 + ", 20000) + "0", nullptr, 120000},
    {"nesting_the_engine_evaluates", Nested(2000), nullptr, 0},
    {"natives_the_engine_evaluates", "x = " + Repeat("ColorRed(", 666) + "5" + Repeat(")", 666),
     nullptr, 5},
    {"parentheses_past_the_written_limit", "x = " + Repeat("(", 2001) + "1" + Repeat(")", 2001),
     "test.pel:5:2005: expressions nested too deeply (at most 2000 levels)", 0},
    {"100000_parentheses", "x = " + Repeat("(", 100000) + "1" + Repeat(")", 100000),
     "test.pel:5:2005: expressions nested too deeply (at most 2000 levels)", 0},
    {"100000_signs", "x = " + Repeat("-", 100000) + "x",
     "test.pel:5:2005: expressions nested too deeply (at most 2000 levels)", 0},
    {"natives_past_the_engine", "x = " + Repeat("ColorRed(", 667) + "5" + Repeat(")", 667),
     "test.pel:5:5999: this expression nests deeper than the engine evaluates (2000 levels; a "
     "native call counts 3, a text expression in parentheses 6)",
     0},
    {"texts_past_the_engine", "s = " + Repeat("\"a\" + (", 334) + "s" + Repeat(")", 334),
     "test.pel:5:2336: this expression nests deeper than the engine evaluates (2000 levels; a "
     "native call counts 3, a text expression in parentheses 6)",
     0},
    {"blocks", Repeat("if x { ", 20000) + Repeat("}", 20000),
     "test.pel:5:6999: blocks nested too deeply (at most 1000 levels)", 0},
};

INSTANTIATE_TEST_SUITE_P(Sources, DeepTest, testing::ValuesIn(kDeepCases),
                         [](const testing::TestParamInfo<DeepCase>& i) {
                           // Uses the case's name, as the bodies are far too long to tell the
                           // cases apart in a test report.
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace pellamy
