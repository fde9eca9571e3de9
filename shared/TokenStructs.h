// Records of the setup-data tokens and of the text units exchanged with the
// web front end.
#ifndef HX420_SHARED_TOKENSTRUCTS_H
#define HX420_SHARED_TOKENSTRUCTS_H

#include "common/types.h"
#include "shared/defines.h"

#define MAX_COUNT_TOKENID_STATLIST 128
#define TOKENID_UNUSED 0xFFFFFFFFu  // an entry beyond a list's count

// A fixed list of setup-data token IDs, as it travels between processes.
struct __attribute__((packed)) T_TokenIDStaticList {
  UINT32 Reserved;  // left untouched by the conversions
  UINT32 Count;     // IDs in use
  UINT32 IDs[MAX_COUNT_TOKENID_STATLIST];
};
static_assert(sizeof(T_TokenIDStaticList) == 520, "a token list is 520 bytes");

// One text unit of the web front end's messages. A text of up to 1023 bytes
// ends with a zero inside one unit; a longer one fills consecutive units, each
// full unit without a terminator.
#define LNX_MSG_PHP_TD_SIZE (MAX_STRING_LEN * 4)
struct T_PhpMsg {
  char Text[LNX_MSG_PHP_TD_SIZE];
};
static_assert(sizeof(T_PhpMsg) == 1024, "a text unit is 1024 bytes");

// One row of a setup-data lookup table; in-process only (it holds a pointer).
// A table ends with a row whose ID is a terminator the caller chooses.
struct S_LookupTableElement {
  char XmlPath[MAX_STRING_LEN];
  void* DataNode;
  UINT32 Reserved1;
  UINT32 ID;
  UINT32 Offset;
  UINT32 Reserved2[3];
};

#endif
