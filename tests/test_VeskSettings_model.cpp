// test_VeskSettings_model.cpp - the settings store against a reference model: random
// sequences of open, parse, getData, getSection, setData, removeData, removeSection, commit
// and save, over files with repeated sections and keys, unknown elements and empty values,
// give the same results and write the same files in the store as in the reference.
//
// The reference (ReferenceSettings below) is the store's model written out plainly: every
// value read goes into ordered maps of composite keys, pending changes into two more, and
// elements are found by walking the document each time.  It reads and writes its files with
// the standard streams and takes no mutex; the store under test uses its own files, which
// always hold the same text as the reference's.
#include "VeskSettings.h"

#include "c_memory.h"

#include "semaphore_name.h"
#include "settings_file.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

using veskutil_test::readFile;
using veskutil_test::SemaphoreName;
using veskutil_test::SettingsFile;
using veskutil_test::TempDir;
using veskutil_test::writeFile;

namespace {

using Values = std::map<std::string, std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// ---- what reading builds ----------------------------------------------------------------

// A settings file of sections S0, S1, ... holding keys k0, k1, ... with the value "v".
std::string manyValues(int sections, int keysPerSection)
{
    std::string text = "<VeskSettings>\n";
    for (int section = 0; section < sections; ++section) {
        text += "    <Section Name=\"S" + std::to_string(section) + "\">\n";
        for (int key = 0; key < keysPerSection; ++key)
            text += "        <Data Key=\"k" + std::to_string(key) + "\">v</Data>\n";
        text += "    </Section>\n";
    }
    return text + "</VeskSettings>\n";
}

// Values stay in the document until they are asked for: opening a file and reading one
// value make no text record per value (every record is a counted block), and a section's
// pairs are made for that section only and kept nowhere else.
TEST(SettingsModelLaziness, ReadingMakesNoTextPerValue)
{
    const int sections = 20, keysPerSection = 100, values = sections * keysPerSection;
    SettingsFile file("lazy");
    ASSERT_TRUE(veskutil_test::writeFile(file.path(), manyValues(sections, keysPerSection)));
    VeskSettings settings;
    const long before = memory_allocated_count();
    ASSERT_TRUE(settings.open(TPath(file.path().c_str())));
    TStr value;
    ASSERT_TRUE(settings.getData("S7", "k42", value));
    EXPECT_STREQ(value.toUtf8(), "v");
    const long afterLookup = memory_allocated_count();
    EXPECT_LT(afterLookup - before, values / 20) << "blocks made by open and one getData";
    {
        VeskSettings::KeyValuePairs pairs;
        ASSERT_TRUE(settings.getSection("S7", pairs));
        EXPECT_EQ(pairs.size(), size_t(keysPerSection));
    }
    EXPECT_LT(memory_allocated_count() - afterLookup, keysPerSection / 4)
        << "blocks kept after getSection";
}

// ---- the reference model ----------------------------------------------------------------

class ReferenceSettings {
public:
    bool refresh(bool keepPending);
    bool open(const std::string& path, bool keepPending);
    bool parse(const std::string& text, bool keepPending);
    bool getData(const std::string& name, const std::string& key, std::string& value) const;
    Pairs getSection(const std::string& name) const;
    std::vector<std::string> getSectionNames() const;
    bool setData(const std::string& name, const std::string& key, const std::string& value);
    bool removeData(const std::string& name, const std::string& key);
    bool removeSection(const std::string& name);
    bool commit();
    bool save(const std::string& outFile);
    bool loaded() const { return mLoaded; }

private:
    bool loadText(const std::string& text, bool keepPending);
    bool readElements();
    pugi::xml_node findSection(const std::string& name) const;
    pugi::xml_node findData(const pugi::xml_node& section, const std::string& key) const;
    void setXmlData(const std::string& name, const std::string& key, const std::string& value);
    void removeXmlData(const std::string& name, const std::string& key);

