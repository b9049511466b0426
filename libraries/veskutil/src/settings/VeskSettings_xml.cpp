// VeskSettings_xml.cpp - the file text of a settings document.
//
// A saved document begins with the declaration of a settings file and is written with four
// spaces of indentation per level, "\n" line ends and UTF-8; carriage returns in text values
// are written as references so that they read back as themselves.
//
// Only the elements the store knows (the root, its sections, their data) and elements that
// hold no further element are indented.  Any other element is written as one run without
// indentation where it stood: indenting it would make its text grow with the square of its
// nesting (a file nested 8,000 deep became hundreds of megabytes in one save).  For that,
// the known levels are copied into a shell document in which each element to write raw is
// a placeholder; the XML library writes the shell indented and each such element raw, and
// the raw texts take their placeholders' places.
// A document nested deeper than kMaxDepth levels is not read at all: the parse of a settings
// text (parseDocument) refuses it as damaged.
#include "VeskSettings.h"

#include "VeskSettings_private.h"

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
    if (text.find('\r') == std::string::npos)
        return text;  // the common case, found by one fast scan without the CDATA search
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
    return escaped.append(text, from, std::string::npos);
}

// The levels of the elements the store knows: the root, its sections, their data.
const int kKnownLevels = 3;

// Whether an element at that level of the document (0: a top-level node) is one the store
// knows: the root, a section in it, data in a section.
bool isKnownElement(const pugi::xml_node& element, int level)
{
    switch (level) {
    case 0:
        return element == element.root().child(VeskSettings::kXmlTagSettings);
    case 1:
        return std::strcmp(element.name(), VeskSettings::kXmlTagSection) == 0;
    case 2:
        return std::strcmp(element.name(), VeskSettings::kXmlTagData) == 0;
    default:
        return false;
    }
}

// Whether the node has an element among its children.
bool holdsAnElement(const pugi::xml_node& node)
{
    return node.find_child([](const pugi::xml_node& child) {
        return child.type() == pugi::node_element;
    });
}

// Whether the document holds an element to write raw: an element the store does not know,
// below known elements only, that holds a further element.  That is so exactly when some
// element's parent is not a known element below known elements (the topmost unknown
// element above it holds an element).  The XML library's own walk visits the nodes in
// document order, each after its parent, so the last element met one level up is the
// parent of the element at hand; the walk runs without recursion inside the library, a
// quarter of the cost of a walk through the node handles.  Whether an element is known is
// told only once one of its children is an element, so the names of data elements, which
// hold text, are never read.
bool holdsElementsToWriteRaw(const pugi::xml_document& document)
{
    struct RawElementWalker : pugi::xml_tree_walker {
        pugi::xml_node last[kKnownLevels];     // the last element met at each level
        signed char known[kKnownLevels] = {};  // whether it is known: 1 yes, -1 no, 0 not told
        bool found = false;

        bool knownAt(int level)
        {
            if (known[level] == 0)
                known[level] = isKnownElement(last[level], level) ? 1 : -1;
            return known[level] > 0;
        }
        bool for_each(pugi::xml_node& node) override
        {
            if (node.type() != pugi::node_element)
                return true;
            const int level = depth();
            found = level > 0 && (level > kKnownLevels || !knownAt(level - 1));
            if (level < kKnownLevels) {
                last[level] = node;
                known[level] = 0;
            }
            return !found;
        }
    };
    RawElementWalker walker;
    pugi::xml_node(document).traverse(walker);
    return walker.found;
}

// The known levels of a document, with a placeholder (a processing instruction) for each
// element to write raw, which stays in the document and is written from there.
class Shell {
public:
    explicit Shell(const pugi::xml_document& document);

    // The document's text: the shell indented, each element to write raw in its place.
    std::string text() const;

private:
    void copyLevel(const pugi::xml_node& from, pugi::xml_node to, int level);
    std::string placeholderText(size_t index) const;

