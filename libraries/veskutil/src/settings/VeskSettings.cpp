// VeskSettings.cpp - the settings store's model: reading the document into the object,
// pending sets and removals, and committing them to the document.
//
// Opening, parsing and saving files are in VeskSettings_file.cpp, the atomic replacement of
// a file in VeskSettings_replace.cpp.
//
// The element caches hold, for the current document, the first "Section" of each name and
// the first "Data" of each composite key within it; readElements fills them while it reads,
// setXmlData adds the elements it creates and removeXmlData erases the ones it removes.  So
// an element missing from a cache is either absent or one that the file held behind a
// removed element of the same name (a duplicate): the document is walked only when the
// values read know the name, and every lookup of a save stays logarithmic.
#include "VeskSettings.h"

#include "VeskSettings_private.h"
#include "c_str.h"

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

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

// Name before the first "/" of a composite key.
TStr sectionNameOf(const TStr& composite)
{
    const char* text = composite.toUtf8();
    return TStr(text, long(std::strchr(text, '/') - text), STR_UTF8);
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

// The first child element named tag whose attribute equals wanted; an empty handle when none.
pugi::xml_node firstChildWith(const pugi::xml_node& parent, const char* tag,
                              const char* attribute, const TStr& wanted)
{
    for (pugi::xml_node child : parent.children(tag)) {
        if (wanted == attributeText(child, attribute))
            return child;
    }
    return pugi::xml_node();
}

// Removes the section's "Data" elements whose composite key (name/key) is a key of keys,
// each forgotten by the data cache first; true when any was removed.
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

// Removes the section element from the root, the section cache first forgetting it when it
// is the element cached for its name.
void removeSectionElement(pugi::xml_node& root, const pugi::xml_node& section, const TStr& name,
                          std::map<TStr, pugi::xml_node>& sectionNodes)
{
    const auto cached = sectionNodes.find(name);
    if (cached != sectionNodes.end() && cached->second == section)
        sectionNodes.erase(cached);
    root.remove_child(section);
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
        return loadText(xmlStr.toUtf8(), keepPending);
    } catch (...) {
        refresh(keepPending);
        return false;
    }
}