    bool mLoaded = false;
    std::string mFilePath;
    pugi::xml_document mDocument;
    pugi::xml_node mRoot;
    Values mFileData;   // composite key -> value as read, the first occurrence
    Values mToSet;      // pending sets
    Values mToRemove;   // pending removals -> last known value
};

bool holdsSlash(const std::string& text)
{
    return text.find('/') != std::string::npos;
}

// The entries of values whose composite key is "name/" and a key without "/", as key -> value.
Values ownEntries(const Values& values, const std::string& name)
{
    Values entries;
    const std::string prefix = name + "/";
    for (auto entry = values.lower_bound(prefix);
         entry != values.end() && entry->first.compare(0, prefix.size(), prefix) == 0; ++entry) {
        const std::string key = entry->first.substr(prefix.size());
        if (!holdsSlash(key))
            entries.emplace(key, entry->second);
    }
    return entries;
}

bool ReferenceSettings::refresh(bool keepPending)
{
    mLoaded = false;
    mDocument.reset();
    mRoot = pugi::xml_node();
    mFileData.clear();
    if (!keepPending) {
        mFilePath.clear();
        mToSet.clear();
        mToRemove.clear();
    }
    return true;
}

bool ReferenceSettings::open(const std::string& path, bool keepPending)
{
    refresh(keepPending);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        mRoot = mDocument.append_child("VeskSettings");
        mLoaded = true;
        if (!keepPending)
            mFilePath = path;
        return !mFilePath.empty();
    }
    std::ostringstream text;
    text << in.rdbuf();
    const bool loaded = loadText(text.str(), keepPending);
    if (loaded && !keepPending)
        mFilePath = path;
    return loaded;
}

bool ReferenceSettings::parse(const std::string& text, bool keepPending)
{
    refresh(keepPending);
    return loadText(text, keepPending);
}

bool ReferenceSettings::loadText(const std::string& text, bool keepPending)
{
    if (!mDocument.load_string(text.c_str())) {
        refresh(keepPending);
        return false;
    }
    return readElements();
}

bool ReferenceSettings::readElements()
{
    mLoaded = false;
    mRoot = mDocument.child("VeskSettings");
    if (!mRoot)
        return false;
    if (!mRoot.first_child())
        return mLoaded = true;
    for (pugi::xml_node section : mRoot.children("Section")) {
        const std::string name = section.attribute("Name").value();
        if (name.empty())
            continue;
        for (pugi::xml_node data : section.children("Data")) {
            const std::string key = data.attribute("Key").value();
            if (!key.empty())
                mFileData.emplace(name + "/" + key, data.text().get());
        }
    }
    return mLoaded = !mFileData.empty();
}

bool ReferenceSettings::getData(const std::string& name, const std::string& key,
                                std::string& value) const
{
    value.clear();
    const std::string composite = name + "/" + key;
    if (mToRemove.count(composite))
        return false;
    for (const Values* values : {&mToSet, &mFileData}) {
        const auto found = values->find(composite);
        if (found != values->end()) {
            value = found->second;
            return true;
        }
    }
    return false;
}

Pairs ReferenceSettings::getSection(const std::string& name) const
{
    Values out = ownEntries(mFileData, name);
    for (const auto& set : ownEntries(mToSet, name))
        out[set.first] = set.second;
    for (const auto& removal : ownEntries(mToRemove, name))
        out.erase(removal.first);
    return Pairs(out.begin(), out.end());
}

// The names before the first "/" of every value read or pending, of which getSection shows a
// value.
std::vector<std::string> ReferenceSettings::getSectionNames() const
{
    std::set<std::string> candidates;
    for (const Values* values : {&mFileData, &mToSet}) {
        for (const auto& entry : *values)
            candidates.insert(entry.first.substr(0, entry.first.find('/')));
    }
    std::vector<std::string> names;
    for (const std::string& name : candidates) {
        if (!name.empty() && !getSection(name).empty())
            names.push_back(name);
    }
    return names;
}

