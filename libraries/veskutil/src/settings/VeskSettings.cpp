// VeskSettings.cpp - the settings store's model: reading the document into the object,
// pending sets and removals, and committing them to the document.
//
// Opening, parsing and saving files are in VeskSettings_file.cpp, the atomic replacement of
// a file in VeskSettings_replace.cpp.
//
// Reading a document only proves it a settings document; values stay in the document, in
// the XML library's own strings, until they are asked for.  The value "as read" of a
// composite key is the first occurrence in document order, over every section of the name.
// A commit changes the document only at pending keys, and before it changes one it keeps
// that key's value as read in _fileData (a value without text when the key was absent):
// so a value as read is the one in _fileData where there is one, else the document's.
//
// The element indexes are built as lookups need them and hold, for the current document,
// the first "Section" of each name and the first "Data" of each key within it.  The
// section index is built whole at the first lookup; its entry under the empty name (no
// section has it) marks it built, and holds the root when a name repeats.  A section's
// data are walked at its first lookup and indexed at the second; the entry "name/" (no key
// is empty) marks that: null when walked once, the section when indexed.  setXmlData
// records the elements it adds.  A removal takes every occurrence of a key, so its entry
// goes; a removed section hands its place to the next section of its name.  Both happen
// before the element is freed, so no index returns a removed one.

#include "VeskSettings.h"

#include "VeskSettings_private.h"
#include "c_str.h"

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <utility>

const char* const VeskSettings::kXmlTagSettings = "VeskSettings";
const char* const VeskSettings::kXmlTagSection = "Section";
const char* const VeskSettings::kXmlTagSectionName = "Name";
const char* const VeskSettings::kXmlTagData = "Data";
const char* const VeskSettings::kXmlTagDataKey = "Key";
const char* const VeskSettings::kXmlAttrVersion = "version";
const char* const VeskSettings::kXmlAttrEncoding = "encoding";
const char* const VeskSettings::kXmlAttrStandalone = "standalone";
const char* const VeskSettings::kSlash = "/";
const char* const VeskSettings::kBackslash = "\\";
const char* const VeskSettings::kUnderscore = "_";
const char* const VeskSettings::kMutexWinSessionPrefix = "Local\\";

