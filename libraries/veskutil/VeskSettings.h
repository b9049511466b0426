/// @file
/// The settings store: an XML file of named sections holding key/value text.
///
/// The file (docs/settings-format.md) is a root "VeskSettings" holding "Section" elements with
/// a "Name", each holding "Data" elements with a "Key" and the value as text.  Inside the
/// object a value is addressed by its composite key, the section name, "/" and the key.
///
/// An object reads a file (open) or a text (parse) into its document and records changes as
/// pending sets and removals, which only it sees (getData, getSection).  save re-reads the
/// file, applies the pending changes to what it read (commit) and replaces the file, all under
/// the file's cross-process mutex ("/" + user id + file name, formatMutexName), so several
/// processes may change one file without losing each other's changes; for one key the later
/// save wins.  Pending changes stay recorded, also after a successful save, until
/// refresh(false) (open or parse without keepPending, or the destructor).
///
/// A save replaces the file atomically (a temporary file in the target's folder, synced and
/// renamed over it): readers see the old or the new content, never a part.  A symbolic link
/// stays a link; the file keeps its modes, and its owner where the process may set it.
///
/// Caller errors (empty names, keys, values or paths; saving an object without a document)
/// are asserted with the failed condition; where assertions are compiled out the operation
/// returns false (or a null node) and changes nothing.  Names and keys holding "/", and
/// names, keys and values holding text that an XML 1.0 document cannot hold, are refused with
/// false: other programs read the file with their own XML readers.  Nothing is printed or
/// logged.  One object is used by one thread at a time.
///
/// @example settings_file.cpp
/// A settings file read, changed and saved.
#ifndef VESKUTIL_VESKSETTINGS_H
#define VESKUTIL_VESKSETTINGS_H

#include "tpath.h"
#include "tstr.h"
#include "veskutilExport.h"

#include <cstddef>
#include <map>
#include <vector>

#include <pugixml.hpp>

/// One settings file: its document as last read, and the changes this object has recorded.
class VESKUTIL_EXPORT VeskSettings {
public:
    /// Key -> value of one section, ordered by TStr comparison.
    typedef std::map<TStr, TStr> KeyValuePairs;

    /// @name Names in the file
    /// Element and attribute names of the file, and the composite-key separator.
    ///@{
    static const char* const kXmlTagSettings;        ///< "VeskSettings", the root
    static const char* const kXmlTagSection;         ///< "Section"
    static const char* const kXmlTagSectionName;     ///< "Name"
    static const char* const kXmlTagData;            ///< "Data"
    static const char* const kXmlTagDataKey;         ///< "Key"
    static const char* const kXmlAttrVersion;        ///< "version" (declaration)
    static const char* const kXmlAttrEncoding;       ///< "encoding" (declaration)
    static const char* const kXmlAttrStandalone;     ///< "standalone" (declaration)
    static const char* const kSlash;                 ///< "/"
    ///@}
    /// @name Names kept for other programs
    /// Not read by any operation on this platform; kept for programs that refer to them.
    ///@{
    static const char* const kBackslash;             ///< one backslash
    static const char* const kUnderscore;            ///< "_"
    static const char* const kMutexWinSessionPrefix; ///< "Local" and one backslash
    ///@}

    /// An object without document, path or pending changes; allUsers makes every save leave
    /// the file writable for all users (0666) and its folder open to them (0777).
    explicit VeskSettings(bool allUsers = false);
    /// Drops the document and the pending changes; nothing is saved.
    ~VeskSettings();
    VeskSettings(const VeskSettings&) = delete;
    VeskSettings& operator=(const VeskSettings&) = delete;