bool ReferenceSettings::setData(const std::string& name, const std::string& key,
                                const std::string& value)
{
    if (holdsSlash(name) || holdsSlash(key))
        return false;
    const std::string composite = name + "/" + key;
    mToRemove.erase(composite);
    mToSet[composite] = value;
    return true;
}

bool ReferenceSettings::removeData(const std::string& name, const std::string& key)
{
    if (holdsSlash(name) || holdsSlash(key))
        return false;
    const std::string composite = name + "/" + key;
    std::string lastKnown;
    if (mToSet.count(composite)) {
        lastKnown = mToSet[composite];
        mToSet.erase(composite);
    } else if (mFileData.count(composite)) {
        lastKnown = mFileData.at(composite);
    } else {
        return false;
    }
    mToRemove[composite] = lastKnown;
    return true;
}

bool ReferenceSettings::removeSection(const std::string& name)
{
    if (holdsSlash(name))
        return false;
    const Values sets = ownEntries(mToSet, name);
    Values removals = ownEntries(mFileData, name);
    for (const auto& set : sets) {
        removals[set.first] = set.second;
        mToSet.erase(name + "/" + set.first);
    }
    for (const auto& removal : removals)
        mToRemove[name + "/" + removal.first] = removal.second;
    return true;
}

bool ReferenceSettings::commit()
{
    for (const auto& set : mToSet) {
        const size_t slash = set.first.rfind('/');
        setXmlData(set.first.substr(0, slash), set.first.substr(slash + 1), set.second);
    }
    for (const auto& removal : mToRemove) {
        const size_t slash = removal.first.rfind('/');
        removeXmlData(removal.first.substr(0, slash), removal.first.substr(slash + 1));
    }
    return true;
}

pugi::xml_node ReferenceSettings::findSection(const std::string& name) const
{
    for (pugi::xml_node section : mRoot.children("Section")) {
        if (name == section.attribute("Name").value())
            return section;
    }
    return pugi::xml_node();
}

pugi::xml_node ReferenceSettings::findData(const pugi::xml_node& section,
                                           const std::string& key) const
{
    for (pugi::xml_node data : section.children("Data")) {
        if (key == data.attribute("Key").value())
            return data;
    }
    return pugi::xml_node();
}

void ReferenceSettings::setXmlData(const std::string& name, const std::string& key,
                                   const std::string& value)
{
    pugi::xml_node section = findSection(name);
    if (!section) {
        section = mRoot.append_child("Section");
        section.append_attribute("Name").set_value(name.c_str());
    }
    pugi::xml_node data = findData(section, key);
    if (!data) {
        data = section.append_child("Data");
        data.append_attribute("Key").set_value(key.c_str());
    }
    data.text().set(value.c_str());
}

// Every occurrence goes: each "Data" of the key in each "Section" of the name, and each of
// those sections left without child nodes.
void ReferenceSettings::removeXmlData(const std::string& name, const std::string& key)
{
    std::vector<pugi::xml_node> sections;
    for (pugi::xml_node section : mRoot.children("Section")) {
        if (name == section.attribute("Name").value())
            sections.push_back(section);
    }
    for (pugi::xml_node section : sections) {
        std::vector<pugi::xml_node> matches;
        for (pugi::xml_node data : section.children("Data")) {
            if (key == data.attribute("Key").value())
                matches.push_back(data);
        }
        for (pugi::xml_node data : matches)
            section.remove_child(data);
        if (!matches.empty() && !section.first_child())
            mRoot.remove_child(section);
    }
}

// Collects what the XML library writes.
struct TextWriter : pugi::xml_writer {
    void write(const void* data, size_t size) override
    {
        text.append(static_cast<const char*>(data), size);
    }
    std::string text;
};

void setAttribute(pugi::xml_node& element, const char* name, const char* value)
{
    pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute)
        attribute = element.append_attribute(name);
    attribute.set_value(value);
}