namespace {

// name/key, the address of a value inside the object.
TStr compositeKey(const TStr& name, const TStr& key)
{
    return name + VeskSettings::kSlash + key;
}

// The constructor arguments of a TStr holding text's UTF-8 bytes, for making it in place.
std::tuple<const char*, long, long> utf8InPlace(const std::string& text)
{
    return {text.data(), long(text.size()), long(STR_UTF8)};
}

// Section names and keys may not hold "/": the composite key could not tell where the name
// ends, and saving would file the value under another section.
bool holdsSlash(const TStr& text)
{
    return text.find('/') >= 0;
}

// Other programs read the file with their own XML readers, which reject the whole file for
// one character outside XML 1.0: such text is never recorded.
bool xmlCanHold(const TStr& text)
{
    const char* utf8 = text.toUtf8();
    return !utf8 || VeskSettings::firstByteXmlCannotHold(utf8, long(std::strlen(utf8))) < 0;
}

// The text before the first "/" (all of it when there is none): the section name of a
// composite key.
TStr sectionNameOf(const char* text)
{
    return TStr(text, long(std::strcspn(text, "/")), STR_UTF8);
}

// The entries of a map keyed by composite keys whose key begins with "name/": in byte
// order they run from "name/" up to "name0", "0" being the byte after "/".
template <typename Map>
auto sectionEntries(Map& map, const TStr& name)
{
    return std::make_pair(map.lower_bound(name + "/"), map.lower_bound(name + "0"));
}

// The key of a section entry: its composite key after "name/".  Empty when that rest holds a
// further "/": such an entry was written by hand into a section whose name, or under a key
// that, holds "/"; it belongs to no section the object can address.
TStr ownDataKey(const TStr& composite, const TStr& name)
{
    const char* rest = composite.toUtf8() + std::strlen(name.toUtf8()) + 1;
    return std::strchr(rest, '/') ? TStr() : TStr(rest);
}

// Splits a composite key at its last "/" into the section name and the key (either empty
// when there is no "/").
void splitCompositeKey(const TStr& composite, TStr& sectionName, TStr& dataKey)
{
    const char* text = composite.toUtf8();
    const char* slash = text ? std::strrchr(text, '/') : nullptr;
    sectionName = slash ? TStr(text, static_cast<long>(slash - text), STR_UTF8) : TStr();
    dataKey = slash ? TStr(slash + 1) : TStr();
}

// The attribute's value, the empty text when the element lacks it.
const char* attributeText(const pugi::xml_node& element, const char* attribute)
{
    return element.attribute(attribute).value();
}

// The first element from `from` on (itself included) among its siblings named tag whose
// attribute equals wanted; an empty handle when none.
pugi::xml_node firstSiblingWith(pugi::xml_node from, const char* tag, const char* attribute,
                                const char* wanted)
{
    for (; from; from = from.next_sibling(tag)) {
        if (std::strcmp(attributeText(from, attribute), wanted) == 0)
            return from;
    }
    return pugi::xml_node();
}

// The next sibling of element with the same tag and the same value of attribute.
pugi::xml_node nextNamesake(const pugi::xml_node& element, const char* attribute)
{
    return firstSiblingWith(element.next_sibling(element.name()), element.name(), attribute,
                            attributeText(element, attribute));
}

// The section's first "Data" of that key; an empty handle when none.
pugi::xml_node firstDataWithKey(const pugi::xml_node& section, const char* key)
{
    return firstSiblingWith(section.child(VeskSettings::kXmlTagData), VeskSettings::kXmlTagData,
                            VeskSettings::kXmlTagDataKey, key);
}

// True when the section holds a "Data" element with a non-empty key.
bool holdsKeyedData(const pugi::xml_node& section)
{
    for (pugi::xml_node data : section.children(VeskSettings::kXmlTagData)) {
        if (*attributeText(data, VeskSettings::kXmlTagDataKey) != '\0')
            return true;
    }
    return false;
}

// True when a "Section" with a non-empty name holds a "Data" with a non-empty key.
bool yieldsValue(const pugi::xml_node& root)
{
    for (pugi::xml_node section : root.children(VeskSettings::kXmlTagSection)) {
        if (*attributeText(section, VeskSettings::kXmlTagSectionName) != '\0' &&
            holdsKeyedData(section))
            return true;
    }
    return false;
}

// ---- the element indexes ----

// The entry of the section index that marks it built: the one under the empty name (no
// section has it), which sorts first; the end when the index is not built.
std::map<TStr, pugi::xml_node>::const_iterator sectionIndexMark(
    const std::map<TStr, pugi::xml_node>& index)
{
    return !index.empty() && index.begin()->first.isEmpty() ? index.begin() : index.end();
}

// Indexes every section of the root by name, the first of each name, once per document.
// The mark holds the root when a name repeats, else nothing.
void indexSections(const pugi::xml_node& root, std::map<TStr, pugi::xml_node>& index)
{
    if (sectionIndexMark(index) != index.end())
        return;
    bool repeats = false;
    for (pugi::xml_node section : root.children(VeskSettings::kXmlTagSection)) {
        const char* name = attributeText(section, VeskSettings::kXmlTagSectionName);
        if (*name != '\0' && !index.emplace(TStr(name), section).second)
            repeats = true;
    }
    index.emplace(TStr(""), repeats ? root : pugi::xml_node());
}

// True when two sections of the indexed document share a name.
bool sectionNamesRepeat(const std::map<TStr, pugi::xml_node>& index)
{
    const auto mark = sectionIndexMark(index);
    return mark != index.end() && mark->second;
}

// The entry of the data index that marks how far a section of that name is indexed.
TStr dataIndexMark(const char* name)
{
    return TStr(name) + VeskSettings::kSlash;
}

// Indexes every "Data" of the section by composite key, the first of each key.
void indexData(const pugi::xml_node& section, const char* name,
               std::map<TStr, pugi::xml_node>& index)
{
    std::string composite;
    for (pugi::xml_node data : section.children(VeskSettings::kXmlTagData)) {
        const char* key = attributeText(data, VeskSettings::kXmlTagDataKey);
        if (*key == '\0')
            continue;
        composite.assign(name).append(VeskSettings::kSlash).append(key);
        index.emplace(std::piecewise_construct, utf8InPlace(composite),
                      std::forward_as_tuple(data));
    }
}

// Forgets a section about to be removed.  Where it is the one indexed for its name, the
// next section of the name takes its place (or the name goes), and its data index goes with
// it (its data are gone already); a later section of the name is not in the index.
void forgetSection(const pugi::xml_node& section, const TStr& name,
                   std::map<TStr, pugi::xml_node>& sections,
                   std::map<TStr, pugi::xml_node>& data)
{
    const auto indexed = sections.find(name);
    if (indexed == sections.end() || indexed->second != section)
        return;
    data.erase(dataIndexMark(name.toUtf8()));
    const pugi::xml_node next = sectionNamesRepeat(sections)
                                    ? nextNamesake(section, VeskSettings::kXmlTagSectionName)
                                    : pugi::xml_node();
    if (next)
        indexed->second = next;
    else
        sections.erase(indexed);
}

// ---- values in the document ----

// The first "Data" of key in the sections after `after` that have its name.
pugi::xml_node dataInLaterSections(const pugi::xml_node& after, const char* key)
{
    for (pugi::xml_node section = nextNamesake(after, VeskSettings::kXmlTagSectionName);
         section; section = nextNamesake(section, VeskSettings::kXmlTagSectionName)) {
        const pugi::xml_node data = firstDataWithKey(section, key);
        if (data)
            return data;
    }
    return pugi::xml_node();
}

// The first "Data" in document order whose section name, "/" and key make the composite
// key.  Names and keys may hold "/" in a file written by hand, so every section whose name
// and a "/" begin the composite key is a candidate.
pugi::xml_node firstDataOf(const pugi::xml_node& root, const char* composite)
{
    for (pugi::xml_node section : root.children(VeskSettings::kXmlTagSection)) {
        const char* name = attributeText(section, VeskSettings::kXmlTagSectionName);
        const size_t length = std::strlen(name);
        if (length == 0 || std::strncmp(composite, name, length) != 0 || composite[length] != '/')
            continue;
        const pugi::xml_node data = firstDataWithKey(section, composite + length + 1);
        if (data)
            return data;
    }
    return pugi::xml_node();
}

// Where the keys of a section element show in the section `wanted`: the element's own name
// is wanted (every key as it is), or wanted is the name, "/" and a head that a key must
// begin with, followed by "/".  Null head and false: the element holds nothing of wanted.
struct KeyHead {
    bool matches;
    const char* head;   // null: keys count as they are
};

KeyHead keyHeadWithin(const char* name, const char* wanted)
{
    const size_t length = std::strlen(name);
    if (length == 0 || std::strncmp(name, wanted, length) != 0)
        return {false, nullptr};
    if (wanted[length] == '\0')
        return {true, nullptr};
    if (wanted[length] == '/')
        return {true, wanted + length + 1};
    return {false, nullptr};
}

// The key under which a data key shows in the section: its rest after the head and "/",
// which must be non-empty and hold no "/"; null when it does not show.
const char* keyShown(const char* key, const KeyHead& within)
{
    if (within.head) {
        const size_t length = std::strlen(within.head);
        if (std::strncmp(key, within.head, length) != 0 || key[length] != '/')
            return nullptr;
        key += length + 1;
    }
    return *key != '\0' && !std::strchr(key, '/') ? key : nullptr;
}

// Adds the pairs of the section `wanted` as the document holds them, the first occurrence
// of each key in document order.
void readSectionFromDocument(const pugi::xml_node& root, const TStr& wanted,
                             VeskSettings::KeyValuePairs& out)
{
    for (pugi::xml_node section : root.children(VeskSettings::kXmlTagSection)) {
        const KeyHead within =
            keyHeadWithin(attributeText(section, VeskSettings::kXmlTagSectionName), wanted.toUtf8());
        if (!within.matches)
            continue;
        for (pugi::xml_node data : section.children(VeskSettings::kXmlTagData)) {
            const char* key = keyShown(attributeText(data, VeskSettings::kXmlTagDataKey), within);
            if (key)
                out.emplace(TStr(key), TStr(data.text().get()));
        }
    }
}

// The value as read of a composite key: the one kept where a commit changed the document
// (kept without text: absent), else the text of the first "Data" that findInDocument gives.
template <typename FindInDocument>
bool valueAsReadFrom(const std::map<TStr, TStr>& kept, const TStr& composite, TStr& value,
                     FindInDocument findInDocument)
{
    const auto found = kept.find(composite);
    if (found != kept.end()) {
        if (found->second.isNull())
            return false;
        value = found->second;
        return true;
    }
    const pugi::xml_node data = findInDocument();
    if (!data)
        return false;
    value = TStr(data.text().get());
    return true;
}

// getData: a pending removal hides the value, a pending set gives it, else the value as
// read.
template <typename FindInDocument>
bool shownValue(const std::map<TStr, TStr>& toSet, const std::map<TStr, TStr>& toRemove,
                const std::map<TStr, TStr>& kept, const TStr& name, const TStr& key,
                TStr& value, FindInDocument findInDocument)
{
    value.clear();
    if (!VESK_SETTINGS_HOLDS(!name.isEmpty() && !key.isEmpty()))
        return false;
    const TStr composite = compositeKey(name, key);
    if (toRemove.count(composite))
        return false;
    const auto pending = toSet.find(composite);
    if (pending == toSet.end())
        return valueAsReadFrom(kept, composite, value, findInDocument);
    value = pending->second;
    return true;
}

// Removes the section's "Data" elements whose composite key (name/key) is a key of keys,
// each forgotten by the data index first (every occurrence goes, so no other takes its
// place); true when any was removed.
bool removeDataOfKeys(pugi::xml_node& section, const TStr& name, const std::map<TStr, TStr>& keys,
                      std::map<TStr, pugi::xml_node>& dataNodes)
{
    bool removed = false;
    std::string composite;
    for (pugi::xml_node data = section.child(VeskSettings::kXmlTagData); data;) {
        const pugi::xml_node nextData = data.next_sibling(VeskSettings::kXmlTagData);
        composite.assign(name.toUtf8()).append(VeskSettings::kSlash);
        composite.append(attributeText(data, VeskSettings::kXmlTagDataKey));
        const TStr key(composite.c_str());
        if (keys.count(key)) {
            dataNodes.erase(key);
            section.remove_child(data);
            removed = true;
        }
        data = nextData;
    }
    return removed;
}

// ---- the look-ups of one object ----

// What an object's look-ups work on, by reference: the root of its document, its element
// indexes and its values as read that a commit changed (_pXmlRoot, _sectionNodes,
// _dataNodes, _fileData).  Made by the member that looks up, for that call.
struct Model {
    pugi::xml_node root;
    std::map<TStr, pugi::xml_node>& sections;
    std::map<TStr, pugi::xml_node>& data;
    std::map<TStr, TStr>& kept;
};

// The first "Section" of that name, or a null node; the section index is built at the first
// look-up.
pugi::xml_node sectionNamed(Model& model, const TStr& name)
{
    indexSections(model.root, model.sections);
    const auto found = model.sections.find(name);
    return found == model.sections.end() ? pugi::xml_node() : found->second;
}

// The first "Data" of that key in the section, or a null node.  A section's first look-up
// walks its data; the second indexes them all, so that a section asked once costs no index
// and one asked often costs one walk.
pugi::xml_node dataKeyed(Model& model, const pugi::xml_node& section, const TStr& key)
{
    const char* name = attributeText(section, VeskSettings::kXmlTagSectionName);
    const TStr composite = compositeKey(TStr(name), key);
    const auto cached = model.data.find(composite);
    if (cached != model.data.end())
        return cached->second;
    const auto mark = model.data.emplace(dataIndexMark(name), pugi::xml_node());
    pugi::xml_node& indexedSection = mark.first->second;
    if (indexedSection)
        return pugi::xml_node();
    if (!mark.second) {
        indexData(section, name, model.data);
        indexedSection = section;
        const auto found = model.data.find(composite);
        return found == model.data.end() ? pugi::xml_node() : found->second;
    }
    const pugi::xml_node data = firstDataWithKey(section, key.toUtf8());
    if (data)
        model.data.emplace(composite, data);
    return data;
}

// The first "Data" of name/key in the document (its first occurrence); null when none.
// Names and keys with "/" (out of the setters' reach, but a file may hold them) are walked
// for; the others go through the indexes.
pugi::xml_node documentData(Model& model, const TStr& name, const TStr& key)
{
    if (!model.root)
        return pugi::xml_node();
    if (holdsSlash(name) || holdsSlash(key))
        return firstDataOf(model.root, compositeKey(name, key).toUtf8());
    const pugi::xml_node section = sectionNamed(model, name);
    if (!section)
        return pugi::xml_node();
    const pugi::xml_node data = dataKeyed(model, section, key);
    if (data || !sectionNamesRepeat(model.sections))
        return data;
    return dataInLaterSections(section, key.toUtf8());
}

// value becomes the value of name/key as read: kept once a commit changed the document
// there, else the document's first occurrence.  False when there was none.
bool valueAsRead(Model& model, const TStr& name, const TStr& key, TStr& value)
{
    return valueAsReadFrom(model.kept, compositeKey(name, key), value,
                           [&] { return documentData(model, name, key); });
}

// Keeps the value of name/key as read (a value without text when there was none), before
// the document changes there.  An absent key is kept as a value made without text in its map
// node (a copy of one would hold the empty text).
void keepValueAsRead(Model& model, const TStr& name, const TStr& key)
{
    const TStr composite = compositeKey(name, key);
    if (model.kept.count(composite))
        return;
    const pugi::xml_node data = documentData(model, name, key);
    if (data)
        model.kept.emplace(composite, TStr(data.text().get()));
    else
        model.kept.emplace(std::piecewise_construct, std::forward_as_tuple(composite),
                           std::forward_as_tuple());
}

// Removes every "Data" whose composite key is a key of keys, and each section it leaves
// empty; true when anything was removed.  One walk over the document, whatever the number of
// keys: only sections of a name that keys holds are looked into.  The values as read of the
// keys are kept first, and the indexes forget each element before it is freed, so no later
// lookup can return it.
bool removeEveryOccurrence(Model& model, const std::map<TStr, TStr>& keys)
{
    TStr sectionName;
    TStr dataKey;
    for (const auto& removal : keys) {
        splitCompositeKey(removal.first, sectionName, dataKey);
        if (VESK_SETTINGS_HOLDS(!sectionName.isEmpty() && !dataKey.isEmpty()))
            keepValueAsRead(model, sectionName, dataKey);
    }
    bool removed = false;
    for (pugi::xml_node section = model.root.child(VeskSettings::kXmlTagSection); section;) {
        const pugi::xml_node nextSection = section.next_sibling(VeskSettings::kXmlTagSection);
        const TStr name(attributeText(section, VeskSettings::kXmlTagSectionName));
        const auto wanted = sectionEntries(keys, name);
        if (wanted.first != wanted.second && removeDataOfKeys(section, name, keys, model.data)) {
            removed = true;
            if (!section.first_child()) {
                forgetSection(section, name, model.sections, model.data);
                model.root.remove_child(section);
            }
        }
        section = nextSection;
    }
    return removed;
}

}  // namespace

