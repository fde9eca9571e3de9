// The gettext message catalogues (.mo files) that the translator and the
// console's language test find on the card. Boost.Locale's own reader trusts
// every number in a catalogue (a damaged one makes it divide by zero or read
// far outside the file) and evaluates the header's plural expression without
// guarding every division, so it never opens one itself: each catalogue is read
// once (a regular file within INPUT_SIZE_MAX), checked, and the same bytes are
// handed over. A catalogue that fails is treated as a missing one (its texts
// stay untranslated) and reported with the file and the reason.
#ifndef HX420_SHARED_MESSAGE_CATALOGUE_H
#define HX420_SHARED_MESSAGE_CATALOGUE_H

#include <cstddef>
#include <locale>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/locale/generator.hpp>

#include "shared/plural-expression.h"

namespace ostrel {
namespace lang {

// Why the bytes of a catalogue cannot be handed to the reader, or an empty
// text when they can. Checks the layout: the magic number (either byte order),
// a major revision of 0 or 1, at least one message (the first one's
// translation is the header), both tables of N entries inside the file, every
// text inside the file and followed by its zero byte, a hash table of any size
// but 2 inside the file whose entries name messages, and the plural
// expression ("plural=" in the header) by PluralExpressionFault.
std::string CatalogueLayoutFault(const char* data, std::size_t size);

// As CatalogueLayoutFault, and then what the reader itself refuses (a header
// without a character set, texts that are not in it, ...) when the catalogue
// is loaded for a locale of the given encoding and a domain (its name, with
// "/ENCODING" of the keys when they are not UTF-8).
std::string CatalogueFault(const std::vector<char>& bytes, const std::string& encoding,
                           const std::string& domain);

// Receives the path of a catalogue that is not used and the reason.
typedef boost::function<void(const std::string& file, const std::string& reason)>
    T_CatalogueReport;

// "Message catalogue <file> not used: <reason>".
std::string CatalogueFaultLine(const std::string& file, const std::string& reason);
// Writes CatalogueFaultLine with InfoLog.
void LogCatalogueFault(const std::string& file, const std::string& reason);

// Generates the locale `name` with generator (whose own catalogue reading is
// switched off: its message category is cleared) and adds the messages of
// `domain` found below `path` as the generator would: <path>/<ll_CC or
// ll>/LC_MESSAGES/<domain>.mo, the first usable one. A catalogue that is
// missing or a directory is passed over in silence; one that is not a
// regular file, is larger than INPUT_SIZE_MAX, cannot be read or fails
// CatalogueFault is passed over and reported.
std::locale GenerateLocale(boost::locale::generator& generator, const std::string& name,
                           const std::string& path, const std::string& domain,
                           const T_CatalogueReport& report = LogCatalogueFault);

}  // namespace lang
}  // namespace ostrel

#endif
