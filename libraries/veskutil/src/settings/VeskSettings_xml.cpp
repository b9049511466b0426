// VeskSettings_xml.cpp - the file text of a settings document.
//
// A saved document begins with the declaration of a settings file and is written with four
// spaces of indentation per level, "\n" line ends and UTF-8; carriage returns in text values
// are written as references so that they read back as themselves.
#include "VeskSettings.h"

#include "VeskSettings_private.h"

#include <cstddef>
#include <string>
#include <utility>

namespace veskutil_settings {

namespace {

// Sets the attribute, adding it when the element lacks it.
void setAttribute(pugi::xml_node& element, const char* name, const char* value)
{
    pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute)
        attribute = element.append_attribute(name);
    attribute.set_value(value);
}

// Collects what the XML library writes.
class TextWriter : public pugi::xml_writer {
public:
    void write(const void* data, size_t size) override
    {
        text.append(static_cast<const char*>(data), size);
    }
    std::string text;
};

// The XML library writes a carriage return inside a text value as it is, and every reader
// turns it into a line feed; as the reference "&#13;" it reads back as itself.  Inside CDATA
// no reference is possible, so CDATA sections are copied unchanged.  Text without a carriage
// return is handed back as it is, without a copy.
std::string escapeCarriageReturns(std::string text)
{
    static const std::string cdataOpen = "<![CDATA[";
    static const std::string cdataClose = "]]>";
    std::string escaped;
    size_t from = 0;
    size_t cdata = text.find(cdataOpen);
    size_t carriageReturn;
    while ((carriageReturn = text.find('\r', from)) != std::string::npos) {
        if (cdata < carriageReturn) {
            const size_t close = text.find(cdataClose, cdata);
            const size_t end = close == std::string::npos ? text.size() : close + cdataClose.size();
            escaped.append(text, from, end - from);
            from = end;
            cdata = text.find(cdataOpen, from);
            continue;
        }
        escaped.append(text, from, carriageReturn - from).append("&#13;");
        from = carriageReturn + 1;
    }
    if (from == 0)
        return text;
    return escaped.append(text, from, std::string::npos);
}

}  // namespace

bool writeDeclaration(pugi::xml_document& document)
{
    pugi::xml_node declaration = document.first_child();
    if (declaration.type() != pugi::node_declaration)
        declaration = document.prepend_child(pugi::node_declaration);
    if (!declaration)
        return false;
    setAttribute(declaration, VeskSettings::kXmlAttrVersion, "1.0");
    setAttribute(declaration, VeskSettings::kXmlAttrEncoding, "UTF-8");
    setAttribute(declaration, VeskSettings::kXmlAttrStandalone, "yes");
    return true;
}

std::string serialise(const pugi::xml_document& document)
{
    TextWriter writer;
    document.save(writer, "    ", pugi::format_indent, pugi::encoding_utf8);
    return escapeCarriageReturns(std::move(writer.text));
}

}  // namespace veskutil_settings