// Shared by open and parse, after their refresh.  A document that parses but is no
// settings document stays in the object, not loaded.
bool VeskSettings::loadText(const char* text, bool keepPending)
{
    if (!_xmlDoc.load_string(text)) {
        refresh(keepPending);
        return false;
    }
    return readElements();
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

// The first occurrence of a composite key counts, for the values as for the caches; data of
// a second section of the same name are read but not cached (lookups walk the first one).
bool VeskSettings::readElements()
{
    _bIsLoaded = false;
    _pXmlRoot = _xmlDoc.child(kXmlTagSettings);
    if (!_pXmlRoot)
        return false;
    if (!_pXmlRoot.first_child()) {
        _bIsLoaded = true;
        return true;
    }
    // Keys and values are made in their map nodes from the document's text: a file of many
    // values is read with two text records per value and map, not a chain of copies.
    std::string composite;
    for (pugi::xml_node section : _pXmlRoot.children(kXmlTagSection)) {
        const char* name = attributeText(section, kXmlTagSectionName);
        if (*name == '\0')
            continue;
        const bool firstOfName = _sectionNodes.emplace(TStr(name), section).second;
        for (pugi::xml_node data : section.children(kXmlTagData)) {
            const char* key = attributeText(data, kXmlTagDataKey);
            if (*key == '\0')
                continue;
            composite.assign(name).append(kSlash).append(key);
            _fileData.emplace(std::piecewise_construct, utf8InPlace(composite),
                              std::forward_as_tuple(data.text().get()));
            if (firstOfName)
                _dataNodes.emplace(std::piecewise_construct, utf8InPlace(composite),
                                   std::forward_as_tuple(data));
        }
    }
    _bIsLoaded = !_fileData.empty();
    return _bIsLoaded;
}

pugi::xml_node VeskSettings::findXmlSection(const TStr& name)
{
    if (!VESK_SETTINGS_HOLDS(_pXmlRoot && !name.isEmpty()))
        return pugi::xml_node();
    const auto cached = _sectionNodes.find(name);
    if (cached != _sectionNodes.end())
        return cached->second;
    const auto known = sectionEntries(_fileData, name);
    if (known.first == known.second)
        return pugi::xml_node();
    const pugi::xml_node section =
        firstChildWith(_pXmlRoot, kXmlTagSection, kXmlTagSectionName, name);
    if (section)
        _sectionNodes.emplace(name, section);
    return section;
}

pugi::xml_node VeskSettings::findXmlData(const pugi::xml_node& pXmlSection, const TStr& key)
{
    if (!VESK_SETTINGS_HOLDS(pXmlSection && !key.isEmpty()))
        return pugi::xml_node();
    const TStr composite = compositeKey(TStr(attributeText(pXmlSection, kXmlTagSectionName)), key);
    const auto cached = _dataNodes.find(composite);
    if (cached != _dataNodes.end())
        return cached->second;
    if (_fileData.find(composite) == _fileData.end())
        return pugi::xml_node();
    const pugi::xml_node data = firstChildWith(pXmlSection, kXmlTagData, kXmlTagDataKey, key);
    if (data)
        _dataNodes.emplace(composite, data);
    return data;
}

bool VeskSettings::getData(const TStr& name, const TStr& key, TStr& value)
{
    return std::as_const(*this).getData(name, key, value);
}

bool VeskSettings::getData(const TStr& name, const TStr& key, TStr& value) const
{
    value.clear();
    if (!VESK_SETTINGS_HOLDS(!name.isEmpty() && !key.isEmpty()))
        return false;
    const TStr composite = compositeKey(name, key);
    if (_dataToRemove.count(composite))
        return false;
    for (const std::map<TStr, TStr>* values : {&_dataToSet, &_fileData}) {
        const auto found = values->find(composite);
        if (found != values->end()) {
            value = found->second;
            return true;
        }
    }
    return false;
}

bool VeskSettings::getSection(const TStr& name, KeyValuePairs& out)
{
    return std::as_const(*this).getSection(name, out);
}

bool VeskSettings::getSection(const TStr& name, KeyValuePairs& out) const
{
    out.clear();
    if (!VESK_SETTINGS_HOLDS(!name.isEmpty()))
        return false;
    const auto read = sectionEntries(_fileData, name);
    for (auto entry = read.first; entry != read.second; ++entry) {
        const TStr dataKey = ownDataKey(entry->first, name);
        if (!dataKey.isEmpty())
            out.emplace(dataKey, entry->second);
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

// The candidates are the names before the first "/" of every value read or pending; a
// candidate is listed when getSection shows a value of it.
void VeskSettings::getSectionNames(std::vector<TStr>& names) const
{
    names.clear();
    std::set<TStr> candidates;
    for (const std::map<TStr, TStr>* values : {&_fileData, &_dataToSet}) {
        for (const auto& entry : *values)
            candidates.insert(sectionNameOf(entry.first));
    }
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
    const auto pending = _dataToSet.find(composite);
    const auto read = _fileData.find(composite);
    if (pending != _dataToSet.end()) {
        lastKnown = pending->second;
        _dataToSet.erase(pending);
    } else if (read != _fileData.end()) {
        lastKnown = read->second;
    } else {
        return false;
    }
    _dataToRemove.insert_or_assign(composite, lastKnown);
    return true;
}

// Every key of the section that the object knows becomes a pending removal, with the pending
// value winning over the value read.  Elements the object has not read stay in the file.
bool VeskSettings::removeSection(const TStr& name)
{
    if (!VESK_SETTINGS_HOLDS(!name.isEmpty()))
        return false;
    if (holdsSlash(name))
        return false;
    const auto read = sectionEntries(_fileData, name);
    for (auto entry = read.first; entry != read.second; ++entry) {
        if (!ownDataKey(entry->first, name).isEmpty())
            _dataToRemove.insert_or_assign(entry->first, entry->second);
    }
    const auto sets = sectionEntries(_dataToSet, name);
    for (auto entry = sets.first; entry != sets.second; ++entry)
        _dataToRemove.insert_or_assign(entry->first, entry->second);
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
    if (!_dataToRemove.empty())
        removeEveryOccurrence(_dataToRemove);
    return true;
}

// New elements are appended (a section at the end of the root, data at the end of its
// section) and recorded in the caches as the first of their name.
bool VeskSettings::setXmlData(const TStr& name, const TStr& key, const TStr& value)
{
    if (!VESK_SETTINGS_HOLDS(_pXmlRoot && !name.isEmpty() && !key.isEmpty() &&
                             !value.isEmpty()))
        return false;
    if (!xmlCanHold(name) || !xmlCanHold(key) || !xmlCanHold(value))
        return false;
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
    return removeEveryOccurrence({{compositeKey(name, key), TStr()}});
}

// One walk over the document, whatever the number of keys: only sections of a name that
// keys holds are looked into.  The caches forget each element before it is freed, so no
// later lookup can return it.
bool VeskSettings::removeEveryOccurrence(const std::map<TStr, TStr>& keys)
{
    bool removed = false;
    for (pugi::xml_node section = _pXmlRoot.child(kXmlTagSection); section;) {
        const pugi::xml_node nextSection = section.next_sibling(kXmlTagSection);
        const TStr name(attributeText(section, kXmlTagSectionName));
        const auto wanted = sectionEntries(keys, name);
        if (wanted.first != wanted.second && removeDataOfKeys(section, name, keys, _dataNodes)) {
            removed = true;
            if (!section.first_child())
                removeSectionElement(_pXmlRoot, section, name, _sectionNodes);
        }
        section = nextSection;
    }
    return removed;
}