VeskSettings::VeskSettings(bool allUsers) : _bAllUsers(allUsers), _bIsLoaded(false) {}

VeskSettings::~VeskSettings()
{
    refresh(false);
}

bool VeskSettings::refresh(bool keepPending)
{
    _bIsLoaded = false;
    _xmlDoc.reset();
    _pXmlRoot = pugi::xml_node();
    _sectionNodes.clear();
    _dataNodes.clear();
    _fileData.clear();
    if (keepPending)
        return true;
    _filePath.clear();
    _dataToSet.clear();
    _dataToRemove.clear();
    return true;
}

bool VeskSettings::parse(const TStr& xmlStr, bool keepPending)
{
    if (!VESK_SETTINGS_HOLDS(!xmlStr.isEmpty()))
        return false;
    refresh(keepPending);
    try {
        if (veskutil_settings::parseDocument(_xmlDoc, xmlStr.toUtf8()))
            return readElements();
    } catch (...) {
    }
    refresh(keepPending);
    return false;
}

bool VeskSettings::setupEmptyXmlDoc()
{
    _xmlDoc.reset();
    _sectionNodes.clear();
    _dataNodes.clear();
    _pXmlRoot = _xmlDoc.append_child(kXmlTagSettings);
    if (!VESK_SETTINGS_HOLDS(_pXmlRoot))
        return _bIsLoaded;
    _bIsLoaded = true;
    return true;
}

