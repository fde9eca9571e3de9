#include "shared/plural-expression.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace ostrel {
namespace lang {

namespace {

// The binary operators by level, loosest first (?: is looser still).
const char* const kLevels[][4] = {
    {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="},
    {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"},
};
const int kLevelCount = sizeof kLevels / sizeof kLevels[0];

// Operators of two characters, which are read before one of their first.
const char* const kPairs[] = {"==", "!=", "<=", ">=", "<<", ">>", "&&", "||"};
const char kSingles[] = "!~-+*/%<>&|^?:()";

// The value of a digit of base 16 at most, or 99.
int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// The reader's recursive descent: one token ahead.
class C_Reader {
 public:
  explicit C_Reader(const std::string& text) : m_Text(text), m_At(0) { Next(); }

  bool AtEnd() const { return m_Kind == E_Kind::End; }

  bool Expression(S_PluralNode& node) {
    if (!Binary(0, node)) return false;
    if (!Is("?")) return true;
    Next();
    S_PluralNode choice;
    choice.op = "?";
    choice.operands.resize(3);
    choice.operands[0] = std::move(node);
    if (!Expression(choice.operands[1]) || !Is(":")) return false;
    Next();
    if (!Expression(choice.operands[2])) return false;
    node = std::move(choice);
    return true;
  }

 private:
  enum class E_Kind { End, N, Number, Operator, Unknown };

  // Operators of level loosest and tighter, each level left to right.
  bool Binary(int loosest, S_PluralNode& node) {
    if (!Unary(node)) return false;
    for (int level = Level(); level >= loosest; level = Level()) {
      S_PluralNode joined;
      joined.op = m_Op;
      Next();
      joined.operands.resize(2);
      if (!Binary(level + 1, joined.operands[1])) return false;
      joined.operands[0] = std::move(node);
      node = std::move(joined);
    }
    return true;
  }

  bool Unary(S_PluralNode& node) {
    std::string prefixes;
    while (Is("-") || Is("!") || Is("~")) {
      prefixes += m_Op;
      Next();
    }
    if (!Operand(node)) return false;
    for (auto p = prefixes.rbegin(); p != prefixes.rend(); ++p) {
      S_PluralNode applied;
      applied.op = std::string(1, *p);
      applied.operands.push_back(std::move(node));
      node = std::move(applied);
    }
    return true;
  }

  bool Operand(S_PluralNode& node) {
    if (m_Kind == E_Kind::N || m_Kind == E_Kind::Number) {
      node.op = m_Kind == E_Kind::N ? "n" : "";
      node.value = m_Value;
      Next();
      return true;
    }
    if (!Is("(")) return false;
    Next();
    if (!Expression(node) || !Is(")")) return false;
    Next();
    return true;
  }

  bool Is(const char* op) const { return m_Kind == E_Kind::Operator && m_Op == op; }

  // The level of the binary operator ahead, or -1.
  int Level() const {
    if (m_Kind != E_Kind::Operator) return -1;
    for (int level = 0; level < kLevelCount; ++level) {
      for (const char* op : kLevels[level]) {
        if (op && m_Op == op) return level;
      }
    }
    return -1;
  }

  void Next() {
    while (m_At < m_Text.size() && (m_Text[m_At] == ' ' || m_Text[m_At] == '\t')) ++m_At;
    m_Op.clear();
    if (m_At == m_Text.size()) {
      m_Kind = E_Kind::End;
      return;
    }
    const char c = m_Text[m_At];
    if (c >= '0' && c <= '9') {
      m_Kind = E_Kind::Number;
      m_Value = Number();
      return;
    }
    if (c == 'n') {
      m_Kind = E_Kind::N;
      ++m_At;
      return;
    }
    for (const char* pair : kPairs) {
      if (m_Text.compare(m_At, 2, pair) == 0) {
        m_Kind = E_Kind::Operator;
        m_Op = pair;
        m_At += 2;
        return;
      }
    }
    if (std::char_traits<char>::find(kSingles, sizeof kSingles - 1, c)) {
      m_Kind = E_Kind::Operator;
      m_Op = c;
      ++m_At;
      return;
    }
    m_Kind = E_Kind::Unknown;
  }

  // The number at m_At as strtol with base 0 takes it (a "0x" without a hex
  // digit after it is the number 0 and an "x"), cut to 32 bits.
  int32_t Number() {
    unsigned base = 10;
    if (m_Text[m_At] == '0') {
      base = 8;
      if (m_At + 2 < m_Text.size() && (m_Text[m_At + 1] == 'x' || m_Text[m_At + 1] == 'X') &&
          Digit(m_Text[m_At + 2]) < 16) {
        base = 16;
        m_At += 2;
      }
    }
    const uint64_t most = LONG_MAX;
    uint64_t value = 0;
    for (unsigned d; m_At < m_Text.size() && (d = Digit(m_Text[m_At])) < base; ++m_At) {
      value = value > (most - d) / base ? most : value * base + d;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }

  const std::string& m_Text;
  std::size_t m_At;
  E_Kind m_Kind = E_Kind::End;
  std::string m_Op;
  int32_t m_Value = 0;
};

// The values an operation can take over every n: lo..hi, within int.
struct S_Range {
  int64_t lo, hi;
  bool Holds(int64_t v) const { return lo <= v && v <= hi; }
};
const S_Range kAll = {INT32_MIN, INT32_MAX};
const S_Range kTruth = {0, 1};

// lo..hi, or the whole int range when it wraps.
S_Range Wrapped(int64_t lo, int64_t hi) {
  return lo < INT32_MIN || hi > INT32_MAX ? kAll : S_Range{lo, hi};
}

S_Range Hull(S_Range a, S_Range b) { return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)}; }

// x / y or x % y over both ranges, as the reader computes them (0 for a
// divisor of 0), when the smallest int is not divided by -1. Truncating
// division is monotonic in each side while the divisor keeps its sign, so
// the corners of each sign's part bound the quotient; a remainder has the
// dividend's sign and is smaller than the divisor.
S_Range Divided(char op, S_Range x, S_Range y) {
  bool any = y.Holds(0);
  S_Range result = {0, 0};
  const S_Range parts[] = {{y.lo, std::min<int64_t>(y.hi, -1)}, {std::max<int64_t>(y.lo, 1), y.hi}};
  for (const S_Range& part : parts) {
    if (part.lo > part.hi) continue;
    S_Range r;
    if (op == '/') {
      const int64_t q[] = {x.lo / part.lo, x.lo / part.hi, x.hi / part.lo, x.hi / part.hi};
      r = {*std::min_element(q, q + 4), *std::max_element(q, q + 4)};
    } else {
      const int64_t most = std::max(-part.lo, part.hi) - 1;  // |y| - 1 at its largest
      r = {x.lo < 0 ? std::max(x.lo, -most) : 0, x.hi > 0 ? std::min(x.hi, most) : 0};
    }
    result = any ? Hull(result, r) : r;
    any = true;
  }
  return result;
}

// The smallest 2^k - 1 at or above v >= 0: the bound of v | w and v ^ w.
int64_t Ones(int64_t v) {
  int64_t ones = 0;
  while (ones < v) ones = ones * 2 + 1;
  return ones;
}

// Bounds every operation of a tree over every n and notes a division that
// may take the smallest int by -1.
class C_Bounds {
 public:
  bool MayTrap() const { return m_MayTrap; }

  S_Range Of(const S_PluralNode& node) {
    const std::string& op = node.op;
    if (op == "n") return kAll;
    if (op.empty()) return {node.value, node.value};
    std::vector<S_Range> r;
    for (const S_PluralNode& operand : node.operands) r.push_back(Of(operand));
    if (op == "?") return Hull(r[1], r[2]);
    if (r.size() == 1) {
      if (op == "-") return Wrapped(-r[0].hi, -r[0].lo);
      if (op == "~") return {-r[0].hi - 1, -r[0].lo - 1};
      return kTruth;  // !
    }
    const S_Range a = r[0], b = r[1];
    if (op == "+") return Wrapped(a.lo + b.lo, a.hi + b.hi);
    if (op == "-") return Wrapped(a.lo - b.hi, a.hi - b.lo);
    if (op == "*") {
      const int64_t p[] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
      return Wrapped(*std::min_element(p, p + 4), *std::max_element(p, p + 4));
    }
    if (op == "/" || op == "%") {
      if (a.Holds(INT32_MIN) && b.Holds(-1)) {
        m_MayTrap = true;
        return kAll;
      }
      return Divided(op[0], a, b);
    }
    if (op == ">>") {
      // The count is taken modulo 32; a shift by 0 to 31 is monotonic in
      // either side.
      if (b.lo < 0 || b.hi > 31) return {std::min<int64_t>(a.lo, 0), std::max<int64_t>(a.hi, 0)};
      return {std::min(a.lo >> b.lo, a.lo >> b.hi), std::max(a.hi >> b.lo, a.hi >> b.hi)};
    }
    if (op == "&") {
      if (a.lo >= 0 && b.lo >= 0) return {0, std::min(a.hi, b.hi)};
      if (a.lo >= 0) return {0, a.hi};
      if (b.lo >= 0) return {0, b.hi};
      return kAll;
    }
    if (op == "|" || op == "^") {
      return a.lo >= 0 && b.lo >= 0 ? S_Range{0, Ones(std::max(a.hi, b.hi))} : kAll;
    }
    if (op == "<<") return kAll;
    return kTruth;  // comparisons, && and ||
  }

 private:
  bool m_MayTrap = false;
};

}  // namespace

bool ReadPluralExpression(const std::string& text, S_PluralNode& tree) {
  C_Reader reader(text);
  S_PluralNode read;
  if (!reader.Expression(read) || !reader.AtEnd()) return false;
  tree = std::move(read);
  return true;
}

std::string PluralExpressionText(const S_PluralNode& tree) {
  const std::vector<S_PluralNode>& o = tree.operands;
  switch (o.size()) {
    case 0:
      return tree.op.empty() ? std::to_string(tree.value) : tree.op;
    case 1:
      return tree.op + PluralExpressionText(o[0]);
    case 2:
      return "(" + PluralExpressionText(o[0]) + " " + tree.op + " " + PluralExpressionText(o[1]) + ")";
    default:
      return "(" + PluralExpressionText(o[0]) + " ? " + PluralExpressionText(o[1]) + " : " +
             PluralExpressionText(o[2]) + ")";
  }
}

std::string PluralExpressionFault(const std::string& text) {
  if (text.size() > CATALOGUE_PLURAL_MAX) {
    return "plural expression longer than " + std::to_string(CATALOGUE_PLURAL_MAX) + " bytes";
  }
  S_PluralNode tree;
  if (!ReadPluralExpression(text, tree)) {
    if (text.find_first_of("/%") == std::string::npos) return std::string();
    return "unreadable plural expression with a division";
  }
  C_Bounds bounds;
  bounds.Of(tree);
  return bounds.MayTrap() ? "plural expression may divide the smallest integer by -1" : std::string();
}

}  // namespace lang
}  // namespace ostrel
