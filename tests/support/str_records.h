// str_records.h - helpers for tests of the str record family and of TStr: owning holders,
// texts written as std::optional (no value: a record without text) and a TStr's stored
// bytes.  Includes the fixture that fails a test whose records are not all released
// (counted_memory.h).
#ifndef VESKUTIL_TEST_STR_RECORDS_H
#define VESKUTIL_TEST_STR_RECORDS_H

#include "c_str.h"
#include "counted_memory.h"
#include "tstr.h"

#include <memory>
#include <optional>
#include <string>

namespace veskutil_test {

struct StrRelease {
    void operator()(str* s) const { str_uninit(s); }
};
// Owns a record and releases it with str_uninit.
using StrRecord = std::unique_ptr<str, StrRelease>;

// A text, or no value for a record without text.
using Text = std::optional<std::string>;
inline const Text kNoText = std::nullopt;

// New record holding text (which may contain any bytes), or a record without text.
inline StrRecord record(const Text& text)
{
    if (!text)
        return StrRecord(str_init());
    return StrRecord(str_from(text->data(), static_cast<long>(text->size()), STR_UTF8));
}

// The text of s; no value when s is null or has no text.
inline Text textOf(const str* s)
{
    if (s == nullptr || s->data == nullptr)
        return std::nullopt;
    return std::string(s->data);
}

// Whether the buffer of s holds exactly its text and terminator, as str_from stores a text.
inline bool hasBufferOfItsText(const str* s)
{
    return s != nullptr && s->data != nullptr && s->capacity == str_len(s) + 1;
}

// Takes over a record returned by the library and gives its text.
inline Text takeText(str* s)
{
    StrRecord owned(s);
    return textOf(owned.get());
}

// The UTF-8 bytes stored in value's record; "" for a value without text or record.
inline std::string bytesOf(const TStr& value)
{
    const str* s = static_cast<const str*>(value.handle());
    return s && s->data ? std::string(s->data) : std::string();
}

}  // namespace veskutil_test

#endif
