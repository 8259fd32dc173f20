// Constant folding against the engine: for every operator, every pair (or
// triple) of operand kinds and a set of edge operands, `const K = a OP b`
// folded by the compiler, and `a OP b` written with literals in the code
// (folded where it stands), must be the value and kind that the engine
// gives for the same expression computed from variables at run time; a
// constant division by zero must be refused exactly where the run divides
// by zero.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "base/last_error.h"
#include "engine/script_engine.h"
#include "module/module_writer.h"
#include "tools/plw/compiler/compiler.h"

namespace pellamy {
namespace {

// One operand: its literal as the source writes it, and the variable that
// holds the same value at run time.
struct Operand {
  std::string literal;
  std::string variable;
  char kind;  // 'i' int, 'u' uint, 'r' real, 's' string
};

std::string RealLiteral(float v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  std::string s = buf;
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string TextLiteral(const std::string& bytes) {
  std::string s = "\"";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      s += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    }
  }
  return s + "\"";
}

struct Operands {
  std::vector<Operand> all, ranged;
  std::string declarations, assignments;

  void Add(char kind, const std::string& literal, const char* type, bool inRanges) {
    Operand o{literal, std::string(1, kind) + std::to_string(all.size()), kind};
    declarations += "var " + o.variable + ": " + type + "\n";
    assignments += "  " + o.variable + " = " + literal + "\n";
    all.push_back(o);
    if (inRanges) ranged.push_back(o);
  }