    pugi::xml_document mShell;
    std::vector<std::pair<pugi::xml_node, pugi::xml_node>> mOthers;   // placeholder, element
    std::set<std::string> mCopiedPiNames;   // of processing instructions the document holds
    std::string mPlaceholderName;
};

// The placeholders are named "veskutil-kept<n>", n the first number that no processing
// instruction of the document's known levels uses, and hold their index.
Shell::Shell(const pugi::xml_document& document)
{
    copyLevel(document, mShell, 0);
    for (int n = 0; mPlaceholderName.empty() || mCopiedPiNames.count(mPlaceholderName); ++n)
        mPlaceholderName = "veskutil-kept" + std::to_string(n);
    for (size_t index = 0; index < mOthers.size(); ++index) {
        mOthers[index].first.set_name(mPlaceholderName.c_str());
        mOthers[index].first.set_value(std::to_string(index).c_str());
    }
}

void Shell::copyLevel(const pugi::xml_node& from, pugi::xml_node to, int level)
{
    for (const pugi::xml_node& child : from.children()) {
        if (child.type() != pugi::node_element) {
            to.append_copy(child);
            if (child.type() == pugi::node_pi)
                mCopiedPiNames.insert(child.name());
        } else if (!holdsAnElement(child)) {
            to.append_copy(child);
        } else if (isKnownElement(child, level)) {
            pugi::xml_node copy = to.append_child(child.name());
            for (const pugi::xml_attribute& attribute : child.attributes())
                copy.append_copy(attribute);
            copyLevel(child, copy, level + 1);
        } else {
            mOthers.emplace_back(to.append_child(pugi::node_pi), child);
        }
    }
}

std::string Shell::placeholderText(size_t index) const
{
    return "<?" + mPlaceholderName + " " + std::to_string(index) + "?>";
}

// The XML library writes each placeholder as "<?name index?>", in document order.
std::string Shell::text() const
{
    TextWriter indented;
    mShell.save(indented, "    ", pugi::format_indent, pugi::encoding_utf8);
    TextWriter whole;
    size_t from = 0;
    for (size_t index = 0; index < mOthers.size(); ++index) {
        const std::string placeholder = placeholderText(index);
        const size_t at = indented.text.find(placeholder, from);
        whole.text.append(indented.text, from, at - from);
        mOthers[index].second.print(whole, "", pugi::format_raw, pugi::encoding_utf8);
        from = at + placeholder.size();
    }
    return whole.text.append(indented.text, from, std::string::npos);
}

}  // namespace

// The XML library's own walk counts the depth (0 for a top-level node) and stops where the
// walker asks; it walks without recursion and costs a quarter of a walk through the node
// handles, which two reads of every save would otherwise pay at every node.
bool nestedDeeperThanTheLimit(const pugi::xml_document& document)
{
    struct DepthWalker : pugi::xml_tree_walker {
        bool deeper = false;
        bool for_each(pugi::xml_node&) override
        {
            deeper = depth() + 1 > kMaxDepth;
            return !deeper;
        }
    };
    DepthWalker walker;
    pugi::xml_node(document).traverse(walker);
    return walker.deeper;
}

bool parseDocument(pugi::xml_document& document, const char* text)
{
    return document.load_string(text) && !nestedDeeperThanTheLimit(document);
}

bool parseDocumentInPlace(pugi::xml_document& document, void* text, size_t size)
{
    const size_t length = strnlen(static_cast<const char*>(text), size);
    return document.load_buffer_inplace_own(text, length, pugi::parse_default,
                                            pugi::encoding_utf8) &&
           !nestedDeeperThanTheLimit(document);
}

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
    if (holdsElementsToWriteRaw(document))
        return escapeCarriageReturns(Shell(document).text());
    TextWriter writer;
    document.save(writer, "    ", pugi::format_indent, pugi::encoding_utf8);
    return escapeCarriageReturns(std::move(writer.text));
}

}  // namespace veskutil_settings
