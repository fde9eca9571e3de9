// Error numbers of the daemon library: those of its own throw macros, and the
// file manager's codes (E_ERRORS), which travel as "code" in JSON answers.
#ifndef HX420_SHARED_OSTREL_ERROR_H
#define HX420_SHARED_OSTREL_ERROR_H

#define ERROR_NullPtr 0x0101
#define ERROR_SHMEM_NoMsgQueue 0x0201
#define ERROR_XML_NoNode 0x0301
#define ERROR_GEN_NoIndex 0x0401

enum E_ERRORS : int {
  ERROR_FB_NoDevice = 5,
  ERROR_FB_NoSuchFile = 6,
  ERROR_JSON_Invalid = 0x701,
  ERROR_JSON_NoCommand = 0x702,
  ERROR_JSON_InvalidCommand = 0x704,
  ERROR_FB_NoAction = 0x740,
  ERROR_FB_NoLocation = 0x741,
  ERROR_FB_SymLinkExists = 0x744,
  ERROR_FB_AmbiguousLocation = 0x745,
  ERROR_FB_NoDirection = 0x746,
  ERROR_FB_NotADirectory = 0x747,
};

#endif