// The elements below node (lying at that level, 0 for the document's own) that the store
// writes raw: those it does not know (the root, its sections, their data) that hold an
// element.
void collectRawElements(const pugi::xml_node& node, int level, std::vector<pugi::xml_node>& raw)
{
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const std::string name = child.name();
        const bool known = (level == 0 && child == node.child("VeskSettings")) ||
                           (level == 1 && name == "Section") || (level == 2 && name == "Data");
        if (known)
            collectRawElements(child, level + 1, raw);
        else if (child.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }))
            raw.push_back(child);
    }
}

// The file text of a document: indented as the XML library indents, except the elements
// collectRawElements names, each written raw where it stood.  In a copy of the document a
// processing instruction holding an element's raw text takes its place, and in the text the
// instruction gives way to the raw text.
std::string fileText(const pugi::xml_document& document)
{
    pugi::xml_document copy;
    copy.reset(document);
    std::vector<pugi::xml_node> raw;
    collectRawElements(copy, 0, raw);
    std::vector<std::string> rawTexts;
    for (pugi::xml_node element : raw) {
        TextWriter text;
        element.print(text, "", pugi::format_raw, pugi::encoding_utf8);
        pugi::xml_node mark = element.parent().insert_child_before(pugi::node_pi, element);
        mark.set_name("raw");
        mark.set_value(text.text.c_str());
        element.parent().remove_child(element);
        rawTexts.push_back(text.text);
    }
    TextWriter writer;
    copy.save(writer, "    ", pugi::format_indent, pugi::encoding_utf8);
    std::string text = writer.text;
    size_t from = 0;
    for (const std::string& rawText : rawTexts) {
        const std::string mark = "<?raw " + rawText + "?>";
        from = text.find(mark, from);
        text.replace(from, mark.size(), rawText);
        from += rawText.size();
    }
    return text;
}

bool ReferenceSettings::save(const std::string& outFile)
{
    if (!mFilePath.empty() && !open(mFilePath, true))
        return false;
    commit();
    if (!mRoot.first_child())
        return false;
    pugi::xml_node declaration = mDocument.first_child();
    if (declaration.type() != pugi::node_declaration)
        declaration = mDocument.prepend_child(pugi::node_declaration);
    setAttribute(declaration, "version", "1.0");
    setAttribute(declaration, "encoding", "UTF-8");
    setAttribute(declaration, "standalone", "yes");
    return writeFile(outFile, fileText(mDocument));
}



// ---- random documents and operations ------------------------------------------------------

// Names and keys: a few, so that they repeat; "BA" and "A0" sit next to "A" in key order,
// and those with "/" are outside what the setters take.
const std::vector<std::string> kNames = {"A", "B", "BA", "A0", "Sec tion", "A/b"};
const std::vector<std::string> kKeys = {"k1", "k2", "k3", "k 4", "b/c"};
// Values the setters are given: never empty; markup, blanks only and line breaks among them.
const std::vector<std::string> kValues = {"v",     "other", "a & b", "<tag>", "\"q\" 'a'",
                                          "  x  ", "   ",   "two\nlines", "\xc3\xbc\xc3\xa9"};
// The content of a "Data" element in a file.
const std::vector<std::string> kContents = {
    "",        "v",           "file value", "  ",           "<![CDATA[x<y&z]]>",
    "&amp;&lt;&#65;", "a<b/>c",     "<b>x</b>tail", "line\n  two", "<!-- c -->after"};

class Random {
public:
    explicit Random(unsigned seed) : mEngine(seed) {}
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(mEngine); }
    bool chance(int percent) { return below(100) < percent; }
    const std::string& pick(const std::vector<std::string>& texts)
    {
        return texts[static_cast<size_t>(below(static_cast<int>(texts.size())))];
    }

    std::string document();
    std::string parseText();

private:
    std::string attribute(const char* name, const std::vector<std::string>& pool);
    std::string dataElement();
    std::string sectionElement();

    std::mt19937 mEngine;
};

