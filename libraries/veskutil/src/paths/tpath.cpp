// tpath.cpp - TPath: a TStr whose record the path functions change in place.
//
// Members that read the path hand the record to the flat function; members that change
// it (and those whose flat function localises) take it through editedRecord, which
// releases the encoding cache first.  The changing members take it through recordToChange,
// which first gives a path without record (a copy of TStr::null, say) a fresh record
// without text, as TStr's changing members do, so it is changed like TPath().  New paths
// returned by the flat functions are adopted without copying.
#include "tpath.h"

#include "c_path.h"

#include <utility>

namespace {

str* recordOf(const TPath& path);
str* editedRecord(const TPath& path);
str* recordToChange(TPath& path);

}  // namespace

// ---- construction, destruction, access ----------------------------------------------

TPath::TPath() : TStr(), mPrivate(nullptr) {}

TPath::TPath(const char* utf8) : TStr(utf8), mPrivate(nullptr) {}

TPath::TPath(const TStr& text) : TStr(text), mPrivate(nullptr) {}

// The private block holds nothing any member reads; a copy starts without one, so no
// two paths ever own the same block.
TPath::TPath(const TPath& other) : TStr(other), mPrivate(nullptr) {}

// A move hands over the text only: as with copies, every block stays with the path that
// made it.
TPath::TPath(TPath&& other) noexcept : TStr(std::move(other)), mPrivate(nullptr) {}

TPath::TPath(void* const& record) : TStr(record), mPrivate(nullptr) {}

TPath::~TPath()
{
    delete mPrivate;
}

TPath::operator void*() const
{
    return handle();
}

void TPath::initPrivate()
{
    if (mPrivate == nullptr)
        mPrivate = new unsigned long(0);
}

// ---- queries ------------------------------------------------------------------------

bool TPath::exists() const
{
    if (isEmpty())
        return false;
    str* copy = str_dup(recordOf(*this));  // path_exists localises; this text stays as written
    const bool found = path_exists(copy) == 1;
    str_uninit(copy);
    return found;
}

bool TPath::isFile() const
{
    return path_is_file(editedRecord(*this)) == 1;
}

bool TPath::isDir() const
{
    return path_is_dir(editedRecord(*this)) == 1;
}

bool TPath::isWritable() const
{
    return path_is_writable(recordOf(*this)) == 1;
}

bool TPath::isReadable() const
{
    return path_is_readable(recordOf(*this)) == 1;
}

long TPath::size() const
{
    return path_size(editedRecord(*this));
}

TStr TPath::baseName()
{
    void* component = path_basename(editedRecord(*this));
    return TStr(component);
}

TStr TPath::extension()
{
    void* extension = path_ext(editedRecord(*this));
    return TStr(extension);
}

// The const forms localise a copy, so this text stays as written (as exists() does).
TStr TPath::baseName() const
{
    return TPath(*this).baseName();
}

TStr TPath::extension() const
{
    return TPath(*this).extension();
}

TPath TPath::absFilePath()
{
    return std::as_const(*this).absFilePath();
}

TPath TPath::absFilePath() const
{
    return absPath();
}

TPath TPath::absPath() const
{
    void* absolute = path_absolute(recordOf(*this));
    return TPath(absolute);
}

TPath TPath::absFilePath(const TStr& file)
{
    return std::as_const(*this).absFilePath(file);
}

// Without an absolute form there is nothing to push onto: joining would start at the root.
TPath TPath::absFilePath(const TStr& file) const
{
    TPath absolute = absPath();
    if (absolute.isNull())
        return absolute;  // moved out: a copy would hold an empty text
    return absolute + file;
}

TPath TPath::dirPath(bool absolute) const
{
    TPath folder = absolute ? absPath() : TPath(*this);
    folder.cdUp();
    return folder;
}

TPath TPath::dirName()
{
    return std::as_const(*this).dirName();
}

TPath TPath::dirName() const
{
    return dirPath(false);
}

// ---- changing the path --------------------------------------------------------------

TPath TPath::pop()
{
    void* component = path_pop(recordToChange(*this));
    return TPath(component);
}