    // ---- opening and parsing ----
    /// Empties the document, its caches and the values read; without keepPending also the
    /// stored path and the pending changes.  Always true.
    bool refresh(bool keepPending = false);
    /// Reads the settings file under its mutex (a missing file reads as an empty document,
    /// without mutex).  Without keepPending it starts afresh and stores the path on success.
    /// True when the object holds a loaded document; false for an unreadable or damaged file.
    bool open(const TPath& pathname, bool keepPending = false);
    /// Reads a settings document from text; takes no mutex and never changes the stored
    /// path.  True when the text is a settings document that yields a value.
    bool parse(const TStr& xmlStr, bool keepPending = false);
    /// The name of the mutex guarding that file: "/" + real user id + its last component;
    /// empty for an empty path or one without a last component.
    static TStr formatMutexName(const TStr& path);
    /// The offset of the first byte of the length bytes at text that no XML 1.0 document can
    /// hold: the start of a sequence that is not well-formed UTF-8 (overlong, a surrogate,
    /// above U+10FFFF, cut short) or of a character outside XML 1.0 (a control other than tab,
    /// line feed and carriage return; U+FFFE, U+FFFF); -1 when there is none.
    static long firstByteXmlCannotHold(const char* text, long length);

    // ---- reading: the file's content as last read, with the pending changes applied ----
    /// value becomes the value of name/key (true), or is cleared (false: absent or removed).
    ///@{
    bool getData(const TStr& name, const TStr& key, TStr& value);
    bool getData(const TStr& name, const TStr& key, TStr& value) const;
    ///@}
    /// out becomes the key/value pairs of that section; true also when it has none.
    ///@{
    bool getSection(const TStr& name, KeyValuePairs& out);
    bool getSection(const TStr& name, KeyValuePairs& out) const;
    ///@}
    /// names becomes the names of the sections of which getSection shows a value, ascending,
    /// each once.
    void getSectionNames(std::vector<TStr>& names) const;

    // ---- changing: recorded as pending, applied by commit and save ----
    /// Records name/key = value; true, or false (nothing recorded) unless all three are
    /// non-empty, name and key hold no "/" and all three are text XML can hold (see
    /// firstByteXmlCannotHold).
    bool setData(const TStr& name, const TStr& key, const TStr& value);
    /// Records the removal of a value that is pending or was read; false when neither.
    bool removeData(const TStr& name, const TStr& key);
    /// Records the removal of every value of the section that is pending or was read; true,
    /// also when there is none, false for an empty name or one holding "/".
    bool removeSection(const TStr& name);
    /// Applies the pending changes to the document in memory (sets, then removals); they stay
    /// pending.  False when no document is loaded.
    bool commit();
    /// Re-reads the stored file, commits and replaces outFile with the merged document, holding
    /// the mutexes of both files throughout.  False (outFile unchanged) when the re-read, the
    /// commit, the folder or the write fails, or when no section would remain; the pending
    /// changes are kept for the next save either way.
    bool save(const TPath& outFile);

protected:
    // ---- the document ----
    /// Makes the document an empty settings document (the root only) and marks it loaded.
    bool setupEmptyXmlDoc();
    /// Proves the document a settings document (the root, and a value or no child at all);
    /// the values are read from the document as they are asked for.
    bool readElements();
    /// The first "Section" of that name, or a null node.
    pugi::xml_node findXmlSection(const TStr& name);
    /// The first "Data" of that key in the section, or a null node.
    pugi::xml_node findXmlData(const pugi::xml_node& pXmlSection, const TStr& key);
    /// Sets name/key = value in the document, adding the section or data element it lacks.
    bool setXmlData(const TStr& name, const TStr& key, const TStr& value);
    /// Removes every data element of name/key, in every section of that name, and each such
    /// section that becomes empty; false when there was none.
    bool removeXmlData(const TStr& name, const TStr& key);

private:
    bool _bAllUsers;                                   ///< saves make file and folder shared
    bool _bIsLoaded;                                   ///< a readable settings document is held
    TPath _filePath;                                   ///< the file opened; empty when none
    pugi::xml_document _xmlDoc;                        ///< the document, owned
    pugi::xml_node _pXmlRoot;                          ///< its root "VeskSettings", or null
    std::map<TStr, TStr> _fileData;                    ///< values as read that a commit changed
    std::map<TStr, TStr> _dataToSet;                   ///< pending sets
    std::map<TStr, TStr> _dataToRemove;                ///< pending removals -> last known value
    std::map<TStr, pugi::xml_node> _sectionNodes;      ///< index: name -> first "Section"
    std::map<TStr, pugi::xml_node> _dataNodes;         ///< index: composite key -> first "Data"
};

#endif
