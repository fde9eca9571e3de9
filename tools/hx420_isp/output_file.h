// The file a memory read goes to. Its earlier content is replaced only by a
// whole, good read: the data go into a new file beside it, which is then
// renamed over it, so that a read that fails or is broken off leaves the file
// as it was and no other file behind. A file that a new one could not stand
// for (one of several hard links, or of an owner the program cannot give a
// new file), or in a directory that takes no new file, is written in place
// instead, still only after the whole read.
#ifndef HX420_TOOLS_HX420_ISP_OUTPUT_FILE_H
#define HX420_TOOLS_HX420_ISP_OUTPUT_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <string>

class COutputFile {
 public:
  COutputFile() = default;
  ~COutputFile();
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;

  // Checks, before anything is read, that the file can be written, and
  // changes nothing: false (errno set) for a directory, a link that leads
  // nowhere, a file that takes no writes, or a place where no file can be
  // made. A link is followed: the file it leads to gets the data. A FIFO or
  // a device is opened here and takes the data as they are written.
  bool Open(const char* pFileName);
  // Makes Data the file's whole content; false on any error, and a file
  // replaced is then as it was. SIGINT, SIGTERM, SIGHUP and SIGQUIT wait
  // until the file is whole, so that neither a new file beside it nor half a
  // file written in place outlives the program.
  bool Write(const unsigned char* pData, size_t Len);
  // Closes what Open opened; false when that reports an error.
  bool Close();

  // The name of the new file beside Target: a dot, Target's base name, a dot
  // and six characters for mkostemp.
  static std::string TemporaryName(const std::string& Target);

 private:
  enum E_Mode {
    MODE_None,
    MODE_Replace,  // a new file beside it, renamed over it
    MODE_InPlace,  // hard links, an owner not to be had, or a directory that takes no new
                   // file: written in place, once all is there
    MODE_Direct,   // a FIFO or a device
  };
  // Whether a new file can be made beside the target and given its owner.
  bool CanCreateBeside() const;
  // Gives the file at fd the old file's owner and group where they differ.
  bool GiveOwner(int fd) const;
  bool Replace(const unsigned char* pData, size_t Len);

  E_Mode m_Mode = MODE_None;
  std::string m_Target;  // the file to replace or write
  int m_FD = -1;         // MODE_InPlace and MODE_Direct
  mode_t m_FileMode = 0;
  bool m_Existed = false;
  uid_t m_Owner = 0;
  gid_t m_Group = 0;
};

// Writes all of Len bytes to fd, piece by piece; false on an error.
bool WriteAll(int fd, const unsigned char* pData, size_t Len);

#endif
