// veskutil_locale.cpp - locale names in the internal form ("de_DE") and locale folders.
#include "veskutil.h"

#include "veskutil_private.h"

#include <cctype>
#include <string>

using veskutil_detail::textOf;
using veskutil_detail::utf8Of;

namespace {

// Normalises a locale text to the five-character internal form, checks it against the table of
// supported names, and appends it as a folder to a path. getVeskLocaleDir asks for the default as
// fallback, so addVeskLocaleFolder gets the folder of a supported locale even when the caller's
// locale is malformed or unknown. Nothing here changes shared state, so the calls need no order.
const char kDefaultLocale[] = "en_US";

// The supported internal locales; the comparison is exact, with case.
const char* const kSupportedLocales[] = {"cs_CZ", "de_DE", "en_US", "es_ES", "fr_FR",
                                         "hu_HU", "it_IT", "ja_JP", "ko_KR", "pl_PL",
                                         "pt_BR", "pt_PT", "ru_RU", "zh_CN", "zh_TW"};

bool isLetter(char c)
{
    // The cast matters for bytes of 0x80 and above: where char is signed they are negative, which
    // std::isalpha does not accept. The two case helpers cast for the same reason.
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

char asLower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

char asUpper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Five bytes: two letters, "-" or "_", two letters.
bool isWellFormedLocale(const std::string& locale)
{
    return locale.size() == 5 && isLetter(locale[0]) && isLetter(locale[1]) &&
           (locale[2] == '-' || locale[2] == '_') && isLetter(locale[3]) && isLetter(locale[4]);
}

}  // namespace

namespace VeskUtil {

TStr getVeskDefaultLocale()
{
    return TStr(kDefaultLocale);
}

bool isValidInternalLocale(const TStr& locale)
{
    for (const char* supported : kSupportedLocales) {
        if (locale == supported)
            return true;
    }
    return false;
}

TStr getVeskInternalLocale(const TStr& locale, bool useDefault)
{
    const std::string text = utf8Of(locale);
    std::string normalised;
    if (isWellFormedLocale(text)) {
        normalised = {asLower(text[0]), asLower(text[1]), '_', asUpper(text[3]), asUpper(text[4])};
        const TStr internal = textOf(normalised);
        if (isValidInternalLocale(internal))
            return internal;
    }
    // Without the default, a well-formed but unsupported locale still comes back normalised:
    // "DE-at" gives "de_AT", while "german" gives the empty text.
    return useDefault ? getVeskDefaultLocale() : textOf(normalised);
}

TStr getVeskLocaleDir(const TStr& locale)
{
    return getVeskInternalLocale(locale, true);
}

TStr addVeskLocaleFolder(const TStr& path, const TStr& locale)
{
    if (path.isEmpty() || locale.isEmpty())
        return path;
    const std::string localeFolder = utf8Of(getVeskLocaleDir(locale));
    if (localeFolder.empty())
        return path;
    const std::string folder = utf8Of(path);
    // The separator follows the style of path, so "C:\data" with "de-de" becomes "C:\data\de_DE\".
    const char sep = veskutil_detail::separatorFor(folder);
    return textOf(veskutil_detail::withTrailing(folder, sep) + localeFolder + sep);
}

}  // namespace VeskUtil