// Mostly a proper attribute from the pool; sometimes missing or empty.
std::string Random::attribute(const char* name, const std::vector<std::string>& pool)
{
    const int kind = below(20);
    if (kind == 0)
        return "";
    if (kind == 1)
        return std::string(" ") + name + "=\"\"";
    std::string value = pick(pool);
    if (holdsSlash(value) && !chance(30))
        value = pool.front();
    return std::string(" ") + name + "=\"" + value + "\"";
}

std::string Random::dataElement()
{
    if (chance(5))
        return "        <Note Key=\"k1\">not data</Note>\n";
    const std::string open = "        <Data" + attribute("Key", kKeys);
    const std::string& content = pick(kContents);
    if (content.empty() && chance(50))
        return open + "/>\n";
    return open + ">" + content + "</Data>\n";
}

std::string Random::sectionElement()
{
    std::string text = "    <Section" + attribute("Name", kNames) + ">\n";
    // Now and then a long section, where keys repeat many times over.
    for (int count = chance(10) ? 5 + below(20) : below(5); count > 0; --count)
        text += dataElement();
    return text + "    </Section>\n";
}

// A settings document most of the time; sometimes one with other roots, without values, or
// text that is no XML at all.
std::string Random::document()
{
    switch (below(20)) {
    case 0:
        return "<Other><Section Name=\"A\"><Data Key=\"k1\">x</Data></Section></Other>\n";
    case 1:
        return "<VeskSettings/>\n";
    case 2:
        return "<VeskSettings><Section Name=\"A\"/></VeskSettings>\n";
    case 3:
        return "<VeskSettings><Section Name=\"A\"><Data Key=\"k1\">x</Data>\n";
    case 4:
        return "";
    default:
        break;
    }
    std::string text;
    if (chance(60))
        text += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    if (chance(10))
        text += "<Other/>\n";
    text += "<VeskSettings>\n";
    for (int count = below(6); count > 0; --count) {
        if (chance(8))
            text += "    <Unknown Name=\"A\"><Data Key=\"k2\">hidden</Data></Unknown>\n";
        if (chance(5))
            text += "    loose text\n";
        text += sectionElement();
    }
    return text + "</VeskSettings>\n";
}

// Text for parse, which must not be empty.
std::string Random::parseText()
{
    const std::string text = document();
    return text.empty() ? "not xml" : text;
}

// ---- one sequence, run on both models ---------------------------------------------------------

std::string textOf(const TStr& text)
{
    return text.toUtf8() ? text.toUtf8() : "";
}

std::vector<std::string> sectionNamesOf(const VeskSettings& settings)
{
    std::vector<TStr> names;
    settings.getSectionNames(names);
    std::vector<std::string> texts;
    for (const TStr& name : names)
        texts.push_back(textOf(name));
    return texts;
}

Pairs pairsOf(const VeskSettings::KeyValuePairs& pairs)
{
    Pairs out;
    for (const auto& pair : pairs)
        out.emplace_back(textOf(pair.first), textOf(pair.second));
    return out;
}

// The store's files, the reference's files beside them, and the log of the operations run.
class Differential {
public:
    explicit Differential(unsigned seed)
        : mRandom(seed),
          mOwnFile("model"),
          mOutPath(mOwnFile.folder() + "/copy-" + mOwnFile.fileName()),
          mOutMutex(SemaphoreName::adopt(
              textOf(VeskSettings::formatMutexName(TStr(mOutPath.c_str())))))
    {
        mLog = "seed " + std::to_string(seed) + "\n";
    }

    void run(int rounds, int steps);

private:
    // One operation on both models, with the same random draws for both.
    using Operation = void (Differential::*)(VeskSettings& ours, ReferenceSettings& reference,
                                             bool keepPending);
    static const Operation kOperations[];

