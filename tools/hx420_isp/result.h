// Result codes of the flasher's operations, which become its exit code.
#ifndef HX420_TOOLS_HX420_ISP_RESULT_H
#define HX420_TOOLS_HX420_ISP_RESULT_H

#define RESULT_OK 0
#define RESULT_ERROR 1   // unspecified error, also bad options
#define RESULT_SERIAL 2
#define RESULT_FILE 3
#define RESULT_TARGET 4

// Largest file either flow reads: a 512-byte header plus 512 KiB.
#define FILEBUFFER_SIZE (512 + 512 * 1024)

#endif
