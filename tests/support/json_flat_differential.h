#pragma once

// The flat JSON reader beside the general parser on one text: where the flat reader takes the
// text, the general parser (both its whole-text and its item-by-item reading) must take it too
// and hold the same maps, and every field reader must answer alike. Declining is always allowed.
// Used by the table test and by the fuzz target.

#include "core/support/json.h"
#include "core/support/json_flat.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantory::test {

namespace flatdiff {

// What every field reader answers for `key`: a value, "absent" or the error's message.
template <typename Map>
std::string answers(const Map& map, const char* key) {
    std::string out;
    const auto ask = [&out](const auto& read) {
        try {
            out += read();
        } catch (const JsonTypeError& error) {
            out += std::string("error: ") + error.what();
        }
        out += '|';
    };
    const auto text = [](const std::optional<QString>& v) { return v ? "text " + v->toStdString() : "absent"; };
    const auto truth = [](const std::optional<bool>& v) {
        return v ? std::string(*v ? "true" : "false") : std::string("absent");
    };
    ask([&] { return std::string(jsonfield::isAbsent(map, key) ? "absent" : "present"); });
    ask([&] { return text(jsonfield::optionalString(map, key)); });
    ask([&] { return jsonfield::requiredString(map, key).toStdString(); });
    ask([&] { return jsonfield::stringOr(map, key, QStringLiteral("fallback")).toStdString(); });
    ask([&] { return truth(jsonfield::optionalBool(map, key)); });
    ask([&] { return truth(jsonfield::requiredBool(map, key)); });
    ask([&] { return truth(jsonfield::boolOr(map, key, true)); });
    return out;
}

// Empty when the flat map and the parsed item agree; else what differs.
inline std::string compareMaps(const FlatJsonMap& flat, const Json& parsed) {
    if (!parsed.is_object()) {
        return "the general parser's item is not a map: " + parsed.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    // Keys, their order and the values (ordered maps: the dump shows the order).
    const std::string flatDump = flat.toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
    const std::string parsedDump = parsed.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (flatDump != parsedDump) {
        return "maps differ: flat " + flatDump + " / general " + parsedDump;
    }
    if (flat.members().size() != parsed.size()) {
        return "member counts differ";
    }
    std::vector<std::string> keys{"not-there"};
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        keys.push_back(it.key());
    }
    for (const std::string& key : keys) {
        const std::string a = answers(flat, key.c_str());
        const std::string b = answers(parsed, key.c_str());
        if (a != b) {
            return "readers of \"" + key + "\" differ: flat " + a + " / general " + b;
        }
    }
    return {};
}

}  // namespace flatdiff

// Empty when the two readers agree on `text` read as a list of maps and as one map.
inline std::string flatJsonDisagreement(std::string_view text) {
    const std::string owned(text);
    const std::optional<Json> whole = tryParseJson(owned);

    std::size_t flatCount = 0;
    std::string problem;
    const bool listTaken = forEachFlatJsonMap(text, [&flatCount](const FlatJsonMap&) { ++flatCount; });
    if (listTaken) {
        if (!whole || !whole->is_array()) {
            return "the flat reader took a list the general parser refuses";
        }
        std::vector<Json> items;
        if (forEachJsonListItem(text, [&items](const Json& item) { items.push_back(item); }) != JsonListRead::list) {
            return "the flat reader took a list the item-by-item parser refuses";
        }
        if (items.size() != flatCount || whole->size() != flatCount) {
            return "the lists have different lengths";
        }
        std::size_t at = 0;
        forEachFlatJsonMap(text, [&](const FlatJsonMap& map) {
            if (problem.empty()) {
                problem = flatdiff::compareMaps(map, (*whole)[at]);
            }
            if (problem.empty()) {
                problem = flatdiff::compareMaps(map, items[at]);
            }
            ++at;
        });
        if (!problem.empty()) {
            return "list item: " + problem;
        }
    }

    if (const std::optional<FlatJsonMap> map = parseFlatJsonMap(text)) {
        if (!whole) {
            return "the flat reader took a map the general parser refuses";
        }
        problem = flatdiff::compareMaps(*map, *whole);
        if (!problem.empty()) {
            return "single map: " + problem;
        }
    }
    return {};
}

}  // namespace vantory::test