    void step(VeskSettings& ours, ReferenceSettings& reference);
    void rewriteFiles(VeskSettings& ours, ReferenceSettings& reference, bool keepPending);
    void open(VeskSettings& ours, ReferenceSettings& reference, bool keepPending);
    void parse(VeskSettings& ours, ReferenceSettings& reference, bool keepPending);
    void getData(VeskSettings& ours, ReferenceSettings& reference, bool keepPending);
    void getSection(VeskSettings& ours, ReferenceSettings& reference, bool keepPending);
    void setData(VeskSettings& ours, ReferenceSettings& reference, bool keepPending);
    void removeData(VeskSettings& ours, ReferenceSettings& reference, bool keepPending);
    void removeSection(VeskSettings& ours, ReferenceSettings& reference, bool keepPending);
    void commit(VeskSettings& ours, ReferenceSettings& reference, bool keepPending);
    void save(VeskSettings& ours, ReferenceSettings& reference, bool keepPending);
    void writeBothFiles();
    void expectSameFiles();
    const std::string& name() { return mRandom.pick(kNames); }
    const std::string& key() { return mRandom.pick(kKeys); }
    void note(const std::string& operation) { mLog += operation + "\n"; }

    Random mRandom;
    SettingsFile mOwnFile;
    std::string mOutPath;
    SemaphoreName mOutMutex;
    TempDir mReferenceFolder;
    std::string mLog;
};

void Differential::run(int rounds, int steps)
{
    for (int round = 0; round < rounds && !::testing::Test::HasFatalFailure(); ++round) {
        note("-- round " + std::to_string(round));
        writeBothFiles();
        VeskSettings ours(false);
        ReferenceSettings reference;
        for (int n = 0; n < steps && !::testing::Test::HasFatalFailure(); ++n)
            step(ours, reference);
        for (const std::string& section : kNames) {
            VeskSettings::KeyValuePairs pairs;
            ours.getSection(TStr(section.c_str()), pairs);
            ASSERT_EQ(pairsOf(pairs), reference.getSection(section)) << mLog << "final " << section;
        }
        expectSameFiles();
    }
}

// Another process's save: both files get the same new text, or both disappear.
void Differential::writeBothFiles()
{
    const std::string text = mRandom.document();
    const bool remove = mRandom.chance(10);
    note(remove ? "files removed" : "files written:\n" + text);
    for (const std::string& path :
         {mOwnFile.path(), mReferenceFolder.file("model.xml")}) {
        if (remove)
            std::remove(path.c_str());
        else
            ASSERT_TRUE(writeFile(path, text));
    }
}

void Differential::expectSameFiles()
{
    ASSERT_EQ(readFile(mOwnFile.path()), readFile(mReferenceFolder.file("model.xml"))) << mLog;
    ASSERT_EQ(readFile(mOutPath), readFile(mReferenceFolder.file("copy.xml"))) << mLog;
}

// The operations of a step, by the number drawn for it; getData and setData come up twice
// as often as the others.  keepPending, drawn for every step, is used by open and parse.
const Differential::Operation Differential::kOperations[] = {
    &Differential::rewriteFiles,  &Differential::open,    &Differential::parse,
    &Differential::getData,       &Differential::getData, &Differential::getSection,
    &Differential::setData,       &Differential::setData, &Differential::removeData,
    &Differential::removeSection, &Differential::commit,  &Differential::save,
};

void Differential::step(VeskSettings& ours, ReferenceSettings& reference)
{
    const bool keepPending = mRandom.chance(40);
    const int drawn = mRandom.below(static_cast<int>(std::size(kOperations)));
    (this->*kOperations[drawn])(ours, reference, keepPending);
}

void Differential::rewriteFiles(VeskSettings&, ReferenceSettings&, bool)
{
    writeBothFiles();
}

void Differential::open(VeskSettings& ours, ReferenceSettings& reference, bool keepPending)
{
    note(std::string("open") + (keepPending ? " keeping pending" : ""));
    ASSERT_EQ(ours.open(TPath(mOwnFile.path().c_str()), keepPending),
              reference.open(mReferenceFolder.file("model.xml"), keepPending))
        << mLog;
}

