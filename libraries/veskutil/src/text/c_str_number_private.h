// c_str_number_private.h - the integer reader of the number file, which the escape file
// runs on the digits of each escape.  Internal to the text family: nothing here is exported.
#ifndef VESKUTIL_C_STR_NUMBER_PRIVATE_H
#define VESKUTIL_C_STR_NUMBER_PRIVATE_H

namespace veskutil_text {

// Signed 64-bit value of the integer text from begin to end: optional tab, line feed and
// space around one optional sign and the digits of base; 0 with *ok 0 (ok may be null) when
// the text is anything else or the value does not fit.
long readInteger(const char* begin, const char* end, int base, int* ok);

}  // namespace veskutil_text

#endif
