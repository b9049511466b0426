// settings_access.cpp - opening and saving a settings file for the veskutil tool.
//
// VeskSettings::open says only whether it read a settings document.  When it did not, the
// tool finds out why before it reports: it reads the file's bytes itself (the read that
// failed, or did not) and hands them to VeskSettings::parse, the store's own reader, so a
// file the store cannot read is told apart from a file that is no settings document.
#include "settings_access.h"

#include "output.h"

#include "VeskSettings.h"
#include "tpath.h"
#include "tstr.h"
#include "veskutil.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tool {

namespace {

Failure cannotRead(const std::string& path, int error)
{
    return Failure(kExitCannotRead, "could not read " + path + ": " + describeError(error));
}

Failure damaged(const std::string& path, const std::string& why)
{
    return Failure(kExitDamaged, path + " is not a readable settings file (" + why +
                                     "); repair it or move it away, it was left unchanged");
}

// The whole file in text; 0, or the error number of the call that failed.
int readWholeFile(const std::string& path, std::string& text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = readAll(fd, text);
    ::close(fd);
    return error;
}

// Why open read no settings document from the file; openError is errno as open left it.
Failure whyNotOpened(const std::string& path, int openError)
{
    std::string text;
    const int readError = readWholeFile(path, text);
    if (readError != 0)
        return cannotRead(path, readError);
    if (text.empty())
        return damaged(path, "it is empty");
    VeskSettings probe(false);
    if (!probe.parse(TStr(text.c_str())))
        return damaged(path, "it is not well-formed XML, or has no VeskSettings root holding "
                             "values");
    return Failure(kExitCannotRead,
                   "could not read " + path + (openError ? ": " + describeError(openError) : "") +
                       "; it reads as a settings file now, so another program may have been "
                       "changing it: try again");
}

// The text still holds a "$" reference when the variable it names is unset.
bool isUsableFolder(const std::string& folder)
{
    return !folder.empty() && folder[0] == '/' && folder.find('$') == std::string::npos;
}

}  // namespace

int readAll(int fd, std::string& text)
{
    char block[65536];
    ssize_t got;
    while ((got = ::read(fd, block, sizeof block)) != 0) {
        if (got > 0)
            text.append(block, size_t(got));
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

std::string settingsPath(const std::string& file)
{
    if (file.find('/') != std::string::npos)
        return file;
    const std::string folder =
        utf8Text(VeskUtil::getVeskFileLocation(VeskUtil::kUserSettingsFileLocation, TStr()));
    if (folder.empty())
        throw Failure(kExitUsage, "cannot find the per-user settings folder (is HOME set?); "
                                  "give the settings file as a path instead of the bare name '" +
                                      file + "'");
    if (!isUsableFolder(folder))
        throw Failure(kExitUsage, "the per-user settings folder '" + folder + "' is no absolute "
                                  "path (the custom environment file may name an unset "
                                  "variable); set it right, or give the settings file as a "
                                  "path instead of the bare name '" + file + "'");
    return folder + file;
}

void openSettings(VeskSettings& settings, const std::string& path, bool mayBeMissing)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            throw cannotRead(path, errno);
        if (!mayBeMissing)
            throw Failure(kExitNotFound, "there is no settings file at " + path);
    }
    errno = 0;
    if (!settings.open(TPath(path.c_str()), false))
        throw whyNotOpened(path, errno);
}

void saveSettings(VeskSettings& settings, const std::string& path)
{
    errno = 0;
    if (settings.save(TPath(path.c_str())))
        return;
    const int error = errno;
    throw Failure(kExitCannotWrite, "could not save " + path +
                                        (error ? ": " + describeError(error) : "") +
                                        "; the file was left as it was");
}

}  // namespace tool
