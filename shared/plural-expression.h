// The plural expression of a message catalogue ("plural=" in its header) as
// Boost.Locale 1.74's reader takes it. The reader evaluates the expression
// itself, for the n of every plural lookup, in 32-bit int that wraps around,
// and guards only x / 0 and x % 0 (both give 0): the smallest int divided by
// -1, or its remainder by -1, raises SIGFPE and ends the process. The
// translator's locale is the whole process's, and any user of the library
// may ask it for a plural, so a catalogue whose expression could do that for
// some n is not used.
//
// The reader's grammar is C's:
//   ?:                        right to left, loosest; the middle is any expression
//   ||  &&  |  ^  &           left to right, in this order, tightest last
//   == !=    < > <= >=    << >>    + -    * / %    (each level left to right)
//   - ! ~                     unary, tightest
//   n, a number, ( expression )
// n is the int the lookup is given, any value. A number is a digit and what
// strtol with base 0 takes from it (decimal, 0 octal, 0x hex), beyond
// LONG_MAX taken as LONG_MAX, then cut to 32 bits: 2147483648 is the
// smallest int, 0xffffffff is -1. Blanks are spaces and tabs. Anything else
// (another character, a missing operand or bracket, text after the end)
// makes the reader ignore the whole expression and take n != 1 instead.
// && and || evaluate their right side only when needed, ?: one branch.
#ifndef HX420_SHARED_PLURAL_EXPRESSION_H
#define HX420_SHARED_PLURAL_EXPRESSION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {
namespace lang {

// The longest plural expression taken: the reader parses and evaluates it by
// recursion, one level per bracket or operator, and a deep one overflows the
// stack. Real ones are below 100.
const std::size_t CATALOGUE_PLURAL_MAX = 256;

// One operation of a plural expression, or an operand.
struct S_PluralNode {
  // "n"; empty for a number; "-", "!" or "~" with one operand; a binary
  // operator ("%", "<=", "&&", ...) with two; "?" with three.
  std::string op;
  int32_t value = 0;  // a number's value, as the reader takes it
  std::vector<S_PluralNode> operands;
};

// Reads an expression (the text after "plural=", up to where the reader ends
// it) into tree as the reader reads it; false when the reader ignores it.
bool ReadPluralExpression(const std::string& text, S_PluralNode& tree);

// The tree with every operation in brackets and the numbers in decimal, which
// the reader reads back as the same tree: "((n % 10) == 1)".
std::string PluralExpressionText(const S_PluralNode& tree);

// Why a catalogue with this plural expression cannot be used, or an empty
// text when it can: longer than CATALOGUE_PLURAL_MAX; a division or a
// remainder whose divisor may be -1 while its dividend may be the smallest
// int, for some n (each operation is bounded over every n, a sum, a
// difference or a product that may wrap by the whole int range, both sides of
// && and || and both branches of ?: as if they ran); or unreadable while it
// holds a '/' or a '%'. The reader ignores an unreadable expression too, so
// one without a division is harmless however it is read, but one with a
// division is not taken on the strength of this reading alone.
std::string PluralExpressionFault(const std::string& text);

}  // namespace lang
}  // namespace ostrel

#endif
