// hx420_isp: writes controller firmware through the controllers' bootloader or
// the NXP ISP of their boot ROM, and reads controller memory through the ISP.
#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/defines.h"
#include "shared/debug.h"
#include "tools/hx420_isp/bootloader.h"
#include "tools/hx420_isp/isp.h"
#include "tools/hx420_isp/result.h"
#include "tools/serial/number.h"

namespace {
const int kVersionMajor = 1;
const int kVersionMinor = 8;
const char kRelease[] = "Oct 27 2014";
const size_t kNameSize = 256;

enum E_Operation { OP_None, OP_ReadNXPISP, OP_WriteNXPISP, OP_WriteBootloader };

enum {
  OPT_READFILE = 0x100,
  OPT_WRITEFILE,
  OPT_WRITEBOOTLOADER,
  OPT_REINVOKEISP,
  OPT_RETRIES,
};

const struct option kLongOptions[] = {
    {"device", required_argument, nullptr, 'd'},
    {"forcedirect", no_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, 'h'},
    {"ownaddress", required_argument, nullptr, 'o'},
    {"progress", required_argument, nullptr, 'p'},
    {"version", no_argument, nullptr, 's'},
    {"verbose", no_argument, nullptr, 'v'},
    {"readfile", required_argument, nullptr, OPT_READFILE},
    {"writefile", required_argument, nullptr, OPT_WRITEFILE},
    {"writebootloader", required_argument, nullptr, OPT_WRITEBOOTLOADER},
    {"reinvokeisp", no_argument, nullptr, OPT_REINVOKEISP},
    {"retries", required_argument, nullptr, OPT_RETRIES},
    {nullptr, 0, nullptr, 0},
};

struct T_Options {
  char Device[kNameSize];
  char FileName[kNameSize];
  UINT16 OwnAddress;
  unsigned long Attempts;
  E_Operation Operation;
  UINT16 Target;
  unsigned long Address;
  unsigned long Length;
  bool ForceDirect;
  bool ReInvokeISP;
  int Verbose;
};

void Print_Version() {
  printf("hx420_isp, (c) 2014 the hx420 project\n");
  printf("Version: %d.%02d, Release: %s\n", kVersionMajor, kVersionMinor, kRelease);
}

void Print_Usage() {
  Print_Version();
  printf(
      "Usage: \n"
      " -h,--help         output this screen and exit\n"
      " -v,--verbose\t\tverbose mode (-v -v for debug)\n"
      " -s,--version      output versioninfo and exit\n"
      " -d,--device       devicename for serial interface\n"
      " -f,--forcedirect  target is directly connected to tty\n"
      " --writebootloader=target,filename\n"
      "                   write *.fw-filename to taget\n"
      " --reinvokeisp     transmit FRAMEID_REVOKEISP at start\n"
      " --retries         retries for NXP-ISP connect\n"
      " --readfile=target,address,length[,filename]\n"
      "                   read memory to file via NXP-ISP\n"
      " --writefile=target,filename\n"
      "                   write filename to taget via NXP-ISP\n"
      " -p,--progress=filename\n"
      "                   <TODO>\n"
      "Returncodes:\n"
      "             0     success\n"
      "             1     unspecified error\n"
      "             2     serial error\n"
      "             3     file error\n"
      "             4     target error\n");
}

// The file name that follows the numbers: white space before it is skipped,
// and it ends at the next. An empty one is allowed only where Optional; one
// too long for its buffer fails.
bool TakeFileName(const char* pText, char* pName, bool Optional) {
  pText += strspn(pText, " \t\n\r\f\v");
  const size_t len = strcspn(pText, " \t\n\r\f\v");
  if (len == 0) {
    pName[0] = '\0';
    return Optional;
  }
  if (len >= kNameSize) return false;
  memcpy(pName, pText, len);
  pName[len] = '\0';
  return true;
}

// A bus address: 16 bits on the wire. A larger or negative one would reach
// the link cut to another controller's address.
const int64_t kAddressMax = 0xFFFF;

// A number of Min..Max at p, followed by a comma (p moves past it) or, when
// it may be the last, by the end of the text (p then points at the end).
bool Field(const char*& p, int64_t Min, int64_t Max, int64_t& Value, bool MayBeLast) {
  return ParseField(p, Min, Max, Value, true, MayBeLast);
}

// "%i,%s": target and file name.
bool ParseTargetFile(const char* pArg, T_Options& o) {
  const char* p = pArg;
  int64_t target = 0;
  if (!Field(p, 0, kAddressMax, target, false)) return false;
  if (!TakeFileName(p, o.FileName, false)) return false;
  o.Target = static_cast<UINT16>(target);
  return true;
}

// "%i,%i,%i[,%s]": target, address, length, optional file name.
bool ParseReadFile(const char* pArg, T_Options& o) {
  const char* p = pArg;
  int64_t target = 0;
  int64_t address = 0;
  int64_t length = 0;
  if (!Field(p, 0, kAddressMax, target, false) || !Field(p, 0, UINT32_MAX, address, false) ||
      !Field(p, 0, UINT32_MAX, length, true)) {
    return false;
  }
  if (!TakeFileName(p, o.FileName, true)) return false;
  o.Target = static_cast<UINT16>(target);
  o.Address = static_cast<unsigned long>(address);
  o.Length = static_cast<unsigned long>(length);
  return true;
}

int ParseError(const char* pOption, const char* pArg, bool& Usage) {
  Debug_Printf(DEBUGLEVEL_ERR, "parse error option for --%s: '%s'\n", pOption, pArg);
  Usage = true;
  return RESULT_ERROR;
}

int RunOperation(T_Options& o) {
  switch (o.Operation) {
    case OP_ReadNXPISP:
      return ReadNXPISP(o.Device, o.OwnAddress, o.Target, o.ForceDirect, o.Attempts, o.ReInvokeISP, o.FileName,
                        o.Length, o.Address);
    case OP_WriteNXPISP:
      return WriteNXPISP(o.Device, o.OwnAddress, o.Target, o.ForceDirect, o.Attempts, o.ReInvokeISP, o.FileName);
    case OP_WriteBootloader:
      return WriteBootloader(o.Device, o.OwnAddress, o.Target, o.ForceDirect, o.FileName);
    case OP_None:
      break;
  }
  return RESULT_OK;
}
}  // namespace

