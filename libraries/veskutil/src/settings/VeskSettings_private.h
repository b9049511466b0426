// VeskSettings_private.h - what the settings store's source files share among themselves.
//
// Nothing declared here is exported: the library is built with hidden visibility.
#ifndef VESKUTIL_VESKSETTINGS_PRIVATE_H
#define VESKUTIL_VESKSETTINGS_PRIVATE_H

#include "paths/path_open_internal.h"

#include <cassert>
#include <cstddef>
#include <string>

#include <pugixml.hpp>

// True when the condition holds.  Otherwise the caller broke the operation's contract: the
// assertion fails with a message naming the condition, this module's source file and the
// operation; where assertions are compiled out the expression is false, and the operation
// refuses without changing anything.
#define VESK_SETTINGS_HOLDS(condition) (assert(condition), static_cast<bool>(condition))

namespace veskutil_settings {

// Repairs, in place, every line of text that holds the declaration with a doubled "<?" in
// front of it: the line becomes the declaration line of a settings file.
void repairDoubledDeclaration(std::string& text);
// False when repairDoubledDeclaration would leave the size bytes at text as they are.
bool mayNeedRepair(const char* text, size_t size);

// The deepest nesting of nodes a settings document may have; a deeper one is damaged.
const int kMaxDepth = 1000;
// True when a node of the document lies more than kMaxDepth levels deep (a top-level node
// lying one level deep).  Walks the document without recursion.
bool nestedDeeperThanTheLimit(const pugi::xml_document& document);

// Parses text up to its first zero byte into document, as a settings file is read; false
// when it does not parse or is nested deeper than kMaxDepth (damaged).
bool parseDocument(pugi::xml_document& document, const char* text);
// As parseDocument, for size bytes of text in a block of the XML library's allocator, which
// the document takes over and parses in place (the same options, UTF-8, up to a zero byte).
bool parseDocumentInPlace(pugi::xml_document& document, void* text, size_t size);

// Gives the document the declaration of a settings file as its first node; false when the
// node cannot be added.
bool writeDeclaration(pugi::xml_document& document);

// The file text of a settings document: four spaces of indentation per level for the root,
// its sections and their data, every other element written without indentation where it
// stood; "\n" line ends, UTF-8, carriage returns in values as references.
std::string serialise(const pugi::xml_document& document);

// The number of letters or digits that end a temporary name.
const size_t kTemporaryLetters = 6;

// What the temporary files beside the settings file fileName are named up to their letters:
// "." + fileName + ".", the name cut so that the whole temporary name fits into longestName
// bytes, so that any file name the file system accepts can be saved.
std::string temporaryNamePrefix(const std::string& fileName, size_t longestName);

// Writes text as the settings file at path, whose name the kernel resolves (missing folders
// made with mode 0770 less the umask; a link followed only where the protected-symlink rule
// allows, and then the file it names written, so the link stays a link).  The file keeps its
// owner, group and modes (a new file gets 0666 less the umask); with allUsers the file gets
// 0666 and its folder, when this process owns or made it, read, write and search bits for
// all.  The file is replaced atomically through a temporary file, or written in place where a
// replacement could not keep its owner and group or would cut it from its other hard links
// (see VeskSettings_replace.cpp).  False with errno kept when the file was not written: the
// file is then untouched and no temporary file is left, except when a write in place fails
// part-way, which keeps the journal holding the whole text.  Never false once the file holds
// the text.  lockedAt, when not null, is where the save's lock file found path to lead: the
// file is written in that folder (its name looked at again, veskutil_paths::lookAgain), the
// name not resolved again.
bool writeSettingsFile(const std::string& path, const std::string& text, bool allUsers,
                       veskutil_paths::ResolvedName* lockedAt);

}  // namespace veskutil_settings

#endif
