// Build settings of hx420_cmd.
#ifndef HX420_TOOLS_HX420_CMD_PROJECT_H
#define HX420_TOOLS_HX420_CMD_PROJECT_H

#define SOFTWARE_VERSION 0x010A  // 1.10: major in the high byte, minor in the low byte
#define SOFTWARE_RELEASE "Nov 17 2014"

// Header parts the tool needs.
#define LINUX_SOFTWARE 1
#define configUSE_FRAMEID_SHORTFRAME 1
#define configUSE_FRAMEID_LONGFRAME 1
#define configUSE_FRAMEID_REVOKEISP 1
#define configUSE_CMD_SHORT_GETDEVINFO 1
#define configUSE_CMD_LONG_TRANSPARENCY 1

#endif
