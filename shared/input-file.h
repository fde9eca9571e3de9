// Reading what comes from outside (request files, configuration files, the
// answers of other processes) with a bound on its size.
#ifndef HX420_SHARED_INPUT_FILE_H
#define HX420_SHARED_INPUT_FILE_H

#include <string>

namespace ostrel {

// The most a request file, a configuration file or a framed answer may
// hold. No real one comes near it; a larger one is refused, never held.
const unsigned long INPUT_SIZE_MAX = 16ul << 20;
// The bound as the error texts name it.
#define INPUT_SIZE_MAX_TEXT "16 MiB"

enum class E_InputFile {
  Read,     // the whole file is in the text
  NoFile,   // it cannot be opened, or it is a directory
  Refused,  // larger than the bound, or a read failed; the reason says which
};

// Reads the whole file at path into text. Holds at most INPUT_SIZE_MAX
// bytes, and never more than has arrived: a regular file whose size is above
// the bound is refused unread, anything else (a device, a pipe) once more
// than the bound has come. Unless it returns Read, text is empty and, for
// Refused, reason holds "larger than the limit of 16 MiB" or "read error: "
// and the system's text.
E_InputFile ReadInputFile(const std::string& path, std::string& text, std::string& reason);

}  // namespace ostrel

#endif
