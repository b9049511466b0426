/* A C program of the product family: it includes every flat header, reads the version
 * through the C interface and round-trips a text through a str record.  Exit status 0
 * when everything matched, otherwise the number of the first check that failed. */
#include "c_list.h"
#include "c_lock.h"
#include "c_memory.h"
#include "c_path.h"
#include "c_process.h"
#include "c_str.h"
#include "veskutilVersion.h"

#include <stdio.h>
#include <string.h>

int main(void)
{
    const VeskUtilBuildInformation* info = veskUtilBuildInformation();
    char joined[64];
    snprintf(joined, sizeof joined, "%lld.%lld.%lld.%lld", info->major, info->minor,
             info->patch, info->build);
    if (strcmp(joined, veskUtilVersionString()) != 0)
        return 1;

    str* text = str_from_utf8("Gr\xc3\xbc\xc3\x9f" "e");
    char out[16];
    const int fitted = str_get(text, out, (long)sizeof out, STR_UTF8) > 0;
    str_uninit(text);
    if (!fitted || strcmp(out, "Gr\xc3\xbc\xc3\x9f" "e") != 0)
        return 2;
    printf("C program: version %s, text %s\n", veskUtilVersionString(), out);
    return 0;
}
