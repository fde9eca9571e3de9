// Diagnostic output of the serial tools: standard error up to one threshold,
// syslog (facility user, program name and pid) up to another.
#ifndef HX420_SHARED_DEBUG_H
#define HX420_SHARED_DEBUG_H

#define DEBUGLEVEL_EMERG 0
#define DEBUGLEVEL_ALERT 1
#define DEBUGLEVEL_CRIT 2
#define DEBUGLEVEL_ERR 3
#define DEBUGLEVEL_WARNING 4
#define DEBUGLEVEL_NOTICE 5
#define DEBUGLEVEL_INFO 6
#define DEBUGLEVEL_DEBUG 7
#define DEBUGLEVEL_DEFAULT DEBUGLEVEL_DEBUG

#define BUFFERSIZE 1024  // message buffer; a message keeps at most BUFFERSIZE - 3 characters

#ifndef TRACE  // the library's defines.h gives the name to InfoLog
#define TRACE Debug_Printf
#endif

// Opens the log under the name (at most 16 characters), sets both thresholds
// to 7 and returns the standard-error threshold.
int Debug_Init(const char* ApplicationName);
// -1 before Debug_Init; otherwise sets the threshold (at most 7) and returns it.
int Debug_SetDebugLevel(unsigned int Level);
int Debug_SetLogLevel(bool OnOff, unsigned int Level);
// -1 before Debug_Init; 0 when the level is above both thresholds or the text
// is empty; otherwise the length of the whole formatted message.
int Debug_Printf(unsigned int Level, const char* format, ...) __attribute__((format(printf, 2, 3)));

#endif