// Nothing is copied out of the document: its values are read where they are asked for.
bool VeskSettings::readElements()
{
    _bIsLoaded = false;
    _pXmlRoot = _xmlDoc.child(kXmlTagSettings);
    if (!_pXmlRoot)
        return false;
    _bIsLoaded = !_pXmlRoot.first_child() || yieldsValue(_pXmlRoot);
    return _bIsLoaded;
}

pugi::xml_node VeskSettings::findXmlSection(const TStr& name)
{
    if (!VESK_SETTINGS_HOLDS(_pXmlRoot && !name.isEmpty()))
        return pugi::xml_node();
    Model model{_pXmlRoot, _sectionNodes, _dataNodes, _fileData};
    return sectionNamed(model, name);
}

pugi::xml_node VeskSettings::findXmlData(const pugi::xml_node& pXmlSection, const TStr& key)
{
    if (!VESK_SETTINGS_HOLDS(pXmlSection && !key.isEmpty()))
        return pugi::xml_node();
    Model model{_pXmlRoot, _sectionNodes, _dataNodes, _fileData};
    return dataKeyed(model, pXmlSection, key);
}

// Looks up through the element indexes, building them as needed.
bool VeskSettings::getData(const TStr& name, const TStr& key, TStr& value)
{
    Model model{_pXmlRoot, _sectionNodes, _dataNodes, _fileData};
    return shownValue(_dataToSet, _dataToRemove, _fileData, name, key, value,
                      [&] { return documentData(model, name, key); });
}

