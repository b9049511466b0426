// VeskSettings_file.cpp - the settings store and its file: opening under the file's locks,
// the mutex name, and saving by re-reading, committing and replacing the file.
//
// A save holds the locks of its stored file and its output file from the re-read through
// the replacement (see VeskSettings_lock.cpp for the locks and the chain of holds that lets
// the re-read run inside the save's hold).  Nothing escapes open or save as an exception.
#include "VeskSettings.h"

#include "VeskSettings_lock_private.h"
#include "VeskSettings_private.h"
#include "text/tstr_internal.h"

#include <cerrno>
#include <new>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using veskutil_text::utf8Of;

namespace {

// The whole file as bytes; false when it cannot be opened or read.
bool readWholeFile(const char* path, std::string& text)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char block[65536];
    ssize_t got;
    while ((got = ::read(fd, block, sizeof block)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.append(block, static_cast<size_t>(got));
    }
    ::close(fd);
    return got == 0;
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

// The file's folder and any missing parents, made with mode 0770 (less the umask).
bool createMissingFolder(const TPath& file)
{
    TPath folder = TPath(file).dirName();
    return folder.isEmpty() || folder.exists() || folder.mkpath(0770);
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
// (a repaired declaration reaches the disk with the next save).
bool VeskSettings::open(const TPath& pathname, bool keepPending)
{
    if (!VESK_SETTINGS_HOLDS(!pathname.isEmpty()))
        return false;
    return falseOnException([&] {
        refresh(keepPending);
        const char* pPath = pathname.toUtf8();
        if (!VESK_SETTINGS_HOLDS(pPath != NULL))
            return false;
        if (!pathname.exists()) {
            if (setupEmptyXmlDoc() && !keepPending)
                _filePath = pathname;
            return !_filePath.isEmpty();
        }
        const veskutil_settings::LockHold hold({pathname}, _bAllUsers);
        std::string text;
        if (!hold.held() || !readWholeFile(pPath, text))
            return false;
        veskutil_settings::repairDoubledDeclaration(text);
        const bool loaded = loadText(text.c_str(), keepPending);
        if (loaded && !keepPending)
            _filePath = pathname;
        return loaded;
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
        if (!createMissingFolder(outFile) || !veskutil_settings::writeDeclaration(_xmlDoc))
            return false;
        const std::string text = veskutil_settings::serialise(_xmlDoc);
        return veskutil_settings::replaceFile(utf8Of(outFile), text, _bAllUsers);
    });
}
