// A typed value: data type, unit and a number, number list, ID or string,
// kept in the holder's own storage or in a caller's.
#ifndef HX420_SHARED_STRUCTS_XML_VALUE_HOLDER_H
#define HX420_SHARED_STRUCTS_XML_VALUE_HOLDER_H

#include <stdint.h>

#include <cmath>
#include <limits>
#include <string>

#include "shared/structs/xml/shared-string.h"
#include "shared/types.h"

// Flags of C_ValueHolder::Copy(target, flags).
#define VALUECOPY_Raw 0x01   // take over type and bytes instead of converting
#define VALUECOPY_Unit 0x02  // take over the unit as well

#define VALUEHOLDER_SIZE 1568  // bytes of a value's storage

namespace ostrel {

// A double truncated toward zero into an integer type. Values beyond the
// type's range give its limits and NaN gives 0, so that no conversion is
// left undefined.
template <typename I>
I TruncateDouble(double value) {
  if (std::isnan(value)) return 0;
  const double lowest = static_cast<double>(std::numeric_limits<I>::min());
  // 2^digits is the first value above the maximum, exact as a double.
  const double beyond = std::ldexp(1.0, std::numeric_limits<I>::digits);
  if (value <= lowest) return std::numeric_limits<I>::min();
  if (value >= beyond) return std::numeric_limits<I>::max();
  return static_cast<I>(value);
}

class C_ValueHolder {
 public:
  // A list of numbers: an array of Max elements of which Count are in use.
  struct T_ListNumber {
    long* List;
    UINT32 Count;
    UINT32 Max;
  };

  // An ID with the ID/name table that gives its name (owned by the caller).
  struct T_IDValue {
    UINT32 ID;
    T_IDLkupTableElement* Table;
  };

  // The storage of a value; every view starts at the first byte.
  union alignas(8) T_ValueHolder {
    int8_t Int8;
    UINT8 UInt8;
    int16_t Int16;
    UINT16 UInt16;
    int32_t Int32;
    UINT32 UInt32;
    int64_t Int64;
    UINT64 UInt64;
    double Double;
    T_IDValue IDValue;
    T_ListNumber ListNumber;
    UINT8 Raw[VALUEHOLDER_SIZE];
  };

  C_ValueHolder(E_DataTypes type, E_MEASUnitID unit, T_ValueHolder* ext = nullptr);
  C_ValueHolder(const C_ValueHolder& other);
  C_ValueHolder(C_ValueHolder& other);
  virtual ~C_ValueHolder();

  E_DataTypes Type() const { return m_Type; }
  E_MEASUnitID Unit() const { return m_Unit; }
  void Type(E_DataTypes type) { m_Type = type; }
  void Unit(E_MEASUnitID unit) { m_Unit = unit; }

  bool IsShared() const { return m_bShared; }
  void MakeShared(bool shared) { m_bShared = shared; }

  // The storage in use: the caller's when shared and set, the own otherwise.
  T_ValueHolder* Ptr();
  const T_ValueHolder* PtrConst() const;
  void Ptr(T_ValueHolder* ext);
  void Ptr(void* ext);

  void Construct(E_DataTypes type, const T_ValueHolder* ext, E_MEASUnitID unit);
  void Construct(E_DataTypes type, T_ValueHolder value, E_MEASUnitID unit);

  // Number lists only: an unshared holder copies the list into an array of
  // its own, a shared one refers to the caller's array.
  void Copy(long* list, unsigned int count, unsigned int max);
  void Copy(T_ListNumber& list);
  // Copies this value into target, converted to target's type unless
  // VALUECOPY_Raw is given.
  void Copy(C_ValueHolder& target, unsigned char flags);

  C_ValueHolder& operator=(const C_ValueHolder& other);
  // Equal type and unit; the values are not compared.
  bool operator==(const C_ValueHolder& other) const;

  void Destroy();
  void DestroyIfNumList();

  std::string String() const;
  void StrCpy(std::string text);
  void StrCpy(const char* text);
  void StrCpy(const C_ValueHolder& other);
  void StringShared(char* buffer, unsigned int size);

 private:
  void CopyFrom(const C_ValueHolder& other);
  void ReleaseOwnList();

  E_DataTypes m_Type;
  E_MEASUnitID m_Unit;
  T_ValueHolder m_Value;
  T_ValueHolder* m_pValueExt;
  C_SharedString m_String;
  bool m_bShared;
  // The array this holder allocated, whatever its storage now says: only
  // this array is ever released.
  long* m_pOwnList;
};

static_assert(sizeof(C_ValueHolder::T_ValueHolder) == VALUEHOLDER_SIZE, "value storage size");
static_assert(alignof(C_ValueHolder::T_ValueHolder) == 8, "value storage alignment");
static_assert(sizeof(C_ValueHolder::T_ListNumber) == 16, "number list view");

}  // namespace ostrel

#endif