// Looks up by walking the document, the indexes staying as they are.
bool VeskSettings::getData(const TStr& name, const TStr& key, TStr& value) const
{
    return shownValue(_dataToSet, _dataToRemove, _fileData, name, key, value, [&] {
        return _pXmlRoot ? firstDataOf(_pXmlRoot, compositeKey(name, key).toUtf8())
                         : pugi::xml_node();
    });
}

// The pairs as read are the document's, corrected by the values a commit changed (kept in
// _fileData); the pending changes go over them.
bool VeskSettings::getSection(const TStr& name, KeyValuePairs& out)
{
    return std::as_const(*this).getSection(name, out);
}

bool VeskSettings::getSection(const TStr& name, KeyValuePairs& out) const
{
    out.clear();
    if (!VESK_SETTINGS_HOLDS(!name.isEmpty()))
        return false;
    if (_pXmlRoot)
        readSectionFromDocument(_pXmlRoot, name, out);
    const auto kept = sectionEntries(_fileData, name);
    for (auto entry = kept.first; entry != kept.second; ++entry) {
        const TStr dataKey = ownDataKey(entry->first, name);
        if (dataKey.isEmpty())
            continue;
        if (entry->second.isNull())
            out.erase(dataKey);
        else
            out.insert_or_assign(dataKey, entry->second);
    }
    const auto sets = sectionEntries(_dataToSet, name);
    for (auto entry = sets.first; entry != sets.second; ++entry) {
        const TStr dataKey = ownDataKey(entry->first, name);
        if (VESK_SETTINGS_HOLDS(!dataKey.isEmpty()))
            out.insert_or_assign(dataKey, entry->second);
    }
    const auto removals = sectionEntries(_dataToRemove, name);
    for (auto entry = removals.first; entry != removals.second; ++entry) {
        const TStr dataKey = ownDataKey(entry->first, name);
        if (VESK_SETTINGS_HOLDS(!dataKey.isEmpty()))
            out.erase(dataKey);
    }
    return true;
}