int main(int argc, char* argv[]) {
  T_Options o;
  memset(&o, 0, sizeof o);
  o.OwnAddress = COMM_ADDRESS_LINUXTRX;
  o.Attempts = 100;
  o.Operation = OP_None;
  bool usage = argc < 2;
  bool version = false;
  int result = RESULT_OK;
  Debug_Init("hx420_isp");

  int c;
  while (result == RESULT_OK && (c = getopt_long(argc, argv, "d:fho:p:sv", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'd':
        strncpy(o.Device, optarg, kNameSize - 1);
        o.Device[kNameSize - 1] = '\0';
        break;
      case 'f':
        o.ForceDirect = true;
        break;
      case 'o': {
        int64_t own = 0;
        if (!ParseNumber(optarg, 0, kAddressMax, own)) {
          result = ParseError("ownaddress", optarg, usage);
        } else {
          o.OwnAddress = static_cast<UINT16>(own);
        }
        break;
      }
      case 's':
        version = true;
        result = RESULT_ERROR;
        break;
      case 'v':
        ++o.Verbose;
        break;
      case OPT_READFILE:
        if (!ParseReadFile(optarg, o)) {
          result = ParseError("readfile", optarg, usage);
        } else {
          o.Operation = OP_ReadNXPISP;
        }
        break;
      case OPT_WRITEFILE:
        if (!ParseTargetFile(optarg, o)) {
          result = ParseError("writefile", optarg, usage);
        } else {
          o.Operation = OP_WriteNXPISP;
        }
        break;
      case OPT_WRITEBOOTLOADER:
        if (!ParseTargetFile(optarg, o)) {
          result = ParseError("writebootloader", optarg, usage);
        } else {
          o.Operation = OP_WriteBootloader;
        }
        break;
      case OPT_REINVOKEISP:
        o.ReInvokeISP = true;
        break;
      case OPT_RETRIES: {
        uint64_t retries = 0;
        if (!ParseDecimalNumber(optarg, UINT32_MAX, retries)) {
          result = ParseError("retries", optarg, usage);
        } else {
          o.Attempts = retries;
        }
        break;
      }
      default:  // -h, -p and whatever getopt_long refuses
        usage = true;
        result = RESULT_ERROR;
        break;
    }
  }

  if (result == RESULT_OK) {
    Debug_SetDebugLevel(static_cast<unsigned int>(2 + o.Verbose));
    if (o.Device[0] == '\0') {
      Debug_Printf(DEBUGLEVEL_ERR, "missing devicename for serial interface\n\n");
      result = RESULT_ERROR;
      usage = true;
    } else {
      result = RunOperation(o);
    }
  }

  if (usage) Print_Usage();
  if (version) Print_Version();
  Debug_Printf(DEBUGLEVEL_NOTICE, "Result: %d\n", result);
  return result;
}
