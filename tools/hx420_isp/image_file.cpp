#include "tools/hx420_isp/image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "shared/debug.h"
#include "tools/hx420_isp/result.h"

int ReadImageFile(const char* pFileName, std::unique_ptr<UINT8[]>& Data, size_t& Size) {
  Debug_Printf(DEBUGLEVEL_INFO, "Open file: %s\n", pFileName);
  const int fd = open(pFileName, O_RDONLY);
  if (fd < 0) {
    Debug_Printf(DEBUGLEVEL_ERR, "Error open file: '%s'\n", pFileName);
    return RESULT_FILE;
  }
  Data.reset(new (std::nothrow) UINT8[FILEBUFFER_SIZE]);
  if (!Data) {
    Debug_Printf(DEBUGLEVEL_ERR, "Can't allocate memory!\n");
    close(fd);
    return RESULT_ERROR;
  }
  Debug_Printf(DEBUGLEVEL_INFO, "Read file: %s\n", pFileName);
  ssize_t size = 0;
  for (;;) {  // the whole file, however the kernel hands it out
    const ssize_t n = read(fd, Data.get() + size, FILEBUFFER_SIZE - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) size = -1;
      break;
    }
    size += n;
    if (size == FILEBUFFER_SIZE) break;
  }
  close(fd);
  if (size <= 0) {
    Debug_Printf(DEBUGLEVEL_ERR, "Error reading file: '%s'\n", pFileName);
    Data.reset();
    return RESULT_FILE;
  }
  Debug_Printf(DEBUGLEVEL_NOTICE, "%d bytes read from %s.\n", static_cast<int>(size), pFileName);
  Size = static_cast<size_t>(size);
  return RESULT_OK;
}