// The candidates are the names before the first "/" of every section in the document and
// every value kept or pending (none is empty: a section may lack a name, or begin with "/");
// a candidate is listed when getSection shows a value of it.
void VeskSettings::getSectionNames(std::vector<TStr>& names) const
{
    names.clear();
    std::set<TStr> candidates;
    if (_pXmlRoot) {
        for (pugi::xml_node section : _pXmlRoot.children(kXmlTagSection))
            candidates.insert(sectionNameOf(attributeText(section, kXmlTagSectionName)));
    }
    for (const std::map<TStr, TStr>* values : {&_fileData, &_dataToSet}) {
        for (const auto& entry : *values)
            candidates.insert(sectionNameOf(entry.first.toUtf8()));
    }
    candidates.erase(TStr(""));
    KeyValuePairs pairs;
    for (const TStr& name : candidates) {
        if (getSection(name, pairs) && !pairs.empty())
            names.push_back(name);
    }
}

bool VeskSettings::setData(const TStr& name, const TStr& key, const TStr& value)
{
    if (!VESK_SETTINGS_HOLDS(!name.isEmpty() && !key.isEmpty() && !value.isEmpty()))
        return false;
    if (holdsSlash(name) || holdsSlash(key))
        return false;
    if (!xmlCanHold(name) || !xmlCanHold(key) || !xmlCanHold(value))
        return false;
    const TStr composite = compositeKey(name, key);
    _dataToRemove.erase(composite);
    _dataToSet.insert_or_assign(composite, value);
    return true;
}

