// Numbers on the serial tools' command lines, taken only whole: decimal, 0x
// hexadecimal or leading-0 octal (the forms "%i" reads), after white space
// and one sign as "%i" takes them; a minus only where the field may be
// negative. No digit beyond its base, nothing after the number unless the
// caller asks for the rest, and a value that fits the field it is meant for.
#ifndef HX420_TOOLS_SERIAL_NUMBER_H
#define HX420_TOOLS_SERIAL_NUMBER_H

#include <cstdint>

// Reads the number at the start of pText, up to the first character that
// cannot continue it; *ppEnd then points there. False when no number begins
// there ("", "x", "-", "0x" without a digit) or its magnitude exceeds 64 bits.
// Leading white space and one sign ("+" or "-") are taken, as strtol takes them.
bool ScanNumber(const char* pText, bool& Negative, uint64_t& Magnitude, const char** ppEnd);

// The number at pText, within Min..Max. Without ppEnd it must be the whole
// text; with ppEnd more text may follow, and *ppEnd points at it.
bool ParseNumber(const char* pText, int64_t Min, int64_t Max, int64_t& Value, const char** ppEnd = nullptr);
// The same for an unsigned field: no minus sign, at most Max.
bool ParseUnsignedNumber(const char* pText, uint64_t Max, uint64_t& Value, const char** ppEnd = nullptr);

// A decimal number and nothing else ("%u"'s form, taken whole: leading white
// space and a plus sign, no minus): a leading 0 makes no octal here, and 0x
// no hexadecimal.
bool ParseDecimalNumber(const char* pText, uint64_t Max, uint64_t& Value);

// One number of a list in an option's value: within Min..Max at pText, then a
// comma where Comma allows one (pText moves past it) or the end of the text
// where End allows it (pText then points at the end).
bool ParseField(const char*& pText, int64_t Min, int64_t Max, int64_t& Value, bool Comma, bool End);

#endif
