#pragma once

#include <QString>
#include <QList>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string_view>
#include <stdexcept>
#include <string>

namespace vantory {

// Key order is part of every stored format, so only the insertion-ordered variant is used.
using Json = nlohmann::ordered_json;

// A value of the wrong kind, or a required key that is absent, in a stored map.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline QString toQString(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string toStdString(const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

// Two-space indentation, raw UTF-8, no final newline; invalid UTF-8 is replaced, never thrown.
std::string encodePrettyJson(const Json& value);

// The value under `key` in `object` (made an object first when it is not one), added as null
// when absent; `added` tells which. An ordered object keeps its entries in a vector whose keys
// are const, so outgrowing it copies every value it holds: here the entries are moved into a
// larger vector first, and megabyte values beside the new key are not copied.
Json& objectSlot(Json& object, const std::string& key, bool* added = nullptr);

// Parses text that may be anything; nullopt when it is not JSON (invalid UTF-8 included).
std::optional<Json> tryParseJson(const std::string& text);

// Parses text that should hold a list, handing each of its items to `item` in order as soon as
// the item is complete. Items handed on before the text turned out not to be JSON are to be
// thrown away by the caller: the answer tells, and tryParseJson would have refused the text.
// The whole text is parsed in every case (a list's items are not kept; anything else is).
enum class JsonListRead { notJson, notList, list };
JsonListRead forEachJsonListItem(std::string_view text, const std::function<void(const Json&)>& item);

// Readers of one key of a map. "Absent" means missing or JSON null. Every reader throws
// JsonTypeError when the key is present with a value of another kind.
namespace jsonfield {

bool isAbsent(const Json& map, const char* key);

QString requiredString(const Json& map, const char* key);
std::optional<QString> optionalString(const Json& map, const char* key);
QString stringOr(const Json& map, const char* key, const QString& fallback = {});

bool requiredBool(const Json& map, const char* key);
std::optional<bool> optionalBool(const Json& map, const char* key);
bool boolOr(const Json& map, const char* key, bool fallback);

// The value under key as stored (null included), or nullptr when absent or map is no map.
const Json* member(const Json& map, const char* key);

// The list under key, or nullptr when absent.
const Json* optionalList(const Json& map, const char* key);
const Json& requiredList(const Json& map, const char* key);
const Json& requiredMap(const Json& map, const char* key);

// A list of texts: every element must be a text.
QStringList stringList(const Json& list, const char* key);
// A list of any values, each turned into its text form and trimmed; empty ones dropped.
QStringList lenientTrimmedStringList(const Json& list);

// The text form of any JSON value: a text as it is, null as "null", anything else as compact JSON.
QString textForm(const Json& value);

// Throws JsonTypeError unless value is a map; `what` names the value in the message.
const Json& expectMap(const Json& value, const char* what);

// Lists of nested records: every element must be a map, read by T::fromJson.
template <typename T>
QList<T> recordList(const Json& list, const char* what) {
    QList<T> out;
    out.reserve(qsizetype(list.size()));
    for (const Json& item : list) {
        out.append(T::fromJson(expectMap(item, what)));
    }
    return out;
}
template <typename T>
QList<T> requiredRecords(const Json& map, const char* key) {
    return recordList<T>(requiredList(map, key), key);
}
// Absent gives an empty list.
template <typename T>
QList<T> optionalRecords(const Json& map, const char* key) {
    const Json* list = optionalList(map, key);
    return list ? recordList<T>(*list, key) : QList<T>();
}

}  // namespace jsonfield

// The list of the records' maps, in order.
template <typename T>
Json jsonRecordList(const QList<T>& items) {
    Json out = Json::array();
    for (const T& item : items) {
        out.push_back(item.toJson());
    }
    return out;
}

Json jsonStringList(const QStringList& list);
inline Json jsonString(const QString& s) { return Json(toStdString(s)); }
inline Json jsonOptionalString(const std::optional<QString>& s) { return s ? jsonString(*s) : Json(nullptr); }

}  // namespace vantory
