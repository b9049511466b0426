// pugixml_get.cpp - the peer of "veskutil settings get" in the settings benchmark: a plain
// read of a settings file with the XML library and a walk to one value, which it prints.
// Usage: pugixml_get FILE SECTION KEY; exit status 1 when the value is not there.
#include <pugixml.hpp>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    pugi::xml_document document;
    if (!document.load_file(argv[1]))
        return 1;
    for (pugi::xml_node section : document.child("VeskSettings").children("Section")) {
        if (std::strcmp(section.attribute("Name").value(), argv[2]) != 0)
            continue;
        for (pugi::xml_node data : section.children("Data")) {
            if (std::strcmp(data.attribute("Key").value(), argv[3]) == 0) {
                std::puts(data.text().get());
                return 0;
            }
        }
    }
    return 1;
}