// The value last known for the key is its pending value, else the value read.
bool VeskSettings::removeData(const TStr& name, const TStr& key)
{
    if (!VESK_SETTINGS_HOLDS(!name.isEmpty() && !key.isEmpty()))
        return false;
    if (holdsSlash(name) || holdsSlash(key))
        return false;
    const TStr composite = compositeKey(name, key);
    TStr lastKnown;
    Model model{_pXmlRoot, _sectionNodes, _dataNodes, _fileData};
    const auto pending = _dataToSet.find(composite);
    if (pending != _dataToSet.end()) {
        lastKnown = pending->second;
        _dataToSet.erase(pending);
    } else if (!valueAsRead(model, name, key, lastKnown)) {
        return false;
    }
    _dataToRemove.insert_or_assign(composite, lastKnown);
    return true;
}

// Every key of the section that the object knows becomes a pending removal, with the pending
// value winning over the value read (what getSection shows, and the keys already pending
// removal).  Elements the object has not read stay in the file.
bool VeskSettings::removeSection(const TStr& name)
{
    if (!VESK_SETTINGS_HOLDS(!name.isEmpty()))
        return false;
    if (holdsSlash(name))
        return false;
    KeyValuePairs known;
    getSection(name, known);
    for (const auto& pair : known)
        _dataToRemove.insert_or_assign(compositeKey(name, pair.first), pair.second);
    const auto sets = sectionEntries(_dataToSet, name);
    _dataToSet.erase(sets.first, sets.second);
    return true;
}

// All sets are applied before any removal, the sets in ascending order of composite keys; the
// result of each single change is not examined.  A removal takes every occurrence of its key,
// so that a duplicate the file held cannot bring an older value back.
bool VeskSettings::commit()
{
    if (!VESK_SETTINGS_HOLDS(_bIsLoaded))
        return false;
    TStr sectionName;
    TStr dataKey;
    for (const auto& set : _dataToSet) {
        splitCompositeKey(set.first, sectionName, dataKey);
        if (VESK_SETTINGS_HOLDS(!sectionName.isEmpty() && !dataKey.isEmpty()))
            setXmlData(sectionName, dataKey, set.second);
    }
    Model model{_pXmlRoot, _sectionNodes, _dataNodes, _fileData};
    if (!_dataToRemove.empty())
        removeEveryOccurrence(model, _dataToRemove);
    return true;
}

// New elements are appended (a section at the end of the root, data at the end of its
// section) and indexed as the first of their name.
bool VeskSettings::setXmlData(const TStr& name, const TStr& key, const TStr& value)
{
    if (!VESK_SETTINGS_HOLDS(_pXmlRoot && !name.isEmpty() && !key.isEmpty() &&
                             !value.isEmpty()))
        return false;
    if (!xmlCanHold(name) || !xmlCanHold(key) || !xmlCanHold(value))
        return false;
    Model model{_pXmlRoot, _sectionNodes, _dataNodes, _fileData};
    keepValueAsRead(model, name, key);
    pugi::xml_node section = findXmlSection(name);
    if (!section) {
        section = _pXmlRoot.append_child(kXmlTagSection);
        if (!section)
            return false;
        section.append_attribute(kXmlTagSectionName).set_value(name.toUtf8());
        _sectionNodes.emplace(name, section);
    }
    pugi::xml_node data = findXmlData(section, key);
    if (data) {
        data.text().set(value.toUtf8());
        return true;
    }
    data = section.append_child(kXmlTagData);
    if (!data)
        return false;
    data.append_attribute(kXmlTagDataKey).set_value(key.toUtf8());
    data.text().set(value.toUtf8());
    _dataNodes.emplace(compositeKey(name, key), data);
    return true;
}

bool VeskSettings::removeXmlData(const TStr& name, const TStr& key)
{
    if (!VESK_SETTINGS_HOLDS(_pXmlRoot && !name.isEmpty() && !key.isEmpty()))
        return false;
    Model model{_pXmlRoot, _sectionNodes, _dataNodes, _fileData};
    return removeEveryOccurrence(model, {{compositeKey(name, key), TStr()}});
}
