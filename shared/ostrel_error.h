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
  ERROR_FB_CopyIntoItself = 0x748,
  ERROR_FB_RootProtected = 0x749,
};

// The file manager's messages. Each is thrown followed by the trailer
// " file:line,"; a message that ends in ": " or is followed by a fixed part
// carries a path, which enters the text as it is (never as a format).
#define ERRMSG_FB_NoDevice "No device with such index."
#define ERRMSG_FB_NoSuchFile "No such file or directory: "           // path, "."
#define ERRMSG_JSON_Invalid "Given JSON-Object is not of Object type. Cannot insert other items."
#define ERRMSG_JSON_NotAnObject "Request member is not of Object type: "  // name, "."
#define ERRMSG_JSON_NoCommand "No action command given."
#define ERRMSG_JSON_InvalidCommand "Invaild command given."
#define ERRMSG_FB_NoAction "No action given."
#define ERRMSG_FB_NoSidePath "No path for a side given."
#define ERRMSG_FB_NoLocation "No location location given."
#define ERRMSG_FB_NoActionLocation "No action location given."
#define ERRMSG_FB_LocationNotFound "No location found."
#define ERRMSG_FB_SymLinkExists " sym-link exists"                   // after the path, then "."
#define ERRMSG_FB_AmbiguousLocation "Ambigous location given. Choose left or right."
#define ERRMSG_FB_NoDirection "No action direction given."
#define ERRMSG_FB_NotADirectory " is not a directory"                 // after the path, then "."
#define ERRMSG_FB_CopyIntoItself "Cannot copy into itself: "         // path, "."
#define ERRMSG_FB_CopyCycle "Cannot copy a directory cycle: "        // path, "."
#define ERRMSG_FB_RootProtected "Cannot remove, move or overwrite a protected directory: "  // path, "."

#endif