  Operands() {
    const int64_t ints[] = {0, 1, -1, 2, 7, -7, 31, 32, 33, INT32_MIN, INT32_MAX};
    for (int64_t v : ints) {
      Add('i', std::to_string(v), "int", v == -1 || v == 0 || v == 7 || v == INT32_MIN);
    }
    const uint32_t uints[] = {0, 1, 7, 31, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
    for (uint32_t v : uints) {
      Add('u', std::to_string(v) + "u", "uint", v == 0 || v == 7 || v == 0xFFFFFFFFu);
    }
    const float reals[] = {0.0f,  -0.0f,       0.5f,    -2.5f,          3.0f,
                           -7.0f, 16777216.0f, 3.4e38f, 1.17549435e-38f};
    for (float v : reals) {
      Add('r', (std::signbit(v) ? "-" : "") + RealLiteral(std::fabs(v)), "real",
          v == 0.5f || (v == 0.0f && std::signbit(v)) || v == 3.4e38f);
    }
    const char* texts[] = {"", "a", "ab", "b", "\xFF"};
    for (const char* v : texts) Add('s', TextLiteral(v), "string", true);
  }
};

// A case: the constant's expression over literals and the same expression
// over variables.
struct Case {
  std::string folded, computed;
  bool text;  // the result is a text
};

std::string Between(const Operand& a, const char* op, const Operand& b, bool literal) {
  const std::string& x = literal ? a.literal : a.variable;
  const std::string& y = literal ? b.literal : b.variable;
  return "(" + x + ") " + op + " (" + y + ")";
}

std::vector<Case> AllCases(const Operands& ops) {
  std::vector<Case> cases;
  const char* numeric[] = {"||", "&&", "|",  "^",  "&", "==", "!=", "<", ">",
                           "<=", ">=", "<<", ">>", "+", "-",  "*",  "/", "%"};
  for (const char* op : numeric) {
    const bool logical = std::string(op) == "||" || std::string(op) == "&&";
    for (const Operand& a : ops.all) {
      for (const Operand& b : ops.all) {
        if ((a.kind == 's' || b.kind == 's') && !logical) continue;
        cases.push_back({Between(a, op, b, true), Between(a, op, b, false), false});
      }
    }
  }
  const char* textual[] = {"+", "==", "!=", "<", ">", "<=", ">="};
  for (const char* op : textual) {
    for (const Operand& a : ops.all) {
      for (const Operand& b : ops.all) {
        if (a.kind != 's' || b.kind != 's') continue;
        cases.push_back({Between(a, op, b, true), Between(a, op, b, false), true});
      }
    }
  }
  // The range test: three numbers of any kinds, or three texts.
  for (const Operand& a : ops.ranged) {
    for (const Operand& b : ops.ranged) {
      for (const Operand& c : ops.ranged) {
        const int texts = (a.kind == 's') + (b.kind == 's') + (c.kind == 's');
        if (texts != 0 && texts != 3) continue;
        auto range = [&](bool literal) {
          auto v = [&](const Operand& o) { return "(" + (literal ? o.literal : o.variable) + ")"; };
          return v(a) + " in " + v(b) + " .. " + v(c);
        };
        cases.push_back({range(true), range(false), texts == 3});
      }
    }
  }
  const char* prefixes[] = {"-", "+", "!", "~", "int", "uint", "real", "asint", "asuint"};
  for (const char* op : prefixes) {
    for (const Operand& a : ops.all) {
      if (a.kind == 's' && std::string(op) != "!") continue;
      cases.push_back({std::string(op) + "(" + a.literal + ")",
                       std::string(op) + "(" + a.variable + ")", false});
    }
  }
  return cases;
}

// A number's bits and kind, found by the engine from the value alone: a
// real gives a non-zero half of (v - v + 1), an unsigned -1 is above 0.
std::string Probes(const std::string& i, const std::string& v, char side) {
  const std::string e = "(" + v + ")";
  return std::string("  ") + side + "b[" + i + "] = asuint(" + e + ")\n  " + side + "k[" + i +
         "] = ((" + e + " - " + e + " + 1) / 2 != 0) * 4 + (" + e + " - " + e +
         " - 1 > 0) * 2 + 1\n";
}

std::string KindName(int32_t code) {
  switch (code) {
    case 1:
      return "int";
    case 3:
      return "uint";
    case 5:
      return "real";
    default:
      return "kind code " + std::to_string(code);
  }
}

TEST(ConstantFoldingTest, EveryOperatorFoldsAsTheEngineComputesIt) {
  const Operands ops;
  const std::vector<Case> cases = AllCases(ops);
  const std::string n = std::to_string(cases.size());

  // The constants come first, one per line, so that the lines of the
  // constants the compiler refuses name their cases.
  auto source = [&](const std::set<size_t>& refused) {
    std::string s = "module \"folding\"\n";
    for (size_t i = 0; i < cases.size(); ++i) {
      s += refused.count(i) ? "\n" : "const K" + std::to_string(i) + " = " + cases[i].folded + "\n";
    }
    s += ops.declarations;
    s += "var rb, cb, fb: uint[" + n + "]\nvar rk, ck, fk: int[" + n +
         "]\nvar rs, cs, fs: string[" + n + "]\n";
    s += "proc Operands() {\n" + ops.assignments + "}\n";
    s += "proc Run() {\n";
    for (size_t i = 0; i < cases.size(); ++i) {
      if (refused.count(i)) continue;
      const std::string k = std::to_string(i);
      if (cases[i].text) {
        s += "  rs[" + k + "] = " + cases[i].computed + "\n  cs[" + k + "] = K" + k + "\n  fs[" +
             k + "] = " + cases[i].folded + "\n";
      } else {
        s += Probes(k, cases[i].computed, 'r') + Probes(k, "K" + k, 'c') +
             Probes(k, cases[i].folded, 'f');
      }
    }
    s += "}\n";
    for (size_t i : refused) {
      s += "proc Z" + std::to_string(i) + "() {\n" + Probes("0", cases[i].computed, 'r') + "}\n";
    }
    return s;
  };

  // First pass: which constants are refused, and why.
  std::set<size_t> refused;
  {
    ModuleWriter w;
    lang::Diagnostics diag("fold.pel");
    lang::CompileSource(source({}), "", w, diag);
    for (const lang::Diagnostic& d : diag.Errors()) {
      // Uses of a refused constant are unknown names further down.
      const size_t i = static_cast<size_t>(d.at.line) - 2;
      if (d.at.line < 2 || i >= cases.size()) continue;
      ASSERT_EQ(d.message, "division by zero in a constant") << "const K = " << cases[i].folded;
      refused.insert(i);
    }
  }
  ASSERT_FALSE(refused.empty());  // the table holds zero divisors

  ModuleWriter w;
  lang::Diagnostics diag("fold.pel");
  ASSERT_TRUE(lang::CompileSource(source(refused), "", w, diag))
      << lang::Diagnostics::Format(diag.Errors().front());
  Host host;
  ScriptEngine engine("fold.plw", host, "fold.ini");
  ASSERT_TRUE(engine.LoadModuleBytes(w.BuildImage()));
  ASSERT_TRUE(engine.RunProcedure(0));
  ASSERT_TRUE(engine.RunProcedure(1))
      << "a case divided by zero at run time: 0x" << std::hex << LastErrorCode();

  const std::vector<uint32_t>& uints = engine.UIntVars();
  const std::vector<int32_t>& ints = engine.IntVars();
  const std::vector<std::string>& texts = engine.StringVars();
  const size_t count = cases.size();
  // Module variables in declaration order: the int operands first, then the
  // arrays (rb, cb, fb; rk, ck, fk; rs, cs, fs) after the operands of each
  // kind.
  const size_t intBase = ints.size() - 3 * count, uintBase = uints.size() - 3 * count;
  const size_t textBase = texts.size() - 3 * count;
  std::string differences;
  size_t different = 0;
  for (size_t i = 0; i < count; ++i) {
    if (refused.count(i)) continue;
    bool same;
    std::string seen;
    if (cases[i].text) {
      const std::string& run = texts[textBase + i];
      const std::string& folded = texts[textBase + count + i];
      const std::string& inCode = texts[textBase + 2 * count + i];
      same = run == folded && run == inCode;
      seen = "run " + TextLiteral(run) + ", folded " + TextLiteral(folded) + ", in the code " +
             TextLiteral(inCode);
    } else {
      const uint32_t rb = uints[uintBase + i], cb = uints[uintBase + count + i],
                     fb = uints[uintBase + 2 * count + i];
      const int32_t rk = ints[intBase + i], ck = ints[intBase + count + i],
                    fk = ints[intBase + 2 * count + i];
      same = rb == cb && rk == ck && rb == fb && rk == fk;
      char buf[160];
      std::snprintf(buf, sizeof buf,
                    "run 0x%08" PRIX32 " %s, folded 0x%08" PRIX32 " %s, in the code 0x%08" PRIX32
                    " %s",
                    rb, KindName(rk).c_str(), cb, KindName(ck).c_str(), fb, KindName(fk).c_str());
      seen = buf;
    }
    if (!same && ++different <= 20) differences += cases[i].folded + ": " + seen + "\n";
  }
  EXPECT_EQ(different, 0u) << "of " << count << " cases:\n" << differences;

  // A refused constant is a division that fails at run time too.
  for (size_t i : refused) {
    const int32_t index = static_cast<int32_t>(std::distance(refused.begin(), refused.find(i))) + 2;
    EXPECT_FALSE(engine.RunProcedure(index)) << cases[i].computed;
    EXPECT_EQ(LastErrorCode(), kErrorDivisionByZero) << cases[i].computed;
  }
}

}  // namespace
}  // namespace pellamy
