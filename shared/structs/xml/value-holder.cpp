#include "shared/structs/xml/value-holder.h"

#include <cstring>

namespace ostrel {

namespace {

// What a data type's operations treat alike.
enum class E_Group { None, S8, U8, S16, U16, S32, U32, S64, U64, Double, ID, List, String, Other };

E_Group GroupOf(E_DataTypes type) {
  switch (type) {
    case DATATYPE_None:
    case DATATYPE_Invalid:
      return E_Group::None;
    case DATATYPE_Int8A:
    case DATATYPE_Int8B:
      return E_Group::S8;
    case DATATYPE_UInt8:
      return E_Group::U8;
    case DATATYPE_Int16A:
    case DATATYPE_Int16B:
    case DATATYPE_Int16C:
    case DATATYPE_Int16D:
      return E_Group::S16;
    case DATATYPE_UInt16:
      return E_Group::U16;
    case DATATYPE_Int32A:
    case DATATYPE_Int32B:
      return E_Group::S32;
    case DATATYPE_UInt32A:
    case DATATYPE_UInt32B:
    case DATATYPE_UInt32C:
      return E_Group::U32;
    case DATATYPE_Int64A:
    case DATATYPE_Int64B:
      return E_Group::S64;
    case DATATYPE_UInt64:
      return E_Group::U64;
    case DATATYPE_Double:
      return E_Group::Double;
    case DATATYPE_ID:
      return E_Group::ID;
    case DATATYPE_NumberList:
      return E_Group::List;
    case DATATYPE_String:
      return E_Group::String;
  }
  return E_Group::Other;
}

bool IsInteger(E_Group g) {
  switch (g) {
    case E_Group::S8:
    case E_Group::U8:
    case E_Group::S16:
    case E_Group::U16:
    case E_Group::S32:
    case E_Group::U32:
    case E_Group::S64:
    case E_Group::U64:
    case E_Group::ID:
      return true;
    default:
      return false;
  }
}

bool IsSigned(E_Group g) {
  return g == E_Group::S8 || g == E_Group::S16 || g == E_Group::S32 || g == E_Group::S64;
}

// An integer value widened to 64 bits: by its sign for signed types, with
// zeros for unsigned ones.
UINT64 ReadInteger(const C_ValueHolder::T_ValueHolder& v, E_Group g) {
  switch (g) {
    case E_Group::S8:
      return static_cast<UINT64>(static_cast<int64_t>(v.Int8));
    case E_Group::U8:
      return v.UInt8;
    case E_Group::S16:
      return static_cast<UINT64>(static_cast<int64_t>(v.Int16));
    case E_Group::U16:
      return v.UInt16;
    case E_Group::S32:
      return static_cast<UINT64>(static_cast<int64_t>(v.Int32));
    case E_Group::U32:
    case E_Group::ID:
      return v.UInt32;
    default:
      return v.UInt64;
  }
}

// Stores the low bits of a 64-bit pattern into an integer target.
void WriteInteger(C_ValueHolder::T_ValueHolder& v, E_Group g, UINT64 bits) {
  switch (g) {
    case E_Group::S8:
    case E_Group::U8:
      v.UInt8 = static_cast<UINT8>(bits);
      break;
    case E_Group::S16:
    case E_Group::U16:
      v.UInt16 = static_cast<UINT16>(bits);
      break;
    case E_Group::S32:
    case E_Group::U32:
    case E_Group::ID:
      v.UInt32 = static_cast<UINT32>(bits);  // an ID keeps its table pointer
      break;
    default:
      v.UInt64 = bits;
      break;
  }
}

// A double into an integer target: through a signed or unsigned 32-bit
// integer for targets of up to 32 bits (which keep its low bits), through
// the 64-bit type itself for 64-bit targets.
UINT64 DoubleToBits(double value, E_Group g) {
  switch (g) {
    case E_Group::S8:
    case E_Group::S16:
    case E_Group::S32:
      return static_cast<UINT64>(static_cast<int64_t>(TruncateDouble<int32_t>(value)));
    case E_Group::U8:
    case E_Group::U16:
    case E_Group::U32:
    case E_Group::ID:
      return TruncateDouble<UINT32>(value);
    case E_Group::S64:
      return static_cast<UINT64>(TruncateDouble<int64_t>(value));
    default:
      return TruncateDouble<UINT64>(value);
  }
}

}  // namespace

C_ValueHolder::C_ValueHolder(E_DataTypes type, E_MEASUnitID unit, T_ValueHolder* ext)
    : m_Type(type),
      m_Unit(unit),
      m_Value(),
      m_pValueExt(ext),
      m_String(),
      m_bShared(ext != nullptr),
      m_pOwnList(nullptr) {
  memset(&m_Value, 0, sizeof(m_Value));
}

C_ValueHolder::C_ValueHolder(const C_ValueHolder& other)
    : m_Type(other.m_Type),
      m_Unit(other.m_Unit),
      m_Value(other.m_Value),
      m_pValueExt(other.m_pValueExt),
      m_String(),
      m_bShared(other.m_pValueExt != nullptr),
      m_pOwnList(nullptr) {
  CopyFrom(other);
}

C_ValueHolder::C_ValueHolder(C_ValueHolder& other)
    : C_ValueHolder(static_cast<const C_ValueHolder&>(other)) {}

void C_ValueHolder::CopyFrom(const C_ValueHolder& other) {
  if (m_Type == DATATYPE_String) {
    m_String = other.m_String.String();
  } else if (m_Type == DATATYPE_NumberList && !m_bShared) {
    // The byte copy refers to other's array: give this copy one of its own.
    const T_ListNumber list = other.PtrConst()->ListNumber;
    m_Value.ListNumber.List = nullptr;
    Copy(list.List, list.Count, list.Max);
  }
}

C_ValueHolder::~C_ValueHolder() { delete[] m_pOwnList; }

void C_ValueHolder::ReleaseOwnList() {
  delete[] m_pOwnList;
  m_pOwnList = nullptr;
}

C_ValueHolder::T_ValueHolder* C_ValueHolder::Ptr() {
  return (m_bShared && m_pValueExt != nullptr) ? m_pValueExt : &m_Value;
}

const C_ValueHolder::T_ValueHolder* C_ValueHolder::PtrConst() const {
  return (m_bShared && m_pValueExt != nullptr) ? m_pValueExt : &m_Value;
}

void C_ValueHolder::Ptr(T_ValueHolder* ext) {
  m_pValueExt = ext;
  m_bShared = (ext != nullptr);
}

void C_ValueHolder::Ptr(void* ext) { Ptr(static_cast<T_ValueHolder*>(ext)); }

void C_ValueHolder::Construct(E_DataTypes type, const T_ValueHolder* ext, E_MEASUnitID unit) {
  m_Type = type;
  m_Unit = unit;
  Ptr(const_cast<T_ValueHolder*>(ext));
  memset(&m_Value, 0, sizeof(m_Value));
}

void C_ValueHolder::Construct(E_DataTypes type, T_ValueHolder value, E_MEASUnitID unit) {
  m_Type = type;
  m_Unit = unit;
  m_Value = value;
  m_pValueExt = nullptr;
  m_bShared = false;
}

void C_ValueHolder::Copy(long* list, unsigned int count, unsigned int max) {
  if (m_Type != DATATYPE_NumberList) return;
  // Never more values than the capacity, and none from a missing array.
  const unsigned int used = (list == nullptr) ? 0 : (count < max ? count : max);
  T_ValueHolder* storage = Ptr();
  if (m_bShared) {
    storage->ListNumber.List = list;
  } else {
    // Allocated before the old array goes, so that a list may be copied
    // onto itself and a failed allocation leaves the old list intact.
    long* own = (max > 0) ? new long[max]() : nullptr;
    if (used > 0) memcpy(own, list, used * sizeof(long));
    ReleaseOwnList();
    m_pOwnList = own;
    storage->ListNumber.List = own;
  }
  storage->ListNumber.Count = used;
  storage->ListNumber.Max = max;
}

void C_ValueHolder::Copy(T_ListNumber& list) { Copy(list.List, list.Count, list.Max); }

void C_ValueHolder::Copy(C_ValueHolder& target, unsigned char flags) {
  if (flags & VALUECOPY_Unit) target.m_Unit = m_Unit;

  if (flags & VALUECOPY_Raw) {
    target.m_Type = m_Type;
    if (m_Type == DATATYPE_NumberList) {
      if (&target != this) {
        const T_ListNumber list = PtrConst()->ListNumber;
        target.Copy(list.List, list.Count, list.Max);
      }
    } else if (&target != this) {
      target.m_Value = m_Value;
    }
    return;
  }

  const E_Group from = GroupOf(m_Type);
  const E_Group to = GroupOf(target.m_Type);
  const T_ValueHolder& src = *PtrConst();
  T_ValueHolder& dst = *target.Ptr();

  if (IsInteger(to)) {
    if (IsInteger(from)) {
      WriteInteger(dst, to, ReadInteger(src, from));
    } else if (from == E_Group::Double) {
      WriteInteger(dst, to, DoubleToBits(src.Double, to));
    }
  } else if (to == E_Group::Double) {
    if (IsInteger(from)) {
      const UINT64 bits = ReadInteger(src, from);
      dst.Double = IsSigned(from) ? static_cast<double>(static_cast<int64_t>(bits))
                                  : static_cast<double>(bits);
    } else if (from == E_Group::Double) {
      dst.Double = src.Double;
    }
  } else if (to == E_Group::String) {
    if (from == E_Group::String && &target != this) target.m_String = m_String.String();
  } else if (to == E_Group::List && from == E_Group::List) {
    if (&target != this) {
      const T_ListNumber list = src.ListNumber;
      target.Copy(list.List, list.Count, list.Max);
    }
  } else if (&src != &dst) {
    // Targets without a conversion take the bytes. A list target does not
    // come to own what lands in its list view.
    memcpy(&dst, &src, sizeof(dst));
  }
}

C_ValueHolder& C_ValueHolder::operator=(const C_ValueHolder& other) {
  if (&other == this) return *this;
  m_Type = other.m_Type;
  m_Unit = other.m_Unit;
  const T_ValueHolder& src = *other.PtrConst();
  T_ValueHolder& dst = *Ptr();
  if (&src == &dst && m_Type != DATATYPE_String) return *this;
  switch (GroupOf(m_Type)) {
    case E_Group::S8:
    case E_Group::U8:
      dst.UInt8 = src.UInt8;
      break;
    case E_Group::S16:
    case E_Group::U16:
      dst.UInt16 = src.UInt16;
      break;
    case E_Group::S32:
    case E_Group::U32:
    case E_Group::ID:
      dst.UInt32 = src.UInt32;  // an ID keeps this holder's table
      break;
    case E_Group::S64:
    case E_Group::U64:
    case E_Group::Double:
      dst.UInt64 = src.UInt64;
      break;
    case E_Group::String:
      m_String = other.m_String.String();
      break;
    case E_Group::List: {
      const T_ListNumber list = src.ListNumber;
      Copy(list.List, list.Count, list.Max);
      break;
    }
    default:
      memcpy(&dst, &src, sizeof(dst));
      break;
  }
  return *this;
}

bool C_ValueHolder::operator==(const C_ValueHolder& other) const {
  return m_Type == other.m_Type && m_Unit == other.m_Unit;
}

void C_ValueHolder::Destroy() {
  if (m_Type != DATATYPE_NumberList || m_bShared) return;
  ReleaseOwnList();
  Ptr()->ListNumber.List = nullptr;
}

void C_ValueHolder::DestroyIfNumList() { Destroy(); }

std::string C_ValueHolder::String() const {
  return m_Type == DATATYPE_String ? m_String.String() : std::string();
}

void C_ValueHolder::StrCpy(std::string text) {
  m_String = text;
  m_Type = DATATYPE_String;
}

void C_ValueHolder::StrCpy(const char* text) {
  if (text == nullptr) return;
  StrCpy(std::string(text));
}

void C_ValueHolder::StrCpy(const C_ValueHolder& other) {
  if (&other != this) m_String = other.m_String.String();
  m_Type = DATATYPE_String;
}

void C_ValueHolder::StringShared(char* buffer, unsigned int size) {
  m_String.CharPtr(buffer, size);
  m_Type = DATATYPE_String;
}

}  // namespace ostrel