TPath& TPath::push(const TStr& component)
{
    path_push(recordToChange(*this), static_cast<const str*>(component.handle()));
    return *this;
}

TPath TPath::shift()
{
    void* component = path_shift(recordToChange(*this));
    return TPath(component);
}

TPath& TPath::unshift(const TStr& component)
{
    path_unshift(recordToChange(*this), static_cast<const str*>(component.handle()));
    return *this;
}

bool TPath::cdUp()
{
    str_uninit(path_pop(recordToChange(*this)));
    return true;
}

long TPath::setFile(const TStr& file)
{
    TStr::operator=(file);
    return length();
}

bool TPath::mkdir(int mode)
{
    return path_mkdir(editedRecord(*this), unsigned(mode)) == 1;
}

// Creates the parent chain first, then this folder.  The result of the last mkdir is not
// looked at: a folder that another process made meanwhile is just as good.
bool TPath::mkpath(int mode)
{
    if (exists())
        return true;
    TPath parent(*this);
    const TPath last = parent.pop();
    if (!parent.exists() && !parent.isEmpty() && !parent.mkpath(mode))
        return false;
    if (!last.isEmpty())
        mkdir(mode);
    return exists();
}

int TPath::remove()
{
    return path_unlink(editedRecord(*this));
}

// ---- operators ----------------------------------------------------------------------

TPath TPath::operator+(const TPath& right) const
{
    return *this + static_cast<const TStr&>(right);
}

// Works on a copy: a copy of a record without text holds an empty text, so the right side
// is joined with a leading "/" there.  A path without record is copied as TPath() would be.
TPath TPath::operator+(const TStr& right) const
{
    const TPath withoutText;
    TPath joined(handle() != nullptr ? *this : withoutText);
    joined.push(right);
    return joined;
}

TPath TPath::operator+(const char* right) const
{
    return *this + TStr(right);
}

TPath& TPath::operator+=(const TPath& right)
{
    return push(right);
}

TPath& TPath::operator+=(const TStr& right)
{
    return push(right);
}

TPath& TPath::operator+=(const char* right)
{
    return push(TStr(right));
}

TPath& TPath::operator=(const TPath& other)
{
    TStr::operator=(other);
    return *this;
}

TPath& TPath::operator=(TPath&& other) noexcept
{
    TStr::operator=(std::move(other));
    return *this;
}

TPath& TPath::operator=(const TStr& other)
{
    TStr::operator=(other);
    return *this;
}

TPath& TPath::operator=(const char* utf8)
{
    TStr::operator=(TStr(utf8));
    return *this;
}

bool TPath::operator==(const TPath& other) const
{
    return TStr::operator==(other);
}

bool TPath::operator==(const TStr& other) const
{
    return TStr::operator==(other);
}

bool TPath::operator==(const char* other) const
{
    return TStr::operator==(other);
}

bool TPath::operator!=(const TPath& other) const
{
    return TStr::operator!=(other);
}

bool TPath::operator!=(const TStr& other) const
{
    return TStr::operator!=(other);
}

bool TPath::operator!=(const char* other) const
{
    return TStr::operator!=(other);
}

// ---- the running program's folder ---------------------------------------------------

// The remembered value starts as the working folder and becomes the folder of the
// invocation name once that names an existing file.  There is no search of the program
// search path: a bare name that is not in the working folder leaves the working folder.
TPath TPath::appPath(const char* invocationName)
{
    static TPath remembered;
    if (!remembered.isEmpty())
        return remembered;
    void* workingFolder = path_cwd();
    remembered = TPath(workingFolder);
    const TPath name(invocationName);
    const TPath candidate = name.at(0) == '/' ? name : TPath(remembered).absFilePath(name);
    if (candidate.exists())
        remembered = candidate.dirPath(true);
    return remembered;
}

namespace {

str* recordOf(const TPath& path)
{
    return static_cast<str*>(path.handle());
}

str* editedRecord(const TPath& path)
{
    path.clearCachedEncoding();
    return recordOf(path);
}

// A path without record receives a record without text first (clear() makes one).
str* recordToChange(TPath& path)
{
    if (path.handle() == nullptr)
        path.clear();
    return editedRecord(path);
}

}  // namespace
