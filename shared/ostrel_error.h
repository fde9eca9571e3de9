// Error numbers of the daemon library's own throw macros.
#ifndef HX420_SHARED_OSTREL_ERROR_H
#define HX420_SHARED_OSTREL_ERROR_H

#define ERROR_NullPtr 0x0101
#define ERROR_SHMEM_NoMsgQueue 0x0201
#define ERROR_XML_NoNode 0x0301
#define ERROR_GEN_NoIndex 0x0401

#endif
