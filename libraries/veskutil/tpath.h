/// @file
/// TPath, the path type of the class interface.
///
/// A TPath is a TStr whose text is a file-system path, with the path functions of c_path.h
/// as members and operators.  It works on text: nothing is normalised and comparison is
/// plain text comparison.  It adds two things the flat functions lack: mkpath, which
/// creates a whole chain of missing folders from the top down, and appPath, the running
/// program's folder, worked out once per process.
///
/// The str record belongs to the TPath and is changed in place by the path operations.
/// Every member that changes the text, including the members whose flat function turns
/// backslashes into "/" first, releases the encoding cache, so a later toUtf8() or
/// similar conversion shows the new text.  A path without record (a copy of TStr::null, or
/// of a null result) is changed like TPath(): pop, push, shift, unshift, cdUp and += first
/// give it a record without text, and + joins as onto a default path.  The absolute forms
/// hold no text when the working folder cannot be had (removed or unreachable).
#ifndef VESKUTIL_TPATH_H
#define VESKUTIL_TPATH_H

#include "tstr.h"
#include "veskutilExport.h"

/// A TStr whose text is a file-system path, with the path operations as members.
class VESKUTIL_EXPORT TPath : public TStr {
public:
    // ---- construction, destruction, access ----
    TPath();                                  ///< a record without text; no private block
    TPath(const char* utf8);                  ///< the given UTF-8 text
    TPath(const TStr& text);                  ///< a copy of the string's text
    TPath(const TPath& other);                ///< a copy of the text; no private block
    TPath(TPath&& other) noexcept;            ///< takes other's record; other holds none; no block
    TPath(void* const& record);               ///< adopts a str record (the caller gives it up)
    ~TPath() override;                        ///< frees the private block, record and cache
    operator void*() const;                   ///< the record itself, still owned by this path
    void initPrivate();                       ///< creates the zero-filled private block once

    // ---- queries ----
    bool exists() const;                      ///< false for an empty path; never changes the text
    bool isFile() const;                      ///< localises
    bool isDir() const;                       ///< localises
    /// Whether the path may be written; a missing path counts when its parent may be.
    bool isWritable() const;
    bool isReadable() const;                  ///< the process may read it
    long size() const;                        ///< bytes; 0 when it cannot be examined; localises
    TStr baseName();                          ///< the last component; localises
    TStr baseName() const;                    ///< the same, leaving this text as written
    TStr extension();                         ///< the text after the last "."; localises
    TStr extension() const;                   ///< the same, leaving this text as written
    TPath absFilePath();                      ///< the absolute form
    TPath absFilePath() const;                ///< the absolute form
    TPath absPath() const;                    ///< the absolute form
    TPath absFilePath(const TStr& file);      ///< the absolute form with file pushed on it
    TPath absFilePath(const TStr& file) const;  ///< the absolute form with file pushed on it
    /// The absolute form (absolute true) or a copy, without the last component.
    TPath dirPath(bool absolute) const;
    TPath dirName();                          ///< a copy without the last component
    TPath dirName() const;                    ///< a copy without the last component

    // ---- changing the path ----
    TPath pop();                              ///< removes and returns the last component
    TPath& push(const TStr& component);       ///< appends, joined by "/"
    TPath shift();                            ///< removes and returns the first component
    TPath& unshift(const TStr& component);    ///< puts in front, joined by "/"
    bool cdUp();                              ///< drops the last component; always true
    long setFile(const TStr& file);           ///< the whole text becomes file; returns its length
    bool mkdir(int mode);                     ///< the last component as a folder; localises
    /// Creates every missing folder; true when the path exists afterwards.
    bool mkpath(int mode);
    int remove();                             ///< unlink: 0 or -1; localises

    // ---- operators ----
    /// A copy with right (UTF-8 for a char pointer) pushed on it, joined by "/".
    ///@{
    TPath operator+(const TPath& right) const;
    TPath operator+(const TStr& right) const;
    TPath operator+(const char* right) const;
    ///@}
    /// Pushes right (UTF-8 for a char pointer) onto this path, joined by "/".
    ///@{
    TPath& operator+=(const TPath& right);
    TPath& operator+=(const TStr& right);
    TPath& operator+=(const char* right);
    ///@}
    TPath& operator=(const TPath& other);       ///< the text only; each path keeps its own block
    TPath& operator=(TPath&& other) noexcept;   ///< takes other's record; each keeps its own block
    TPath& operator=(const TStr& other);        ///< a copy of the text
    TPath& operator=(const char* utf8);         ///< the UTF-8 text
    /// Plain text comparison, as TStr compares: nothing is normalised.
    ///@{
    bool operator==(const TPath& other) const;
    bool operator==(const TStr& other) const;
    bool operator==(const char* other) const;
    bool operator!=(const TPath& other) const;
    bool operator!=(const TStr& other) const;
    bool operator!=(const char* other) const;
    ///@}

    /// The running program's folder, worked out on the first call from the working folder
    /// and the invocation name, and remembered for the life of the process (later calls
    /// ignore the name).  A result that comes out empty is worked out again next time.
    static TPath appPath(const char* invocationName);

private:
    unsigned long* mPrivate;  ///< one zero-filled 64-bit word, or null; owned by this path
};

/// TPath as a key of the unordered containers: the hash of its text, as for TStr.
namespace std {
/// TPath as a key of the unordered containers: the hash of its text, as for TStr.
template <>
struct hash<TPath> : hash<TStr> {
};
}  // namespace std

#endif
