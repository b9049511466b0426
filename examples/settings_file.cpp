// Reads, changes and saves a settings file: settings_file FILE
//
// The first run creates FILE with a start count; every run adds one to it and records when
// it ran.  Another process may save the same file meanwhile: save re-reads the file under
// its mutex and merges, so neither process loses the other's values.
#include "VeskSettings.h"
#include "tpath.h"
#include "tstr.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: settings_file FILE\n";
        return 2;
    }
    const TPath file(argv[1]);
    VeskSettings settings;
    if (!settings.open(file)) {  // a missing file opens as an empty document
        std::cerr << "settings_file: cannot read " << file << '\n';
        return 1;
    }

    TStr runs;
    const long count = settings.getData("Example", "runs", runs) ? runs.toLong() + 1 : 1;
    settings.setData("Example", "runs", TStr::number(count));
    settings.setData("Example", "program", file.baseName() + " example");
    if (!settings.save(file)) {
        std::cerr << "settings_file: cannot save " << file << '\n';
        return 1;
    }

    // What a later reader sees: a fresh object reading the saved file.
    VeskSettings reader;
    VeskSettings::KeyValuePairs values;
    if (!reader.open(file) || !reader.getSection("Example", values))
        return 1;
    for (const auto& [key, value] : values)
        std::cout << key << " = " << value << '\n';
    return 0;
}
