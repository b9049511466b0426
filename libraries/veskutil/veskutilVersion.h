/// @file
/// The library's version strings and build information.
///
/// Every result points to read-only static storage that lives as long as the library;
/// callers must neither change nor free it.  Each call returns the same pointer.
#ifndef VESKUTIL_VERSION_H
#define VESKUTIL_VERSION_H

#include "veskutilExport.h"

/// The four numbers of the version string, in order (36, 0, 11, 0 for "36.0.11.0").
/// The typedef lets C name the record as C++ does.
typedef struct VeskUtilBuildInformation {
    long long major;  ///< 36
    long long minor;  ///< 0
    long long patch;  ///< 11
    long long build;  ///< 0
} VeskUtilBuildInformation;

#ifdef __cplusplus
extern "C" {
#endif
/// "36.0.11.0"
VESKUTIL_EXPORT const char* veskUtilVersionString();
/// "a"
VESKUTIL_EXPORT const char* veskUtilVersionModifierString();
/// "36a": the version's first number followed by the modifier.
VESKUTIL_EXPORT const char* veskUtilFrameworkVersionString();
/// The build information record.
VESKUTIL_EXPORT const VeskUtilBuildInformation* veskUtilBuildInformation();
#ifdef __cplusplus
}
#endif

#endif
