// Reading a firmware or memory image file whole, for both flashing flows.
#ifndef HX420_TOOLS_HX420_ISP_IMAGE_FILE_H
#define HX420_TOOLS_HX420_ISP_IMAGE_FILE_H

#include <cstddef>
#include <memory>

#include "common/types.h"

// Reads the file, at most FILEBUFFER_SIZE bytes of it, into a new buffer.
// Returns RESULT_OK with the buffer and the byte count, RESULT_FILE when the
// file cannot be opened or read or is empty, RESULT_ERROR without memory.
int ReadImageFile(const char* pFileName, std::unique_ptr<UINT8[]>& Data, size_t& Size);

#endif