void Differential::parse(VeskSettings& ours, ReferenceSettings& reference, bool keepPending)
{
    const std::string text = mRandom.parseText();
    note(std::string("parse") + (keepPending ? " keeping pending" : "") + ":\n" + text);
    ASSERT_EQ(ours.parse(TStr(text.c_str()), keepPending), reference.parse(text, keepPending))
        << mLog;
}

void Differential::getData(VeskSettings& ours, ReferenceSettings& reference, bool)
{
    const std::string n = name(), k = key();
    // The const form walks the document; the other builds and uses the indexes.
    const bool walking = mRandom.chance(30);
    note(std::string(walking ? "getData (const) " : "getData ") + n + " " + k);
    const VeskSettings& constOurs = ours;
    TStr value("stale");
    std::string expected = "stale";
    const bool found = walking ? constOurs.getData(TStr(n.c_str()), TStr(k.c_str()), value)
                               : ours.getData(TStr(n.c_str()), TStr(k.c_str()), value);
    ASSERT_EQ(found, reference.getData(n, k, expected)) << mLog;
    ASSERT_EQ(textOf(value), expected) << mLog;
}

void Differential::getSection(VeskSettings& ours, ReferenceSettings& reference, bool)
{
    const std::string n = name();
    note("getSection " + n);
    VeskSettings::KeyValuePairs pairs;
    pairs.emplace(TStr("stale"), TStr("x"));
    ASSERT_TRUE(ours.getSection(TStr(n.c_str()), pairs)) << mLog;
    ASSERT_EQ(pairsOf(pairs), reference.getSection(n)) << mLog;
    ASSERT_EQ(sectionNamesOf(ours), reference.getSectionNames()) << mLog;
}

void Differential::setData(VeskSettings& ours, ReferenceSettings& reference, bool)
{
    const std::string n = name(), k = key(), v = mRandom.pick(kValues);
    note("setData " + n + " " + k + " = " + v);
    ASSERT_EQ(ours.setData(TStr(n.c_str()), TStr(k.c_str()), TStr(v.c_str())),
              reference.setData(n, k, v))
        << mLog;
}

void Differential::removeData(VeskSettings& ours, ReferenceSettings& reference, bool)
{
    const std::string n = name(), k = key();
    note("removeData " + n + " " + k);
    ASSERT_EQ(ours.removeData(TStr(n.c_str()), TStr(k.c_str())), reference.removeData(n, k))
        << mLog;
}

void Differential::removeSection(VeskSettings& ours, ReferenceSettings& reference, bool)
{
    const std::string n = name();
    note("removeSection " + n);
    ASSERT_EQ(ours.removeSection(TStr(n.c_str())), reference.removeSection(n)) << mLog;
}

// Commits and saves only where the reference has a file read.
void Differential::commit(VeskSettings& ours, ReferenceSettings& reference, bool)
{
    if (!reference.loaded())
        return;
    note("commit");
    ASSERT_TRUE(ours.commit()) << mLog;
    reference.commit();
}

void Differential::save(VeskSettings& ours, ReferenceSettings& reference, bool)
{
    if (!reference.loaded())
        return;
    const bool toCopy = mRandom.chance(25);
    note(toCopy ? "save to the copy" : "save");
    ASSERT_EQ(ours.save(TPath((toCopy ? mOutPath : mOwnFile.path()).c_str())),
              reference.save(mReferenceFolder.file(toCopy ? "copy.xml" : "model.xml")))
        << mLog;
    expectSameFiles();
}

// Each seed is one table row, so the sequences run in parallel under CTest.
class SettingsModelDifferential : public ::testing::TestWithParam<unsigned> {};

TEST_P(SettingsModelDifferential, RandomSequencesGiveTheReferenceResultsAndFiles)
{
    Differential(GetParam()).run(40, 50);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SettingsModelDifferential, ::testing::Range(1u, 9u));

}  // namespace
