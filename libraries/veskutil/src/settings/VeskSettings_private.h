// VeskSettings_private.h - what the settings store's source files share among themselves.
//
// Nothing declared here is exported: the library is built with hidden visibility.
#ifndef VESKUTIL_VESKSETTINGS_PRIVATE_H
#define VESKUTIL_VESKSETTINGS_PRIVATE_H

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

// Gives the document the declaration of a settings file as its first node; false when the
// node cannot be added.
bool writeDeclaration(pugi::xml_document& document);

// The file text of a settings document: four spaces of indentation per level, "\n" line ends,
// UTF-8, carriage returns in values as references.
std::string serialise(const pugi::xml_document& document);

// Replaces the file at path with text so that every reader sees either the old content or
// the new, never a part: a temporary file in the folder of the file that path finally names
// (a symbolic link stays a link), written and synced, given the owner and modes the file
// has (or would get from a fresh create), renamed over it, and the folder synced.  With
// allUsers the file gets mode 0666 and its folder 0777.  False when anything fails; the old
// content is then untouched unless only the folder's sync or mode failed after the rename.
// No temporary file is left behind, except by a process killed during the call.
bool replaceFile(const std::string& path, const std::string& text, bool allUsers);

}  // namespace veskutil_settings

#endif
