/// @file
/// The reader of the custom environment file.
///
/// An installation moves the product family's folders by writing a custom environment file
/// (an XML document mapping keys to texts) and naming it in "BRIMVALE_VESK_THINCLIENT_ENV"
/// or "BRIMVALE_VESK_CUSTOM_ENV" before the programs start.  The reader finds the file through
/// the environment, parses it once (lazily, on the first lookup) and answers lookups by key,
/// expanding "$NAME" references to environment variables inside the values.
///
/// File format: a top-level "VESKCUSTOMENV" element holding "PLATFORM" elements; only those
/// whose "OS" attribute is "Linux" count, later ones overriding earlier ones.  Each holds
/// "KEY" elements whose "ID" attribute is the key and whose first "STRING" child is the value.
///
/// The process-wide reader is gCustomEnvMgr (veskutil.h).  No locks: a lookup may load and
/// so replace the document, so threads sharing a reader must serialise their calls.
#ifndef VESKUTIL_CVESKUTILCUSTOMENV_H
#define VESKUTIL_CVESKUTILCUSTOMENV_H

#include "tstr.h"
#include "veskutilExport.h"

#include <pugixml.hpp>

/// Reads the custom environment file that the environment names and answers lookups by key.
class VESKUTIL_EXPORT CVeskUtilCustomEnv {
public:
    /// Loads nothing: the first lookup (or query of the location functions) loads.
    CVeskUtilCustomEnv();
    /// Releases the document.
    virtual ~CVeskUtilCustomEnv();

    /// (Re)loads the file the environment names, discarding any loaded document first:
    /// 0 loaded, 1 neither variable set, 2 thin-client file unreadable or malformed,
    /// 3 custom environment file unreadable or malformed.  Also stored in mLoadStatus.
    int loadConfigFile();
    /// The value of key with "$" references expanded, as a new text; the empty text for an
    /// empty key, when no file is loaded or when the key is missing.  Loads first when no
    /// load was attempted yet.  A reference to an unset variable is left as written and
    /// reported on standard output.
    TStr getStringValue(const TStr& key);
    /// Character index of the first occurrence of pattern in text at or after character
    /// start (a start below 0 searches from the beginning), or -1.  Uses no field.
    int findString(const TStr& text, const TStr& pattern, int start);

    TStr mPlatform;                 ///< "Linux": the "OS" a "PLATFORM" element must name
    pugi::xml_document mDocument;   ///< the parsed file, kept until the next load
    bool mLoaded;                   ///< a file is loaded in mDocument
    bool mLoadPending;              ///< no load attempted yet
    bool mThinClient;               ///< the loaded file came from the thin-client variable
    int mLoadStatus;                ///< result of the last load; -1 before the first
};

#endif
