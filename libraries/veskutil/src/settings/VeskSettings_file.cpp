// VeskSettings_file.cpp - the settings store and its file: opening under the file's locks,
// the mutex name, and saving by re-reading, committing and replacing the file.
//
// A save holds the locks of its stored file and its output file from the re-read through
// the replacement (see VeskSettings_lock.cpp for the locks and the chain of holds that lets
// the re-read run inside the save's hold).  Nothing escapes open or save as an exception.
#include "VeskSettings.h"

#include "VeskSettings_lock_private.h"
#include "VeskSettings_private.h"
#include "paths/path_open_internal.h"
#include "text/tstr_internal.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using veskutil_text::utf8Of;

namespace {

// A block of the XML library's allocator, released with its deallocator unless the
// document takes it over.
struct XmlBlockRelease {
    void operator()(char* block) const { pugi::get_memory_deallocation_function()(block); }
};
using XmlBlock = std::unique_ptr<char, XmlBlockRelease>;

XmlBlock newXmlBlock(size_t size)
{
    return XmlBlock(static_cast<char*>(pugi::get_memory_allocation_function()(size)));
}

// Doubles the block, keeping its first size bytes; false (block unchanged) without memory.
bool growXmlBlock(XmlBlock& block, size_t size, size_t& capacity)
{
    XmlBlock larger = newXmlBlock(capacity * 2);
    if (!larger)
        return false;
    std::memcpy(larger.get(), block.get(), size);
    block = std::move(larger);
    capacity *= 2;
    return true;
}

// The whole file open at fd (which this closes) as bytes, size of them in text.  The block
// is sized by the file's status as it was opened, with a byte to spare, so a file that keeps
// its size is read with one read and the read that reports its end; one that grew meanwhile
// is read to its end all the same.  False, errno telling why, when it could not be opened
// (fd -1: as every file a caller names, a regular file, no planted link followed) or read,
// or memory runs out.
bool readWholeFile(int fd, const struct stat& status, XmlBlock& text, size_t& size)
{
    if (fd < 0)
        return false;
    size_t capacity = status.st_size > 0 ? static_cast<size_t>(status.st_size) + 1 : 4096;
    text = newXmlBlock(capacity);
    size = 0;
    ssize_t got = -1;
    while (text && (size < capacity || growXmlBlock(text, size, capacity))) {
        got = ::read(fd, text.get() + size, capacity - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += static_cast<size_t>(got);
    }
    const int readError = text ? errno : ENOMEM;
    ::close(fd);
    errno = readError;
    return text && got == 0;
}

// The only failures that mean "no settings file there": nothing of that name, or a folder on
// the way missing.  Every other failure to look or read is an error, never an empty file.
bool meansNoFile(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// Whether a file is at path, resolved into at, which the open's hold then takes over (false
// with errno ENOENT when none is); false with errno kept when that cannot be told.
bool fileIsThere(const char* path, veskutil_paths::ResolvedName& at, bool& there)
{
    if (veskutil_paths::resolveName(path, at)) {
        there = at.exists;
        return true;
    }
    there = false;
    return meansNoFile(errno);
}

// The result of body, or false (errno ENOMEM for memory, EIO otherwise) when it throws:
// nothing escapes open or save, and the locks are given back as the stack unwinds.
template <typename Body>
bool falseOnException(Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    } catch (...) {
        errno = EIO;
    }
    return false;
}

}  // namespace

TStr VeskSettings::formatMutexName(const TStr& path)
{
    if (path.isEmpty())
        return TStr("");
    const TStr lastComponent = TPath(path).baseName();
    if (lastComponent.isEmpty())
        return TStr("");
    return TStr("/%1%2").arg(static_cast<long>(::getuid())).arg(lastComponent);
}

// A missing file takes no lock and reads as an empty document; nothing is ever written here
// (a repaired declaration reaches the disk with the next save).  Only a file that is not
// there counts as missing: any other failure to look at it or read it fails the open, errno
// telling why.  The name is resolved once: the hold takes that over for the lock file and
// the read.  A re-read inside a save's hold resolves nothing: it reads where the save's lock
// file lies, and a file missing there reads as missing.
bool VeskSettings::open(const TPath& pathname, bool keepPending)
{
    if (!VESK_SETTINGS_HOLDS(!pathname.isEmpty()))
        return false;
    // A file not there reads as an empty document, and its path is stored unless pending
    // changes are kept; true when the object has a stored path afterwards.
    const auto openMissingFile = [&] {
        if (setupEmptyXmlDoc() && !keepPending)
            _filePath = pathname;
        return !_filePath.isEmpty();
    };
    return falseOnException([&] {
        refresh(keepPending);
        const char* pPath = pathname.toUtf8();
        if (!VESK_SETTINGS_HOLDS(pPath != NULL))
            return false;
        veskutil_paths::ResolvedName at;
        if (!veskutil_settings::LockHold::heldAlready(pPath)) {
            bool there;
            if (!fileIsThere(pPath, at, there))
                return false;
            if (!there)
                return openMissingFile();
        }
        const veskutil_settings::LockHold hold({pathname}, _bAllUsers, std::move(at));
        XmlBlock text;
        size_t size = 0;
        if (!hold.held())
            return false;
        struct stat status {};
        const int fd = hold.openForReading(pPath, status);
        if (!readWholeFile(fd, status, text, size))
            return meansNoFile(errno) && openMissingFile();
        bool parsed;
        if (veskutil_settings::mayNeedRepair(text.get(), size)) {
            std::string repaired(text.get(), size);
            veskutil_settings::repairDoubledDeclaration(repaired);
            parsed = veskutil_settings::parseDocument(_xmlDoc, repaired.c_str());
        } else {
            parsed = veskutil_settings::parseDocumentInPlace(_xmlDoc, text.release(), size);
        }
        if (!parsed) {
            refresh(keepPending);
            return false;
        }
        if (!readElements())
            return false;
        if (!keepPending)
            _filePath = pathname;
        return true;
    });
}

// The pending changes stay recorded whatever the outcome, so a failed save can be retried.
bool VeskSettings::save(const TPath& outFile)
{
    if (!VESK_SETTINGS_HOLDS(_bIsLoaded && !outFile.isEmpty()))
        return false;
    return falseOnException([&] {
        const veskutil_settings::LockHold hold({_filePath, outFile}, _bAllUsers);
        if (!hold.held())
            return false;
        if (!_filePath.isEmpty() && !open(_filePath, true))
            return false;
        if (!commit())
            return false;
        if (_pXmlRoot && !_pXmlRoot.first_child())
            return false;
        if (!veskutil_settings::writeDeclaration(_xmlDoc))
            return false;
        const std::string text = veskutil_settings::serialise(_xmlDoc);
        const std::string outPath = utf8Of(outFile);
        return veskutil_settings::writeSettingsFile(outPath, text, _bAllUsers,
                                                    hold.whereLocked(outPath));
    });
}
