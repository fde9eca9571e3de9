// Marks for texts that are to be translated. TRANSLATE_THIS(msg) is msg
// itself, so that the extraction tools find it without the code changing;
// TRANSLATE_ID(msg, id) marks a text for the catalogue only.
#ifndef HX420_SHARED_TRANSLATION_H
#define HX420_SHARED_TRANSLATION_H

#define TRANSLATE_THIS(msg) msg
#define TRANSLATE_ID(msg, id)

#endif
