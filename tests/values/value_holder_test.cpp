// Typed values: storage, ownership of number lists, strings in own and
// caller buffers, copies and conversions between data types.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/exceptions.h"
#include "shared/structs/xml/shared-string.h"
#include "shared/structs/xml/value-holder.h"

// Array releases of one watched address are counted and skipped, so that a
// holder releasing an array it does not own fails a test instead of crashing.
namespace {
const void* g_Watched = nullptr;
int g_WatchedReleases = 0;
}  // namespace

void* operator new[](std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void operator delete[](void* p) noexcept {
  if (p != nullptr && p == g_Watched) {
    ++g_WatchedReleases;
    return;
  }
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

namespace {

using ostrel::C_MsgException;
using ostrel::C_SharedString;
using ostrel::C_ValueHolder;
using T_ValueHolder = C_ValueHolder::T_ValueHolder;

const E_MEASUnitID kNoUnit = static_cast<E_MEASUnitID>(0);
const E_DataTypes kOtherType = static_cast<E_DataTypes>(99);  // a type without a meaning

std::vector<long> ListOf(const C_ValueHolder& h) {
  const C_ValueHolder::T_ListNumber& l = h.PtrConst()->ListNumber;
  return std::vector<long>(l.List, l.List + l.Count);
}

// Runs f and returns the number and text of the C_MsgException it throws.
template <typename F>
std::pair<int, std::string> Thrown(F f) {
  try {
    f();
  } catch (C_MsgException& e) {
    return {e.err(), e.what()};
  }
  return {0, "nothing thrown"};
}

// ---- strings ----

TEST(SharedString, OwnBufferGrowsButNeverShrinks) {
  C_SharedString s;
  EXPECT_EQ(s.String(), "");
  s.String("abc");
  EXPECT_EQ(s.Size(), 4u);
  s.String("de");
  EXPECT_EQ(s.Size(), 4u);
  EXPECT_EQ(s.String(), "de");
  s.String("hello");
  EXPECT_EQ(s.Size(), 6u);
  EXPECT_EQ(s.String(), "hello");
  s.MemClear();
  EXPECT_EQ(s.String(), "");
  EXPECT_EQ(s.Size(), 6u);
  s = std::string("again");
  EXPECT_EQ(s.String(), "again");
}

TEST(SharedString, CallerBufferCutsAndTerminates) {
  char buffer[8];
  memset(buffer, 'x', sizeof(buffer));
  C_SharedString s(buffer, sizeof(buffer));
  s = "abcdefghij";
  EXPECT_EQ(std::string(buffer, 8), std::string("abcdefg\0", 8));
  EXPECT_EQ(s.String(), "abcdefg");
  s = "ab";  // the rest of the buffer is NUL-filled
  EXPECT_EQ(std::string(buffer, 8), std::string("ab\0\0\0\0\0\0", 8));

  // The caller may fill the buffer without a terminator: it is never read past its end.
  memset(buffer, 'y', sizeof(buffer));
  EXPECT_EQ(s.String(), "yyyyyyyy");
}

TEST(SharedString, CopiesHaveTheirOwnBuffer) {
  char buffer[8] = "shared";
  C_SharedString shared(buffer, sizeof(buffer));
  C_SharedString copy(shared);
  EXPECT_FALSE(copy.IsShared());
  copy = "other";
  EXPECT_STREQ(buffer, "shared");

  C_SharedString own(std::string("own"));
  own.CharPtr(buffer, sizeof(buffer));  // releases the own buffer
  EXPECT_TRUE(own.IsShared());
  EXPECT_EQ(own.String(), "shared");
  own = copy;
  EXPECT_STREQ(buffer, "other");
}

TEST(SharedString, RefusesMissingOrEmptyBuffers) {
  char buffer[4] = "abc";
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* text;
  };
  C_SharedString s(std::string("kept"));
  const Case cases[] = {
      {"null buffer", [] { C_SharedString x(nullptr, 8); },
       "Cannot create shared string with null pointer"},
      {"size 0", [&] { C_SharedString x(buffer, 0); }, "Cannot create shared string with size 0"},
      {"CharPtr null", [&] { s.CharPtr(nullptr, 4); },
       "Cannot create shared string with null pointer"},
      {"CharPtr size 0", [&] { s.CharPtr(buffer, 0); }, "Cannot create shared string with size 0"},
      {"assign null", [&] { s = static_cast<const char*>(nullptr); },
       "Cannot copy string from null pointer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto thrown = Thrown(c.call);
    EXPECT_EQ(thrown.first, -1);
    // The text ends in the source file's base name and the line.
    EXPECT_EQ(thrown.second.rfind(std::string(c.text) + " shared-string.cpp:", 0), 0u)
        << thrown.second;
  }
  // Refused calls leave the string as it was.
  EXPECT_FALSE(s.IsShared());
  EXPECT_EQ(s.String(), "kept");
  EXPECT_STREQ(buffer, "abc");
}

TEST(ValueHolderString, TextOnlyForStringHolders) {
  C_ValueHolder h(DATATYPE_Int8A, kNoUnit);
  h.StrCpy(static_cast<const char*>(nullptr));
  EXPECT_EQ(h.Type(), DATATYPE_Int8A);
  EXPECT_EQ(h.String(), "");
  h.StrCpy(std::string("text"));
  EXPECT_EQ(h.Type(), DATATYPE_String);
  EXPECT_EQ(h.String(), "text");
  h.StrCpy(static_cast<const char*>(nullptr));
  EXPECT_EQ(h.String(), "text");
  h.Type(DATATYPE_Int32A);
  EXPECT_EQ(h.String(), "");  // the text stays, but is not this type's value

  C_ValueHolder other(DATATYPE_UInt8, kNoUnit);
  other.StrCpy(h);  // takes the text whatever h's type
  EXPECT_EQ(other.Type(), DATATYPE_String);
  EXPECT_EQ(other.String(), "text");

  char record[6] = {0};
  other.StringShared(record, sizeof(record));
  EXPECT_EQ(other.String(), "");
  other.StrCpy("longer than six");
  EXPECT_STREQ(record, "longe");
  EXPECT_THROW(other.StringShared(nullptr, 4), C_MsgException);
  EXPECT_THROW(other.StringShared(record, 0), C_MsgException);
  EXPECT_STREQ(record, "longe");
}

// ---- storage ----

TEST(ValueHolderStorage, OwnOrCallerStorage) {
  C_ValueHolder own(DATATYPE_Int32A, MEASUNIT_Volt, nullptr);
  EXPECT_FALSE(own.IsShared());
  own.MakeShared(true);  // without a caller's storage Ptr() stays on the own one
  own.Ptr()->Int32 = 5;
  EXPECT_EQ(own.PtrConst()->Int32, 5);

  T_ValueHolder record;
  memset(&record, 0, sizeof(record));
  C_ValueHolder shared(DATATYPE_Int32A, MEASUNIT_Volt, &record);
  EXPECT_TRUE(shared.IsShared());
  shared.Ptr()->Int32 = -9;
  EXPECT_EQ(record.Int32, -9);
  shared.MakeShared(false);
  EXPECT_NE(shared.Ptr(), &record);
  EXPECT_EQ(shared.Ptr()->Int32, 0);  // the own storage started zeroed

  shared.Ptr(static_cast<void*>(nullptr));
  EXPECT_FALSE(shared.IsShared());
  shared.Ptr(static_cast<void*>(&record));
  EXPECT_EQ(shared.Ptr(), &record);

  T_ValueHolder value;
  memset(&value, 0, sizeof(value));
  value.Int16 = 77;
  shared.Construct(DATATYPE_Int16A, value, MEASUNIT_Percent);
  EXPECT_FALSE(shared.IsShared());
  EXPECT_EQ(shared.Type(), DATATYPE_Int16A);
  EXPECT_EQ(shared.Unit(), MEASUNIT_Percent);
  EXPECT_EQ(shared.Ptr()->Int16, 77);
  shared.Construct(DATATYPE_Int16B, &record, MEASUNIT_Volt);
  EXPECT_EQ(shared.Ptr(), &record);
  shared.MakeShared(false);
  EXPECT_EQ(shared.Ptr()->Int16, 0);  // Construct on a caller's storage zeroes the own one
}

TEST(ValueHolderStorage, EqualityComparesTypeAndUnitOnly) {
  C_ValueHolder a(DATATYPE_Int32A, MEASUNIT_Volt);
  C_ValueHolder b(DATATYPE_Int32A, MEASUNIT_Volt);
  a.Ptr()->Int32 = 1;
  b.Ptr()->Int32 = 2;
  EXPECT_TRUE(a == b);
  b.Unit(MEASUNIT_Percent);
  EXPECT_FALSE(a == b);
  b.Unit(MEASUNIT_Volt);
  b.Type(DATATYPE_Int32B);
  EXPECT_FALSE(a == b);
}

// ---- number lists ----

class NumberList : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Watched = caller;
    g_WatchedReleases = 0;
  }
  void TearDown() override {
    g_Watched = nullptr;
    EXPECT_EQ(g_WatchedReleases, 0) << "the caller's array was released";
  }
  long caller[5] = {1, 2, 3, 4, 5};
};

TEST_F(NumberList, UnsharedHolderCopiesIntoItsOwnArray) {
  C_ValueHolder h(DATATYPE_NumberList, kNoUnit);
  h.Copy(caller, 3, 5);
  const C_ValueHolder::T_ListNumber& l = h.PtrConst()->ListNumber;
  EXPECT_NE(l.List, caller);
  EXPECT_EQ(l.Count, 3u);
  EXPECT_EQ(l.Max, 5u);
  caller[0] = 100;
  EXPECT_EQ(ListOf(h), (std::vector<long>{1, 2, 3}));
  l.List[4] = 9;  // all Max elements are there to use

  // Replacing the list with itself reads it before the old array goes.
  C_ValueHolder::T_ListNumber same = h.Ptr()->ListNumber;
  h.Copy(same);
  EXPECT_EQ(ListOf(h), (std::vector<long>{1, 2, 3}));
}

TEST_F(NumberList, CountBeyondCapacityCopiesAtMostTheCapacity) {
  C_ValueHolder h(DATATYPE_NumberList, kNoUnit);
  h.Copy(caller, 5, 2);
  EXPECT_EQ(h.PtrConst()->ListNumber.Count, 2u);
  EXPECT_EQ(ListOf(h), (std::vector<long>{1, 2}));
  h.Copy(nullptr, 3, 4);  // nothing to read from
  EXPECT_EQ(h.PtrConst()->ListNumber.Count, 0u);
  EXPECT_EQ(h.PtrConst()->ListNumber.Max, 4u);
}

TEST_F(NumberList, BorrowedListIsNeverReleased) {
  // MakeShared(true) alone makes the list borrowed: the caller's array is kept.
  {
    C_ValueHolder h(DATATYPE_NumberList, kNoUnit);
    h.MakeShared(true);
    h.Copy(caller, 5, 5);
    EXPECT_EQ(h.PtrConst()->ListNumber.List, caller);
    h.MakeShared(false);  // the array is still the caller's
    h.Destroy();
    EXPECT_EQ(h.PtrConst()->ListNumber.List, nullptr);
  }
  {
    C_ValueHolder h(DATATYPE_NumberList, kNoUnit);
    h.MakeShared(true);
    h.Copy(caller, 5, 5);
    h.MakeShared(false);
  }  // destroyed holding the caller's array
  {
    // A value handed in whole may carry any list pointer.
    T_ValueHolder value;
    memset(&value, 0, sizeof(value));
    value.ListNumber = {caller, 5, 5};
    C_ValueHolder h(DATATYPE_Int32A, kNoUnit);
    h.Construct(DATATYPE_NumberList, value, kNoUnit);
    EXPECT_EQ(ListOf(h).size(), 5u);
    h.DestroyIfNumList();
  }
  {
    // Bytes of another type land in the list view of a list target.
    C_ValueHolder source(DATATYPE_Int64A, kNoUnit);
    source.Ptr()->ListNumber = {caller, 5, 5};
    C_ValueHolder target(DATATYPE_NumberList, kNoUnit);
    long own[2] = {7, 8};
    target.Copy(own, 2, 2);
    source.Copy(target, 0);
    EXPECT_EQ(target.PtrConst()->ListNumber.List, caller);
    C_ValueHolder raw(DATATYPE_NumberList, kNoUnit);
    raw.Copy(own, 2, 2);
    source.Copy(raw, VALUECOPY_Raw);
    raw.Type(DATATYPE_NumberList);
  }
  EXPECT_EQ(g_WatchedReleases, 0) << "the caller's array was released";
  EXPECT_EQ(caller[4], 5);
}

TEST_F(NumberList, SharedHolderRefersToTheCallersList) {
  T_ValueHolder record;
  memset(&record, 0, sizeof(record));
  C_ValueHolder h(DATATYPE_NumberList, kNoUnit, &record);
  h.Copy(caller, 2, 5);
  EXPECT_EQ(record.ListNumber.List, caller);
  EXPECT_EQ(record.ListNumber.Count, 2u);
  EXPECT_EQ(record.ListNumber.Max, 5u);
  h.Destroy();  // a shared holder releases nothing
  EXPECT_EQ(record.ListNumber.List, caller);

  C_ValueHolder copy(h);
  EXPECT_TRUE(copy.IsShared());
  EXPECT_EQ(copy.PtrConst()->ListNumber.List, caller);
}

TEST_F(NumberList, CopiesOwnSeparateArrays) {
  C_ValueHolder* source = new C_ValueHolder(DATATYPE_NumberList, MEASUNIT_Volt);
  source->Copy(caller, 3, 4);
  const C_ValueHolder& constSource = *source;
  C_ValueHolder byConst(constSource);
  C_ValueHolder byRef(*source);
  C_ValueHolder assigned(DATATYPE_NumberList, kNoUnit);
  assigned.Copy(caller, 1, 1);
  assigned = *source;
  C_ValueHolder raw(DATATYPE_Int8A, kNoUnit);
  source->Copy(raw, VALUECOPY_Raw);
  C_ValueHolder converted(DATATYPE_NumberList, kNoUnit);
  source->Copy(converted, 0);

  const long* sourceList = source->PtrConst()->ListNumber.List;
  for (C_ValueHolder* h : {&byConst, &byRef, &assigned, &raw, &converted}) {
    EXPECT_NE(h->PtrConst()->ListNumber.List, sourceList);
    EXPECT_EQ(h->PtrConst()->ListNumber.Max, 4u);
  }
  EXPECT_EQ(ListOf(*source), (std::vector<long>{1, 2, 3}));
  delete source;
  for (C_ValueHolder* h : {&byConst, &byRef, &assigned, &raw, &converted}) {
    EXPECT_EQ(ListOf(*h), (std::vector<long>{1, 2, 3}));
  }
  EXPECT_EQ(assigned.Unit(), MEASUNIT_Volt);
}

TEST_F(NumberList, ReleasedOnlyForUnsharedListHolders) {
  C_ValueHolder h(DATATYPE_Int32A, kNoUnit);
  h.Copy(caller, 3, 3);  // not a list holder: nothing happens
  EXPECT_EQ(h.PtrConst()->ListNumber.List, nullptr);
  h.Type(DATATYPE_NumberList);
  h.Copy(caller, 3, 3);
  h.Type(DATATYPE_Int32A);
  h.Destroy();  // not a list holder now: the list stays
  EXPECT_NE(h.PtrConst()->ListNumber.List, nullptr);
  h.Type(DATATYPE_NumberList);
  h.Destroy();
  EXPECT_EQ(h.PtrConst()->ListNumber.List, nullptr);
  EXPECT_EQ(h.PtrConst()->ListNumber.Count, 3u);
  EXPECT_EQ(h.PtrConst()->ListNumber.Max, 3u);
}

// ---- copies between types ----

struct ConvertCase {
  E_DataTypes from;
  UINT64 bits;   // source storage, for every type but the double
  double value;  // source storage for DATATYPE_Double
  E_DataTypes to;
  UINT64 expectBits;    // first 8 bytes of the target storage, which starts zeroed
  double expectDouble;  // for a double target
};

std::string Describe(const ConvertCase& c) {
  return "from " + std::to_string(c.from) + " bits " + std::to_string(c.bits) + " value " +
         std::to_string(c.value) + " to " + std::to_string(c.to);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const UINT64 kAll = ~UINT64(0);

const ConvertCase kConvertCases[] = {
    // integers widen by the source's sign and narrow to the low bits
    {DATATYPE_Int8A, 0xFF, 0, DATATYPE_UInt32A, 0xFFFFFFFF, 0},
    {DATATYPE_Int8B, 0xFF, 0, DATATYPE_UInt64, kAll, 0},
    {DATATYPE_UInt8, 0xFF, 0, DATATYPE_Int16A, 0xFF, 0},
    {DATATYPE_Int16C, 0x8001, 0, DATATYPE_Int32A, 0xFFFF8001, 0},
    {DATATYPE_UInt16, 0x8001, 0, DATATYPE_Int64A, 0x8001, 0},
    {DATATYPE_Int32B, 0x80000000, 0, DATATYPE_Int64B, 0xFFFFFFFF80000000, 0},
    {DATATYPE_UInt32C, 0x80000000, 0, DATATYPE_Int64B, 0x80000000, 0},
    {DATATYPE_Int64A, 0x123456789ABCDEF0, 0, DATATYPE_Int8A, 0xF0, 0},
    {DATATYPE_UInt64, 0x123456789ABCDEF0, 0, DATATYPE_UInt16, 0xDEF0, 0},
    {DATATYPE_Int64B, 0x123456789ABCDEF0, 0, DATATYPE_UInt32B, 0x9ABCDEF0, 0},
    {DATATYPE_ID, 0xFFFFFFFF, 0, DATATYPE_Int64A, 0xFFFFFFFF, 0},
    {DATATYPE_Int16D, 0x1234, 0, DATATYPE_ID, 0x1234, 0},
    // integers into a double, by the source's sign
    {DATATYPE_Int16A, 0xFFFE, 0, DATATYPE_Double, 0, -2.0},
    {DATATYPE_UInt32A, 0xFFFFFFFF, 0, DATATYPE_Double, 0, 4294967295.0},
    {DATATYPE_Int32A, 0xFFFFFFFF, 0, DATATYPE_Double, 0, -1.0},
    {DATATYPE_UInt64, kAll, 0, DATATYPE_Double, 0, 18446744073709551615.0},
    {DATATYPE_Int64A, kAll, 0, DATATYPE_Double, 0, -1.0},
    // a double truncates toward zero
    {DATATYPE_Double, 0, 3.9, DATATYPE_Int16B, 3, 0},
    {DATATYPE_Double, 0, -3.9, DATATYPE_Int32A, 0xFFFFFFFD, 0},
    {DATATYPE_Double, 0, 300.7, DATATYPE_Int8A, 44, 0},  // 300, low 8 bits
    {DATATYPE_Double, 0, 65536.5, DATATYPE_UInt16, 0, 0},
    {DATATYPE_Double, 0, 3.9, DATATYPE_Double, 0, 3.9},
    {DATATYPE_Double, 0, 1e15, DATATYPE_Int64A, 1000000000000000, 0},
    // out of range and NaN: the conversion's limits (then the low bits), NaN gives 0
    {DATATYPE_Double, 0, 3e9, DATATYPE_Int32B, 0x7FFFFFFF, 0},
    {DATATYPE_Double, 0, -3e9, DATATYPE_Int32B, 0x80000000, 0},
    {DATATYPE_Double, 0, 1e10, DATATYPE_UInt32A, 0xFFFFFFFF, 0},
    {DATATYPE_Double, 0, 1e10, DATATYPE_UInt8, 0xFF, 0},
    {DATATYPE_Double, 0, -1.0, DATATYPE_UInt32A, 0, 0},
    {DATATYPE_Double, 0, -1.0, DATATYPE_UInt8, 0, 0},
    {DATATYPE_Double, 0, -5.0, DATATYPE_UInt64, 0, 0},
    {DATATYPE_Double, 0, 1e20, DATATYPE_Int64A, 0x7FFFFFFFFFFFFFFF, 0},
    {DATATYPE_Double, 0, -1e20, DATATYPE_Int64B, 0x8000000000000000, 0},
    {DATATYPE_Double, 0, 1e20, DATATYPE_UInt64, kAll, 0},
    {DATATYPE_Double, 0, kNaN, DATATYPE_Int32A, 0, 0},
    {DATATYPE_Double, 0, kNaN, DATATYPE_UInt64, 0, 0},
    {DATATYPE_Double, 0, -kNaN, DATATYPE_Int16A, 0, 0},
    // sources without a conversion leave numeric targets alone
    {DATATYPE_String, 0x41, 0, DATATYPE_Int32A, 0, 0},
    {DATATYPE_NumberList, 0x41, 0, DATATYPE_Double, 0, 0},
    {kOtherType, 0x41, 0, DATATYPE_UInt8, 0, 0},
    {DATATYPE_None, 0x41, 0, DATATYPE_Int64A, 0, 0},
    {DATATYPE_Invalid, 0x41, 0, DATATYPE_Int64A, 0, 0},
    // targets without a conversion take the bytes
    {DATATYPE_Int8A, 0x1122334455667788, 0, kOtherType, 0x1122334455667788, 0},
    {DATATYPE_String, 0x1122334455667788, 0, DATATYPE_None, 0x1122334455667788, 0},
    {DATATYPE_Int16A, 0x1122334455667788, 0, DATATYPE_Invalid, 0x1122334455667788, 0},
};

TEST(ValueHolderCopy, ConvertsToTheTargetsType) {
  for (const ConvertCase& c : kConvertCases) {
    SCOPED_TRACE(Describe(c));
    C_ValueHolder source(c.from, MEASUNIT_Volt);
    if (c.from == DATATYPE_Double) {
      source.Ptr()->Double = c.value;
    } else {
      source.Ptr()->UInt64 = c.bits;
    }
    C_ValueHolder target(c.to, MEASUNIT_Percent);
    source.Copy(target, 0);
    EXPECT_EQ(target.Type(), c.to);
    EXPECT_EQ(target.Unit(), MEASUNIT_Percent);
    if (c.to == DATATYPE_Double) {
      EXPECT_EQ(target.PtrConst()->Double, c.expectDouble);
    } else {
      EXPECT_EQ(target.PtrConst()->UInt64, c.expectBits);
    }
  }
}

TEST(ValueHolderCopy, ByteCopyTakesTheWholeStorage) {
  C_ValueHolder source(DATATYPE_Int8A, kNoUnit);
  memset(source.Ptr()->Raw, 0x5A, sizeof(T_ValueHolder));
  T_ValueHolder record;
  memset(&record, 0, sizeof(record));
  C_ValueHolder target(kOtherType, kNoUnit, &record);
  source.Copy(target, 0);
  EXPECT_EQ(record.Raw[0], 0x5A);
  EXPECT_EQ(record.Raw[sizeof(record) - 1], 0x5A);
}

TEST(ValueHolderCopy, IntoSharedTargetWritesTheCallersStorage) {
  T_ValueHolder record;
  memset(&record, 0, sizeof(record));
  C_ValueHolder target(DATATYPE_Int16A, kNoUnit, &record);
  C_ValueHolder source(DATATYPE_Double, kNoUnit);
  source.Ptr()->Double = -7.5;
  source.Copy(target, 0);
  EXPECT_EQ(record.Int16, -7);
}

TEST(ValueHolderCopy, StringsCopyOnlyBetweenStrings) {
  C_ValueHolder text(DATATYPE_String, kNoUnit);
  text.StrCpy("12");
  C_ValueHolder number(DATATYPE_Int32A, kNoUnit);
  number.Ptr()->Int32 = 5;
  C_ValueHolder target(DATATYPE_String, kNoUnit);
  target.StrCpy("old");

  number.Copy(target, 0);
  EXPECT_EQ(target.String(), "old");
  text.Copy(number, 0);
  EXPECT_EQ(number.PtrConst()->Int32, 5);
  text.Copy(target, 0);
  EXPECT_EQ(target.String(), "12");

  C_ValueHolder empty(DATATYPE_String, kNoUnit);
  empty.Copy(target, 0);
  EXPECT_EQ(target.String(), "");
}

TEST(ValueHolderCopy, Flags) {
  struct Case {
    unsigned char flags;
    E_DataTypes type;
    E_MEASUnitID unit;
    UINT64 bits;
  };
  // Source: signed 8-bit -1 in volts. Target: unsigned 16-bit in percent.
  const Case cases[] = {
      {0, DATATYPE_UInt16, MEASUNIT_Percent, 0xFFFF},
      {VALUECOPY_Unit, DATATYPE_UInt16, MEASUNIT_Volt, 0xFFFF},
      {VALUECOPY_Raw, DATATYPE_Int8A, MEASUNIT_Percent, 0x77665544332211FF},
      {VALUECOPY_Raw | VALUECOPY_Unit, DATATYPE_Int8A, MEASUNIT_Volt, 0x77665544332211FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    C_ValueHolder source(DATATYPE_Int8A, MEASUNIT_Volt);
    source.Ptr()->UInt64 = 0x77665544332211FF;
    C_ValueHolder target(DATATYPE_UInt16, MEASUNIT_Percent);
    source.Copy(target, c.flags);
    EXPECT_EQ(target.Type(), c.type);
    EXPECT_EQ(target.Unit(), c.unit);
    EXPECT_EQ(target.PtrConst()->UInt64, c.bits);
  }

  // A raw copy takes the source's own storage, not a caller's that it points at.
  T_ValueHolder record;
  memset(&record, 0xEE, sizeof(record));
  C_ValueHolder shared(DATATYPE_Int32A, kNoUnit, &record);
  C_ValueHolder target(DATATYPE_Int32A, kNoUnit);
  target.Ptr()->Int32 = 3;
  shared.Copy(target, VALUECOPY_Raw);
  EXPECT_EQ(target.PtrConst()->Int32, 0);
}

TEST(ValueHolderAssign, CopiesTheBytesOfTheType) {
  struct Case {
    E_DataTypes type;
    size_t bytes;
  };
  const Case cases[] = {
      {DATATYPE_Int8A, 1},  {DATATYPE_UInt8, 1},   {DATATYPE_Int16B, 2},
      {DATATYPE_UInt16, 2}, {DATATYPE_Int32A, 4},  {DATATYPE_UInt32C, 4},
      {DATATYPE_ID, 4},     {DATATYPE_Int64B, 8},  {DATATYPE_UInt64, 8},
      {DATATYPE_Double, 8}, {DATATYPE_None, 1568}, {kOtherType, 1568},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    C_ValueHolder source(c.type, MEASUNIT_Second);
    memset(source.Ptr()->Raw, 0x11, sizeof(T_ValueHolder));
    C_ValueHolder target(DATATYPE_Int8A, MEASUNIT_Volt);
    memset(target.Ptr()->Raw, 0xAA, sizeof(T_ValueHolder));
    target = source;
    EXPECT_EQ(target.Type(), c.type);
    EXPECT_EQ(target.Unit(), MEASUNIT_Second);
    const UINT8* raw = target.PtrConst()->Raw;
    size_t copied = 0;
    while (copied < sizeof(T_ValueHolder) && raw[copied] == 0x11) ++copied;
    EXPECT_EQ(copied, c.bytes);
  }
}

TEST(ValueHolderAssign, IdKeepsTheTargetsTable) {
  T_IDLkupTableElement sourceTable[1] = {{INVALID_ID, ""}};
  T_IDLkupTableElement targetTable[1] = {{INVALID_ID, ""}};
  C_ValueHolder source(DATATYPE_ID, kNoUnit);
  source.Ptr()->IDValue = {7, sourceTable};
  C_ValueHolder target(DATATYPE_ID, kNoUnit);
  target.Ptr()->IDValue = {1, targetTable};
  target = source;
  EXPECT_EQ(target.PtrConst()->IDValue.ID, 7u);
  EXPECT_EQ(target.PtrConst()->IDValue.Table, targetTable);
}

TEST(ValueHolderAssign, StringsAndSharedStorage) {
  C_ValueHolder source(DATATYPE_String, MEASUNIT_Volt);
  source.StrCpy("from source");
  char buffer[5] = {0};
  C_ValueHolder target(DATATYPE_Int8A, kNoUnit);
  target.StringShared(buffer, sizeof(buffer));
  target = source;
  EXPECT_STREQ(buffer, "from");

  // The holder keeps its storage: an assignment writes into the caller's record.
  T_ValueHolder record;
  memset(&record, 0, sizeof(record));
  C_ValueHolder number(DATATYPE_Int32A, kNoUnit);
  number.Ptr()->Int32 = 42;
  C_ValueHolder shared(DATATYPE_Int8A, kNoUnit, &record);
  shared = number;
  EXPECT_TRUE(shared.IsShared());
  EXPECT_EQ(record.Int32, 42);

  // A copy's string is its own, whatever the source's.
  C_ValueHolder copy(target);
  EXPECT_EQ(copy.String(), "from");
  copy.StrCpy("changed");
  EXPECT_STREQ(buffer, "from");
  C_ValueHolder noText(DATATYPE_Int8A, kNoUnit);
  noText.StrCpy("hidden");
  noText.Type(DATATYPE_Int8A);
  C_ValueHolder noTextCopy(noText);
  noTextCopy.Type(DATATYPE_String);
  EXPECT_EQ(noTextCopy.String(), "");
}

}  // namespace
