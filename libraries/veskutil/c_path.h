/** @file
 * File-system paths as str records.
 *
 * A path is a str record (c_str.h) whose UTF-8 text is the path; its components are the
 * pieces of text between "/" characters.  The component operations are the separator
 * operations of the text family called with path_separator_str, so a path is never
 * normalised: "." and ".." stay as written, doubled separators stay, a trailing separator
 * stays, links are not resolved.  The only rewriting is path_localise (backslashes become
 * "/"), which the functions marked "localises" apply to the caller's own record first.
 *
 * Ownership: a function returning a path or a component returns a new record owned by the
 * caller (release with str_uninit).  Records passed in are never taken over.  Nothing here
 * touches the text family's last-error state; failures show only in the results.
 */
#ifndef VESKUTIL_C_PATH_H
#define VESKUTIL_C_PATH_H

#include "c_str.h"
#include "veskutilExport.h"

#include <stdio.h>

struct stat;

#ifdef __cplusplus
extern "C" {
#endif

/** The component separator "/" and the extension separator "." (capacity 2 each). */
/**@{*/
VESKUTIL_EXPORT extern const str path_separator_str;
VESKUTIL_EXPORT extern const str ext_separator_str;
/**@}*/

/* ---- text: components ---------------------------------------------------------------- */

/** New path holding the working folder; an empty path when the system cannot report it,
 * null when memory runs out.  The folder is reported whole, however long it is. */
VESKUTIL_EXPORT str* path_cwd(void);
/** 1 when the text is not empty and begins with "/", else 0 (also for null). */
VESKUTIL_EXPORT int path_is_absolute(const str* path);
/** Removes the last component and its separator; returns the component as a new record
 * (a path with no other "/" than a leading one comes back whole and is left without
 * text); null for a path without text. */
VESKUTIL_EXPORT str* path_pop(str* path);
/** Appends the component joined by "/" (one separator between the two texts). */
VESKUTIL_EXPORT void path_push(str* path, const str* component);
/** Removes the first component and the "/" after it; returns the component as a new
 * record (empty for an absolute path); a path without "/" comes back whole. */
VESKUTIL_EXPORT str* path_shift(str* path);
/** Puts the component in front joined by "/". */
VESKUTIL_EXPORT void path_unshift(str* path, const str* component);
/** New path: a copy of an absolute path, else the working folder with the path pushed on
 * it; a record without text when the working folder cannot be had; null when memory runs
 * out. */
VESKUTIL_EXPORT str* path_absolute(const str* path);
/** Turns every backslash of the text into "/" in place; null and empty texts are left. */
VESKUTIL_EXPORT void path_localise(str* path);

/* ---- text: pieces (each localises) --------------------------------------------------- */

/** New record: the last component ("/usr" for "/usr", empty for "/usr/bin/"). */
VESKUTIL_EXPORT str* path_basename(str* path);
/** New path: what precedes the last separator (without text for "/usr" and "name"). */
VESKUTIL_EXPORT str* path_dirname(str* path);
/** New record: the text after the last "." of the whole path (the whole text without one). */
VESKUTIL_EXPORT str* path_ext(str* path);

/* ---- file system: queries (each localises) ------------------------------------------- */

/** 1 when stat succeeds on the path (buf, the caller's, is filled), else 0. */
VESKUTIL_EXPORT int path_stat(str* path, struct stat* buf);
/** 1 when the path can be examined, else 0. */
VESKUTIL_EXPORT int path_exists(str* path);
/** 1 when the regular-file bit (0x8000) of the mode is set; a socket counts too. */
VESKUTIL_EXPORT int path_is_file(str* path);
/** 1 when the folder bit (0x4000) of the mode is set; sockets and block devices count too. */
VESKUTIL_EXPORT int path_is_dir(str* path);
/** Size in bytes; 0 when the path cannot be examined. */
VESKUTIL_EXPORT long path_size(str* path);
/** The whole mode word (file-type and permission bits); 0 when the path cannot be examined. */
VESKUTIL_EXPORT unsigned int path_permissions(str* path);

/* ---- file system: queries without localising ----------------------------------------- */

/** 1 when the path may be written; a missing path counts when its parent folder may be
 * written and entered (a bare name or a name under the root has no parent: 0). */
VESKUTIL_EXPORT int path_is_writable(const str* path);
/** 1 when the path may be read. */
VESKUTIL_EXPORT int path_is_readable(const str* path);

/* ---- file system: changes (each localises) ------------------------------------------- */

/** 1 when the working folder became the path; 0 on failure and for null or no text. */
VESKUTIL_EXPORT int path_chdir(str* path);
/** A stream opened with fopen's mode text, owned by the caller (fclose); null on failure
 * and, without asking the system, for an empty path. */
VESKUTIL_EXPORT FILE* path_fopen(str* path, const char* mode);
/** Changes the mode through a stream opened for reading: 0 or -1 from fchmod; 0 with
 * nothing changed when the path cannot be opened for reading. */
VESKUTIL_EXPORT int path_chmod(str* path, unsigned int mode);
/** Creates the last component as a folder (mode reduced by the umask); 1 on success, 0 on
 * failure, also when it exists. */
VESKUTIL_EXPORT int path_mkdir(str* path, unsigned int mode);
/** rmdir's result: 0 or -1. */
VESKUTIL_EXPORT int path_rmdir(str* path);
/** unlink's result: 0 or -1. */
VESKUTIL_EXPORT int path_unlink(str* path);

#ifdef __cplusplus
}
#endif

#endif
