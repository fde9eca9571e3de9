// Reading what comes from outside (request files, configuration files, the
// answers of other processes) with a bound on its size; opening only regular
// files; locking the directory that holds a file others also change.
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

// Opens path with flags (O_RDONLY, or O_WRONLY with O_CREAT, O_TRUNC, ...)
// and takes it only when it is a regular file: what is not one is refused
// before it is opened (opening a device can act on it), the open itself does
// not wait (a FIFO without a peer, a device), and O_TRUNC empties the file
// only once it is known to be a regular one. Returns the descriptor (close-on-exec,
// blocking), or -1 with errno set: the open's own error, EISDIR for a
// directory, EINVAL for anything else that is not a regular file (a FIFO, a
// device, a socket); then nothing was changed.
int OpenRegularFile(const std::string& path, int flags, unsigned mode = 0666);

// Reads the whole file at path into text. Holds at most INPUT_SIZE_MAX
// bytes, and never more than has arrived: a regular file whose size is above
// the bound is refused unread, anything else (a device, a pipe) once more
// than the bound has come. Unless it returns Read, text is empty and, for
// Refused, reason holds "larger than the limit of 16 MiB" or "read error: "
// and the system's text.
// With regular_only, only a regular file is read (see OpenRegularFile): a
// FIFO, a device or a socket is Refused with the reason "not a regular file",
// and never waited on; a directory stays NoFile.
E_InputFile ReadInputFile(const std::string& path, std::string& text, std::string& reason,
                          bool regular_only = false);

// The directory that holds path: what comes before its last '/' ("." for a
// bare name).
std::string DirectoryOf(const std::string& path);

// Opens the directory that holds path and takes an exclusive advisory lock
// (flock) on it, tried every 10 ms for about a second: callers with a
// descriptor each, threads or processes, never hold it at once. Returns the
// descriptor, whose close lets the lock go, or -1 with errno: the open's or
// the lock's error, EWOULDBLOCK when another holder kept it all that time.
int LockDirectoryOf(const std::string& path);

}  // namespace ostrel

#endif
