// hx420_cmd: sends commands of the controllers' frame protocol to one
// controller, one per --execute option and in the order given.
#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/defines.h"
#include "shared/debug.h"
#include "tools/hx420_cmd/executions.h"
#include "tools/hx420_cmd/project.h"
#include "tools/serial/fw_comm.h"
#include "tools/serial/number.h"

namespace {

const int kDefaultBaudrate = 921600;
const size_t kDeviceNameMax = 255;

void Print_Version() {
  std::printf("hx420_cmd, (c) 2014 the hx420 project\n");
  std::printf("Version: %d.%02d, Release: %s\n", SOFTWARE_VERSION >> 8, SOFTWARE_VERSION & 0xFF, SOFTWARE_RELEASE);
}

void Print_Usage() {
  Print_Version();
  std::printf(
      "Usage: \n"
      " -h,--help                  output this screen and exit\n"
      " -v,--verbose               verbose mode (-v -v for debug)\n"
      " -s,--version               output versioninfo and exit\n"
      " -d,--device                devicename for serial interface\n"
      " -o,--ownaddress address    target address\n"
      " -t,--target address        target address\n"
      " --execute=cmd              execute command\n"
      "           cmd:\n"
      "               getversion   get firmwareversion\n"
      "               getallversions   get all firmwareversions (only target 0x60, transceiver controller)\n"
      "               getblversion get bootloaderversion\n"
      "               reinvokeisp  reinvoke ISP\n"
      "               reset        RESET\n"
      "               blreset      Bootoloder-RESET\n"
      "               wdtreset     RESET by omitting WDT toggle\n"
      "               getdevinfo   get device configuration\n"
      "               setdevinfo,ID,serial,'deviceoptions'\n"
      "                            set device configuration\n"
      "\t\t\t\tsddefaults\t restore default setupdata\n"
      "               semitransparency,1|0,destination,baudrate\n"
      "                            switch semitransparent mode to destination on target on/off\n"
      "               binding,main|sub1|sub2,devicetype,connectionID\n"
      "                            start binding (only target 0x60, transceiver controller)\n"
      "               ppmmux address\n"
      "                            set PPM-Multiplexer to address (only target 0x61, Housekeeper)\n"
      "               calibrate 1|0\n"
      "                            start | stop calibration (only target 0x61, Housekeeper)\n"
      "               shutdown \n"
      "                            (only target 0x61, Houserkeeper)\n"
      "               transmitterversion \n"
      "                            (only target 0x61, Houserkeeper)\n"
      "Returncodes:\n"
      "             0     success\n"
      "             1     unspecified error\n"
      "             2     serial error\n"
      "(            3     file error)\n"
      "             4     target error\n");
}

enum { OPT_EXECUTE = 256 };

const struct option LongOptions[] = {
    {"baudrate", required_argument, nullptr, 'b'}, {"device", required_argument, nullptr, 'd'},
    {"help", no_argument, nullptr, 'h'},           {"ownaddress", required_argument, nullptr, 'o'},
    {"version", no_argument, nullptr, 's'},        {"target", required_argument, nullptr, 't'},
    {"verbose", no_argument, nullptr, 'v'},        {"execute", required_argument, nullptr, OPT_EXECUTE},
    {nullptr, 0, nullptr, 0},
};

// A baud rate: any int; the port refuses the rates it does not know.
bool ParseBaudrate(const char* Text, int& Value) {
  int64_t v = 0;
  if (!ParseNumber(Text, INT32_MIN, INT32_MAX, v)) return false;
  Value = static_cast<int>(v);
  return true;
}

// Bus addresses are 16 bits on the wire: a larger or negative one would reach
// the link cut to another address, or to 0, which leaves the link closed.
bool ParseAddress(const char* Text, int& Value) {
  int64_t v = 0;
  if (!ParseNumber(Text, 0, 0xFFFF, v)) return false;
  Value = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  int baudrate = kDefaultBaudrate;
  int ownAddress = COMM_ADDRESS_LINUXTRX;
  int target = COMM_ADDRESS_INVALID;
  char device[kDeviceNameMax + 1] = {};
  int verbose = 0;
  static T_Execution Executions[MAX_EXECUTIONS];
  int ExecutionCount = 0;
  int result = RESULT_Success;
  bool showUsage = false;
  bool showVersion = false;

  Debug_Init("hx420_cmd");
  if (argc < 2) {
    Print_Usage();
    return RESULT_Success;
  }

  bool stop = false;
  int opt;
  while (!stop && (opt = getopt_long(argc, argv, "b:d:ho:st:v", LongOptions, nullptr)) != -1) {
    switch (opt) {
      case 'b':
      case 'o':
      case 't': {
        int& value = opt == 'b' ? baudrate : opt == 'o' ? ownAddress : target;
        if (!(opt == 'b' ? ParseBaudrate(optarg, value) : ParseAddress(optarg, value))) {
          Debug_Printf(DEBUGLEVEL_ERR, "parse error option for --%s: '%s'\n",
                       opt == 'b' ? "baudrate" : opt == 'o' ? "ownaddress" : "target", optarg);
          result = RESULT_Error;
          showUsage = true;
        }
        break;
      }
      case 'd':
        std::strncpy(device, optarg, kDeviceNameMax);
        break;
      case 'h':
        showUsage = true;
        stop = true;
        break;
      case 's':
        showVersion = true;
        stop = true;
        break;
      case 'v':
        ++verbose;
        break;
      case OPT_EXECUTE: {
        if (ExecutionCount >= MAX_EXECUTIONS) {
          Debug_Printf(DEBUGLEVEL_ERR, "too many commands, at most %d: '%s'\n", MAX_EXECUTIONS, optarg);
          result = RESULT_Error;
          showUsage = true;
          break;
        }
        switch (ParseExecution(optarg, Executions[ExecutionCount])) {
          case PARSE_Ok:
            ++ExecutionCount;
            break;
          case PARSE_NoWord:
            Debug_Printf(DEBUGLEVEL_ERR, "parse error option '%s'\n", optarg);
            result = RESULT_Error;
            showUsage = true;
            break;
          case PARSE_BadArgument:
            Debug_Printf(DEBUGLEVEL_ERR, "parse error option for '%s'\n", optarg);
            result = RESULT_Error;
            showUsage = true;
            break;
        }
        break;
      }
      default:  // rejected by getopt_long, which said why
        result = RESULT_Error;
        break;
    }
  }

  if (!stop && result == RESULT_Success) {
    Debug_SetDebugLevel(static_cast<unsigned>(DEBUGLEVEL_WARNING + (verbose < 3 ? verbose : 3)));
    Debug_SetLogLevel(true, DEBUGLEVEL_WARNING);
    if (device[0] == '\0') {
      Debug_Printf(DEBUGLEVEL_ERR, "missing devicename for serial interface\n\n");
      result = RESULT_Error;
      showUsage = true;
    } else if (ExecutionCount > 0 && target != 0 && ownAddress != 0) {
      CFWComm link;
      if (!link.Open(device, static_cast<unsigned long>(baudrate), static_cast<UINT16>(ownAddress),
                     static_cast<UINT16>(target))) {
        result = RESULT_SerialError;
      } else {
        for (int i = 0; i < ExecutionCount; ++i) {
          result = RunExecution(&link, static_cast<UINT16>(target), Executions[i]);
        }
        link.Close();  // waits for the last frame to leave
      }
    }
  }

  if (showUsage) Print_Usage();
  if (showVersion) Print_Version();
  std::fflush(stdout);
  Debug_Printf(DEBUGLEVEL_NOTICE, "Result: %d\n", result);
  return result;
}
